// The history window with a large history: from the call that opens it to the table laid out and
// drawn, on the offscreen platform, for N events of every sensor; beside it, what a filter over
// all of them takes (every event's texts read and made).
//
//   bench_history_window [--events 100000] [--runs 3]
//
// Goal: 100 000 events shown in at most 300 ms (the slowest run).

#include "bench/bench_common.h"
#include "window/history_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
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
    fillHistory(path, events);
    std::vector<double> times, filters;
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
        // A filter that fits none: every event's texts read and made, as a filter's first key
        // does. Shown, not judged.
        const auto f0 = BenchClock::now();
        w.filter()->setText(QStringLiteral("no such text"));
        filters.push_back(msBetween(f0, BenchClock::now()));
    }
    char detail[200];
    std::snprintf(detail, sizeof detail,
                  "%d events shown, slowest of %d runs %.0f ms, median %.0f (a filter over "
                  "all of them: median %.0f ms)",
                  shown, runs, percentile(times, 100), median(times), median(filters));
    const double perHundredThousand = percentile(times, 100) * 100000.0 / events;
    return verdict("history-window", shown == events ? perHundredThousand / 300.0 : 99, 1.0, detail)
               ? 0
               : 1;
}
