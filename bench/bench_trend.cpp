// The trend window open while polling: the readings of a sensor polled at 4.3 cycles a second (the
// rate of a real sensor at 19200 baud) reach the trend as the window's readout hands them over,
// each one appended to the buffer and followed by the repaint it asks for. The buffer starts with
// a full hour of history, filled fast-forward, and the window shows all 60 minutes of it. Time is
// simulated: readings come back to back and each one's CPU time (append, layout, paint) is
// counted, so an hour of polling takes seconds; the figure is the CPU time per simulated minute as
// a share of that minute, and resident memory at every minute. Once for each span.
//
//   bench_trend [--minutes 20] [--rate 4.3] [--width 760] [--height 420]

#include "bench/bench_common.h"
#include "window/trend_window.h"

#include <QApplication>
#include <QComboBox>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace rozovuv;
using namespace rozovuv::bench;

namespace {

constexpr double kGoalCpuShare = 0.003; // 0.3 % of a core
constexpr double kGoalGrowthMiB = 2.0;

// A moving sensor: a slow sweep with some noise, under-running and exceeding its limits now and
// then, so the line and the marks have something to draw in every column.
TrendSample reading(std::int64_t ms, long n) {
    const double t = static_cast<double>(ms) / 1000.0;
    const long device =
        std::lround(2500 + 2700 * std::sin(t / 37.0) + static_cast<double>((n * 7919) % 41 - 20));
    TrendSample s;
    s.ms = ms;
    s.set(TrendSeries::Device, device);
    s.set(TrendSeries::Position, device - 100);
    s.set(TrendSeries::Output, 4000 + device * 16000 / 5000);
    if (device < 0)
        s.flags |= TrendSample::kLowerUnderrun;
    if (device > 5000)
        s.flags |= TrendSample::kUpperExceeded;
    return s;
}

struct Minute {
    double cpuShare = 0;
    double rssMiB = 0;
    std::size_t samples = 0;
};

std::vector<Minute> run(int spanIndex, int minutes, double rate, int width, int height) {
    TrendBuffer buffer;
    const double stepMs = 1000.0 / rate;
    std::int64_t start = 1'766'000'000'000;
    long n = 0;
    // An hour of history, fast-forward.
    double at = 0;
    for (; at < 60 * 60'000.0; at += stepMs, ++n)
        buffer.append(reading(start + static_cast<std::int64_t>(at), n));
    TrendWindow window(buffer, [] { return std::string("VZ-00042"); });
    window.spanBox().setCurrentIndex(spanIndex);
    window.resize(width, height);
    window.show();
    QApplication::processEvents();

    std::vector<Minute> result;
    const int perMinute = static_cast<int>(std::lround(60.0 * rate));
    for (int minute = 0; minute < minutes; ++minute) {
        double cpu = 0;
        for (int i = 0; i < perMinute; ++i, ++n, at += stepMs) {
            const TrendSample s = reading(start + static_cast<std::int64_t>(at), n);
            const double before = threadCpuMs();
            buffer.append(s);
            window.readingsChanged();
            QApplication::processEvents(); // the repaint, as the event loop would run it
            cpu += threadCpuMs() - before;
        }
        result.push_back({cpu / 60'000.0, residentMiB().value_or(0), buffer.size()});
    }
    return result;
}

bool report(const char* name, const std::vector<Minute>& minutes) {
    std::printf("  span %s\n  minute   CPU %%   RSS MiB   samples in the buffer\n", name);
    for (std::size_t i = 0; i < minutes.size(); ++i)
        if (i < 3 || (i + 1) % 5 == 0 || i + 1 == minutes.size())
            std::printf("  %6zu  %6.3f  %8.1f  %10zu\n", i + 1, minutes[i].cpuShare * 100,
                        minutes[i].rssMiB, minutes[i].samples);
    double worst = 0, sum = 0;
    for (const Minute& m : minutes) {
        worst = std::max(worst, m.cpuShare);
        sum += m.cpuShare;
    }
    const double average = sum / static_cast<double>(minutes.size());
    const double growth = minutes.back().rssMiB - minutes.front().rssMiB;
    char detail[200];
    std::snprintf(detail, sizeof detail,
                  "average %.3f %%, worst minute %.3f %% of a core (goal <= 0.3); RSS %.1f MiB, "
                  "%+.1f MiB since minute 1 (goal <= %.0f)",
                  average * 100, worst * 100, minutes.back().rssMiB, growth, kGoalGrowthMiB);
    const bool cpuMet = verdict(std::string("trend-") + name, worst / kGoalCpuShare, 1.0, detail);
    const bool flat =
        verdict(std::string("trend-") + name + "-memory", std::max(growth, 0.0) / kGoalGrowthMiB,
                1.0, "RSS growth with the buffer full / goal");
    return cpuMet && flat;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const Args args(argc, argv);
    const int minutes = std::max(2, args.intValue("--minutes", 20));
    const double rate = args.doubleValue("--rate", 4.3);
    const int width = args.intValue("--width", 760);
    const int height = args.intValue("--height", 420);
    std::printf("trend window %dx%d, an hour of history, %d simulated minutes at %.1f readings a "
                "second\n",
                width, height, minutes, rate);
    bool met = true;
    met = report("60min", run(2, minutes, rate, width, height)) && met;
    met = report("5min", run(1, std::min(minutes, 5), rate, width, height)) && met;
    met = report("1min", run(0, std::min(minutes, 5), rate, width, height)) && met;
    return met ? 0 : 1;
}
