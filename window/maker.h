#pragma once

// The maker as the Info page and the disclaimer name it. A fictional company: the tool ships
// without any real firm's name or contact details. An installer that rebrands the tool changes
// these lines only.

#include <string_view>

namespace rozovuv {

inline constexpr std::string_view kMakerName = "Ivodar Sensortechnik GmbH";

// The name as the Info page's headline shows it, beside the logo.
inline constexpr std::string_view kMakerShortName = "Ivodar GmbH";

// One line each, the parts separated by runs of spaces: the Info page's labels have no columns.
// The ".example" names are reserved and reach no one.
inline constexpr std::string_view kMakerAddress =
    "Lindenweg 14      D-99999 Musterstadt      Germany";
inline constexpr std::string_view kMakerContact =
    "Tel. +49 (0)9999 000000      info@ivodar.example      www.ivodar.example";

} // namespace rozovuv
