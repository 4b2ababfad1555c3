#include "session/termination.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rozovuv {

namespace {

int g_signalPipe[2] = {-1, -1};

std::atomic<AbandonFlag*> g_abandon{nullptr};

extern "C" void noteSignal(int signal) {
    // Lock-free atomics only: safe in a signal handler.
    if (AbandonFlag* flag = g_abandon.load())
        flag->raiseForGood();
    const auto byte = static_cast<unsigned char>(signal);
    // Nothing else is async-signal-safe enough here; a full pipe only loses a repeated signal.
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}

} // namespace

void abandonOnTerminationSignals(AbandonFlag* flag) {
    g_abandon.store(flag);
}

bool onTerminationSignals(std::function<void(int)> onSignal) {
    if (g_signalPipe[0] >= 0)
        return false;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return false;
    ::fcntl(g_signalPipe[1], F_SETFL, O_NONBLOCK);

    // Owned by the application object: the handlers may fire until the very end.
    auto* notifier =
        new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [onSignal = std::move(onSignal)] {
        unsigned char byte = 0;
        if (::read(g_signalPipe[0], &byte, 1) == 1)
            onSignal(byte);
    });

    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int s : std::array{SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        if (::sigaction(s, &action, nullptr) != 0)
            return false;
    return true;
}

void keepRunningOnClosedPipe() {
    std::signal(SIGPIPE, SIG_IGN);
}

void nullForClosedStandardStreams() {
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(stream, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number is the closed stream's own, as the lower ones are open by now.
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0 && null != stream) {
            ::dup2(null, stream);
            ::close(null);
        }
    }
}

} // namespace rozovuv
