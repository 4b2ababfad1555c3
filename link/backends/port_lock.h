#pragma once

// Qt Serial Port's lock files (Unix): who holds a port by the lock Qt takes beside the tty's own.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace rozovuv {

// Where Qt Serial Port puts its lock files.
inline const std::vector<std::filesystem::path> kLockDirs{"/var/lock", "/run/lock"};

// A program that holds a port's lock file.
struct LockHolder {
    long pid = 0;
    std::string program; // as the lock file names it; may be empty
    std::filesystem::path file;
};

// Qt Serial Port's lock file for `path`, by that name and by the device's own, whose owner still
// runs and is not this process. `procRoot` empty: asked of the kernel (kill 0); otherwise an
// owner runs while `procRoot`/PID exists.
std::optional<LockHolder> lockFileHolder(const std::string& path,
                                         const std::vector<std::filesystem::path>& lockDirs,
                                         const std::filesystem::path& procRoot = {});

} // namespace rozovuv
