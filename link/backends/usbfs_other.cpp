#include "link/backends/usbfs.h"

// Without the kernel's USB file system there is no request to make ready for a crash, and a
// killed program's interface goes back to the system's driver by itself.

namespace rozovuv::usbfs {

CrashRtsGuard::CrashRtsGuard(const std::string&, int) {}

CrashRtsGuard::~CrashRtsGuard() = default;

std::vector<FtdiInterface> ftdiInterfaces(const std::filesystem::path&) {
    return {};
}

int reattachKernelDriver(const FtdiInterface&) {
    return 0;
}

AdapterProblem reattachOrphans(const std::filesystem::path&) {
    return {};
}

} // namespace rozovuv::usbfs
