/*
 * Supplies the adapter and port option help in terms of tty paths and libftdi1. Both texts are
 * QStringLiterals, built at compile time.
 */
#include "app/backend_help.h"

namespace rozovuv {

QString adapterOptionHelp() {
    return QStringLiteral("Adapter backend: serial (the kernel's ttyUSB driver), ftdi (libftdi1 "
                          "on USB) or sim (the built-in virtual sensor).");
}

QString portOptionHelp() {
    return QStringLiteral("Serial backend: use this tty (/dev/ttyUSB0, a name below "
                          "/dev/serial/by-id) instead of the first FTDI tty.");
}

} // namespace rozovuv
