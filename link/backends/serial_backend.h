#pragma once

// The serial backend of the platform the program is built for: the kernel's tty on Linux, the
// COM port on Windows. Each platform's source file defines these.

#include "link/adapter.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rozovuv {

// With `fixedPort` empty the FTDI adapters' ports are listed and `choice` picks one of them;
// otherwise that port is the only device ("/dev/ttyUSB0", "COM5").
std::unique_ptr<Adapter> makeSerialAdapter(std::string fixedPort, DeviceChoice choice = {});

struct SerialPortEntry {
    std::string path; // "/dev/ttyUSB0", "COM5"
    std::string description;
};

// The ports a serial backend lists, in its order; nothing for any other backend.
std::optional<std::vector<SerialPortEntry>> serialPortsOf(const Adapter& adapter);

} // namespace rozovuv
