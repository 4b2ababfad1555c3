/*
 * Supplies the part of the help that explains how to choose an adapter, in a build that has an
 * ftdi backend.
 */
#include "cli/options.h"

namespace rozovuv::cli {

// The view points into a string literal, so it stays valid for the whole run.
std::string_view adapterHelp() {
    return R"(  -a, --adapter B      serial (the kernel's ttyUSB driver, default), ftdi
                       (libftdi1 on USB) or sim (the built-in virtual sensor)
  -p, --port PATH      serial: this tty (/dev/ttyUSB0, a name below
                       /dev/serial/by-id) instead of the first FTDI tty
      --device N       serial, ftdi: the adapter of index N in scan's list
      --serial S       serial, ftdi: the adapter with USB serial number S;
                       history: the sensor with serial number S
)";
}

} // namespace rozovuv::cli
