#pragma once

// The maker as the Info page and the disclaimer name it. A fictional company: the tool ships
// without any real firm's name or contact details.

#include <string_view>

namespace rozovuv {

inline constexpr std::string_view kMakerName = "Ivodar Sensortechnik GmbH";

} // namespace rozovuv
