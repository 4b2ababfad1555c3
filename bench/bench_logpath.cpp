// The calibration log on the real path, where the technician watches it: the real binary on the
// serial backend, each run under a virtual X server of its own, a sensor peer on a pty in this
// process that answers the identification and polling and, once "s11103" arrives, streams a log
// of 40-character lines (no closing "A") at 19200 baud. The probe library does what a technician
// does: types the expert code, clicks Login, the expert tab, Connect and "Start calibration".
// Three cases, all running at once so that they share whatever else loads the machine:
//   front    the expert page stays in front: the box is painted as the log arrives
//   left     the same, then the User page is clicked: the box is out of sight from then on
//   behind   the expert page never comes forward: "Start calibration" is clicked from code
// With --baseline, another build of the program runs the same three cases beside them.
// The service history is on, as it is by default (each run its own, in its home folder); what it
// wrote is shown at the end: its writer is a thread of its own, and the figures include it.
// Every minute: the program's CPU time as a share of one core, and its resident memory. The box
// holds 1 MiB of text, which the log fills in about 9 minutes: memory must be flat from then on.
// Goals: the worst minute at most 1.0 % of a core in front, 0.8 % out of sight; resident memory
// at most 45 MiB, and growing by at most 1 MiB once the box is full.
//
//   bench_logpath [--minutes 30 | --quick] [--only front|left|behind] [--write bursts|bytes]
//                 [--binary PATH] [--baseline PATH] [--offscreen]
//
// --quick runs 3 minutes: the box is not full by then, so memory growth is not judged.

#include "bench/bench_common.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unistd.h>

using namespace rozovuv;
using namespace rozovuv::bench;
namespace fs = std::filesystem;

namespace {

constexpr double kGoalFrontShare = 1.0;
constexpr double kGoalHiddenShare = 0.8;
constexpr double kGoalRssMiB = 45.0;
constexpr double kGoalGrowthMiB = 1.0;
// 1 MiB of text at 1920 bytes a second, a line feed added to each 40-byte line: 8.9 minutes.
constexpr int kFullFromMinute = 10;
constexpr const char* kExpertCode = "Tq7w";

// The sensor on the pty's master: replies as a healthy sensor, then the free-running log.
class LogPeer {
public:
    explicit LogPeer(bool bursts)
        : bursts_(bursts),
          pty_([this](PtyPeer& pty, const std::stop_token& stop) { serve(pty, stop); }) {}
    const std::string& port() const { return pty_.port(); }
    bool streaming() const { return streaming_; }
    long long streamed() const { return streamed_; }

private:
    void serve(PtyPeer& pty, const std::stop_token& stop) {
        static const Replies replies = [] {
            Replies r = sensorReplies();
            r.emplace("s11103", "");
            return r;
        }();
        while (!stop.stop_requested() && !streaming_) {
            const auto command = pty.nextCommand(replies);
            if (!command)
                continue;
            if (*command == "s11103")
                streaming_ = true;
            else
                pty.write(replies.at(*command));
        }
        const auto byte = std::chrono::nanoseconds(520'833); // 10 bits at 19200 baud
        auto next = BenchClock::now();
        std::string line;
        std::size_t at = 0;
        int step = 0;
        std::string piece;
        while (!stop.stop_requested()) {
            // Bytes one by one, or what a millisecond of the wire holds, on the wire's schedule.
            const int count = bursts_ ? 2 : 1;
            piece.clear();
            for (int i = 0; i < count; ++i) {
                if (at == line.size()) {
                    line = nextLine(step++);
                    at = 0;
                }
                piece.push_back(line[at++]);
            }
            next += count * byte;
            std::this_thread::sleep_until(next);
            const ssize_t w = pty.write(piece);
            if (w > 0)
                streamed_ += w;
        }
    }

    // 40 characters with the carriage return: measured values, never the closing "A".
    static std::string nextLine(int step) {
        char text[48];
        std::snprintf(text, sizeof text, "Kal %04d  Pos %06d  Ref 004711  T23.5\r", step % 10000,
                      (step * 7919) % 1000000);
        return text;
    }

    bool bursts_;
    std::atomic<bool> streaming_{false};
    std::atomic<long long> streamed_{0};
    PtyPeer pty_; // last: its thread stops before the rest goes
};

struct Case {
    const char* name;
    const char* what;
    double goalShare;
    std::string steps; // ROZOVUV_PROBE_STEPS
};

std::vector<Case> cases() {
    // The Start page first: the code, Login and Connect; then the expert tab and the calibration.
    const std::string login =
        std::string("700:type:Edit1:") + kExpertCode + ",1000:click:Button9,1300:click:Button10";
    const std::string seen = login + ",1600:click:TabSheet2,4500:click:Button7";
    return {
        {"front", "the expert page in front", kGoalFrontShare, seen},
        {"left", "the expert page, then the User page in front", kGoalHiddenShare,
         seen + ",7000:click:TabSheet1"},
        {"behind", "the expert page never in front", kGoalHiddenShare, ""},
    };
}

// One run of the program: its own X server, its own sensor, its own home.
class Run {
public:
    Run(const std::string& binary, const std::string& probe, const std::string& tool, const Case& c,
        bool bursts, bool offscreen)
        : peer_(bursts) {
        home_ = (fs::temp_directory_path() / "rozovuv-bench-XXXXXX").string();
        if (::mkdtemp(home_.data()) == nullptr)
            throw std::runtime_error("no home folder");
        const std::string system = home_ + "/xdg";
        fs::create_directories(system);
        const std::string provision = std::string("printf '") + kExpertCode + "\\n' | '" + tool +
                                      "' --config-dir '" + system + "' >/dev/null 2>&1";
        if (std::system(provision.c_str()) != 0)
            throw std::runtime_error("could not provision the expert code");
        std::vector<std::string> env = {"LD_PRELOAD=" + fs::canonical(probe).string(),
                                        "HOME=" + home_, "XDG_CONFIG_HOME=" + home_ + "/.config",
                                        "XDG_CONFIG_DIRS=" + system,
                                        "XDG_DATA_HOME=" + home_ + "/.local/share"};
        if (offscreen) {
            env.push_back("QT_QPA_PLATFORM=offscreen");
        } else {
            ChildProcess::Options x;
            // Its complaints about displays already taken, on the way to a free one, go nowhere.
            x.argv = {"/bin/sh", "-c",
                      "exec /usr/bin/Xvfb -displayfd 1 -screen 0 800x600x24 -nolisten tcp "
                      "2>/dev/null"};
            x.captureStdout = true;
            xserver_ = std::make_unique<ChildProcess>(x);
            const auto display = xserver_->firstLine(15000);
            if (!display)
                throw std::runtime_error("Xvfb did not start");
            env.push_back("DISPLAY=:" + *display);
            env.push_back("QT_QPA_PLATFORM=xcb");
        }
        if (c.steps.empty()) {
            // Logged in, connected, and the calibration started from code: the page never shows.
            env.push_back("ROZOVUV_PROBE_STEPS=700:type:Edit1:" + std::string(kExpertCode) +
                          ",1000:click:Button9,1300:click:Button10");
            env.push_back("ROZOVUV_PROBE_THEN=Button7");
            env.push_back("ROZOVUV_PROBE_THEN_MS=4500");
        } else {
            env.push_back("ROZOVUV_PROBE_STEPS=" + c.steps);
        }
        ChildProcess::Options o;
        o.argv = {binary, "--adapter", "serial", "--port", peer_.port()};
        o.env = env;
        o.captureStdout = true;
        o.captureStderr = true;
        program_ = std::make_unique<ChildProcess>(o);
    }
    ~Run() {
        program_.reset();
        xserver_.reset();
        std::error_code ignored;
        fs::remove_all(home_, ignored);
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    const LogPeer& peer() const { return peer_; }
    // The service history is on, as it is by default: what its files hold, write-ahead log too.
    std::uintmax_t historyBytes() const {
        std::uintmax_t bytes = 0;
        std::error_code ignored;
        for (const auto& f : fs::directory_iterator(home_ + "/.local/share/RozovuvIvod", ignored))
            bytes += f.is_regular_file(ignored) ? f.file_size(ignored) : 0;
        return bytes;
    }
    pid_t pid() const { return program_->pid(); }
    std::vector<std::string> lines() const { return program_->lines(); }

private:
    LogPeer peer_;
    std::string home_;
    std::unique_ptr<ChildProcess> xserver_; // before the program: it goes last
    std::unique_ptr<ChildProcess> program_;
};

struct Measured {
    std::string build; // "" for the program measured, "baseline" for the one beside it
    const Case* c = nullptr;
    std::unique_ptr<Run> run;
    std::vector<UsageSampler::Sample> minutes;
    std::optional<UsageSampler> usage;
};

bool judge(const Measured& m, int minutes) {
    double worst = 0;
    double highest = 0;
    for (const UsageSampler::Sample& s : m.minutes) {
        worst = std::max(worst, s.cpuPercent);
        highest = std::max(highest, s.rssMiB);
    }
    const std::string name = std::string("logpath-") + m.c->name;
    char detail[200];
    std::snprintf(detail, sizeof detail, "worst minute %.3f %% of a core (goal %.1f %%)", worst,
                  m.c->goalShare);
    bool met = verdict(name, worst / m.c->goalShare, 1.0, detail);
    std::snprintf(detail, sizeof detail, "highest RSS %.1f MiB (goal %.0f MiB)", highest,
                  kGoalRssMiB);
    met = verdict(name + "-rss", highest / kGoalRssMiB, 1.0, detail) && met;
    if (minutes <= kFullFromMinute) {
        std::printf("%s-growth: not judged: the box is full only after minute %d\n", name.c_str(),
                    kFullFromMinute);
        return met;
    }
    double low = m.minutes[kFullFromMinute - 1].rssMiB;
    double high = low;
    for (std::size_t i = kFullFromMinute - 1; i < m.minutes.size(); ++i) {
        low = std::min(low, m.minutes[i].rssMiB);
        high = std::max(high, m.minutes[i].rssMiB);
    }
    std::snprintf(detail, sizeof detail,
                  "RSS from minute %d on between %.1f and %.1f MiB (goal: within %.0f MiB)",
                  kFullFromMinute, low, high, kGoalGrowthMiB);
    return verdict(name + "-growth", (high - low) / kGoalGrowthMiB, 1.0, detail) && met;
}

} // namespace

int main(int argc, char** argv) {
    const Args args(argc, argv);
    const int minutes = args.flag("--quick") ? 3 : args.intValue("--minutes", 30);
    const std::string only = args.value("--only", "");
    const bool bursts = args.value("--write", "bursts") != "bytes";
    const bool offscreen = args.flag("--offscreen");
    const std::string binary = args.value("--binary", binDir() + "/rozovuvivod");
    const std::string baseline = args.value("--baseline", "");
    const std::string probe = args.value("--probe", binDir() + "/../lib/librozovuv_probe.so");
    const std::string tool = binDir() + "/rozovuvivod-expert-code";
    for (const std::string& needed : {binary, probe, tool})
        if (!fs::exists(needed)) {
            std::fprintf(stderr, "bench_logpath: needs %s\n", needed.c_str());
            return 2;
        }
    if (!offscreen && !fs::exists("/usr/bin/Xvfb")) {
        std::fprintf(stderr, "bench_logpath: needs Xvfb (or --offscreen)\n");
        return 2;
    }
    try {
        const std::vector<Case> all = cases();
        std::vector<Measured> runs;
        for (const std::string& build : {std::string(), std::string("baseline")}) {
            if (!build.empty() && baseline.empty())
                continue;
            for (const Case& c : all) {
                if (!only.empty() && only != c.name)
                    continue;
                Measured m;
                m.build = build;
                m.c = &c;
                m.run = std::make_unique<Run>(build.empty() ? binary : baseline, probe, tool, c,
                                              bursts, offscreen);
                runs.push_back(std::move(m));
            }
        }
        std::printf("calibration log on the real path: rozovuvivod --adapter serial %s, a pty "
                    "peer at 19200 baud (%s), lines of 40 characters, %zu runs at once, %d "
                    "minutes\n",
                    offscreen ? "offscreen" : "under Xvfb",
                    bursts ? "2 bytes a write every ms" : "byte by byte", runs.size(), minutes);
        const auto start = BenchClock::now();
        for (const Measured& m : runs)
            while (!m.run->peer().streaming()) {
                if (msBetween(start, BenchClock::now()) > 30000) {
                    for (const std::string& line : m.run->lines())
                        std::fprintf(stderr, "  %s\n", line.c_str());
                    throw std::runtime_error(std::string("the program never started a "
                                                         "calibration: ") +
                                             m.c->name);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        // The left case clicks the User page 2.5 s after the calibration starts.
        std::this_thread::sleep_for(std::chrono::seconds(4));
        for (Measured& m : runs)
            m.usage.emplace(m.run->pid());
        auto t0 = BenchClock::now();
        std::printf("  minute");
        for (const Measured& m : runs)
            std::printf(
                "  %16s",
                (m.build.empty() ? std::string(m.c->name) : m.build + "-" + m.c->name).c_str());
        std::printf("\n          (each: CPU %% of a core, RSS MiB)\n");
        for (int minute = 1; minute <= minutes; ++minute) {
            t0 += std::chrono::minutes(1);
            std::this_thread::sleep_until(t0);
            std::printf("  %6d", minute);
            for (Measured& m : runs) {
                m.minutes.push_back(m.usage->sample());
                std::printf("  %7.3f %6.1f  ", m.minutes.back().cpuPercent,
                            m.minutes.back().rssMiB);
            }
            std::printf("\n");
            std::fflush(stdout);
        }
        for (const Measured& m : runs) {
            std::printf("  %s %s: %s, %lld bytes streamed, history %ju bytes; the probe:",
                        m.build.empty() ? "measured" : "baseline", m.c->name, m.c->what,
                        m.run->peer().streamed(), m.run->historyBytes());
            for (const std::string& line : m.run->lines())
                if (line.starts_with("probe "))
                    std::printf(" %s;", line.c_str() + 6);
            std::printf("\n");
        }
        bool met = true;
        for (const Measured& m : runs)
            if (m.build.empty())
                met = judge(m, minutes) && met;
        return met ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_logpath: %s\n", e.what());
        return 2;
    }
}
