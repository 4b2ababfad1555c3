// The command-line program's polling rate: `rozovuvivod-cli read --interval 0` against the sensor
// paced at 19200 baud, in refresh cycles a second, against the same four exchanges ("z"+25,
// "G11"+8, "G12"+8, "i"+3) run back to back by a raw termios loop on the same rozovuvivod-sim. The
// wire alone allows 1 / 27.08 ms = 36.9 cycles a second. Rounds alternate raw loop and program, so
// load on the machine lands on both alike. Also: the time from exec to the first row on stdout.
//
//   bench_cli [--rounds 5] [--cycles 100]
//
// The program's rate comes from the time stamps of its own rows (first to last), so its start-up
// (adapter, identification) is not in it; the start-up is the second figure.

#include "bench/bench_common.h"
#include "link/commands.h"
#include "link/sensor_link.h"

#include <QDateTime>
#include <QString>
#include <cstdio>
#include <string>
#include <thread>

using namespace rozovuv;
using namespace rozovuv::bench;

namespace {

constexpr std::array<Command, 4> kCycle{cmd::ReadValues, cmd::ReadInputs, cmd::ReadSupply,
                                        cmd::ReadErrors};

double cycleWireMs() {
    double bytes = 0;
    for (const Command& c : kCycle)
        bytes += static_cast<double>(c.text.size() + c.awaited);
    return wireMs(bytes);
}

// Cycles a second of the raw loop over `cycles` cycles; 0 when a reply came up short.
double rawRate(const std::string& port, int cycles) {
    RawPort raw(port);
    const auto t0 = BenchClock::now();
    for (int i = 0; i < cycles; ++i)
        for (const Command& c : kCycle)
            if (raw.exchange(c.text, c.awaited, static_cast<int>(kPollTimeoutMs)) != c.awaited)
                return 0;
    return cycles / (msBetween(t0, BenchClock::now()) / 1000.0);
}

struct ProgramRun {
    double rate = 0;       // cycles a second, from the rows' own time stamps
    double firstRowMs = 0; // exec to the first row on stdout
    long rows = 0;
    std::string problem;
};

ProgramRun programRun(const std::string& port, int cycles) {
    ProgramRun run;
    const auto t0 = BenchClock::now();
    ChildProcess::Options options;
    options.argv = {binDir() + "/rozovuvivod-cli",
                    "--quiet",
                    "--format",
                    "csv",
                    "--port",
                    port,
                    "read",
                    "--interval",
                    "0",
                    "--count",
                    std::to_string(cycles + 1)};
    ChildProcess cli(options);
    // The header goes out in one write with the first row.
    if (!cli.firstLine(20000)) {
        run.problem = "no row within 20 s";
        return run;
    }
    run.firstRowMs = msBetween(t0, BenchClock::now());
    int exitCode = -1;
    long rss = 0;
    if (!cli.wait(120000, exitCode, rss) || exitCode != 0) {
        run.problem = "exit status " + std::to_string(exitCode);
        return run;
    }
    const auto lines = cli.lines();
    std::vector<qint64> stamps;
    for (std::size_t i = 1; i < lines.size(); ++i) { // after the header
        const std::string& l = lines[i];
        const QString time = QString::fromStdString(l.substr(0, l.find(',')));
        const QDateTime t = QDateTime::fromString(time, Qt::ISODateWithMs);
        if (t.isValid())
            stamps.push_back(t.toMSecsSinceEpoch());
    }
    run.rows = static_cast<long>(stamps.size());
    if (stamps.size() < 2) {
        run.problem = "fewer than two rows";
        return run;
    }
    run.rate = static_cast<double>(stamps.size() - 1) /
               (static_cast<double>(stamps.back() - stamps.front()) / 1000.0);
    return run;
}

} // namespace

int main(int argc, char** argv) {
    const Args args(argc, argv);
    const int rounds = args.intValue("--rounds", 5);
    const int cycles = args.intValue("--cycles", 100);
    try {
        SimSensor sim({"--paced"});
        std::vector<double> raw, program, firstRow;
        for (int r = 0; r < rounds; ++r) {
            const double rate = rawRate(sim.port(), cycles);
            if (rate <= 0) {
                std::fprintf(stderr, "bench_cli: the raw loop got a short reply\n");
                return 3;
            }
            raw.push_back(rate);
            const ProgramRun run = programRun(sim.port(), cycles);
            if (!run.problem.empty()) {
                std::fprintf(stderr, "bench_cli: rozovuvivod-cli: %s\n", run.problem.c_str());
                return 3;
            }
            program.push_back(run.rate);
            firstRow.push_back(run.firstRowMs);
            std::printf("  round %d: raw %.2f cycles/s, rozovuvivod-cli %.2f cycles/s (%ld rows), "
                        "first row after %.0f ms\n",
                        r + 1, rate, run.rate, run.rows, run.firstRowMs);
        }
        const double wireLimit = 1000.0 / cycleWireMs();
        const double mr = median(raw), mp = median(program);
        std::printf("read --interval 0 on rozovuvivod-sim --paced (%s), %d rounds of %d cycles\n",
                    sim.port().c_str(), rounds, cycles);
        std::printf("  wire limit          %6.2f cycles/s (1 / %.2f ms)\n", wireLimit,
                    cycleWireMs());
        std::printf("  raw termios loop    %6.2f cycles/s median (%.3f of the wire limit)\n", mr,
                    mr / wireLimit);
        std::printf("  rozovuvivod-cli     %6.2f cycles/s median (%.3f of the wire limit)\n", mp,
                    mp / wireLimit);
        std::printf("  exec to first row   median %.0f ms, min %.0f, max %.0f\n", median(firstRow),
                    percentile(firstRow, 0), percentile(firstRow, 100));
        char detail[200];
        std::snprintf(detail, sizeof detail,
                      "%.2f vs raw %.2f cycles/s (wire limit %.2f); first row after %.0f ms", mp,
                      mr, wireLimit, median(firstRow));
        return verdictAtLeast("cli", mp / mr, 0.95, detail) ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_cli: %s\n", e.what());
        return 2;
    }
}
