#pragma once

// SIGTERM, SIGINT, SIGHUP and SIGQUIT as an ordinary event: the handler only writes a byte to a
// pipe, and the event loop of the thread that installed it runs `onSignal`, where closing is safe.
// SIGQUIT (Ctrl-\) would otherwise end the program with the sensor's supply still on; it ends it
// as the others do, without a core dump. On Windows the console's Ctrl+C and Ctrl+Break come as
// SIGINT, closing the console, logging off and shutting down as SIGTERM, by the same way.

#include "link/adapter.h"

#include <functional>

namespace rozovuv {

// Once per process, after the application object exists. False when the signals could not be
// caught (the defaults then stay in force).
bool onTerminationSignals(std::function<void(int signal)> onSignal);

// Raised for good by the signal handler itself, before `onSignal` runs: a program that runs its
// session on the thread that handles the signals (the command-line program) ends the step under
// way at its current read instead of after the step. Null: none. The flag must outlive its use.
void abandonOnTerminationSignals(AbandonFlag* flag);

// Lets a write to a pipe whose reader has gone fail with EPIPE instead of ending the process (on
// Windows it does so anyway).
void keepRunningOnClosedPipe();

// Puts the null device on each of standard input, output and error that was closed at the start,
// so that no file opened later (the adapter's tty, the settings file) takes its number and gets
// the lines meant for the terminal. A program whose messages are no data calls it first thing.
// Nothing to do on Windows, where a closed stream is no number a file can take.
void nullForClosedStandardStreams();

} // namespace rozovuv
