#pragma once

// Why a serial port cannot be opened, asked of the system without opening it (an open would raise
// RTS, the sensor's supply): it is missing, access is denied, or another program holds Qt Serial
// Port's lock on it. Used when the backend gives no reason of its own.

#include "link/adapter_problem.h"
#include "link/backends/port_lock.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace rozovuv::cli {

// Empty when nothing is found against the port.
AdapterProblem portProblem(const std::string& path,
                           const std::vector<std::filesystem::path>& lockDirs = kLockDirs);

} // namespace rozovuv::cli
