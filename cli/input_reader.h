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

    // Off: nothing more is read (what is already on its way may still come) until it is on again,
    // so input a consumer cannot take yet waits in the pipe or the console, not in memory.
    void setEnabled(bool on);

private:
    struct Platform;
    std::unique_ptr<Platform> platform_;
};

} // namespace rozovuv::cli
