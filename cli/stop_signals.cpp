/*
 * Carries SIGINT and SIGTERM from signal context to onStop_: the handler writes the signal's
 * number as one byte, and the notifier drains the pipe on the event loop, one call per byte. The
 * pipe is file-wide because a handler gets no object pointer, so only one StopSignals may live at
 * a time.
 */
#include "cli/stop_signals.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace rozovuv::cli {

namespace {

int stopPipe[2] = {-1, -1};

extern "C" void onStopSignal(int signalNumber) {
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const auto n = ::write(stopPipe[1], &byte, 1);
    // The next one ends the program the ordinary way.
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    ::sigaction(signalNumber, &plain, nullptr);
}

void install(int signalNumber) {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    ::sigemptyset(&action.sa_mask);
    // Blocking reads go on where they were; the tick ends as it would have.
    action.sa_flags = SA_RESTART;
    ::sigaction(signalNumber, &action, nullptr);
}

void restore(int signalNumber) {
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    ::sigaction(signalNumber, &plain, nullptr);
}

} // namespace

StopSignals::StopSignals(std::function<void(int)> onStop) : onStop_(std::move(onStop)) {
    // Without a pipe no handler is installed, so both signals keep their previous action.
    // O_NONBLOCK keeps the handler from hanging on a full pipe and ends the read loop once it is
    // empty.
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier_ = std::make_unique<QSocketNotifier>(stopPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
        unsigned char byte = 0;
        while (::read(stopPipe[0], &byte, 1) == 1)
            onStop_(byte);
    });
    install(SIGINT);
    install(SIGTERM);
}

StopSignals::~StopSignals() {
    // Handlers go first, so that none writes to a closed descriptor; the notifier goes before the
    // descriptor it watches.
    restore(SIGINT);
    restore(SIGTERM);
    notifier_.reset();
    for (int& fd : stopPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

} // namespace rozovuv::cli
