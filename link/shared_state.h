#pragma once

// The flags the link, the poll engine and the operator's actions share. One object for the whole
// run, owned by the window; everything else holds a reference.

namespace rozovuv {

// Poll states; a request uses the number of the state that serves it.
enum PollStates : int {
    StateIdle = 0,
    StateIdentify = 1,
    StateReadValues = 100,
    StateReadStatus = 101,
    StateSetLowerLimit = 200,
    StateSetUpperLimit = 201,
    StateResetLimits = 202,
    StateSetOutputRange = 250,
    StateRestart = 260,
    StateClearLimitsAndShift = 261,
    StateFactoryDefaults = 262,
    StateStartCalibration = 300,
    StateSetZeroPoint = 301,
};

inline constexpr int kFirstRequest = 200;

struct SharedState {
    int PollState = StateIdle;
    int PendingRequest = 0;
    int LinkActive = 0;
    int CalibrationLog = 0;
    int OutputRangeIndex = 0;
};

} // namespace rozovuv
