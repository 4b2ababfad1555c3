#pragma once

// What a service report needs of one calibration: when it ran, which sensor it was (its
// identification line, serial number and the output range it reported), the log the sensor sent
// (whole, up to kCalibrationLogBounds.kept bytes), and whether and when the zero point was set
// afterwards. Gathered from the session's events by CalibrationRecorder, written as plain text or
// JSON, both UTF-8. The window and the command-line program write the same record.

#include "poll/poll_events.h"
#include "poll/requests.h"
#include "session/file_failure.h"
#include "session/log_spool.h"

#include <QDateTime>
#include <QString>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace rozovuv {

struct CalibrationRecord {
    QDateTime started;               // the start command went out
    QDateTime ended;                 // the log's closing "A" arrived; invalid while it runs
    QDateTime written;               // the record was made
    std::string identification;      // UTF-8, the identification line
    std::string serial;              // UTF-8
    RangeCode range;                 // as the last identification before the start reported it
    std::string log;                 // UTF-8, the log as received
    std::size_t logBytesDropped = 0; // the oldest bytes of a longer log, cut at a line's start
    QDateTime zeroPointSet;          // invalid while the zero point has not been set
    bool zeroPointWasSet() const { return zeroPointSet.isValid(); }
};

// Follows one session: the last identification, then each calibration from its start command to
// its closing "A", and a zero point set after it. A new calibration starts a new record.
class CalibrationRecorder {
public:
    explicit CalibrationRecorder(LogSpool::Bounds log = kCalibrationLogBounds);

    void identified(const Identification& id);
    void requestServed(Request request);
    void calibrationLog(std::string_view utf8, bool ended);

    // A calibration has been started (and its log may still be running).
    bool hasCalibration() const { return record_.started.isValid(); }
    // Its log has ended: a record can be written.
    bool logEnded() const { return record_.ended.isValid(); }
    // The record as it stands, stamped with the time it was made; its log read back whole.
    CalibrationRecord record() const;

private:
    void begin(const QDateTime& now);

    CalibrationRecord record_; // all but its log
    LogSpool log_;
    std::string identification_;
    std::string serial_;
    RangeCode range_;
};

// The words of the text form, English unless a front end brings its own (UTF-8).
struct RecordWords {
    std::string_view written = "record written";
    std::string_view started = "calibration started";
    std::string_view ended = "calibration ended";
    std::string_view identification = "identification";
    std::string_view serial = "serial number";
    std::string_view range = "output range";
    std::string_view zeroPoint = "zero point set";
    std::string_view yes = "yes";
    std::string_view no = "no";
    std::string_view log = "calibration log";
    std::string_view logCut = "log cut";
    std::string_view firstBytes = "its first"; // "yes, its first N bytes are not recorded"
    std::string_view notRecorded = "bytes are not recorded";
};

// Text for a person: "key: value" lines (the last one says whether the log was cut), then the log
// after a blank line. Every line ends in a
// line feed alone: the log's CR LF and lone CR become LF, in the JSON too.
std::string calibrationRecordText(const CalibrationRecord& record, const RecordWords& words = {});
// One JSON object, indented, ending in a line feed. Times as ISO 8601 in UTC with milliseconds,
// null where a time or range is missing.
std::string calibrationRecordJson(const CalibrationRecord& record);

// JSON for a path ending in ".json" (any case), text otherwise. False with a reason naming the file
// when it cannot be written; a file that existed is replaced whole or left as it was.
bool writeCalibrationRecord(const QString& path, const CalibrationRecord& record,
                            FileFailure& failure, const RecordWords& words = {});

// 2026-12-21T02:20:47.123Z; empty for an invalid time.
std::string isoUtc(const QDateTime& t);

} // namespace rozovuv
