// The log box widget's own benchmark, apart from the real window and its serial path: the box under
// a log streamed at the full 19200 baud: 1920 characters a second, appended in 100 ms ticks as the
// log capture does it (a carriage return gets its line feed in the same piece), each tick followed
// by the scroll to the last line and the repaint; a box in view shows what gathered every third
// tick, as its own timer does in real time. Once with lines of 57 characters, once as one
// endless line, and once with lines while the box sits on a page at the back of a tab widget, as
// Memo10 does while another page of the window is shown: nothing paints it there. Time is
// simulated: ticks run back to back and each one's CPU time is counted, so a 30-minute log takes
// seconds; the figure is CPU time per simulated minute as a share of that minute, and resident
// memory at every minute. Each case runs in a process of its own.
//
//   bench_logbox [--minutes 30] [--only lines|flood|behind]

#include "bench/bench_common.h"
#include "window/widgets.h"

#include <QApplication>
#include <QScrollBar>
#include <QTabWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace rozovuv;
using namespace rozovuv::bench;
namespace fs = std::filesystem;

namespace {

constexpr int kTicksPerMinute = 600;
constexpr int kBytesPerTick = 192; // 19200 baud, 10 bits a byte, 100 ms
constexpr double kGoalCpuShare = 0.02;
// Memory counts as flat when it grows by no more than this once the box is full.
constexpr double kGoalGrowthMiB = 2.0;
// What a full box may cost over an empty one: its 1 MiB of text is 2 MiB in UTF-16, and the
// layout of the lines in view and of the paragraph the caret is in comes on top.
constexpr double kGoalTextMiB = 10.0;

// The sensor's bytes: a calibration-like line ending in a carriage return, or the same text
// without any.
class LogStream {
public:
    explicit LogStream(bool lineBreaks) : lineBreaks_(lineBreaks) {}

    // One tick's text as the log capture hands it over: CR followed by an added LF.
    QString nextTick() {
        std::string text;
        for (int i = 0; i < kBytesPerTick; ++i) {
            if (line_.empty())
                line_ = nextLine();
            const char c = line_.front();
            line_.erase(line_.begin());
            text.push_back(c);
            if (c == '\r')
                text.push_back('\n');
        }
        return QString::fromLatin1(text);
    }

private:
    std::string nextLine() {
        char line[80];
        std::snprintf(line, sizeof line, "Abgleich Schritt %04d: Wert %06d mV, Abweichung %+05d%s",
                      step_ % 10000, (step_ * 7919) % 1000000, (step_ * 31) % 2000 - 1000,
                      lineBreaks_ ? "\r" : " ");
        ++step_;
        return line;
    }

    bool lineBreaks_;
    int step_ = 0;
    std::string line_;
};

struct Minute {
    double cpuShare = 0; // CPU time of the minute's ticks / 60 s
    double rssMiB = 0;
    int characters = 0;
};

std::vector<Minute> stream(bool lineBreaks, bool behind, int minutes) {
    QTabWidget pages;
    pages.resize(470, 480);
    pages.addTab(new QWidget, QStringLiteral("front"));
    auto* page = new QWidget;
    pages.addTab(page, QStringLiteral("log"));
    LogBox& box = *new LogBox(page); // the page's child
    // As the form has Memo10.
    box.setGeometry(21, 271, 412, 130);
    box.setReadOnly(true);
    box.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pages.setCurrentIndex(behind ? 0 : 1);
    pages.show();
    QApplication::processEvents();
    LogStream log(lineBreaks);
    // Minute 0: the box empty, so that what the text costs shows on its own.
    std::vector<Minute> result{{0, residentMiB().value_or(0), 0}};
    for (int minute = 0; minute < minutes; ++minute) {
        double cpu = 0;
        for (int tick = 0; tick < kTicksPerMinute; ++tick) {
            const QString text = log.nextTick();
            const double before = threadCpuMs();
            box.appendRaw(text);
            box.scrollToLastLine();
            // The box's own timer, on the simulated clock: every third tick is 300 ms on.
            if (tick % 3 == 2)
                box.settle();
            QApplication::processEvents(); // layout and paint, as the event loop would
            cpu += threadCpuMs() - before;
        }
        result.push_back(
            {cpu / 60'000.0, residentMiB().value_or(0), box.document()->characterCount() - 1});
    }
    return result;
}

bool report(const char* name, const std::vector<Minute>& minutes) {
    std::printf("  %s\n  minute   CPU %%   RSS MiB   characters in the box\n", name);
    for (std::size_t i = 0; i < minutes.size(); ++i)
        if (i <= 15 || i % 5 == 0 || i + 1 == minutes.size())
            std::printf("  %6zu  %6.3f  %8.1f  %10d\n", i, minutes[i].cpuShare * 100,
                        minutes[i].rssMiB, minutes[i].characters);
    double worst = 0;
    for (const Minute& m : minutes)
        worst = std::max(worst, m.cpuShare);
    std::printf("  the text costs %.1f MiB of resident memory at the end (%.1f MiB with the box "
                "empty)\n",
                minutes.back().rssMiB - minutes.front().rssMiB, minutes.front().rssMiB);
    // Memory from the minute the box stopped growing (its bound reached), or else from half-way.
    std::size_t settled = minutes.size() / 2;
    for (std::size_t i = 1; i < minutes.size(); ++i)
        if (minutes[i].characters <= minutes[i - 1].characters) {
            settled = i;
            break;
        }
    const double growth = minutes.back().rssMiB - minutes[settled].rssMiB;
    char detail[160];
    std::snprintf(detail, sizeof detail,
                  "worst minute %.3f %% of a core; RSS %.1f MiB at the end, %+.1f MiB since "
                  "minute %zu (goal <= %.0f)",
                  worst * 100, minutes.back().rssMiB, growth, settled, kGoalGrowthMiB);
    const bool cpuMet = verdict(std::string("logbox-") + name, worst / kGoalCpuShare, 1.0, detail);
    const bool flat =
        verdict(std::string("logbox-") + name + "-memory", std::max(growth, 0.0) / kGoalGrowthMiB,
                1.0, "RSS growth once the box is full / goal");
    const double cost = minutes.back().rssMiB - minutes.front().rssMiB;
    const bool small =
        verdict(std::string("logbox-") + name + "-size", std::max(cost, 0.0) / kGoalTextMiB, 1.0,
                "RSS of the text at the end over the empty box / goal");
    return cpuMet && flat && small;
}

} // namespace

int main(int argc, char** argv) {
    const Args args(argc, argv);
    const int minutes = std::max(2, args.intValue("--minutes", 30));
    const std::string only = args.value("--only", "");
    if (only.empty()) {
        // Each case in a process of its own: the heap one case leaves behind would show as
        // growth in the next.
        bool met = true;
        for (const char* name : {"lines", "flood", "behind"}) {
            const std::string command = "'" + fs::read_symlink("/proc/self/exe").string() +
                                        "' --minutes " + std::to_string(minutes) + " --only " +
                                        name;
            std::fflush(stdout);
            met = std::system(command.c_str()) == 0 && met;
        }
        return met ? 0 : 1;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::printf("calibration log box, %d simulated minutes at 1920 characters a second\n", minutes);
    if (only == "lines")
        return report("lines", stream(true, false, minutes)) ? 0 : 1;
    if (only == "flood")
        return report("flood", stream(false, false, minutes)) ? 0 : 1;
    if (only == "behind")
        return report("behind", stream(true, true, minutes)) ? 0 : 1;
    std::fprintf(stderr, "bench_logbox: --only lines, flood or behind\n");
    return 2;
}
