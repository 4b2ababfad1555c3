#pragma once

// The kernel's own announcements of devices (uevents), read from a netlink socket.

#include <string_view>

namespace rozovuv {

// Whether a kernel uevent message ("add@/devices/...", then KEY=value fields, each ended by a
// zero byte) concerns an adapter: a tty, a USB device or interface, or a USB serial port.
bool announcesAdapter(std::string_view message);

} // namespace rozovuv
