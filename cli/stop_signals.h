#pragma once

// SIGINT and SIGTERM as a call on the event loop's thread. The handler only writes a byte into a
// pipe; the loop reads it between two ticks, so a tick (and the row it completes) is never cut
// short. A second signal gets the default action again: a person pressing Ctrl+C twice means it.

#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace rozovuv::cli {

class StopSignals {
public:
    explicit StopSignals(std::function<void(int signalNumber)> onStop);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    std::function<void(int)> onStop_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace rozovuv::cli
