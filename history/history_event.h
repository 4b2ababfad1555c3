#pragma once

// One event of a sensor's service history: a sensor seen, or an operator's request as it went out,
// with the outcome once known. Stored with the words below, which never change once written: a
// front end reads them back and words them in its own language.

#include "poll/requests.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rozovuv {

// What an event is: one of the operator's requests, under the request's own number, or one of the
// two events that are no request.
enum class HistoryWhat : int {
    Identified = static_cast<int>(kRequests.size()), // a sensor seen
    CalibrationLog, // from the start to the closing "A"; the log itself in `detail`
};
inline constexpr std::size_t kHistoryWhatCount = kRequests.size() + 2;

constexpr HistoryWhat historyWhatOf(Request request) {
    return static_cast<HistoryWhat>(request);
}

enum class HistoryOutcome {
    Sent,        // out, and no outcome known (the program ended between)
    Served,      // answered at the awaited length; a range read back as asked
    ShortReply,  // the sensor's reply came up short and the link ended
    Interrupted, // the link or the program ended before the outcome came
    Refused,     // answered, but the sensor did not take it (a range read back otherwise)
};

// The stored words ("set lower limit", "short reply"); the reverse gives nothing for a word no
// version wrote.
std::string_view historyWord(HistoryWhat what);
std::string_view historyWord(HistoryOutcome outcome);
std::optional<HistoryWhat> historyWhat(std::string_view word);
std::optional<HistoryOutcome> historyOutcome(std::string_view word);

// Who and where, the same for every event of one run.
struct HistoryOrigin {
    std::string frontEnd; // "window", "command line", "session"
    std::string version;  // the program's
    std::string user;     // the OS user; empty when not recorded
    std::string host;     // empty when not recorded
};

struct HistoryEvent {
    std::string uid;         // unique over every run and machine: the key an outcome is written to
    std::int64_t timeMs = 0; // UTC, milliseconds since 1970
    HistoryWhat what = HistoryWhat::Identified;
    HistoryOutcome outcome = HistoryOutcome::Sent;
    std::string serial, identification; // the sensor's, UTF-8 as it sent them
    HistoryOrigin origin;
    std::string adapter, adapterSerial; // USB description and serial number; empty when unknown
    // Output range codes 1 ... 7: the one reported before, the one asked for, the one read back.
    std::optional<int> rangeBefore, rangeAsked, rangeRead;
    std::string detail; // the calibration log
};

// What becomes known of an event after it went out.
struct HistorySettlement {
    std::string uid;
    HistoryOutcome outcome = HistoryOutcome::Served;
    std::optional<int> rangeRead;
    std::optional<std::string> detail;
};

} // namespace rozovuv
