#pragma once

// Why a serial port cannot be opened, asked of the system without opening it (an open would raise
// RTS, the sensor's supply): it is missing, access is denied, or another program holds Qt Serial
// Port's lock on it. Used when the backend gives no reason of its own.

#include "link/adapter_problem.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace rozovuv::cli {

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

// Empty when nothing is found against the port.
AdapterProblem portProblem(const std::string& path,
                           const std::vector<std::filesystem::path>& lockDirs = {"/var/lock",
                                                                                 "/run/lock"});

} // namespace rozovuv::cli
