#include "cli/report_platform.h"

namespace rozovuv::cli {

// xcb needs an X display and wayland a compositor; offscreen draws with fontconfig's fonts and
// opens nothing.
const char* reportPlatform() {
    return "offscreen";
}

} // namespace rozovuv::cli
