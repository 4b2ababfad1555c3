// A program that crashes with the sensor's supply on: it opens the COM port that
// ROZOVUV_TEST_COM_PORT names through the Win32 backend, switches RTS on, and then dies as asked
// (an access violation, abort(), an exception nobody catches). tools/test.d/60-windows.sh runs it
// and reads on standard error whether the crash handler cleared RTS on the open port.

#include "link/backends/serial_adapter_win.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

using namespace rozovuv;

namespace {

[[noreturn]] void die(const std::string& how) {
    if (how == "access") {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    } else if (how == "throw") {
        throw std::runtime_error("planted");
    }
    std::abort();
}

} // namespace

int main(int argc, char* argv[]) {
    const char* port = std::getenv("ROZOVUV_TEST_COM_PORT");
    if (argc != 2 || port == nullptr) {
        std::fprintf(stderr, "usage: ROZOVUV_TEST_COM_PORT=COMn crash_with_port_open "
                             "access|abort|throw\n");
        return 2;
    }
    Win32SerialAdapter adapter(port);
    AdapterHandle handle{};
    if (adapter.open(handle) != status::Ok) {
        const AdapterProblem problem = adapter.lastProblem();
        std::fprintf(stderr, "cannot open %s: problem %d (%s)\n", port,
                     static_cast<int>(problem.kind), problem.detail.c_str());
        return 3;
    }
    // Under wine a pty has no modem lines and this fails; the handler's call is made all the same.
    adapter.setRts(handle);
    std::fflush(nullptr);
    die(argv[1]);
}
