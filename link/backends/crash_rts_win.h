#pragma once

// Windows keeps a COM port's RTS raised when a process dies (a tty's last close drops it with
// HUPCL): after a crash the sensor would stay powered. While a guard exists, an unhandled exception
// (access violation and the like) or an abort first clears RTS on its port, says so on standard
// error, and then takes its course (the previous filter, by default Windows' error reporting).
//
// The handler runs in a process that is going down, perhaps with a broken heap: it makes one
// EscapeCommFunction call on a handle stored ahead and writes one line through WriteFile from a
// buffer on its stack; it takes no lock and allocates nothing.

#include <string>
#include <windows.h>

namespace rozovuv {

class CrashRtsGuard {
public:
    CrashRtsGuard(HANDLE port, const std::string& name);
    ~CrashRtsGuard();
    CrashRtsGuard(const CrashRtsGuard&) = delete;
    CrashRtsGuard& operator=(const CrashRtsGuard&) = delete;

private:
    HANDLE port_;
};

} // namespace rozovuv
