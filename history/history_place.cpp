#include "history/history_store.h"

#include <QDir>
#include <QStandardPaths>

namespace rozovuv {

std::string defaultHistoryPath() {
    // The generic data folder is $XDG_DATA_HOME on Linux and %LOCALAPPDATA% on Windows, without
    // the organisation and application names Qt would add to the application's own folder.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir::toNativeSeparators(base + QStringLiteral("/RozovuvIvod/history.sqlite"))
        .toStdString();
}

} // namespace rozovuv
