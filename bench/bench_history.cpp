// The service history's costs. What recording adds to the session's thread: the recorder's calls
// for one request and one identification (what the engine's step reports), timed one by one while
// the store's writer commits beside them. Then a history of N events: the database's size per
// event, and `rozovuvivod-cli history --format csv` streaming all of them to /dev/null.
//
//   bench_history [--events 100000] [--calls 20000]
//
// Goals: at most 1 ms added to any step (the slowest call beyond the slowest of the same work
// without the store, p99.9 shown too); at most 1 KB an
// event; the CSV of 100 000 events in at most 1 s.

#include "bench/bench_common.h"
#include "history/history_recorder.h"
#include "history/history_store.h"

#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

using namespace rozovuv;
using namespace rozovuv::bench;

namespace {

Identification sensor() {
    Identification id;
    id.serial = "20417734";
    id.line = "VZ-40  -  V1.07  -  4 0500mm IP67  -  SN:  20417734";
    id.range = RangeCode::of('4');
    return id;
}

// Keeps the compiler from dropping the bare loop's work.
[[gnu::noinline]] void benchSink(const HistoryEvent& e) {
    static volatile std::size_t seen = 0;
    seen = seen + e.uid.size();
}

// Per call of the step's reports, in ms; `bare` gets, interleaved, the time of the same work
// without the store (three events made and dropped), so the machine's own stalls show in both.
std::vector<double> recordingCosts(const std::string& path, int calls, std::vector<double>& bare) {
    HistoryStore store(path, {});
    HistoryRecorder recorder(store, {"window", "1.01", "ana", "bench"});
    recorder.adapterState({AdapterState::Opened, "FT232R USB UART", {}});
    const Identification id = sensor();
    std::vector<double> costs;
    costs.reserve(static_cast<std::size_t>(calls));
    for (int i = 0; i < calls; ++i) {
        const auto t0 = BenchClock::now();
        recorder.requestSending(Request::SetOutputRange, 1);
        recorder.requestServed(Request::SetOutputRange);
        recorder.identified(id);
        costs.push_back(msBetween(t0, BenchClock::now()));
        const auto t1 = BenchClock::now();
        for (int k = 0; k < 3; ++k) {
            HistoryEvent e;
            e.uid = "bare-" + std::to_string(i);
            e.identification = id.line;
            e.origin = {"window", "1.01", "ana", "bench"};
            benchSink(e);
        }
        bare.push_back(msBetween(t1, BenchClock::now()));
        // A step every 100 µs or so: the writer commits in between, as it would beside polling.
        if (i % 50 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    store.flush(std::chrono::seconds(60));
    return costs;
}

} // namespace

int main(int argc, char** argv) {
    const Args args(argc, argv);
    const int events = std::stoi(args.value("--events", "100000"));
    const int calls = std::stoi(args.value("--calls", "20000"));
    QTemporaryDir dir;

    std::vector<double> bare;
    const std::vector<double> costs =
        recordingCosts(dir.filePath("calls.sqlite").toStdString(), calls, bare);
    // The machine's own stalls (another process, the scheduler) land on any code alike: what
    // recording adds is its slowest call beyond the bare work's slowest in the same run.
    const double worst = percentile(costs, 100);
    const double added = std::max(0.0, worst - percentile(bare, 100));
    char detail[200];
    std::snprintf(detail, sizeof detail,
                  "slowest %.3f ms (bare work %.3f), p99.9 %.4f ms, median %.4f ms (%d)", worst,
                  percentile(bare, 100), percentile(costs, 99.9), median(costs), calls);
    bool met = verdict("history-step", added / 1.0, 1.0, detail);

    const std::string path = dir.filePath("big.sqlite").toStdString();
    const auto t0 = BenchClock::now();
    fillHistory(path, events);
    const double fillMs = msBetween(t0, BenchClock::now());
    const auto bytes = static_cast<double>(std::filesystem::file_size(path));
    std::snprintf(detail, sizeof detail,
                  "%.0f bytes an event (no calibration log), %d events written in %.0f ms",
                  bytes / events, events, fillMs);
    met = verdict("history-size", bytes / events / 1024.0, 1.0, detail) && met;

    const std::string cli = binDir() + "/rozovuvivod-cli";
    const auto t1 = BenchClock::now();
    const int status =
        std::system((cli + " history --format csv --history '" + path + "' > /dev/null").c_str());
    const double csvMs = msBetween(t1, BenchClock::now());
    std::snprintf(detail, sizeof detail, "%d events as CSV in %.0f ms (exit %d)", events, csvMs,
                  status);
    met = verdict("history-csv", status == 0 ? csvMs / 1000.0 * 100000.0 / events : 99, 1.0,
                  detail) &&
          met;
    return met ? 0 : 1;
}
