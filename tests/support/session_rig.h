#pragma once

// What every rig builds on: a session shown on a recording window through the form's own event
// mapping, with a Timer1 the test reads back, and the run's numbers at hand.

#include "poll_control_access.h"
#include "recording_controls.h"
#include "session/session.h"
#include "window/form_view.h"

namespace rozovuv::test {

inline SessionOptions withTimer(Timer& timer) {
    SessionOptions o;
    o.timer = &timer;
    return o;
}

} // namespace rozovuv::test
