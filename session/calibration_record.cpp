/*
 * Follows a calibration as session events arrive and writes the outcome as text or JSON. The
 * recorder keeps the latest identification apart from the current record; begin() copies it in
 * when a calibration starts, and log text goes to a spool until the closing piece marks the end.
 * record() joins record and log into a copy, which writeCalibrationRecord formats by the path's
 * ending and writes out. The validity of the record's times tells whether a calibration has
 * started or ended; there are no separate flags.
 */
#include "session/calibration_record.h"

#include "link/commands.h"
#include "poll/reading_format.h"
#include "poll/requests.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace rozovuv {

namespace {

QString qs(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QJsonValue timeValue(const QDateTime& t) {
    return t.isValid() ? QJsonValue(qs(isoUtc(t))) : QJsonValue(QJsonValue::Null);
}

std::string timeText(const QDateTime& t) {
    return t.isValid() ? isoUtc(t) : std::string("-");
}

} // namespace

std::string isoUtc(const QDateTime& t) {
    if (!t.isValid())
        return {};
    return t.toUTC().toString(Qt::ISODateWithMs).toStdString();
}

// Changes only what the next begin() will copy; a record already begun keeps the sensor it started
// with.
void CalibrationRecorder::identified(const Identification& id) {
    identification_ = id.line;
    serial_ = id.serial;
    range_ = id.range;
}

// A zero point served before the log has ended is ignored. One served later is noted, and a repeat
// overwrites the earlier time.
void CalibrationRecorder::requestServed(Request request) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (request == Request::StartCalibration)
        begin(now);
    else if (request == Request::SetZeroPoint && logEnded()) {
        record_.zeroPointSet = now;
    }
}

void CalibrationRecorder::calibrationLog(std::string_view utf8, bool ended) {
    // A log that began before this window knew of a start (a link restarted during it) is
    // recorded from its first text.
    if (!hasCalibration())
        begin(QDateTime::currentDateTimeUtc());
    // Text after the closing piece is discarded until a new start, so a finished log stays as it
    // was.
    if (logEnded())
        return;
    // Added before the end is marked, since the closing piece may carry text of its own.
    log_.append(utf8);
    if (ended)
        record_.ended = QDateTime::currentDateTimeUtc();
}

CalibrationRecorder::CalibrationRecorder(LogSpool::Bounds log) : log_(log) {}

// Clears the times along with the rest, so logEnded() turns false and calibrationLog() takes text
// again.
void CalibrationRecorder::begin(const QDateTime& now) {
    record_ = CalibrationRecord{};
    log_.clear();
    record_.started = now;
    record_.identification = identification_;
    record_.serial = serial_;
    record_.range = range_;
}

// The log is not held in record_ but read back from the spool into the copy. While a calibration
// still runs, the copy's end time is invalid and its log is what has come so far.
CalibrationRecord CalibrationRecorder::record() const {
    CalibrationRecord r = record_;
    r.written = QDateTime::currentDateTimeUtc();
    LogSpool::Kept kept = log_.kept();
    r.log = std::move(kept.bytes);
    r.logBytesDropped = kept.dropped;
    return r;
}

std::string calibrationRecordText(const CalibrationRecord& r, const RecordWords& words) {
    std::string out;
    const auto line = [&out](std::string_view key, std::string_view value) {
        out.append(key).append(": ").append(value).append("\n");
    };
    line(words.written, timeText(r.written));
    line(words.started, timeText(r.started));
    line(words.ended, timeText(r.ended));
    line(words.identification, r.identification);
    line(words.serial, r.serial);
    line(words.range, r.range.number() ? std::to_string(*r.range.number()) + " (" +
                                             std::string(r.range.text()) + ")"
                                       : std::string("-"));
    line(words.zeroPoint, r.zeroPointWasSet()
                              ? std::string(words.yes) + ", " + isoUtc(r.zeroPointSet)
                              : std::string(words.no));
    // With 300 bytes dropped and the default words this reads "yes, its first 300 bytes are not
    // recorded".
    line(words.logCut, r.logBytesDropped == 0
                           ? std::string(words.no)
                           : std::string(words.yes) + ", " + std::string(words.firstBytes) + " " +
                                 std::to_string(r.logBytesDropped) + " " +
                                 std::string(words.notRecorded));
    out.append("\n").append(words.log).append(":\n");
    std::string log = logLines(r.log);
    if (!log.empty() && log.back() != '\n')
        log += '\n';
    return out + log;
}

std::string calibrationRecordJson(const CalibrationRecord& r) {
    // The keys are fixed and take nothing from RecordWords, so a program reading the file does not
    // depend on the front end's language.
    QJsonObject o;
    o.insert(QStringLiteral("record_written"), timeValue(r.written));
    o.insert(QStringLiteral("calibration_started"), timeValue(r.started));
    o.insert(QStringLiteral("calibration_ended"), timeValue(r.ended));
    o.insert(QStringLiteral("identification"), qs(r.identification));
    o.insert(QStringLiteral("serial"), qs(r.serial));
    o.insert(QStringLiteral("range_code"),
             r.range.number() ? QJsonValue(*r.range.number()) : QJsonValue(QJsonValue::Null));
    o.insert(QStringLiteral("range"),
             r.range.number() ? QJsonValue(qs(r.range.text())) : QJsonValue(QJsonValue::Null));
    o.insert(QStringLiteral("zero_point_set"), r.zeroPointWasSet());
    o.insert(QStringLiteral("zero_point_time"), timeValue(r.zeroPointSet));
    o.insert(QStringLiteral("log"), qs(logLines(r.log)));
    o.insert(QStringLiteral("log_cut"), r.logBytesDropped != 0);
    // QJsonValue has no constructor for size_t, so the count is passed as a signed 64-bit integer.
    o.insert(QStringLiteral("log_bytes_dropped"), static_cast<qint64>(r.logBytesDropped));
    return QJsonDocument(o).toJson(QJsonDocument::Indented).toStdString();
}

bool writeCalibrationRecord(const QString& path, const CalibrationRecord& record,
                            FileFailure& failure, const RecordWords& words) {
    const bool json = path.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive);
    const std::string text =
        json ? calibrationRecordJson(record) : calibrationRecordText(record, words);
    // A device or a FIFO (/dev/null, a pipe to another program) is written where it is: the file
    // QSaveFile renames onto its name would take its place (run as root, /dev/null's).
    if (const QFileInfo target(path); target.exists() && !target.isFile() && !target.isDir()) {
        QFile direct(path);
        if (direct.open(QIODevice::WriteOnly) &&
            direct.write(text.data(), static_cast<qint64>(text.size())) ==
                static_cast<qint64>(text.size()))
            return true;
        failure = {path, direct.errorString()};
        return false;
    }
    // The text goes to a temporary file first and takes the target's name only in commit(), so the
    // returns before that leave an existing file alone. A directory also comes this way, and
    // open() refuses it.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        failure = {path, file.errorString()};
        return false;
    }
    // The result needs no check here: QSaveFile remembers a write error, and commit() then fails.
    file.write(text.data(), static_cast<qint64>(text.size()));
    if (!file.commit()) {
        failure = {path, file.errorString()};
        return false;
    }
    return true;
}

} // namespace rozovuv
