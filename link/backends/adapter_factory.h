#pragma once

#include "link/adapter.h"

#include <memory>
#include <string>

namespace rozovuv {

struct AdapterOptions {
    std::string backend; // "serial", "ftdi" or "sim"
    std::string port;    // serial only: a fixed port path
};

struct AdapterChoice {
    std::unique_ptr<Adapter> adapter; // empty when the backend is unknown or not built
    std::string error;                // why, for the operator
};

// Defined where the backends are linked together; "sim" is registered by the sim library.
AdapterChoice makeAdapter(const AdapterOptions& options);

} // namespace rozovuv
