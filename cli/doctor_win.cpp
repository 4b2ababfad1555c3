// The doctor's checks of a Windows system, from SetupAPI's listing through the serial backend:
// the COM ports of FTDI adapters, the driver that serves each, its latency timer, and an FTDI
// device of which no COM port came. Nothing is opened: on FTDI's driver an open may raise RTS.

#include "cli/doctor.h"
#include "cli/format.h"
#include "link/backends/serial_adapter_win.h"

#include <algorithm>

// clang-format off
#include <windows.h>
#include <lmcons.h>
// clang-format on

namespace rozovuv::cli {

namespace {

// Converts UTF-16 to UTF-8 in two calls: the first asks for the size, the second writes. The
// length is passed explicitly, so no terminator is counted or written. An empty text returns early
// because the API rejects a length of zero.
std::string narrow(const std::wstring& text) {
    if (text.empty())
        return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    // A failed size query returns 0, which gives an empty string.
    std::string out(static_cast<std::size_t>(std::max(size, 0)), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                          nullptr, nullptr);
    return out;
}

// Compares without regard to ASCII case, so "com3" finds "COM3". The form of std::equal with both
// ends returns false for different lengths, so "COM1" does not match "COM10".
bool sameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // toupper is undefined for negative values other than EOF, and a plain char of a non-ASCII
        // byte may be negative; hence the casts.
        return std::toupper(static_cast<unsigned char>(x)) ==
               std::toupper(static_cast<unsigned char>(y));
    });
}

// A device that is not FTDI's gets here only when its port was named, since systemChecks otherwise
// keeps FTDI ports alone.
Check portCheck(const Win32SerialAdapter::Device& d) {
    Check c{"adapter", Verdict::Ok, visible(d.path + ": " + d.description), {}};
    if (!d.ftdi) {
        c.verdict = Verdict::Warning;
        c.found += " (not an FTDI device, USB vendor 0403)";
    }
    return c;
}

// Only a missing service name lowers the verdict. Another driver than FTSER2K is noted in the text
// but stays Ok.
Check driverCheck(const Win32SerialAdapter::Device& d) {
    Check c{"driver", Verdict::Ok, d.path + ": ", {}};
    if (d.driver.empty()) {
        c.verdict = Verdict::Warning;
        c.found += "no driver service named";
        c.remedy = "Install FTDI's VCP driver (Windows Update offers it) and replug the adapter.";
        return c;
    }
    c.found += visible(d.driver) +
               (sameName(d.driver, "FTSER2K") ? " (FTDI's VCP driver)" : " (not FTDI's FTSER2K)");
    return c;
}

// A negative latencyMs stands for a value that is not there; 0 and 1 pass. With 16 the text says
// up to 16 ms for a reply and 4 * 16 = 64 ms for a cycle, as each of its four replies may be held
// once.
Check latencyCheck(const Win32SerialAdapter::Device& d) {
    Check c{"latency", Verdict::Ok, d.path + ": ", {}};
    const std::string where = "Device Manager, Ports (COM & LPT), " + d.path +
                              ", Properties, Port Settings, Advanced, Latency Timer (msec)";
    if (d.latencyMs < 0) {
        c.verdict = Verdict::Warning;
        c.found += "no LatencyTimer in the port's device parameters";
        c.remedy = "Check the latency timer at " + where + ".";
        return c;
    }
    c.found += std::to_string(d.latencyMs) + " ms";
    if (d.latencyMs <= 1)
        return c;
    c.verdict = Verdict::Warning;
    c.found += ": the chip holds a short reply up to " + std::to_string(d.latencyMs) +
               " ms after its last byte, up to " + std::to_string(4 * d.latencyMs) +
               " ms a refresh cycle of four replies";
    c.remedy = "Set 1 at " + where + ", then replug the adapter.";
    return c;
}

} // namespace

// When the call fails the name stays empty, and systemChecks prints "unknown" for it.
UserIdentity runningUser() {
    UserIdentity u;
    wchar_t name[UNLEN + 1] = {};
    // In characters, with room for the terminator. On success the API puts the length here, but
    // the conversion relies on the terminator instead.
    DWORD size = UNLEN + 1;
    if (::GetUserNameW(name, &size))
        u.name = narrow(name);
    return u;
}

// Checks the user first, then either one check for the lack of a port or a group of checks for
// each port kept. None of the findings ends the function early, so the list is complete whatever
// is wrong.
std::vector<Check> systemChecks(const SystemScope& scope) {
    std::vector<Check> checks;
    checks.push_back(
        {"user", Verdict::Ok, scope.user.name.empty() ? "unknown" : scope.user.name, {}});
    const std::vector<Win32SerialAdapter::Device> all = listComPorts();
    std::vector<Win32SerialAdapter::Device> ports;
    // A port named by the user is kept whatever its maker; without a name only FTDI's ports are.
    for (const auto& d : all)
        if (scope.port.empty() ? d.ftdi : sameName(d.path, scope.port))
            ports.push_back(d);
    // Needed only when no port was kept: it tells an adapter whose driver made no COM port from
    // one that is not plugged in.
    const std::vector<std::string> usb = ftdiUsbDevices();

    if (ports.empty()) {
        // Starts as a fault. A named port that is not listed is only a warning, because opening it
        // may still work.
        Check c{"adapter", Verdict::Fault, {}, {}};
        if (!scope.port.empty()) {
            // wine's hand-made ports and some virtual ones are listed nowhere; opening tells.
            c.verdict = Verdict::Warning;
            c.found = scope.port + ": not in Windows' list of COM ports";
        } else if (!usb.empty()) {
            c.found = "an FTDI device is on USB (" + visible(usb.front()) +
                      ") but no COM port came of it";
            c.remedy = "Switch on \"Load VCP\" in the Device Manager (USB Serial Converter, "
                       "Properties, Advanced) and replug the adapter.";
        } else {
            c.found = "no USB adapter: no COM port of an FTDI device (USB vendor 0403)";
            c.remedy = "Plug the adapter in; if it is, install FTDI's VCP driver and see whether "
                       "the Device Manager lists it under Ports (COM & LPT).";
        }
        // A run on the sim backend is not failed for the lack of a port.
        if (scope.backend == "sim")
            c.verdict = Verdict::Warning;
        checks.push_back(std::move(c));
    }
    // Does nothing when no port was kept, so the check pushed above is then the only one about an
    // adapter.
    for (const auto& d : ports) {
        checks.push_back(portCheck(d));
        checks.push_back(driverCheck(d));
        // The latency timer is a setting of FTDI's chips, so other ports are not asked for it.
        if (d.ftdi)
            checks.push_back(latencyCheck(d));
    }
    checks.push_back({"port in use",
                      Verdict::Ok,
                      "not asked: on FTDI's driver opening a COM port may raise RTS, the "
                      "sensor's supply; doctor --sensor opens it and says so when another "
                      "program has it",
                      {}});
    return checks;
}

} // namespace rozovuv::cli
