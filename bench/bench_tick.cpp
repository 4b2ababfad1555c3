// Tick precision: a 100 ms QTimer in an event loop doing the engine's dance on every tick — stop
// the timer, run the step (here a sleep as long as a step's wire time), start it again — and the
// error of each tick against 100 ms after the restart. A precise and a coarse timer run side by
// side, each in its own thread with its own event loop, so they never delay each other.
//
//   bench_tick [--ticks 1000] [--step-ms 13.5]

#include "bench/bench_common.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <cmath>
#include <cstdio>

using namespace rozovuv;
using namespace rozovuv::bench;

namespace {

constexpr int kIntervalMs = 100;

struct TickRun {
    Qt::TimerType type;
    int ticks;
    double stepMs;
    std::vector<double> errorsMs; // delivery - (restart + 100 ms), signed

    void run() {
        QEventLoop loop;
        QTimer timer;
        timer.setTimerType(type);
        timer.setInterval(kIntervalMs);
        auto started = BenchClock::now();
        QObject::connect(&timer, &QTimer::timeout, [&] {
            const auto now = BenchClock::now();
            timer.stop();
            errorsMs.push_back(msBetween(started, now) - kIntervalMs);
            if (static_cast<int>(errorsMs.size()) >= ticks) {
                loop.quit();
                return;
            }
            std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(stepMs));
            timer.start();
            started = BenchClock::now();
        });
        timer.start();
        started = BenchClock::now();
        loop.exec();
    }
};

void report(const char* name, const std::vector<double>& errors) {
    std::vector<double> absolute;
    for (const double e : errors)
        absolute.push_back(std::fabs(e));
    std::printf(
        "  %-8s |error| median %6.3f ms  p99 %6.3f  max %6.3f   signed min %+7.3f max %+7.3f\n",
        name, median(absolute), percentile(absolute, 99), percentile(absolute, 100),
        percentile(errors, 0), percentile(errors, 100));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const Args args(argc, argv);
    const int ticks = args.intValue("--ticks", 1000);
    const double stepMs = args.doubleValue("--step-ms", wireMs(26));

    TickRun precise{Qt::PreciseTimer, ticks, stepMs, {}};
    TickRun coarse{Qt::CoarseTimer, ticks, stepMs, {}};
    std::unique_ptr<QThread> a(QThread::create([&] { precise.run(); }));
    std::unique_ptr<QThread> b(QThread::create([&] { coarse.run(); }));
    a->start();
    b->start();
    a->wait();
    b->wait();

    std::printf("tick precision, %d ticks of %d ms, step %.1f ms between stop and restart\n", ticks,
                kIntervalMs, stepMs);
    report("precise", precise.errorsMs);
    report("coarse", coarse.errorsMs);

    std::vector<double> absolute;
    for (const double e : precise.errorsMs)
        absolute.push_back(std::fabs(e));
    const double p99 = percentile(absolute, 99);
    char detail[160];
    std::vector<double> coarseAbs;
    for (const double e : coarse.errorsMs)
        coarseAbs.push_back(std::fabs(e));
    std::snprintf(detail, sizeof detail, "precise p99 %.3f ms (goal 2 ms); coarse p99 %.3f ms", p99,
                  percentile(coarseAbs, 99));
    return verdict("tick", p99 / 2.0, 1.0, detail) ? 0 : 1;
}
