/*
 * Clears RTS on one registered COM port when the process crashes or aborts. Making a guard
 * installs the process-wide hooks and publishes the port's handle in an atomic global; the
 * exception filter and the SIGABRT handler both take that handle from there. Destroying the guard
 * withdraws its handle, while the hooks stay installed.
 */
#include "link/backends/crash_rts_win.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <windows.h>

namespace rozovuv {

namespace {

std::atomic<HANDLE> g_port{nullptr};
// The port's name for the line on standard error, copied when the guard is made.
std::array<char, 64> g_name{};
LPTOP_LEVEL_EXCEPTION_FILTER g_previousFilter = nullptr;

void supplyOff(const char* what) {
    // Taking the handle out in one step lets a second crash path find null and return, so one
    // handle is acted on once.
    const HANDLE port = g_port.exchange(nullptr);
    if (port == nullptr)
        return;
    const bool cleared = ::EscapeCommFunction(port, CLRRTS) != 0;
    const DWORD error = cleared ? 0 : ::GetLastError();
    std::array<char, 256> line{};
    const int n = cleared ? std::snprintf(line.data(), line.size(),
                                          "%s: the sensor's supply switched off (RTS cleared on "
                                          "%s)\r\n",
                                          what, g_name.data())
                          : std::snprintf(line.data(), line.size(),
                                          "%s: clearing RTS on %s failed (error %lu); the "
                                          "sensor may still be powered\r\n",
                                          what, g_name.data(), error);
    DWORD written = 0;
    // snprintf returns the untruncated length: for 300 the write is held to the 255 characters in
    // the buffer.
    if (n > 0)
        ::WriteFile(
            ::GetStdHandle(STD_ERROR_HANDLE), line.data(),
            static_cast<DWORD>(std::min<std::size_t>(static_cast<std::size_t>(n), line.size() - 1)),
            &written, nullptr);
}

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* exception) {
    std::array<char, 48> what{};
    std::snprintf(what.data(), what.size(), "crashed (exception 0x%08lX)",
                  exception->ExceptionRecord->ExceptionCode);
    supplyOff(what.data());
    return g_previousFilter != nullptr ? g_previousFilter(exception) : EXCEPTION_CONTINUE_SEARCH;
}

// std::terminate (an exception nobody caught) and abort() end the process through SIGABRT, which
// never reaches the exception filter.
extern "C" void onAbort(int signal) {
    supplyOff("aborted");
    // With the default action back, the raise ends the process instead of entering this handler
    // again.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void installOnce() {
    // Installing twice would save our own filter as the previous one, and it would then call
    // itself endlessly.
    static const bool installed = [] {
        g_previousFilter = ::SetUnhandledExceptionFilter(onUnhandledException);
        std::signal(SIGABRT, onAbort);
        return true;
    }();
    (void)installed;
}

} // namespace

CrashRtsGuard::CrashRtsGuard(HANDLE port, const std::string& name) : port_(port) {
    installOnce();
    g_name.fill('\0');
    // Copies at most 63 characters, so the last zero stays as terminator.
    name.copy(g_name.data(), g_name.size() - 1);
    g_port.store(port_);
}

CrashRtsGuard::~CrashRtsGuard() {
    HANDLE expected = port_;
    // Leaves the global alone if it now holds another guard's handle.
    g_port.compare_exchange_strong(expected, nullptr);
}

} // namespace rozovuv
