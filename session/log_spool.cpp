#include "session/log_spool.h"

#include <QDir>
#include <utility>

namespace rozovuv {

namespace {

// The longest line the log box keeps whole (there in characters).
constexpr std::size_t kCutWithinLine = 4 * 1024;

// Where a log whose start was cut in the middle of a line begins again: at the next line; in a
// line longer than the box keeps of one, at the next whole UTF-8 sequence instead.
std::size_t nextLineStart(const std::string& log) {
    const auto end = log.find_first_of("\r\n");
    if (end != std::string::npos && end < kCutWithinLine)
        return end + (log.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    std::size_t cut = 0;
    while (cut < log.size() && (static_cast<unsigned char>(log[cut]) & 0xC0) == 0x80)
        ++cut;
    return cut;
}

} // namespace

LogSpool::LogSpool(Bounds bounds) : bounds_(bounds), spillAt_(bounds.inMemory) {}

void LogSpool::clear() {
    memory_ = std::string();
    older_ = Part{};
    newer_ = Part{};
    dropped_ = 0;
    lastDropped_ = '\n';
    spillAt_ = bounds_.inMemory;
}

void LogSpool::append(std::string_view bytes) {
    memory_.append(bytes);
    if (memory_.size() <= spillAt_)
        return;
    const bool spilled = spill();
    // Held in memory only, the text moves along once in a sixteenth of the bound, not with every
    // piece.
    if (memory_.size() > bounds_.onlyInMemory + bounds_.onlyInMemory / 16) {
        // What the files hold is older than the memory, and goes first.
        for (const Part* part : {&older_, &newer_})
            if (part->size > 0)
                dropOldest(part->size, part->last);
        older_ = Part{};
        newer_ = Part{};
        const std::size_t over = memory_.size() - bounds_.onlyInMemory;
        dropOldest(over, memory_[over - 1]);
        memory_.erase(0, over);
    }
    // A full disk, or no temporary folder: tried again once as much again has come.
    spillAt_ = spilled ? bounds_.inMemory : memory_.size() + bounds_.inMemory;
}

bool LogSpool::spill() {
    if (!newer_.file) {
        auto file = std::make_unique<QTemporaryFile>(QDir::tempPath() +
                                                     QStringLiteral("/rozovuv-log-XXXXXX"));
        if (!file->open())
            return false;
        newer_ = Part{std::move(file), 0, '\n'};
    }
    const auto size = static_cast<qint64>(memory_.size());
    if (newer_.file->write(memory_.data(), size) != size || !newer_.file->flush()) {
        // A full disk: the file holds what it held before, the memory the rest.
        newer_.file->resize(static_cast<qint64>(newer_.size));
        newer_.file->seek(static_cast<qint64>(newer_.size));
        return false;
    }
    newer_.size += memory_.size();
    newer_.last = memory_.back();
    memory_.clear();
    if (newer_.size >= bounds_.kept / 2) {
        if (older_.file)
            dropOldest(older_.size, older_.last);
        older_ = std::exchange(newer_, Part{});
    }
    return true;
}

void LogSpool::dropOldest(std::size_t count, char lastDropped) {
    dropped_ += count;
    lastDropped_ = lastDropped;
}

LogSpool::Kept LogSpool::kept() const {
    Kept k{{}, dropped_};
    bool afterLineBreak = dropped_ == 0 || lastDropped_ == '\n';
    for (const Part* part : {&older_, &newer_}) {
        if (!part->file)
            continue;
        const std::size_t start = k.bytes.size();
        k.bytes.resize(start + part->size);
        QTemporaryFile& file = *part->file;
        const bool read =
            file.seek(0) && file.read(k.bytes.data() + start, static_cast<qint64>(part->size)) ==
                                static_cast<qint64>(part->size);
        file.seek(static_cast<qint64>(part->size));
        if (!read) {
            // A file taken away underneath: what it held, and everything before it, is lost.
            k.dropped += k.bytes.size();
            k.bytes.clear();
            afterLineBreak = part->last == '\n';
        }
    }
    k.bytes += memory_;
    if (!afterLineBreak) {
        const std::size_t cut = nextLineStart(k.bytes);
        k.bytes.erase(0, cut);
        k.dropped += cut;
    }
    return k;
}

} // namespace rozovuv
