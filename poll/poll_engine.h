#pragma once

// The poll engine: Timer1's tick, the numbered state machine that identifies the sensor, polls its
// values and status and serves the operator's one pending request, the readout, and the capture of
// the calibration log.

#include "link/controls.h"
#include "link/sensor_link.h"
#include "link/shared_state.h"

#include <string>

namespace rozovuv {

inline constexpr int kStartIntervalMs = 500;
inline constexpr int kIdleIntervalMs = 2000;
inline constexpr int kIdentifyIntervalMs = 1000;
inline constexpr int kPollIntervalMs = 100;

class PollEngine {
public:
    PollEngine(SensorLink& link, Controls& controls, Timer& timer, SharedState& state);

    // The tick; the only entry point while the tool runs.
    void Timer1Timer();
    // Places the level bar and sizes its fill for a device value (full scale 5000).
    void ShowLevel(long value);

    // The identification line as last built (before CR/LF became spaces it was this buffer).
    const std::string& StatusText() const { return StatusText_; }

private:
    SensorLink& link_;
    Controls& controls_;
    Timer& timer_;
    SharedState& state_;
    std::string StatusText_;
};

} // namespace rozovuv
