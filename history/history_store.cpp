#include "history/history_store.h"

#include "history/history_sql.h"

#include <QDateTime>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <filesystem>
#include <iterator>
#include <memory>
#include <sqlite3.h>
#include <system_error>
#include <vector>

namespace rozovuv {

namespace {

using namespace historysql;
using Clock = std::chrono::steady_clock;
using Kind = HistoryProblem::Kind;

// Each step takes the schema one version further; a file is brought from its version to the
// latest in one transaction, so two programs opening an old file at once migrate it once.
constexpr std::array<const char*, kHistorySchemaVersion> kMigrations{
    // 0 -> 1
    "CREATE TABLE events ("
    " id INTEGER PRIMARY KEY,"
    " uid TEXT NOT NULL UNIQUE,"
    " time_ms INTEGER NOT NULL,"
    " what TEXT NOT NULL,"
    " outcome TEXT NOT NULL,"
    " serial TEXT NOT NULL,"
    " identification TEXT NOT NULL,"
    " front_end TEXT NOT NULL,"
    " version TEXT NOT NULL,"
    " os_user TEXT NOT NULL,"
    " host TEXT NOT NULL,"
    " adapter TEXT NOT NULL,"
    " range_before INTEGER,"
    " range_asked INTEGER,"
    " range_read INTEGER,"
    " detail TEXT NOT NULL);",
    // 1 -> 2: the adapter's USB serial number, and the two ways the history is read
    "ALTER TABLE events ADD COLUMN adapter_serial TEXT NOT NULL DEFAULT '';"
    "CREATE INDEX events_by_serial ON events (serial, time_ms);"
    "CREATE INDEX events_by_time ON events (time_ms);",
};

// How many changes one transaction takes at most: a long backlog is written in pieces, each
// holding the write lock briefly.
constexpr std::size_t kBatch = 2000;

// How long the writer waits after the first event before it takes what has queued.
constexpr auto kGather = std::chrono::milliseconds(20);

struct Failure {
    int code = SQLITE_OK; // the primary result code
    std::string detail;
};

Kind kindOf(int code) {
    switch (code) {
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return Kind::ReadOnly;
    case SQLITE_FULL:
        return Kind::Full;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return Kind::Locked;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return Kind::Damaged;
    default:
        return Kind::CannotOpen;
    }
}

Failure failure(sqlite3* db, int code) {
    return {code & 0xff, db ? sqlite3_errmsg(db) : sqlite3_errstr(code)};
}

void bindRange(sqlite3_stmt* s, int index, const std::optional<int>& code) {
    if (code)
        sqlite3_bind_int(s, index, *code);
    else
        sqlite3_bind_null(s, index);
}

std::optional<Failure> exec(sqlite3* db, const char* sql) {
    if (const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr); rc != SQLITE_OK)
        return failure(db, rc);
    return std::nullopt;
}

// SQLite says only that it cannot open a file it may read but not write: in WAL mode the
// side files must be made or written as well.
bool readOnly(const std::string& path) {
    const QFileInfo file(QString::fromStdString(path));
    return file.exists() && (!file.isWritable() || !QFileInfo(file.absolutePath()).isWritable());
}

// The old file and its journal side files go under one new name, so a person can look at them.
std::optional<std::string> setAside(const std::string& path) {
    const std::string aside = path + ".damaged-" +
                              QDateTime::currentDateTimeUtc()
                                  .toString(QStringLiteral("yyyyMMddTHHmmsszzzZ"))
                                  .toStdString();
    std::error_code error;
    std::filesystem::rename(fsPath(path), fsPath(aside), error);
    if (error)
        return std::nullopt;
    for (const char* side : {"-wal", "-shm"}) {
        std::error_code ignored;
        if (std::filesystem::exists(fsPath(path + side), ignored))
            std::filesystem::rename(fsPath(path + side), fsPath(aside + side), ignored);
    }
    return aside;
}

} // namespace

// One open database on the writer thread.
class HistoryStore::Connection {
public:
    static std::variant<std::unique_ptr<Connection>, Failure>
    open(const std::string& path, const HistoryStoreOptions& options) {
        auto opened = tryOpen(path, options);
        if (auto* f = std::get_if<Failure>(&opened);
            f && f->code != SQLITE_READONLY && readOnly(path))
            f->code = SQLITE_READONLY;
        return opened;
    }

    // Every change in one transaction, or none.
    std::optional<Failure> write(const std::vector<Change>& changes) {
        if (auto f = exec(db_.get(), "BEGIN IMMEDIATE"))
            return f;
        for (const Change& change : changes) {
            const int rc = std::visit([this](const auto& c) { return apply(c); }, change);
            if (rc != SQLITE_DONE) {
                Failure f = failure(db_.get(), rc);
                exec(db_.get(), "ROLLBACK");
                return f;
            }
        }
        if (const int rc = sqlite3_exec(db_.get(), "COMMIT", nullptr, nullptr, nullptr);
            rc != SQLITE_OK) {
            Failure f = failure(db_.get(), rc);
            exec(db_.get(), "ROLLBACK");
            return f;
        }
        return std::nullopt;
    }

private:
    explicit Connection(Database db) : db_(std::move(db)) {}

    static std::variant<std::unique_ptr<Connection>, Failure>
    tryOpen(const std::string& path, const HistoryStoreOptions& options) {
        std::error_code error;
        const std::filesystem::path parent = fsPath(path).parent_path();
        if (!parent.empty())
            std::filesystem::create_directories(parent, error);
        if (error)
            return Failure{SQLITE_CANTOPEN, error.message()};
        sqlite3* raw = nullptr;
        // The writer thread alone uses it: no mutex around every call.
        const int rc = sqlite3_open_v2(
            path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
            nullptr);
        Database db(raw);
        if (rc != SQLITE_OK)
            return failure(db.get(), rc);
        sqlite3_extended_result_codes(db.get(), 0);
        sqlite3_busy_timeout(db.get(), static_cast<int>(options.busyTimeout.count()));
        if (sqlite3_db_readonly(db.get(), "main") == 1)
            return Failure{SQLITE_READONLY, "the file is read-only"};
        // NORMAL in WAL mode: a commit survives the program being killed; only a power cut may
        // take the last ones.
        if (auto f = exec(db.get(), "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"))
            return *f;
        if (options.maxPages) {
            const std::string limit = "PRAGMA max_page_count=" + std::to_string(*options.maxPages);
            if (auto f = exec(db.get(), limit.c_str()))
                return *f;
        }
        auto c = std::unique_ptr<Connection>(new Connection(std::move(db)));
        if (auto f = c->migrate())
            return *f;
        if (auto f = c->prepare())
            return *f;
        return c;
    }

    std::optional<Failure> migrate() {
        const std::optional<int> before = userVersion(db_.get());
        if (before == kHistorySchemaVersion)
            return std::nullopt;
        if (auto f = exec(db_.get(), "BEGIN IMMEDIATE"))
            return f;
        // Read again under the write lock: another program may have migrated it meanwhile.
        const std::optional<int> version = userVersion(db_.get());
        std::optional<Failure> f;
        if (!version)
            f = failure(db_.get(), sqlite3_errcode(db_.get()));
        else if (*version > kHistorySchemaVersion)
            f = Failure{-1, "schema version " + std::to_string(*version)};
        for (int v = version.value_or(0); !f && v < kHistorySchemaVersion; ++v)
            f = exec(db_.get(), kMigrations[static_cast<std::size_t>(v)]);
        if (!f) {
            const std::string set =
                "PRAGMA user_version=" + std::to_string(kHistorySchemaVersion) + "; COMMIT;";
            f = exec(db_.get(), set.c_str());
        }
        if (f)
            exec(db_.get(), "ROLLBACK");
        return f;
    }

    std::optional<Failure> prepare() {
        const auto make = [this](const char* sql, Statement& into) -> std::optional<Failure> {
            sqlite3_stmt* raw = nullptr;
            if (const int rc = sqlite3_prepare_v3(db_.get(), sql, -1, SQLITE_PREPARE_PERSISTENT,
                                                  &raw, nullptr);
                rc != SQLITE_OK)
                return failure(db_.get(), rc);
            into.reset(raw);
            return std::nullopt;
        };
        // An event written twice (a retry after a commit that did go through) stays once.
        if (auto f = make("INSERT INTO events (uid, time_ms, what, outcome, serial,"
                          " identification, front_end, version, os_user, host, adapter,"
                          " adapter_serial, range_before, range_asked, range_read, detail)"
                          " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13,"
                          " ?14, ?15, ?16) ON CONFLICT (uid) DO NOTHING",
                          insert_))
            return f;
        return make("UPDATE events SET outcome = ?2, range_read = coalesce(?3, range_read),"
                    " detail = coalesce(?4, detail) WHERE uid = ?1",
                    settle_);
    }

    int apply(const HistoryEvent& e) {
        sqlite3_stmt* s = insert_.get();
        sqlite3_reset(s);
        bindText(s, 1, e.uid);
        sqlite3_bind_int64(s, 2, e.timeMs);
        bindText(s, 3, std::string(historyWord(e.what)));
        bindText(s, 4, std::string(historyWord(e.outcome)));
        bindText(s, 5, e.serial);
        bindText(s, 6, e.identification);
        bindText(s, 7, e.origin.frontEnd);
        bindText(s, 8, e.origin.version);
        bindText(s, 9, e.origin.user);
        bindText(s, 10, e.origin.host);
        bindText(s, 11, e.adapter);
        bindText(s, 12, e.adapterSerial);
        bindRange(s, 13, e.rangeBefore);
        bindRange(s, 14, e.rangeAsked);
        bindRange(s, 15, e.rangeRead);
        bindText(s, 16, e.detail);
        return sqlite3_step(s);
    }

    int apply(const HistorySettlement& c) {
        sqlite3_stmt* s = settle_.get();
        sqlite3_reset(s);
        bindText(s, 1, c.uid);
        bindText(s, 2, std::string(historyWord(c.outcome)));
        bindRange(s, 3, c.rangeRead);
        if (c.detail)
            bindText(s, 4, *c.detail);
        else
            sqlite3_bind_null(s, 4);
        return sqlite3_step(s);
    }

    Database db_;
    Statement insert_, settle_;
};

HistoryStore::HistoryStore(std::string path, ProblemHandler onProblem, HistoryStoreOptions options)
    : path_(std::move(path)), onProblem_(std::move(onProblem)), options_(options),
      writer_([this] { run(); }) {}

HistoryStore::~HistoryStore() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    writer_.join();
}

void HistoryStore::push(Change change) {
    {
        const std::lock_guard lock(mutex_);
        queue_.push_back(std::move(change));
    }
    wake_.notify_one();
}

void HistoryStore::add(HistoryEvent event) {
    push(std::move(event));
}

void HistoryStore::settle(HistorySettlement settlement) {
    push(std::move(settlement));
}

bool HistoryStore::flush(std::chrono::milliseconds within) {
    std::unique_lock lock(mutex_);
    ++flushing_;
    wake_.notify_all();
    const bool done =
        written_.wait_for(lock, within, [this] { return queue_.empty() && inFlight_ == 0; });
    --flushing_;
    return done;
}

std::size_t HistoryStore::waiting() const {
    const std::lock_guard lock(mutex_);
    return queue_.size() + inFlight_;
}

void HistoryStore::run() {
    std::unique_ptr<Connection> db;
    // The problem last reported, until a write succeeds again.
    bool saying = false;
    Kind said = Kind::CannotOpen;
    Clock::time_point nextTry = Clock::now();
    const auto report = [&](HistoryProblem problem) {
        if (saying && said == problem.kind && problem.kind != Kind::Damaged)
            return;
        saying = true;
        said = problem.kind;
        if (onProblem_)
            onProblem_(problem);
    };

    // The whole queue is taken by a swap, so a caller handing an event over never waits for more
    // than that; what is taken stays here until committed, and is tried again first when not.
    std::deque<Change> taken;
    std::vector<Change> batch;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (taken.empty() && batch.empty() && queue_.empty()) {
            if (stopping_)
                return;
            wake_.wait(lock);
            continue;
        }
        if (!stopping_ && Clock::now() < nextTry) {
            wake_.wait_until(lock, nextTry);
            continue;
        }
        if (taken.empty() && batch.empty()) {
            // A step hands over its events one after the other: let them gather first, so the
            // writer takes the lock once for them instead of meeting every hand-over there.
            // Someone waiting in flush() ends the wait.
            if (!stopping_ && flushing_ == 0)
                wake_.wait_for(lock, kGather, [this] { return stopping_ || flushing_ > 0; });
            taken.swap(queue_);
            inFlight_ = taken.size();
        }
        lock.unlock();
        if (batch.empty()) {
            const auto end = taken.begin() + std::ptrdiff_t(std::min(taken.size(), kBatch));
            batch.assign(std::make_move_iterator(taken.begin()), std::make_move_iterator(end));
            taken.erase(taken.begin(), end);
        }

        std::optional<Failure> failed;
        if (!db) {
            auto opened = Connection::open(path_, options_);
            if (auto* c = std::get_if<std::unique_ptr<Connection>>(&opened))
                db = std::move(*c);
            else
                failed = std::get<Failure>(opened);
        }
        if (db && !failed)
            failed = db->write(batch);

        if (!failed) {
            saying = false;
            const std::size_t done = batch.size();
            batch.clear();
            lock.lock();
            inFlight_ -= done;
            written_.notify_all();
            continue;
        }
        // A connection that failed is opened afresh next time: the file may have been replaced,
        // made writable or freed meanwhile.
        db.reset();
        bool again = false;
        if (failed->code == -1) {
            report({Kind::Newer, path_, failed->detail, {}});
        } else if (kindOf(failed->code) == Kind::Damaged) {
            if (const auto aside = setAside(path_)) {
                report({Kind::Damaged, path_, failed->detail, *aside});
                again = true;
            } else {
                report({Kind::CannotOpen, path_, failed->detail, {}});
            }
        } else {
            report({kindOf(failed->code), path_, failed->detail, {}});
        }
        lock.lock();
        // Closing: one last try was made, what is left is lost with the program.
        if (stopping_ && !again)
            return;
        nextTry = again ? Clock::now() : Clock::now() + options_.retry;
    }
}

bool readHistory(const std::string& path, const HistoryQuery& query,
                 const std::function<bool(HistoryEvent&)>& row, std::string& error) {
    const std::optional<ReadConnection> c = openToRead(path, error);
    if (!c)
        return error.empty();
    const std::string sql = selectEvents(c->version, query) + " ORDER BY time_ms, id";
    const Statement s = prepareQuery(c->db.get(), sql, query, error);
    if (!s)
        return false;
    HistoryEvent e;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(s.get())) == SQLITE_ROW) {
        readEvent(s.get(), e);
        if (!row(e))
            return true;
    }
    if (step != SQLITE_DONE) {
        error = sqlite3_errmsg(c->db.get());
        return false;
    }
    return true;
}

std::optional<int> historySchemaVersion(const std::string& path) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    const Database db(raw);
    if (rc != SQLITE_OK)
        return std::nullopt;
    return userVersion(db.get());
}

} // namespace rozovuv
