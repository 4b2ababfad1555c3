#include "link/backends/device_watch.h"

// No news of devices here: every tick lists them.

namespace rozovuv {

std::unique_ptr<DeviceEvents> systemDeviceEvents() {
    return nullptr;
}

} // namespace rozovuv
