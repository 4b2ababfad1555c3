#pragma once

// SIGTERM, SIGINT, SIGHUP and SIGQUIT as an ordinary event: the handler only writes a byte to a
// pipe, and the event loop of the thread that installed it runs `onSignal`, where closing is safe.
// SIGQUIT (Ctrl-\) would otherwise end the program with the sensor's supply still on; it ends it
// as the others do, without a core dump.

#include <functional>

namespace rozovuv {

// Once per process, after the application object exists. False when the signals could not be
// caught (the defaults then stay in force).
bool onTerminationSignals(std::function<void(int signal)> onSignal);

} // namespace rozovuv
