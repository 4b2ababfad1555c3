/*
 * Supplies the adapter and port option help in terms of COM ports; the backends it names are
 * serial and sim.
 */
#include "app/backend_help.h"

namespace rozovuv {

QString adapterOptionHelp() {
    return QStringLiteral("Adapter backend: serial (the FTDI adapter's COM port) or sim (the "
                          "built-in virtual sensor).");
}

QString portOptionHelp() {
    return QStringLiteral("Serial backend: use this COM port (COM5) instead of the first one of "
                          "an FTDI adapter.");
}

} // namespace rozovuv
