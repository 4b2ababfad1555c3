#include "session/termination.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>
#include <csignal>
#include <windows.h>

namespace rozovuv {

namespace {

std::function<void(int)> g_onSignal;
std::atomic<AbandonFlag*> g_abandon{nullptr};

// Runs on a thread the system starts for the event; the work is handed to the event loop of the
// thread that installed the handler, as the signal pipe does on Linux.
BOOL WINAPI noteConsoleEvent(DWORD event) {
    const int signal = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? SIGINT : SIGTERM;
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return FALSE;
    if (AbandonFlag* flag = g_abandon.load())
        flag->raiseForGood();
    QMetaObject::invokeMethod(
        app, [signal] { g_onSignal(signal); }, Qt::QueuedConnection);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // Returning lets the system end the process at once. Waiting here gives the event loop
        // the time to end the run (whole rows, supply off); the process then ends by itself, and
        // the system gives up on waiting after about five seconds in any case.
        ::Sleep(10000);
    }
    return TRUE;
}

} // namespace

void abandonOnTerminationSignals(AbandonFlag* flag) {
    g_abandon.store(flag);
}

bool onTerminationSignals(std::function<void(int)> onSignal) {
    if (g_onSignal)
        return false;
    g_onSignal = std::move(onSignal);
    return ::SetConsoleCtrlHandler(noteConsoleEvent, TRUE) != 0;
}

void keepRunningOnClosedPipe() {}

void nullForClosedStandardStreams() {}

} // namespace rozovuv
