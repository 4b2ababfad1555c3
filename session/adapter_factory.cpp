/*
 * Checks the adapter options and builds the adapter they ask for. makeAdapter runs
 * adapterOptionsError first and builds nothing if that returns a message, so a check made
 * beforehand refuses the same combinations as the actual start. An empty backend name counts as
 * the default in both functions, and they must agree on this.
 */
#include "session/adapter_factory.h"

#include "link/backends/serial_backend.h"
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

std::string adapterOptionsError(const AdapterOptions& options) {
    const std::string_view backend =
        options.backend.empty() ? kDefaultBackend : std::string_view(options.backend);
    // Unknown names are refused first, so the checks below deal with three backends only.
    if (backend != "serial" && backend != "sim" && backend != "ftdi")
        return "unknown adapter \"" + std::string(backend) + "\" (serial, ftdi or sim)";
#if !defined(ROZOVUV_HAVE_FTDI)
    if (backend == "ftdi")
        return "the ftdi adapter is not available in this build";
#endif
    if (backend != "serial" && !options.port.empty())
        return "--port applies to the serial adapter only";
    if (backend == "sim" && !options.choice.any())
        return "--device and --serial choose among real adapters, not the virtual sensor";
    // Only the serial backend gets here with a port, as the check above has turned the others
    // away.
    if (!options.port.empty() && !options.choice.any())
        return "--port names the adapter already; --device and --serial choose among those listed";
#if defined(_WIN32)
    if (backend == "serial" && !options.choice.any())
        return "--device and --serial choose among the ftdi backend's adapters here; the COM "
               "port listing knows no USB serial numbers";
#endif
    return {};
}

AdapterChoice makeAdapter(const AdapterOptions& options) {
    AdapterChoice choice;
    choice.error = adapterOptionsError(options);
    if (!choice.error.empty())
        return choice;
    const std::string_view backend =
        options.backend.empty() ? kDefaultBackend : std::string_view(options.backend);
    if (backend == "serial") {
        choice.adapter = makeSerialAdapter(options.port, options.choice);
    } else if (backend == "sim") {
        choice.adapter = sim::makeSimAdapter();
    } else {
#if defined(ROZOVUV_HAVE_FTDI)
        // Only ftdi can be left here, since other names were refused above.
        choice.adapter = makeFtdiAdapter(options.choice);
        // Creation can yield null even for valid options, so this case needs a message of its own.
        if (!choice.adapter)
            choice.error = "the ftdi adapter could not be started";
#endif
    }
    return choice;
}

} // namespace rozovuv
