#pragma once

// The run's numbers, writable: a test puts the engine into a state no click sequence reaches
// quickly (a pending request in state 100, an unknown state number) and steps it from there.

#include "poll/poll_control.h"

namespace rozovuv {

class PollControlTestAccess {
public:
    static PollFields& fields(PollControl& run) { return run.f_; }
};

} // namespace rozovuv
