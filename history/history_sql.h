#pragma once

// What the history's readers and its writer share of SQLite: owning handles, column reads, the
// schema version, and how an event is selected and read back from a row. Inside the history
// layer only.

#include "history/history_event.h"
#include "history/history_store.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <string>

namespace rozovuv::historysql {

// A path given in UTF-8, as the system's own path on every platform.
inline std::filesystem::path fsPath(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

struct StatementDeleter {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

struct DatabaseDeleter {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Database = std::unique_ptr<sqlite3, DatabaseDeleter>;

inline void bindText(sqlite3_stmt* s, int index, const std::string& text) {
    sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

inline std::string columnText(sqlite3_stmt* s, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(s, column)))
                : std::string();
}

inline std::optional<int> columnRange(sqlite3_stmt* s, int column) {
    if (sqlite3_column_type(s, column) == SQLITE_NULL)
        return std::nullopt;
    return sqlite3_column_int(s, column);
}

inline std::optional<int> userVersion(sqlite3* db) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &raw, nullptr) != SQLITE_OK)
        return std::nullopt;
    const Statement s(raw);
    if (sqlite3_step(s.get()) != SQLITE_ROW)
        return std::nullopt;
    return sqlite3_column_int(s.get(), 0);
}

// The history at `path` opened to read, with its schema version. Nothing, with `error` empty,
// when there is nothing to read (no file, or no schema yet); with SQLite's reason when it cannot
// be read.
struct ReadConnection {
    Database db;
    int version = 0;
};
std::optional<ReadConnection> openToRead(const std::string& path, std::string& error);

// " WHERE 1" and the query's conditions, with parameters ?1 (serial), ?2 (since), ?3 (until).
std::string queryConditions(const HistoryQuery& query);
// "SELECT <the event's columns> FROM events" and the query's conditions; the caller adds its
// own conditions and the order.
std::string selectEvents(int version, const HistoryQuery& query);
// `sql` prepared with the query's parameters bound; none, with SQLite's reason, when it cannot be.
Statement prepareQuery(sqlite3* db, const std::string& sql, const HistoryQuery& query,
                       std::string& error);
// The row `s` stands on, as selectEvents() selected it.
void readEvent(sqlite3_stmt* s, HistoryEvent& e);

} // namespace rozovuv::historysql
