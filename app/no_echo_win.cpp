#include "app/no_echo.h"

#include <windows.h>

namespace rozovuv {

namespace {

// The console keeps its input mode after the program ends: it is put back on Ctrl+C as well.
DWORD savedMode = 0;
volatile LONG echoIsOff = 0;

BOOL WINAPI restoreEcho(DWORD) {
    if (echoIsOff != 0)
        ::SetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), savedMode);
    return FALSE; // the default handling (ending the program) goes on
}

} // namespace

NoEcho::NoEcho() {
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    if (!::GetConsoleMode(input, &savedMode))
        return;
    ::SetConsoleCtrlHandler(restoreEcho, TRUE);
    echoIsOff = ::SetConsoleMode(input, savedMode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) ? 1 : 0;
}

NoEcho::~NoEcho() {
    if (echoIsOff != 0)
        ::SetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), savedMode);
    echoIsOff = 0;
    ::SetConsoleCtrlHandler(restoreEcho, FALSE);
}

bool stdinIsTerminal() {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

} // namespace rozovuv
