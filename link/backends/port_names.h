#pragma once

#include <string_view>

namespace rozovuv {

// Port names in the order a person expects: ttyUSB2 before ttyUSB10, COM2 before COM10.
bool portNameLess(std::string_view a, std::string_view b);

} // namespace rozovuv
