#pragma once

// The handles a backend hands out: a new one on every successful open, none valid while closed,
// so a stale handle kept after a close cannot reach a reopened device.

#include "link/adapter.h"

namespace rozovuv {

class AdapterHandles {
public:
    // On a successful open: the handle of this opening.
    AdapterHandle issue() {
        current_ = ++last_;
        return current_;
    }
    // On a close: no handle reaches anything until the next opening.
    void retire() { current_ = 0; }
    bool isCurrent(AdapterHandle h) const { return current_ != 0 && h == current_; }
    bool anyOpen() const { return current_ != 0; }

private:
    AdapterHandle current_ = 0;
    AdapterHandle last_ = 0;
};

} // namespace rozovuv
