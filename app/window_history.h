#pragma once

// The window's service history: the file and whether to record at all or the OS user and host,
// from the command line (--history FILE, --no-history, --no-user) over the settings file's
// [History] group (File=, Record=0, RecordUser=0). The recorder is the session's observer.

#include "history/history_recorder.h"
#include "history/history_store.h"
#include "link/adapter.h"

#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace rozovuv {

struct HistoryChoice {
    std::optional<QString> file; // --history FILE
    bool off = false;            // --no-history
    bool noUser = false;         // --no-user
};

class WindowHistory {
public:
    // Reads [History] from `settingsPath`; a problem of the store goes to standard error.
    WindowHistory(const HistoryChoice& choice, const QString& settingsPath);
    ~WindowHistory();
    // The USB serial number of the adapter the window will open (the port's, else the first
    // listed), recorded with every event; an adapter plugged in later keeps it.
    void noteAdapter(const Adapter& adapter, const std::string& port);
    // Null when recording is off.
    HistoryRecorder* recorder() { return recorder_.get(); }
    // Each problem from now on also goes to `forward` (on the store's writer thread), the one
    // reported before first.
    void forwardProblemsTo(std::function<void(const HistoryProblem&)> forward);
    // The file recorded into; empty when recording is off.
    std::string path() const { return store_ ? store_->path() : std::string(); }
    // Waits a moment for what was handed over so far to be written (before a report reads it).
    void flush();
    // The service report's technician as given last: [Report] Technician= of the settings file.
    QString technician() const;
    void rememberTechnician(const QString& name);

private:
    void problem(const HistoryProblem& p);

    const QString settingsPath_;
    std::mutex mutex_;
    std::function<void(const HistoryProblem&)> forward_;
    std::optional<HistoryProblem> last_;
    std::unique_ptr<HistoryStore> store_;
    std::unique_ptr<HistoryRecorder> recorder_;
};

} // namespace rozovuv
