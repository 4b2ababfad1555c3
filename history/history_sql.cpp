/*
 * Opens a history file read-only and builds, binds and decodes the queries on it. A reader calls
 * openToRead() first and passes the version it returns to selectEvents(); prepareQuery() then
 * binds the same query, and readEvent() decodes each row. The column order in selectEvents() and
 * the indexes in readEvent() must change together.
 */
#include "history/history_sql.h"

#include <system_error>

namespace rozovuv::historysql {

std::optional<ReadConnection> openToRead(const std::string& path, std::string& error) {
    error.clear();
    std::error_code ignored;
    if (!std::filesystem::exists(fsPath(path), ignored))
        return std::nullopt;
    sqlite3* raw = nullptr;
    // One thread uses the connection: no mutex around every column read.
    const int rc =
        sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    // Owned before the result is checked, since SQLite can hand out a handle even when opening
    // fails, and it must be closed too.
    Database db(raw);
    if (rc != SQLITE_OK) {
        error = db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(rc);
        return std::nullopt;
    }
    sqlite3_busy_timeout(db.get(), 2000);
    const std::optional<int> version = userVersion(db.get());
    if (!version) {
        error = sqlite3_errmsg(db.get());
        return std::nullopt;
    }
    // No schema has been written yet: the error stays empty, which callers take as an empty
    // history.
    if (*version == 0)
        return std::nullopt;
    return ReadConnection{std::move(db), *version};
}

std::string selectEvents(int version, const HistoryQuery& query) {
    // A first-version file has no adapter serial number yet.
    std::string sql = "SELECT uid, time_ms, what, outcome, serial, identification, front_end,"
                      " version, os_user, host, adapter, range_before, range_asked, range_read,"
                      " detail, ";
    // Either way this is column 15, so readEvent() needs no version.
    sql += version >= 2 ? "adapter_serial" : "''";
    return sql + " FROM events" + queryConditions(query);
}

std::string queryConditions(const HistoryQuery& query) {
    // Always true, so that each condition, and those a caller adds, can start with AND.
    std::string sql = " WHERE 1";
    if (!query.serial.empty())
        sql += " AND serial = ?1";
    if (query.sinceMs)
        sql += " AND time_ms >= ?2";
    if (query.untilMs)
        sql += " AND time_ms <= ?3";
    return sql;
}

Statement prepareQuery(sqlite3* db, const std::string& sql, const HistoryQuery& query,
                       std::string& error) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
        error = sqlite3_errmsg(db);
        return nullptr;
    }
    Statement s(raw);
    // These tests must match queryConditions(): a parameter left unbound is NULL, and its
    // comparison would fit no row. The numbers stay fixed, so a query with only a start time still
    // uses ?2.
    if (!query.serial.empty())
        bindText(raw, 1, query.serial);
    if (query.sinceMs)
        sqlite3_bind_int64(raw, 2, *query.sinceMs);
    if (query.untilMs)
        sqlite3_bind_int64(raw, 3, *query.untilMs);
    return s;
}

// Every field is overwritten, so one event can be reused from row to row. An unknown word reads as
// Identified or Sent.
void readEvent(sqlite3_stmt* s, HistoryEvent& e) {
    e.uid = columnText(s, 0);
    e.timeMs = sqlite3_column_int64(s, 1);
    e.what = historyWhat(columnText(s, 2)).value_or(HistoryWhat::Identified);
    e.outcome = historyOutcome(columnText(s, 3)).value_or(HistoryOutcome::Sent);
    e.serial = columnText(s, 4);
    e.identification = columnText(s, 5);
    e.origin = {columnText(s, 6), columnText(s, 7), columnText(s, 8), columnText(s, 9)};
    e.adapter = columnText(s, 10);
    e.rangeBefore = columnRange(s, 11);
    e.rangeAsked = columnRange(s, 12);
    e.rangeRead = columnRange(s, 13);
    e.detail = columnText(s, 14);
    e.adapterSerial = columnText(s, 15);
}

} // namespace rozovuv::historysql
