// Refresh cycle: the whole engine (PollEngine::Timer1Timer on a precise QTimer in a Qt event loop,
// the serial backend, rozovuvivod-sim pacing its replies at 19200-baud wire time) and the period
// from one "z" to the next, against the ideal.
//
// The ideal, stated honestly: the tick disables Timer1 while a step runs and enables it again at
// the end, so the 100 ms interval starts after each step, not on a fixed grid. One cycle is
//   100 ms + step 100 ("z") + 100 ms + step 101 ("G11", "G12", "i"),
// and a step can take no less than its wire time: command bytes out plus reply bytes back, at
// 10 bits a byte. "z"+25, "G11"+8, "G12"+8, "i"+3 = 26 + 11 + 11 + 4 = 52 bytes = 27.08 ms, so
// the ideal period is 227.08 ms.
//
// The virtual sensor cannot keep that wire time to the microsecond, so before the engine runs the
// same four exchanges are timed with the minimal raw loop on the same sim (bench_exchange's
// baseline): 200 ms plus their medians is the period the sim lets any program reach, and the
// engine is also measured against that.
//
//   bench_cycle [--cycles 200] [--sim-args "--paced"] [--cpu-seconds 0] [--strict]
//
// With --cpu-seconds N it instead polls for N seconds and reports the CPU time this process (the
// engine) and the sim used over that window, as a share of one core.

#include "bench/bench_common.h"
#include "bench/qt_timer.h"
#include "link/commands.h"
#include "session/adapter_factory.h"
#include "session/session.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <sys/resource.h>

using namespace rozovuv;
using namespace rozovuv::bench;

namespace {

double selfCpuMs() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0;
    };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

constexpr double kCycleWireBytes = (1 + 25) + (3 + 8) + (3 + 8) + (1 + 3);
constexpr double kIdealMs = 2 * kPollIntervalMs + wireMs(kCycleWireBytes);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const Args args(argc, argv);
    const int cycles = args.intValue("--cycles", 200);
    const double cpuSeconds = args.doubleValue("--cpu-seconds", 0.0);
    const auto simArgs = splitWords(args.value("--sim-args", "--paced"));

    try {
        SimSensor sim(simArgs);
        // What the sim itself allows: the cycle's four exchanges by the minimal raw loop.
        double rawCycleMs = 0;
        {
            RawPort raw(sim.port());
            for (const auto& c :
                 {cmd::ReadValues, cmd::ReadInputs, cmd::ReadSupply, cmd::ReadErrors}) {
                std::vector<double> t;
                for (int i = 0; i < 40; ++i) {
                    const auto t0 = BenchClock::now();
                    raw.exchange(c.text, c.awaited, static_cast<int>(kPollTimeoutMs));
                    t.push_back(msBetween(t0, BenchClock::now()));
                }
                rawCycleMs += median(t);
            }
        }
        const double simIdealMs = 2 * kPollIntervalMs + rawCycleMs;

        AdapterChoice choice = makeAdapter({"serial", sim.port()});
        if (!choice.adapter) {
            std::fprintf(stderr, "serial backend: %s\n", choice.error.c_str());
            return 2;
        }
        auto stamping = std::make_unique<StampingAdapter>(*choice.adapter);
        StampingAdapter& adapter = *stamping;
        NullEvents events;
        std::unique_ptr<Session> session;
        StampedQtTimer timer(Qt::PreciseTimer, [&] { session->tick(); });
        SessionOptions options;
        options.timer = &timer;
        session = std::make_unique<Session>(std::move(stamping), events, options);
        const PollControl& state = session->control();

        // What the first tick and Connect do: the adapter opened, the link started (RTS is no
        // line on a pty); the next idle tick starts identifying.
        session->link().AdapterCheck();
        session->connect();
        // A short reply would reset the link and end the run; in the power-on mode the engine
        // polls on, and the periods that held a short reply are counted and left out instead.
        session->link().PowerOnMode = !args.flag("--strict");
        timer.setInterval(kStartIntervalMs);
        timer.setEnabled(true);

        // Polling has begun once the first "z" went out; from then on count "z" writes.
        auto zCount = [&] { return adapter.zWrites; };
        double cpuStart = 0, simCpuStart = 0;
        long zAtWindow = 0;
        BenchClock::time_point windowStart;
        bool windowOpen = false;
        QTimer watch;
        watch.setInterval(100); // seldom: its own wake-ups count in the CPU figure
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (state.LinkActive() == 0) {
                std::fprintf(stderr, "the link was reset: a reply came up short\n");
                const auto n = std::min(adapter.writes.size(), adapter.reads.size());
                for (std::size_t i = n > 6 ? n - 6 : 0; i < n; ++i)
                    std::fprintf(stderr, "  \"%s\" got %u of %u in %.3f ms\n",
                                 adapter.writes[i].text.c_str(), adapter.reads[i].received,
                                 adapter.reads[i].asked,
                                 msBetween(adapter.writes[i].at, adapter.reads[i].at));
                app.exit(3);
                return;
            }
            const auto z = zCount();
            if (cpuSeconds > 0) {
                if (!windowOpen && z >= 3) {
                    windowOpen = true;
                    windowStart = BenchClock::now();
                    cpuStart = selfCpuMs();
                    zAtWindow = zCount();
                    simCpuStart = cpuMs(sim.pid()).value_or(0);
                } else if (windowOpen &&
                           msBetween(windowStart, BenchClock::now()) >= cpuSeconds * 1000) {
                    app.exit(0);
                }
            } else if (z >= cycles + 2) {
                app.exit(0);
            }
        });
        watch.start();
        const int rc = app.exec();
        if (rc != 0)
            return rc;

        if (cpuSeconds > 0) {
            const double wall = msBetween(windowStart, BenchClock::now());
            const double engineShare = (selfCpuMs() - cpuStart) / wall * 100.0;
            const double simShare = (cpuMs(sim.pid()).value_or(0) - simCpuStart) / wall * 100.0;
            std::printf(
                "engine harness polling for %.1f s: engine %.3f %% of a core, sim %.3f %%\n",
                wall / 1000.0, engineShare, simShare);
            std::printf("  %ld \"z\" in the window (%.1f cycles a second)\n", zCount() - zAtWindow,
                        static_cast<double>(zCount() - zAtWindow) * 1000.0 / wall);
            char detail[128];
            std::snprintf(detail, sizeof detail, "engine %.3f %% of a core (goal 1 %%)",
                          engineShare);
            return verdict("cpu-engine", engineShare / 1.0, 1.0, detail) ? 0 : 1;
        }

        // Periods between consecutive "z"; the first one after identification is left out.
        std::vector<BenchClock::time_point> zAt;
        for (const auto& w : adapter.writes)
            if (w.text == "z")
                zAt.push_back(w.at);
        std::vector<BenchClock::time_point> shortAt;
        for (const auto& r : adapter.reads)
            if (r.received != r.asked)
                shortAt.push_back(r.at);
        std::vector<double> periods;
        int spoilt = 0;
        for (std::size_t i = 2; i < zAt.size(); ++i) {
            const bool clean = std::none_of(shortAt.begin(), shortAt.end(),
                                            [&](auto t) { return t > zAt[i - 1] && t <= zAt[i]; });
            if (clean)
                periods.push_back(msBetween(zAt[i - 1], zAt[i]));
            else
                ++spoilt;
        }

        // Where the time goes: each tick's wait from restart to delivery, and each step's length
        // (delivery to restart), told apart by the first command the step wrote.
        std::vector<double> waits, zSteps, statusSteps;
        const auto firstPoll = zAt.size() > 1 ? zAt[1] : BenchClock::time_point::max();
        for (const auto& t : timer.ticks) {
            if (t < firstPoll - std::chrono::milliseconds(150))
                continue;
            const auto next = std::upper_bound(timer.starts.begin(), timer.starts.end(), t);
            if (next == timer.starts.begin() || next == timer.starts.end())
                continue;
            waits.push_back(msBetween(*(next - 1), t));
            const auto w = std::find_if(adapter.writes.begin(), adapter.writes.end(),
                                        [&](const auto& x) { return x.at >= t; });
            if (w == adapter.writes.end() || w->at > *next)
                continue;
            (w->text == "z" ? zSteps : statusSteps).push_back(msBetween(t, *next));
        }

        const double med = median(periods);
        std::printf("refresh cycle \"z\" to \"z\", %zu periods, sim %s\n", periods.size(),
                    args.value("--sim-args", "--paced").c_str());
        if (spoilt > 0)
            std::printf("  %d periods held a short reply (a read that ran into its time-out) and "
                        "are left out\n",
                        spoilt);
        std::printf("  period   median %8.3f ms  p1 %8.3f  p99 %8.3f  mean %8.3f\n", med,
                    percentile(periods, 1), percentile(periods, 99), mean(periods));
        std::printf(
            "  ideal             %8.3f ms = 2 x %d ms ticks + %.0f bytes x 10 bits / 19200\n",
            kIdealMs, kPollIntervalMs, kCycleWireBytes);
        std::printf("  sim's own floor   %8.3f ms = 2 x %d ms + the four exchanges by the raw loop "
                    "(ratio %.3f)\n",
                    simIdealMs, kPollIntervalMs, med / simIdealMs);
        std::printf("  tick wait median  %8.3f ms (restart to delivery)\n", median(waits));
        std::printf("  step medians      %8.3f ms and %8.3f ms (wire %.3f and %.3f)\n",
                    median(zSteps), median(statusSteps), wireMs(26), wireMs(26));
        char detail[160];
        std::snprintf(detail, sizeof detail,
                      "median %.3f ms vs ideal %.3f ms (vs the sim's floor %.3f ms: %.3f)", med,
                      kIdealMs, simIdealMs, med / simIdealMs);
        return verdict("cycle", med / kIdealMs, 1.03, detail) ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_cycle: %s\n", e.what());
        return 2;
    }
}
