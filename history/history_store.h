#pragma once

// The history's database: one SQLite file, WAL journal, a busy time-out, the schema's version in
// `PRAGMA user_version` with a migration from each version to the next. Events are written by a
// thread of the store's own, in transactions of whatever has queued up meanwhile: handing one
// over only takes a mutex, so the sensor's operation never waits for the disk. When the file
// cannot be written (read-only, full, locked past the time-out) the events stay queued and the
// writer tries again later; a damaged file is renamed aside and a new one begun. Each problem is
// reported once, when it starts.

#include "history/history_event.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>

namespace rozovuv {

// The schema version this program writes; a file of an older one is migrated on opening.
inline constexpr int kHistorySchemaVersion = 2;

struct HistoryProblem {
    enum class Kind {
        CannotOpen, // the folder or file cannot be made or opened
        ReadOnly,
        Full,    // the disk, or the database's own size limit
        Locked,  // another program held it past the busy time-out
        Damaged, // renamed aside; a new file was begun
        Newer,   // made by a later version of the program: left alone
    };
    Kind kind = Kind::CannotOpen;
    std::string path;
    std::string detail;   // SQLite's own words
    std::string setAside; // Damaged: where the old file went
};

struct HistoryStoreOptions {
    std::chrono::milliseconds busyTimeout{2000};
    // How long a failed write waits before the next try.
    std::chrono::milliseconds retry{1000};
    // A size limit in pages (PRAGMA max_page_count); none: SQLite's own.
    std::optional<long> maxPages;
};

class HistoryStore {
public:
    // Called on the writer thread, once as each problem starts.
    using ProblemHandler = std::function<void(const HistoryProblem&)>;

    HistoryStore(std::string path, ProblemHandler onProblem, HistoryStoreOptions options = {});
    // Writes what is queued, giving up after one busy time-out when the file stays unwritable.
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // Any thread; never waits for the database.
    void add(HistoryEvent event);
    void settle(HistorySettlement settlement);

    // Waits until everything handed over so far is committed; false when `within` ran out first.
    bool flush(std::chrono::milliseconds within);
    // Events and outcomes not committed yet.
    std::size_t waiting() const;
    const std::string& path() const { return path_; }

private:
    using Change = std::variant<HistoryEvent, HistorySettlement>;
    class Connection;

    void run();
    void push(Change change);

    const std::string path_;
    const ProblemHandler onProblem_;
    const HistoryStoreOptions options_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable written_;
    std::deque<Change> queue_;
    std::size_t inFlight_ = 0; // taken by the writer, not committed yet
    int flushing_ = 0;         // callers waiting in flush()
    bool stopping_ = false;
    std::thread writer_; // last: it starts once everything above is made
};

// Which events to read: one sensor's (empty: all), from `sinceMs` to `untilMs` (UTC, inclusive).
struct HistoryQuery {
    std::string serial;
    std::optional<std::int64_t> sinceMs, untilMs;
};

// Calls `row` for each event that fits, oldest first, until it returns false; `row` may move the
// event away (each is read afresh). A file that does not exist is an empty history. False with
// SQLite's reason when the file cannot be read.
bool readHistory(const std::string& path, const HistoryQuery& query,
                 const std::function<bool(HistoryEvent&)>& row, std::string& error);

// The schema version of the file (0: none yet); nothing when it cannot be read.
std::optional<int> historySchemaVersion(const std::string& path);

} // namespace rozovuv

namespace rozovuv {
// One database per OS user, in the platform's data folder: $XDG_DATA_HOME/RozovuvIvod/ (else
// ~/.local/share/RozovuvIvod/) on Linux, %LOCALAPPDATA%\RozovuvIvod\ on Windows. UTF-8.
std::string defaultHistoryPath();
} // namespace rozovuv
