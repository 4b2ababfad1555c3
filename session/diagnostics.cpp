#include "session/diagnostics.h"

#include <QDateTime>
#include <QFile>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <cstdio>
#include <memory>

namespace rozovuv {

namespace {

struct LogFile {
    QMutex mutex;
    QFile file;
    QtMessageHandler previous = nullptr;
    bool failed = false; // said once on standard error; the log goes on trying
};

LogFile& logFile() {
    static LogFile instance;
    return instance;
}

void writeLine(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    LogFile& log = logFile();
    {
        const QMutexLocker lock(&log.mutex);
        const QByteArray line =
            QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8() + ' ' +
            (context.category ? QByteArray(context.category) : QByteArray("default")) + ": " +
            message.toUtf8() + '\n';
        const bool written = log.file.write(line) == line.size() && log.file.flush();
        if (!written && !log.failed) {
            log.failed = true;
            std::fprintf(stderr, "%s: the log cannot be written: %s\n",
                         qPrintable(log.file.fileName()), qPrintable(log.file.errorString()));
        }
    }
    // Warnings and worse reach standard error as well, where the operator sees them; the exchanges
    // go to the file only, as they would drown the warnings there.
    if (type != QtDebugMsg && type != QtInfoMsg && log.previous)
        log.previous(type, context, message);
}

} // namespace

bool logToFile(const QString& path, QString& error) {
    LogFile& log = logFile();
    log.file.setFileName(path);
    if (!log.file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        error = path + QStringLiteral(": ") + log.file.errorString();
        return false;
    }
    QLoggingCategory::setFilterRules(QStringLiteral("rozovuv.*.debug=true"));
    log.previous = qInstallMessageHandler(writeLine);
    return true;
}

} // namespace rozovuv
