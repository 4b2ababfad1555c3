/*
 * Prints recorded service events as CSV, JSON or text, and sets up the recording for a run that
 * talks to the sensor. For printing, readHistory hands over one event at a time, each is turned
 * into text in a buffer, and the buffer goes to the DataOutput in pieces, with a commit at the
 * end. For recording, RunHistory owns a store and a recorder built on it; the recorder has to
 * close before the store's last flush. Both ways take their file from historyPath, so they agree
 * on which history is meant.
 */
#include "cli/history_command.h"

#include "cli/exit_status.h"
#include "cli/format.h"
#include "cli/messages.h"
#include "link/commands.h"

#include <QCoreApplication>

namespace rozovuv::cli {

namespace {

// A missing code becomes a null value, not 0, so the output keeps "not known" apart from a number.
Value rangeValue(const std::optional<int>& code) {
    return code ? Value::ofInteger(*code) : Value::null();
}

// Codes count from 1, the list from 0: code 2 gives kOutputRanges[1]. The bounds are tested before
// the list is indexed, so code 0 ends as "code 0", and a missing code as an empty string.
std::string rangeText(const std::optional<int>& code) {
    if (code && *code >= 1 && *code <= static_cast<int>(kOutputRanges.size()))
        return std::string(kOutputRanges[static_cast<std::size_t>(*code - 1)]);
    return code ? "code " + std::to_string(*code) : std::string();
}

std::string timeText(std::int64_t ms) {
    return isoTimeUtc(std::chrono::system_clock::time_point(std::chrono::milliseconds(ms)));
}

// The sensor sends no range code outside 1 ... 7 that the list would name; it is shown as code.
std::string fromTo(const HistoryEvent& e) {
    if (e.what == historyWhatOf(Request::SetOutputRange)) {
        std::string text = rangeText(e.rangeBefore) + " -> " + rangeText(e.rangeAsked);
        // The read-back is added only if there is one and it differs: asked 3 and read 3 stay
        // short, asked 3 and read 2 gain the remark.
        if (e.rangeRead && e.rangeRead != e.rangeAsked)
            text += " (read back " + rangeText(e.rangeRead) + ")";
        return text;
    }
    if (e.what == HistoryWhat::Identified)
        return rangeText(e.rangeRead);
    // Empty makes historyTextLine leave this column out.
    return {};
}

// Closing: the last try to write what is queued, bounded by one busy time-out.
constexpr auto kLastWrite = std::chrono::milliseconds(3000);

} // namespace

std::string historyPath(const Options& options) {
    return options.historyFile.empty() ? defaultHistoryPath() : options.historyFile;
}

// The order of the fields matters: the CSV header and the CSV lines are both made from this
// record.
Record historyRecord(const HistoryEvent& e) {
    return {
        {"time", Value::ofText(timeText(e.timeMs))},
        {"serial", Value::ofText(e.serial)},
        {"what", Value::ofText(std::string(historyWord(e.what)))},
        {"range_before", rangeValue(e.rangeBefore)},
        {"range_asked", rangeValue(e.rangeAsked)},
        {"range_read", rangeValue(e.rangeRead)},
        {"outcome", Value::ofText(std::string(historyWord(e.outcome)))},
        {"identification", Value::ofText(e.identification)},
        {"front_end", Value::ofText(e.origin.frontEnd)},
        {"version", Value::ofText(e.origin.version)},
        {"user", Value::ofText(e.origin.user)},
        {"host", Value::ofText(e.origin.host)},
        {"adapter", Value::ofText(e.adapter)},
        {"adapter_serial", Value::ofText(e.adapterSerial)},
        {"log", Value::ofText(e.detail)},
    };
}

std::string historyTextLine(const HistoryEvent& e) {
    std::string who = e.origin.frontEnd;
    // A host is shown only behind a user, as in "session, user@host"; without a user the front end
    // stands alone.
    if (!e.origin.user.empty())
        who += ", " + e.origin.user + (e.origin.host.empty() ? "" : "@" + e.origin.host);
    // Nineteen characters hold an ISO date (10), the separator (1) and the time to the second (8);
    // what follows is cut here, while historyRecord keeps it.
    std::string line = timeText(e.timeMs).substr(0, 19) + "  " + visible(e.serial) + "  " +
                       std::string(historyWord(e.what));
    if (const std::string change = fromTo(e); !change.empty())
        line += "  " + change;
    line += "  " + std::string(historyWord(e.outcome)) + "  " + visible(who) + "\n";
    return line;
}

int printHistory(const Options& options, DataOutput& output, Format format, std::FILE* messages) {
    const std::string path = historyPath(options);
    HistoryQuery query{options.serialNumber, options.sinceMs, options.untilMs};
    // Written in pieces of about 64 KB: one write a line would be slow, one for all unbounded.
    std::string pending;
    bool first = true;
    DataOutput::Result result = DataOutput::Result::Ok;
    const auto send = [&] {
        // Once a write has not gone well, later pieces are dropped unwritten, and result keeps
        // that first outcome for the checks at the end.
        if (result == DataOutput::Result::Ok && !pending.empty())
            result = output.write(pending);
        pending.clear();
        return result == DataOutput::Result::Ok;
    };
    std::string error;
    const bool read = readHistory(
        path, query,
        [&](const HistoryEvent& e) {
            const Record r = historyRecord(e);
            if (format == Format::Csv) {
                // The header's names come from a record, so it waits for the first event; a query
                // that finds none prints no header.
                if (first && !options.noHeader)
                    pending += csvHeader(r);
                pending += csvLine(r);
            } else if (format == Format::Json) {
                pending += jsonObject(r) + "\n";
            } else {
                pending += historyTextLine(e);
            }
            first = false;
            // Below 65536 bytes the piece just grows; from there on send() decides, and a write
            // that fails is passed back to readHistory as false.
            return pending.size() < 65536 || send();
        },
        error);
    // The rest, smaller than a full piece, goes out here.
    send();
    const auto fail = [&](Outcome outcome, const std::string& reason) {
        std::fprintf(messages, "%.*s history: %s\n", static_cast<int>(kProgramName.size()),
                     kProgramName.data(), reason.c_str());
        return exitStatus(outcome);
    };
    // The output is checked before the reading: a failed write also hands false to readHistory, so
    // `read` alone would not tell which side failed.
    if (result == DataOutput::Result::Failed)
        return fail(Outcome::OutputFailed, "cannot write " + output.error());
    if (!read)
        return fail(Outcome::OutputFailed, "cannot read the history " + path + ": " + error);
    // Reached only after a complete read, so a history that breaks off halfway is never committed
    // as a whole one.
    if (output.commit() == DataOutput::Result::Failed)
        return fail(Outcome::OutputFailed, "cannot write " + output.error());
    return kExitDone;
}

std::string historyProblemText(const HistoryProblem& p) {
    const std::string where = "the history " + p.path;
    // Shared by the four kinds where the events are kept for later; Damaged and Newer have endings
    // of their own.
    const std::string waits = "; this run's events wait in memory until it can be written";
    switch (p.kind) {
    case HistoryProblem::Kind::CannotOpen:
        return where + " cannot be opened (" + p.detail + ")" + waits;
    case HistoryProblem::Kind::ReadOnly:
        return where + " is read-only" + waits;
    case HistoryProblem::Kind::Full:
        return where + " is full (" + p.detail + ")" + waits;
    case HistoryProblem::Kind::Locked:
        return where + " is held by another program (" + p.detail + ")" + waits;
    case HistoryProblem::Kind::Damaged:
        return where + " was damaged (" + p.detail + "); it was kept as " + p.setAside +
               " and a new one begun";
    case HistoryProblem::Kind::Newer:
        return where + " was made by a later version of the program (" + p.detail +
               "); nothing is written into it";
    }
    return where;
}

RunHistory::RunHistory(const Options& options, std::FILE* messages) {
    if (options.noHistory)
        return;
    // The store keeps this callback and with it the bare stream pointer, so `messages` has to stay
    // open as long as the store lives.
    store_ = std::make_unique<HistoryStore>(
        historyPath(options), [messages](const HistoryProblem& problem) {
            std::fprintf(messages, "%.*s: %s\n", static_cast<int>(kProgramName.size()),
                         kProgramName.data(), historyProblemText(problem).c_str());
        });
    HistoryOrigin origin;
    origin.frontEnd = options.command == Command::Session ? "session" : "command line";
    origin.version = QCoreApplication::applicationVersion().toStdString();
    if (!options.noUser) {
        origin.user = historyUser();
        origin.host = historyHost();
    }
    // The recorder refers to the store, which is why store_ is declared first: members go in
    // reverse order, the recorder before its store.
    recorder_ = std::make_unique<HistoryRecorder>(*store_, std::move(origin));
}

// Closing comes first, so that what the recorder still reports at its end is there for the flush
// to write.
RunHistory::~RunHistory() {
    close();
    if (store_)
        store_->flush(kLastWrite);
}

void RunHistory::close() {
    if (recorder_)
        recorder_->close();
}

} // namespace rozovuv::cli
