#pragma once

// A file the tool could not write: which, and the system's words for why. Each front end words
// it: the command-line program in English (text()), the window in its own language.

#include <QString>

namespace rozovuv {

struct FileFailure {
    QString path;
    QString reason; // QFileDevice::errorString(): the platform's words; empty when it gave none

    QString text() const {
        return reason.isEmpty() ? QStringLiteral("cannot write %1").arg(path)
                                : QStringLiteral("cannot write %1: %2").arg(path, reason);
    }
};

} // namespace rozovuv
