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

// Why these options name no backend of this build, or empty when they do; touches nothing, so the
// command line can be checked before anything is started.
std::string adapterOptionsError(const AdapterOptions& options);

// Picks the backend by name: "serial" (the default), "ftdi" when built, "sim" on the real clock.
AdapterChoice makeAdapter(const AdapterOptions& options);

} // namespace rozovuv
