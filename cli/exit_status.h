#pragma once

// What the program's exit status tells a script. Distinct numbers, one per kind of outcome, so a
// test bench can tell a silent sensor from a missing adapter without reading the message.

namespace rozovuv::cli {

inline constexpr int kExitDone = 0;
// The sensor did not answer (the link was dropped), a value read back differs from the one set,
// or the output could not be written.
inline constexpr int kExitSensor = 1;
inline constexpr int kExitUsage = 2;
// No adapter, or it cannot be opened.
inline constexpr int kExitAdapter = 3;
// A signal ended the command before it was complete: a request not yet served, a range not read
// back, a calibration log that had not ended.
inline constexpr int kExitInterrupted = 4;
// The history holds no event of the sensor a report was asked for.
inline constexpr int kExitNoSuchSensor = 5;

// How a command ended.
enum class Outcome {
    Done,            // everything asked for was done
    Interrupted,     // a signal, with the command complete (a read: its rows are whole)
    Unfinished,      // a signal before the command was complete
    OutputClosed,    // the reader of standard output went away (a pipe into head)
    SensorSilent,    // a reply came up short and the link was dropped
    ReadBackDiffers, // the sensor reports another value than the one set
    OutputFailed,    // the output could not be written
    Usage,           // the command line is wrong
    NoAdapter,       // the backend finds no adapter, or cannot list them
    AdapterUnusable, // an adapter is there but cannot be opened, or vanished while in use
    NoSuchSensor,    // the history has no event of the sensor asked for
};

constexpr int exitStatus(Outcome outcome) {
    switch (outcome) {
    case Outcome::Done:
    case Outcome::Interrupted:
    case Outcome::OutputClosed:
        return kExitDone;
    case Outcome::SensorSilent:
    case Outcome::ReadBackDiffers:
    case Outcome::OutputFailed:
        return kExitSensor;
    case Outcome::Usage:
        return kExitUsage;
    case Outcome::NoAdapter:
    case Outcome::AdapterUnusable:
        return kExitAdapter;
    case Outcome::Unfinished:
        return kExitInterrupted;
    case Outcome::NoSuchSensor:
        return kExitNoSuchSensor;
    }
    return kExitSensor;
}

} // namespace rozovuv::cli
