#pragma once

// The session command: commands from a file descriptor (standard input), one a line, in the words
// of the command line, all on one conversation with the sensor. After each command one status
// record goes to the output, flushed with it, so a program at the other end of a pipe can wait for
// it before it sends the next line. The end of input or "quit" ends the session.

#include "cli/conversation.h"
#include "cli/input_reader.h"
#include "cli/options.h"

#include <deque>
#include <memory>
#include <string>
#include <string_view>

namespace rozovuv::cli {

// The status record: JSON {"status":N,"command":"...","message":"..."}; CSV and text one line
// "#status,N,command,message" in CSV quoting, so a line starting "#status," ends every command.
std::string statusRecord(Format format, int status, const std::string& command,
                         const std::string& message);

// A line is a command with its options: a few dozen bytes. Longer ones are refused unread, so no
// input makes the session hold or search more than this.
inline constexpr std::size_t kMaxSessionLine = 4096;

class SessionFeed final : public CommandFeed {
public:
    SessionFeed(const Options& session, int fd);
    void ready(SensorConversation& conversation) override;
    void ended(SensorConversation& conversation, int status, const std::string& message) override;

private:
    struct Line {
        std::string text;       // its first kMaxSessionLine bytes at most
        std::size_t length = 0; // all of it, without the line feed
    };

    void received(const std::string& piece);
    void take(std::string_view piece);
    void lineEnded();
    void next();

    const Options& session_;
    InputReader input_;
    Line partial_;
    std::deque<Line> lines_;
    std::string current_;
    SensorConversation* waiting_ = nullptr; // ready, with no line to hand over yet
    bool endOfInput_ = false;
};

} // namespace rozovuv::cli
