#pragma once

#include "link/adapter.h"

#include <memory>
#include <string>
#include <utility>

namespace rozovuv {

struct AdapterOptions {
    AdapterOptions() = default;
    AdapterOptions(std::string backend_, std::string port_ = {}, DeviceChoice choice_ = {})
        : backend(std::move(backend_)), port(std::move(port_)), choice(std::move(choice_)) {}

    std::string backend; // "serial", "ftdi" or "sim"
    std::string port;    // serial only: a fixed port path
    DeviceChoice choice; // serial and ftdi: which of several adapters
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
