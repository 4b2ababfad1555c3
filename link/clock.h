#pragma once

// Time as the backends see it. The real clock sleeps; the simulated one only moves forward, so
// tests and the soak run thousands of read time-outs without waiting for any of them.

#include <chrono>
#include <cstdint>
#include <thread>

namespace rozovuv {

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t nowMs() const = 0;
    virtual void sleepMs(std::int64_t ms) = 0;
    // The read loop's quiet time is two character times (1.04 ms at 19200 baud) plus a latency of
    // 1 ms: whole milliseconds are too coarse for it. A clock that counts whole milliseconds
    // sleeps the whole milliseconds of a sleep: it may end early, never late.
    virtual std::int64_t nowUs() const { return nowMs() * 1000; }
    virtual void sleepUs(std::int64_t us) { sleepMs(us / 1000); }
};

class SteadyClock final : public Clock {
public:
    std::int64_t nowMs() const override { return nowUs() / 1000; }
    void sleepMs(std::int64_t ms) override { sleepUs(ms * 1000); }
    std::int64_t nowUs() const override {
        using namespace std::chrono;
        return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
    }
    void sleepUs(std::int64_t us) override {
        if (us > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(us));
    }
};

class SimulatedClock final : public Clock {
public:
    std::int64_t nowMs() const override { return now_; }
    void sleepMs(std::int64_t ms) override {
        if (ms > 0)
            now_ += ms;
    }
    void advance(std::int64_t ms) { sleepMs(ms); }

private:
    std::int64_t now_ = 0;
};

} // namespace rozovuv
