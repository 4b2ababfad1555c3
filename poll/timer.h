#pragma once

// Timer1 as the poll engine drives it: switched off while a step runs, its interval set by the
// steps.

namespace rozovuv {

class Timer {
public:
    virtual ~Timer() = default;
    virtual void setInterval(int milliseconds) = 0;
    virtual void setEnabled(bool enabled) = 0;
};

} // namespace rozovuv
