/*
 * Turns bytes from a descriptor into commands for one conversation, one at a time. Arriving pieces
 * are cut into a queue of lines; once the conversation is ready, the next usable line is handed
 * over as a job, refused, or taken as the end. While lines are queued the reader is switched off.
 * After a command, its status record goes out under the line kept in `current_`.
 */
#include "cli/session_feed.h"

#include "cli/format.h"
#include "cli/jobs.h"
#include "cli/output.h"

namespace rozovuv::cli {

namespace {

constexpr std::size_t kQuotedBytes = 40;

std::string trimmed(const std::string& line) {
    // The carriage return counts as blank, so lines ending in CR LF work too.
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = line.find_last_not_of(" \t\r");
    return line.substr(first, last - first + 1);
}

} // namespace

std::string statusRecord(Format format, int status, const std::string& command,
                         const std::string& message) {
    if (format == Format::Json)
        return jsonObject({{"status", Value::ofInteger(status)},
                           {"command", Value::ofText(command)},
                           {"message", Value::ofText(message)}}) +
               '\n';
    return "#status," + std::to_string(status) + ',' + csvField(command) + ',' +
           csvField(format == Format::Text ? visible(message) : message) + '\n';
}

SessionFeed::SessionFeed(const Options& session, int fd)
    : session_(session), input_(fd, [this](const std::string& piece) { received(piece); }) {}

// An empty piece means the end of input. A last line without a line feed still counts: its bytes
// are closed off as a line before the queue is looked at.
void SessionFeed::received(const std::string& piece) {
    if (piece.empty()) {
        endOfInput_ = true;
        if (partial_.length > 0)
            lineEnded();
    } else {
        // Only what arrived is searched for line ends.
        std::string_view arrived(piece);
        for (auto end = arrived.find('\n'); end != std::string_view::npos;
             end = arrived.find('\n')) {
            take(arrived.substr(0, end));
            lineEnded();
            arrived.remove_prefix(end + 1);
        }
        take(arrived);
    }
    // Commands take seconds; what follows waits in the pipe, not here.
    if (!lines_.empty())
        input_.setEnabled(false);
    if (waiting_ != nullptr)
        next();
}

void SessionFeed::take(std::string_view piece) {
    // `text` never grows past the limit, so the subtraction cannot wrap. With 4090 bytes kept, a
    // piece of 10 adds 6 to the text but all 10 to the length: 4100, which marks the line as too
    // long.
    const std::size_t room = kMaxSessionLine - partial_.text.size();
    partial_.text.append(piece.substr(0, room));
    partial_.length += piece.size();
}

void SessionFeed::lineEnded() {
    lines_.push_back(std::exchange(partial_, {}));
}

void SessionFeed::ready(SensorConversation& conversation) {
    waiting_ = &conversation;
    next();
}

// Needs `waiting_` set and hands over at most one line. Blank lines and # comments are skipped
// without a status record.
void SessionFeed::next() {
    SensorConversation& conversation = *waiting_;
    while (!lines_.empty()) {
        const Line given = std::move(lines_.front());
        lines_.pop_front();
        if (given.length > kMaxSessionLine) {
            waiting_ = nullptr;
            // The start, to find it by; all of it would only be more of what was refused.
            current_ = visible(std::string_view(given.text).substr(0, kQuotedBytes)) + "...";
            return conversation.refuse(current_, Outcome::Usage,
                                       "a line of " + std::to_string(given.length) +
                                           " bytes; a session line may have " +
                                           std::to_string(kMaxSessionLine));
        }
        const std::string line = trimmed(given.text);
        if (line.empty() || line.front() == '#')
            continue;
        // Cleared before the line is handed over: input arriving during the command is then
        // queued, not started on top of it.
        waiting_ = nullptr;
        current_ = line;
        if (line == "quit" || line == "exit")
            return conversation.conclude();
        const auto words = splitWords(line);
        if (!words)
            return conversation.refuse(line, Outcome::Usage, "a quote is not closed");
        const ParseResult parsed = parseSessionLine(*words, session_);
        if (parsed.kind != ParseResult::Kind::Run)
            return conversation.refuse(line, Outcome::Usage, parsed.error);
        if (const std::string twice = filesNamedTwice(parsed.options); !twice.empty())
            return conversation.refuse(line, Outcome::Usage, twice);
        return conversation.begin(makeJob(parsed.options, conversation.host()), line);
    }
    if (endOfInput_) {
        waiting_ = nullptr;
        conversation.conclude();
        return;
    }
    // The queue is empty and the conversation still waits: `received` calls back here with the
    // next piece.
    input_.setEnabled(true);
}

void SessionFeed::ended(SensorConversation& conversation, int status, const std::string& message) {
    // A reader that has gone, or a full disk, shows at the next command's first write.
    conversation.output().write(statusRecord(conversation.format(), status, current_, message));
}

} // namespace rozovuv::cli
