#include "cli/output_platform.h"

namespace rozovuv::cli {

// Windows files have no mode bits beyond read-only, which a new file does not have.
void giveModeOf(int, const std::string&) {}

} // namespace rozovuv::cli
