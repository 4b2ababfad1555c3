#pragma once

// Timer1 for the engine harness: a QTimer of the precise kind, stopped and restarted exactly as
// the engine asks, with every restart and every tick stamped.

#include "bench/bench_common.h"
#include "poll/timer.h"

#include <QTimer>
#include <functional>
#include <vector>

namespace rozovuv::bench {

class StampedQtTimer final : public Timer {
public:
    StampedQtTimer(Qt::TimerType type, std::function<void()> onTick) : onTick_(std::move(onTick)) {
        timer_.setTimerType(type);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            ticks.push_back(BenchClock::now());
            onTick_();
        });
    }

    void setInterval(int milliseconds) override { timer_.setInterval(milliseconds); }
    void setEnabled(bool enabled) override {
        if (enabled) {
            if (!timer_.isActive()) {
                timer_.start();
                starts.push_back(BenchClock::now());
            }
        } else {
            timer_.stop();
        }
    }
    void restart() override {
        timer_.start();
        starts.push_back(BenchClock::now());
        QTimer::singleShot(0, &timer_, [this] {
            ticks.push_back(BenchClock::now());
            onTick_();
        });
    }
    int interval() const { return timer_.interval(); }

    std::vector<BenchClock::time_point> ticks;  // when each timeout was delivered
    std::vector<BenchClock::time_point> starts; // when the timer was (re)started

private:
    QTimer timer_;
    std::function<void()> onTick_;
};

} // namespace rozovuv::bench
