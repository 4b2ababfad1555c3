// The command-line program ended by a termination signal in the middle of an exchange: SIGTERM,
// SIGINT, SIGHUP and SIGQUIT, 100 ms into the identification's "A0" read, on rozovuvivod-sim
// silent and answering 1.25 s late. Measures the time from the signal to the supply off (the
// diagnostics log's release line, time-stamped by the program) and to the program's end, and its
// exit status. Goal: the supply off within 50 ms, exit status 4 (the command was not done).
//
//   bench_signal [--rounds 2]

#include "bench/bench_common.h"

#include <QDateTime>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

using namespace rozovuv::bench;

namespace {

constexpr int kLateMs = 1250;
constexpr int kIntoTheReadMs = 100;
constexpr double kGoalMs = 50;

struct Ending {
    double supplyOffMs = -1; // -1: no release line in the log
    double endedMs = 0;
    int exitCode = -1;
};

bool contains(const QString& path, const QByteArray& text) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.readAll().contains(text);
}

Ending endBySignal(bool silent, int signal) {
    QTemporaryDir dir;
    const QString trace = dir.filePath("trace"), log = dir.filePath("link.log");
    std::vector<std::string> extra{"--trace", trace.toStdString()};
    if (silent)
        extra.push_back("--silent");
    else
        extra.insert(extra.end(), {"--think-ms", std::to_string(kLateMs)});
    SimSensor sim(extra);
    ChildProcess::Options options;
    options.argv = {binDir() + "/rozovuvivod-cli",
                    "--quiet",
                    "--log-file",
                    log.toStdString(),
                    "--port",
                    sim.port(),
                    "identify"};
    options.quiet = true;
    ChildProcess cli(options);
    const auto t0 = BenchClock::now();
    while (!contains(trace, " A0") && msBetween(t0, BenchClock::now()) < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(kIntoTheReadMs));

    Ending e;
    const QDateTime at = QDateTime::currentDateTimeUtc();
    const auto sent = BenchClock::now();
    ::kill(cli.pid(), signal);
    long rss = 0;
    if (!cli.wait(20000, e.exitCode, rss))
        e.exitCode = -1;
    e.endedMs = msBetween(sent, BenchClock::now());
    QFile f(log);
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray text = f.readAll();
        const qsizetype release = text.indexOf("released: supply off");
        if (release >= 0) {
            const qsizetype line = text.lastIndexOf('\n', release) + 1;
            const QDateTime off =
                QDateTime::fromString(QString::fromLatin1(text.mid(line, 24)), Qt::ISODateWithMs);
            if (off.isValid())
                e.supplyOffMs = static_cast<double>(at.msecsTo(off));
        }
    }
    return e;
}

} // namespace

int main(int argc, char** argv) {
    const Args args(argc, argv);
    const int rounds = args.intValue("--rounds", 2);
    const std::pair<int, const char*> terminations[] = {
        {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"}};
    try {
        std::vector<double> off;
        int wrongStatus = 0;
        for (int r = 0; r < rounds; ++r) {
            for (const bool silent : {true, false}) {
                for (const auto& [signal, name] : terminations) {
                    const Ending e = endBySignal(silent, signal);
                    std::printf("  %-7s %-6s supply off %6.0f ms after the signal, ended after "
                                "%6.1f ms, exit status %d\n",
                                name, silent ? "silent" : "late", e.supplyOffMs, e.endedMs,
                                e.exitCode);
                    // A run whose release was never logged counts as never switched off.
                    off.push_back(e.supplyOffMs < 0 ? 1e9 : e.supplyOffMs);
                    if (e.exitCode != 4)
                        ++wrongStatus;
                }
            }
        }
        std::printf("signal %d ms into \"A0\", silent and %d ms late sensor, %zu runs\n",
                    kIntoTheReadMs, kLateMs, off.size());
        std::printf("  supply off after the signal: median %.0f ms, max %.0f ms; exit status "
                    "other than 4: %d\n",
                    median(off), percentile(off, 100), wrongStatus);
        char detail[160];
        std::snprintf(detail, sizeof detail,
                      "supply off max %.0f ms after the signal, %d runs not ending with status 4",
                      percentile(off, 100), wrongStatus);
        const bool met = verdict("signal", percentile(off, 100) / kGoalMs, 1.0, detail);
        return met && wrongStatus == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_signal: %s\n", e.what());
        return 2;
    }
}
