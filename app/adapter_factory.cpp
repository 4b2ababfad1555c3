#include "app/adapter_factory.h"

#include "link/backends/serial_adapter.h"
#include "sim/sim_adapter.h"

#if defined(ROZOVUV_HAVE_FTDI)
#include "link/backends/ftdi_adapter.h"
#endif

namespace rozovuv {

namespace {

// The kernel's serial driver needs nothing but the usual dialout membership, so it is the one to
// try first wherever Qt Serial Port reaches the adapter.
constexpr std::string_view kDefaultBackend = "serial";

} // namespace

AdapterChoice makeAdapter(const AdapterOptions& options) {
    const std::string backend =
        options.backend.empty() ? std::string(kDefaultBackend) : options.backend;
    AdapterChoice choice;
    if (backend != "serial" && !options.port.empty()) {
        choice.error = "--port applies to the serial adapter only";
        return choice;
    }
    if (backend == "serial") {
        choice.adapter = std::make_unique<SerialAdapter>(options.port);
    } else if (backend == "sim") {
        choice.adapter = sim::makeSimAdapter();
    } else if (backend == "ftdi") {
#if defined(ROZOVUV_HAVE_FTDI)
        choice.adapter = makeFtdiAdapter();
        if (!choice.adapter)
            choice.error = "the ftdi adapter could not be started";
#else
        choice.error = "the ftdi adapter is not available in this build";
#endif
    } else {
        choice.error = "unknown adapter \"" + backend + "\" (serial, ftdi or sim)";
    }
    return choice;
}

} // namespace rozovuv
