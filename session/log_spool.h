#pragma once

// The text of a log that may run for hours, kept whole up to a bound without holding it in
// memory: the newest bytes in memory, the rest in temporary files that go with the spool. A
// calibration log comes at up to 1920 bytes a second; what is written at its end needs all of it.

#include <QTemporaryFile>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace rozovuv {

class LogSpool {
public:
    struct Bounds {
        std::size_t kept;         // on disk and in memory together; at least half of it is kept
        std::size_t inMemory;     // more than this goes to a temporary file
        std::size_t onlyInMemory; // where no temporary file can be written
    };

    explicit LogSpool(Bounds bounds);

    void append(std::string_view bytes);
    // Empty again; the temporary files go.
    void clear();

    struct Kept {
        std::string bytes;   // oldest first
        std::size_t dropped; // the oldest bytes, before `bytes`, that were not kept
    };
    // Read back whole. After a cut it begins at a line's start, as the log box drops whole lines
    // (in a line longer than the box keeps of one, at a character's).
    Kept kept() const;

private:
    struct Part {
        std::unique_ptr<QTemporaryFile> file;
        std::size_t size = 0;
        char last = '\n';
    };

    bool spill();
    void dropOldest(std::size_t count, char lastDropped);

    Bounds bounds_;
    std::string memory_;
    Part older_; // full, half the bound
    Part newer_; // being written
    std::size_t dropped_ = 0;
    char lastDropped_ = '\n';
    std::size_t spillAt_;
};

// A calibration log is kept whole up to 16 MiB, some two and a half hours at the line's full rate
// and far more than a calibration sends; past that, at least its newest 8 MiB. Only its newest
// 64 KiB are held in memory, the rest in temporary files; where none can be written, its newest
// 1 MiB (as much as the window's log box shows) in memory.
inline constexpr LogSpool::Bounds kCalibrationLogBounds{
    std::size_t{16} << 20, std::size_t{64} << 10, std::size_t{1} << 20};

} // namespace rozovuv
