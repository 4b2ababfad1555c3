#include "history/history_pages.h"

#include "history/history_sql.h"

#include <algorithm>

namespace rozovuv {

using namespace historysql;

// An open file with its page statement; one thread uses it.
struct HistoryPages::Reader {
    ReadConnection file;
    Statement page;
};

HistoryPages::HistoryPages() = default;
HistoryPages::~HistoryPages() = default;

bool HistoryPages::open(const std::string& path, const HistoryQuery& query, std::string& error) {
    path_ = path;
    query_ = query;
    starts_.clear();
    size_ = 0;
    lastId_ = 0;
    reader_.reset();
    std::optional<ReadConnection> file = openToRead(path, error);
    if (!file)
        return error.empty();
    // time_ms and id alone: the time index holds both, so the table itself is not read. One
    // statement sees one state of the file; an event written later gets a larger id and stays
    // out of every page.
    const std::string sql =
        "SELECT time_ms, id FROM events" + queryConditions(query) + " ORDER BY time_ms, id";
    const Statement keys = prepareQuery(file->db.get(), sql, query, error);
    if (!keys)
        return false;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(keys.get())) == SQLITE_ROW) {
        const Key k{sqlite3_column_int64(keys.get(), 0), sqlite3_column_int64(keys.get(), 1)};
        if (size_ % kPageSize == 0)
            starts_.push_back(k);
        lastId_ = std::max(lastId_, k.id);
        ++size_;
    }
    if (step != SQLITE_DONE) {
        error = sqlite3_errmsg(file->db.get());
        starts_.clear();
        size_ = 0;
        return false;
    }
    reader_ = std::make_unique<Reader>(Reader{std::move(*file), nullptr});
    return true;
}

bool HistoryPages::read(std::size_t page, std::vector<HistoryEvent>& events, std::string& error) {
    events.clear();
    if (page >= starts_.size())
        return true;
    if (!reader_) {
        std::optional<ReadConnection> file = openToRead(path_, error);
        if (!file)
            return error.empty();
        reader_ = std::make_unique<Reader>(Reader{std::move(*file), nullptr});
    }
    sqlite3* db = reader_->file.db.get();
    if (!reader_->page) {
        // From the page's first event on, in the order of the opening's listing.
        const std::string sql = selectEvents(reader_->file.version, query_) +
                                " AND (time_ms, id) >= (?4, ?5) AND id <= ?6"
                                " ORDER BY time_ms, id LIMIT " +
                                std::to_string(kPageSize);
        reader_->page = prepareQuery(db, sql, query_, error);
        if (!reader_->page)
            return false;
    }
    sqlite3_stmt* s = reader_->page.get();
    sqlite3_bind_int64(s, 4, starts_[page].timeMs);
    sqlite3_bind_int64(s, 5, starts_[page].id);
    sqlite3_bind_int64(s, 6, lastId_);
    const std::size_t count = page + 1 < starts_.size() ? kPageSize : size_ - page * kPageSize;
    events.reserve(count);
    int step = SQLITE_ROW;
    while (events.size() < count && (step = sqlite3_step(s)) == SQLITE_ROW)
        readEvent(s, events.emplace_back());
    // Reset at once: a statement left standing would hold its read of the file open.
    sqlite3_reset(s);
    if (step != SQLITE_ROW && step != SQLITE_DONE) {
        error = sqlite3_errmsg(db);
        return false;
    }
    return true;
}

void HistoryPages::release() {
    reader_.reset();
}

} // namespace rozovuv
