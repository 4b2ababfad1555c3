#pragma once

// SIGTERM, SIGINT and SIGHUP as an ordinary event: the handler only writes a byte to a pipe, and
// the event loop of the thread that installed it runs `onSignal`, where closing is safe. On
// Windows the console's Ctrl+C and Ctrl+Break come as SIGINT, closing the console, logging off
// and shutting down as SIGTERM, by the same way.

#include <functional>

namespace rozovuv {

// Once per process, after the application object exists. False when the signals could not be
// caught (the defaults then stay in force).
bool onTerminationSignals(std::function<void(int signal)> onSignal);

// Lets a write to a pipe whose reader has gone fail with EPIPE instead of ending the process (on
// Windows it does so anyway).
void keepRunningOnClosedPipe();

} // namespace rozovuv
