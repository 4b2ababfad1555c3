#include "cli/session_feed.h"

#include "cli/format.h"
#include "cli/jobs.h"

namespace rozovuv::cli {

namespace {

std::string trimmed(const std::string& line) {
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

void SessionFeed::received(const std::string& piece) {
    if (piece.empty()) {
        endOfInput_ = true;
        if (!partial_.empty())
            lines_.push_back(std::exchange(partial_, {}));
    } else {
        partial_ += piece;
        for (auto end = partial_.find('\n'); end != std::string::npos; end = partial_.find('\n')) {
            lines_.push_back(partial_.substr(0, end));
            partial_.erase(0, end + 1);
        }
    }
    if (waiting_ != nullptr)
        next();
}

void SessionFeed::ready(SensorConversation& conversation) {
    waiting_ = &conversation;
    next();
}

void SessionFeed::next() {
    SensorConversation& conversation = *waiting_;
    while (!lines_.empty()) {
        const std::string line = trimmed(lines_.front());
        lines_.pop_front();
        if (line.empty() || line.front() == '#')
            continue;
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
        return conversation.begin(makeJob(parsed.options, conversation.host()), line);
    }
    if (endOfInput_) {
        waiting_ = nullptr;
        conversation.conclude();
    }
}

void SessionFeed::ended(SensorConversation& conversation, int status, const std::string& message) {
    // A reader that has gone, or a full disk, shows at the next command's first write.
    conversation.output().write(statusRecord(conversation.format(), status, current_, message));
}

} // namespace rozovuv::cli
