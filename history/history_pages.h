#pragma once

// A history read a page at a time, for a table over a large one: which events fit a query is read
// at once, from an index alone, and their contents a page at a time as they are first asked for.
// The events are those that fitted at opening, in the same order: what is written later comes
// with the next opening, and an outcome settled meanwhile shows if its page is read after it.

#include "history/history_event.h"
#include "history/history_store.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rozovuv {

class HistoryPages {
public:
    static constexpr std::size_t kPageSize = 256;

    HistoryPages();
    ~HistoryPages();
    HistoryPages(const HistoryPages&) = delete;
    HistoryPages& operator=(const HistoryPages&) = delete;

    // Which events fit, oldest first. A file that does not exist is an empty history. False with
    // SQLite's reason when the file cannot be read; then there are none.
    bool open(const std::string& path, const HistoryQuery& query, std::string& error);
    std::size_t size() const { return size_; }
    std::size_t pages() const { return starts_.size(); }
    // The events of `page` (kPageSize, fewer on the last), oldest first; false with SQLite's
    // reason when the file cannot be read now.
    bool read(std::size_t page, std::vector<HistoryEvent>& events, std::string& error);
    // Lets go of the file; the next read opens it again.
    void release();

private:
    struct Key {
        std::int64_t timeMs = 0, id = 0;
    };
    struct Reader;

    std::string path_;
    HistoryQuery query_;
    std::vector<Key> starts_; // the first event of each page
    std::size_t size_ = 0;
    std::int64_t lastId_ = 0; // the newest event at opening: the later ones are left out
    std::unique_ptr<Reader> reader_;
};

} // namespace rozovuv
