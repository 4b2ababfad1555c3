#include "cli/report_platform.h"

namespace rozovuv::cli {

// Windows' own platform opens no window by being loaded and finds the system's fonts; every
// console, also one without a desktop, has it. It is the plugin the package ships.
const char* reportPlatform() {
    return "windows";
}

} // namespace rozovuv::cli
