/*
 * Reads a Unix descriptor through a Qt socket notifier: the event loop calls read() when there are
 * bytes or the end of input, and each call hands at most one piece to the receiver.
 */
#include "cli/input_reader.h"

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <unistd.h>

namespace rozovuv::cli {

struct InputReader::Platform {
    Platform(int fd_, std::function<void(const std::string&)> received_)
        : fd(fd_), received(std::move(received_)), notifier(fd_, QSocketNotifier::Read) {
        QObject::connect(&notifier, &QSocketNotifier::activated, [this] { read(); });
    }

    void read() {
        std::array<char, 4096> buffer{};
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        // Neither is an end of input; the notifier fires again while there is something to read.
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        if (n <= 0) {
            // Set before received runs, so a setEnabled(true) from inside it cannot switch the
            // notifier on again.
            ended = true;
            notifier.setEnabled(false);
            received({});
            return;
        }
        received(std::string(buffer.data(), static_cast<std::size_t>(n)));
    }

    int fd;
    std::function<void(const std::string&)> received;
    QSocketNotifier notifier;
    bool ended = false;
};

InputReader::InputReader(int fd, std::function<void(const std::string&)> received)
    : platform_(std::make_unique<Platform>(fd, std::move(received))) {}

InputReader::~InputReader() = default;

void InputReader::setEnabled(bool on) {
    // At the end of input the descriptor stays readable: on again, it would fire for ever.
    platform_->notifier.setEnabled(on && !platform_->ended);
}

} // namespace rozovuv::cli
