#include "cli/options.h"

namespace rozovuv::cli {

// No ftdi backend here (libftdi1 would need WinUSB instead of FTDI's driver), and the COM port
// listing knows no USB serial numbers, so --device and --serial have nothing to choose from.
std::string_view adapterHelp() {
    return R"(  -a, --adapter B      serial (the FTDI adapter's COM port, default) or sim
                       (the built-in virtual sensor)
  -p, --port NAME      serial: this COM port (COM5) instead of the first one of
                       an FTDI adapter
      --device N,
      --serial S       not in this build: the COM port listing knows no USB
                       serial numbers; name the port instead
                       (history --serial S: the sensor with serial number S)
)";
}

} // namespace rozovuv::cli
