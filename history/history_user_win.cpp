// The OS user on Windows: the account the process runs as.

#include "history/history_recorder.h"

#include <QString>
#include <windows.h>

namespace rozovuv {

std::string historyUser() {
    wchar_t name[257] = {};
    DWORD size = 257;
    if (!GetUserNameW(name, &size) || size == 0)
        return {};
    return QString::fromWCharArray(name, static_cast<qsizetype>(size - 1)).toStdString();
}

} // namespace rozovuv
