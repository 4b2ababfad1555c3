#pragma once

// Timer1 as the poll engine drives it: switched off while a step runs, its interval set by the
// steps.

namespace rozovuv {

class Timer {
public:
    virtual ~Timer() = default;
    virtual void setInterval(int milliseconds) = 0;
    virtual void setEnabled(bool enabled) = 0;
    // A tick at once, and the count of the interval in force begins anew from it: a link click
    // must not wait out what is left of an idle tick before the sensor's power-up wait begins.
    virtual void restart() = 0;
};

} // namespace rozovuv
