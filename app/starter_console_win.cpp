#include "app/starter_console.h"

#include <QCoreApplication>
#include <windows.h>

namespace rozovuv {

namespace {

// A console, a file or a pipe the starter handed over; a program started from Explorer or from
// a console's prompt without redirection has none.
bool handedOver(HANDLE h) {
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

// A console takes UTF-16 whatever its code page; a file or pipe gets UTF-8.
bool writeAll(HANDLE h, const QString& text) {
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(h, &mode))
        return WriteConsoleW(h, reinterpret_cast<const wchar_t*>(text.utf16()),
                             static_cast<DWORD>(text.size()), &written, nullptr) != 0;
    const QByteArray bytes = text.toUtf8();
    return WriteFile(h, bytes.constData(), static_cast<DWORD>(bytes.size()), &written, nullptr) !=
               0 &&
           written == static_cast<DWORD>(bytes.size());
}

} // namespace

void tellStarter(const QString& text, bool isError) {
    const HANDLE own = GetStdHandle(isError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (handedOver(own) && writeAll(own, text))
        return;
    // The console of the command prompt that started us. It does not wait for a window program,
    // so the text comes after its next prompt, as with any Windows program of this kind.
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        const HANDLE console =
            CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        const bool written = console != INVALID_HANDLE_VALUE && writeAll(console, text);
        if (console != INVALID_HANDLE_VALUE)
            CloseHandle(console);
        FreeConsole();
        if (written)
            return;
    }
    const QString title = QCoreApplication::applicationName();
    MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(text.utf16()),
                reinterpret_cast<const wchar_t*>(title.utf16()),
                MB_OK | (isError ? MB_ICONERROR : MB_ICONINFORMATION));
}

} // namespace rozovuv
