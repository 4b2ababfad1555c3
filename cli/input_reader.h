#pragma once

// A file descriptor (standard input) read as its bytes come, without holding up the event loop.
// Each platform's source file defines how: a socket notifier on a Unix descriptor; on Windows,
// where neither a console nor a pipe can be waited on that way, a thread of its own.

#include <functional>
#include <memory>
#include <string>

namespace rozovuv::cli {

class InputReader {
public:
    // `received` runs on the thread that made the reader, with each piece as it comes, then
    // once with an empty piece at the end of input or at a read error.
    InputReader(int fd, std::function<void(const std::string&)> received);
    ~InputReader();
    InputReader(const InputReader&) = delete;
    InputReader& operator=(const InputReader&) = delete;

private:
    struct Platform;
    std::unique_ptr<Platform> platform_;
};

} // namespace rozovuv::cli
