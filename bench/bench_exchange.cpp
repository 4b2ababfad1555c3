// Exchange overhead: one "z" exchange (25 reply bytes) through SensorLink::SendCommand and the
// serial backend, against the least a program can do on the same pty: tcflush, write, then poll()
// and read() until 25 bytes are in. Both talk to the same rozovuvivod-sim in the same run,
// exchange by exchange in pairs whose order flips every time, so that load on the machine (a
// build next door, a descheduled vCPU) lands on both alike.
//
//   bench_exchange [--pairs 4000] [--think-ms 0] [--paced]
//
// --paced makes the sim take 19200-baud wire time per byte: then both sides wait for the same
// 13.5 ms wire, and the difference is what the backend adds to a real exchange.

#include "bench/bench_common.h"
#include "link/commands.h"
#include "link/sensor_link.h"
#include "session/adapter_factory.h"

#include <QCoreApplication>
#include <cstdio>

using namespace rozovuv;
using namespace rozovuv::bench;

int main(int argc, char** argv) {
    // The tool runs its exchanges on the thread of a Qt application; so does this.
    QCoreApplication app(argc, argv);
    const Args args(argc, argv);
    const int pairs = args.intValue("--pairs", 4000);
    std::vector<std::string> simArgs;
    if (const auto think = args.value("--think-ms", {}); !think.empty())
        simArgs = {"--think-ms", think};
    const bool paced = args.flag("--paced");
    if (paced)
        simArgs.push_back("--paced");

    try {
        SimSensor sim(simArgs);

        // The raw descriptor first: the backend may claim the port exclusively once it opens.
        RawPort raw(sim.port());

        AdapterChoice choice = makeAdapter({"serial", sim.port()});
        if (!choice.adapter) {
            std::fprintf(stderr, "serial backend: %s\n", choice.error.c_str());
            return 2;
        }
        NullEvents events;
        SensorLink link(*choice.adapter, events);
        if (!link.AdapterCheck()) {
            std::fprintf(stderr, "serial backend did not open %s\n", sim.port().c_str());
            return 2;
        }
        link.SetTimeouts(kPollTimeoutMs);

        std::vector<double> linkUs, rawUs, pairRatios;
        int linkShort = 0, rawShort = 0;
        auto timeLink = [&] {
            const auto t0 = BenchClock::now();
            const bool ok = link.SendCommand(cmd::ReadValues);
            const auto t1 = BenchClock::now();
            if (!ok)
                ++linkShort;
            return msBetween(t0, t1) * 1000.0;
        };
        auto timeRaw = [&] {
            const auto t0 = BenchClock::now();
            const auto got = raw.exchange(cmd::ReadValues.text, cmd::ReadValues.awaited,
                                          static_cast<int>(kPollTimeoutMs));
            const auto t1 = BenchClock::now();
            if (got != cmd::ReadValues.awaited)
                ++rawShort;
            return msBetween(t0, t1) * 1000.0;
        };

        // Warm-up: page faults, first allocations, caches.
        for (int i = 0; i < 50; ++i) {
            timeLink();
            timeRaw();
        }
        linkShort = rawShort = 0;
        // Pairs, the order flipped from one pair to the next: a burst of load on the machine
        // (a build next door, a vCPU descheduled) lands on both sides alike.
        for (int i = 0; i < pairs; ++i) {
            double l = 0, w = 0;
            if (i % 2 == 0) {
                l = timeLink();
                w = timeRaw();
            } else {
                w = timeRaw();
                l = timeLink();
            }
            linkUs.push_back(l);
            rawUs.push_back(w);
            pairRatios.push_back(l / w);
        }
        link.Release();

        const double ml = median(linkUs), mr = median(rawUs);
        std::vector<double> differences;
        for (std::size_t i = 0; i < linkUs.size(); ++i)
            differences.push_back(linkUs[i] - rawUs[i]);
        const double addedUs = median(differences);
        std::printf("exchange \"z\" -> 25 bytes on %s, %d pairs\n", sim.port().c_str(), pairs);
        std::printf(
            "  SendCommand/serial  median %8.1f us  p10 %8.1f  p90 %8.1f  p99 %8.1f  short %d\n",
            ml, percentile(linkUs, 10), percentile(linkUs, 90), percentile(linkUs, 99), linkShort);
        std::printf(
            "  raw termios+poll    median %8.1f us  p10 %8.1f  p90 %8.1f  p99 %8.1f  short %d\n",
            mr, percentile(rawUs, 10), percentile(rawUs, 90), percentile(rawUs, 99), rawShort);
        std::printf("  pair by pair ratio  median %.3f  p25 %.3f  p75 %.3f\n", median(pairRatios),
                    percentile(pairRatios, 25), percentile(pairRatios, 75));
        // A constant a backend adds shows as a ratio that depends on the peer's speed; in
        // microseconds an exchange it does not.
        std::printf(
            "  the backend adds   %+.1f us an exchange (median of the pairs' differences)\n",
            addedUs);
        char detail[200];
        std::snprintf(detail, sizeof detail,
                      "median %.1f us vs raw %.1f us, %+.1f us an exchange%s", ml, mr, addedUs,
                      paced ? ", paced at 19200 baud" : "");
        const bool met = verdict(paced ? "exchange-paced" : "exchange", ml / mr, 1.15, detail);
        return (linkShort + rawShort) == 0 ? (met ? 0 : 1) : 3;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_exchange: %s\n", e.what());
        return 2;
    }
}
