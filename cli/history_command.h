#pragma once

// The service history on the command line: the history command's output, the recording of a run
// that talks to the sensor, and the words for a history that cannot be written.

#include "cli/options.h"
#include "cli/output.h"
#include "history/history_recorder.h"
#include "history/history_store.h"

#include <cstdio>
#include <memory>
#include <string>

namespace rozovuv::cli {

// The file the options name: --history FILE, else the OS user's own.
std::string historyPath(const Options& options);

// One event as a record: time, serial, what, range_before, range_asked, range_read (codes 1 ...
// 7), outcome, identification, front_end, version, user, host, adapter, adapter_serial, log.
Record historyRecord(const HistoryEvent& event);
// For a terminal: time (UTC), serial, what, from -> to, outcome, who; within 80 columns where the
// texts allow it. Ends in a line feed.
std::string historyTextLine(const HistoryEvent& event);

// The history command: every event that fits, streamed to `output`. The exit status.
int printHistory(const Options& options, DataOutput& output, Format format, std::FILE* messages);

// What a person reads on standard error.
std::string historyProblemText(const HistoryProblem& problem);

// A run's recording: the store and the recorder the session reports to; nothing with
// --no-history.
class RunHistory {
public:
    RunHistory(const Options& options, std::FILE* messages);
    ~RunHistory();
    // What the session reports to; null without a history.
    HistoryRecorder* recorder() { return recorder_.get(); }
    // The session has ended: what is still out was interrupted.
    void close();

private:
    std::unique_ptr<HistoryStore> store_;
    std::unique_ptr<HistoryRecorder> recorder_;
};

} // namespace rozovuv::cli
