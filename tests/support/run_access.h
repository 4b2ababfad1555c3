#pragma once

// The run's numbers, writable: a test puts the engine into a state no click sequence reaches
// quickly (a pending request in state 100, an unknown state number) and steps it from there.

#include "poll/run.h"

namespace rozovuv {

class RunTestAccess {
public:
    static RunFields& fields(Run& run) { return run.f_; }
};

} // namespace rozovuv
