// What a service report costs, from a history of N events of 40 sensors, one of which has a visit
// of 60 changes and a calibration with a 2 KB log. The window's way, in this process on the
// offscreen platform: the history read for the sensor, the readout and five minutes of trend at
// the 100 ms poll (3000 readings), the PDF drawn and written. The command line's way: a whole
// run of `rozovuvivod-cli report`, from its start to its exit (the platform's start included).
//
//   bench_report [--events 100000] [--runs 10] [--keep FILE]   (FILE: the window's last PDF)
//
// Goal: a report in at most 1 s, each way, the slowest run.

#include "bench/bench_common.h"
#include "history/history_store.h"
#include "report/report_pdf.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <string>

using namespace rozovuv;
using namespace rozovuv::bench;

namespace {

constexpr std::int64_t kStart = 1'800'000'000'000;
const std::string kSerial = "20417734";

void fill(const std::string& path, int events) {
    HistoryStore store(path, {});
    HistoryEvent e;
    e.origin = {"window", "1.01", "ana", "bench-pc"};
    e.adapter = "FT232R USB UART";
    e.identification = "VZ-40  -  V1.07  -  4 0500mm IP67  -  SN:  20417734";
    for (int i = 0; i < events; ++i) {
        e.uid = "bench-" + std::to_string(i);
        e.timeMs = kStart + i * 1000LL;
        e.serial = std::to_string(20417700 + i % 40);
        e.what = i % 3 == 0 ? HistoryWhat::Identified : historyWhatOf(Request::SetOutputRange);
        e.outcome = HistoryOutcome::Served;
        e.rangeBefore = 4;
        e.rangeAsked = e.rangeRead = 1 + i % 7;
        store.add(e);
    }
    // The visit: an hour after the last, 60 changes and a calibration.
    const std::int64_t visit = kStart + events * 1000LL + 3600'000 * 5;
    std::string log;
    while (log.size() < 2048)
        log += "cal: span step " + std::to_string(log.size()) + " ... ok\r\n";
    log += "A";
    for (int i = 0; i < 60; ++i) {
        e.uid = "visit-" + std::to_string(i);
        e.timeMs = visit + i * 10'000LL;
        e.serial = kSerial;
        e.what = i == 30 ? HistoryWhat::CalibrationLog : historyWhatOf(Request::SetOutputRange);
        e.detail = i == 30 ? log : std::string();
        store.add(e);
    }
    store.flush(std::chrono::minutes(5));
}

ServiceReport windowsReport(const std::string& history) {
    ServiceReport r;
    std::string error;
    gatherFromHistory(r, history, kSerial, std::nullopt, error);
    r.readings = ReportReadings{"  1234", 1234, 24.1f, true, false, false, false, false};
    ReportTrend trend;
    trend.toMs = r.visitToMs;
    trend.fromMs = trend.toMs - 5 * 60'000;
    for (int i = 0; i < 3000; ++i)
        trend.points.push_back({trend.fromMs + i * 100LL, 2500.0 + (i % 200) * 3.0, false});
    r.trend = std::move(trend);
    r.technician = "Jana Müller";
    r.remark = "Bench run.";
    r.madeMs = r.visitToMs;
    r.version = "1.01";
    return r;
}

} // namespace

int main(int argc, char** argv) {
    const Args args(argc, argv);
    const int events = args.intValue("--events", 100000);
    const int runs = args.intValue("--runs", 10);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    const std::string history = dir.filePath("history.sqlite").toStdString();
    fill(history, events);

    std::vector<double> window, cli;
    qint64 bytes = 0;
    for (int i = 0; i < runs; ++i) {
        const QString pdf = dir.filePath(QStringLiteral("window-%1.pdf").arg(i));
        const auto t0 = BenchClock::now();
        QString error;
        if (!writeServiceReport(windowsReport(history), pdf, error)) {
            std::fprintf(stderr, "bench_report: %s\n", qPrintable(error));
            return 1;
        }
        window.push_back(msBetween(t0, BenchClock::now()));
        bytes = QFile(pdf).size();
    }
    const std::string program = binDir() + "/rozovuvivod-cli";
    int status = 0;
    for (int i = 0; i < runs && status == 0; ++i) {
        const std::string pdf = dir.filePath(QStringLiteral("cli-%1.pdf").arg(i)).toStdString();
        const auto t0 = BenchClock::now();
        status = std::system((program + " --history '" + history + "' report --serial " + kSerial +
                              " -o '" + pdf + "' 2>&1")
                                 .c_str());
        cli.push_back(msBetween(t0, BenchClock::now()));
    }
    if (const std::string keep = args.value("--keep", ""); !keep.empty()) {
        QFile::remove(QString::fromStdString(keep));
        QFile::copy(dir.filePath(QStringLiteral("window-%1.pdf").arg(runs - 1)),
                    QString::fromStdString(keep));
    }
    char detail[200];
    std::snprintf(detail, sizeof detail,
                  "slowest %.0f ms, median %.0f ms, %lld bytes (%d runs, %d events, 3000 readings)",
                  percentile(window, 100), median(window), static_cast<long long>(bytes), runs,
                  events);
    bool met = verdict("report-window", percentile(window, 100) / 1000.0, 1.0, detail);
    std::snprintf(detail, sizeof detail, "slowest %.0f ms, median %.0f ms (%d runs, exit %d)",
                  percentile(cli, 100), median(cli), runs, status);
    met =
        verdict("report-cli", status == 0 ? percentile(cli, 100) / 1000.0 : 99, 1.0, detail) && met;
    return met ? 0 : 1;
}
