#include "cli/console.h"

#include <cstdlib>
#include <windows.h>

namespace rozovuv::cli {

namespace {

UINT g_previous = 0;

bool isConsole(DWORD which) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

} // namespace

// The code page belongs to the console, not to the program: it is set back at the end, so the
// programs run after this one in the same console see the one they knew.
void useUtf8Console() {
    if (!isConsole(STD_OUTPUT_HANDLE) && !isConsole(STD_ERROR_HANDLE))
        return;
    g_previous = GetConsoleOutputCP();
    if (g_previous == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8))
        return;
    std::atexit([] { SetConsoleOutputCP(g_previous); });
}

} // namespace rozovuv::cli
