// The history window with a large history: from the call that opens it to the table laid out and
// drawn, on the offscreen platform, for N events of every sensor.
//
//   bench_history_window [--events 100000] [--runs 3]
//
// Goal: 100 000 events shown in at most 300 ms (the slowest run).

#include "bench/bench_common.h"
#include "history/history_store.h"
#include "window/history_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdio>

using namespace rozovuv;
using namespace rozovuv::bench;

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const Args args(argc, argv);
    const int events = std::stoi(args.value("--events", "100000"));
    const int runs = std::stoi(args.value("--runs", "3"));
    QTemporaryDir dir;
    const std::string path = dir.filePath("big.sqlite").toStdString();
    {
        HistoryStore store(path, {});
        HistoryEvent e;
        e.origin = {"window", "1.01", "ana", "bench-pc"};
        e.identification = "VZ-40  -  V1.07  -  4 0500mm IP67  -  SN:  20417734";
        for (int i = 0; i < events; ++i) {
            e.uid = "bench-" + std::to_string(i);
            e.timeMs = 1'800'000'000'000 + i * 1000LL;
            e.serial = std::to_string(20417700 + i % 40);
            e.what = i % 3 == 0 ? HistoryWhat::Identified : HistoryWhat::SetOutputRange;
            e.outcome = HistoryOutcome::Served;
            e.rangeBefore = 4;
            e.rangeAsked = 1 + i % 7;
            e.rangeRead = e.rangeAsked;
            store.add(e);
        }
        store.flush(std::chrono::minutes(5));
    }
    // The read alone, for comparison: what the table adds is the rest.
    const auto r0 = BenchClock::now();
    std::size_t read = 0;
    std::string error;
    readHistory(
        path, {},
        [&](const HistoryEvent&) {
            ++read;
            return true;
        },
        error);
    const double readMs = msBetween(r0, BenchClock::now());
    std::vector<double> times;
    int shown = 0;
    for (int r = 0; r < runs; ++r) {
        HistoryWindow w(path);
        w.allSensors()->blockSignals(true);
        w.allSensors()->setChecked(true);
        w.allSensors()->blockSignals(false);
        const auto t0 = BenchClock::now();
        w.show({}, 1);
        w.table()->grab(); // laid out and drawn
        times.push_back(msBetween(t0, BenchClock::now()));
        shown = w.table()->model()->rowCount();
    }
    char detail[200];
    std::snprintf(detail, sizeof detail,
                  "%d events shown, slowest of %d runs %.0f ms, median %.0f (reading them alone "
                  "%.0f ms)",
                  shown, runs, percentile(times, 100), median(times), readMs);
    const double perHundredThousand = percentile(times, 100) * 100000.0 / events;
    return verdict("history-window", shown == events ? perHundredThousand / 300.0 : 99, 1.0, detail)
               ? 0
               : 1;
}
