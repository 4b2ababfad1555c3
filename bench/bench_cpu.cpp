// CPU while polling and while idle: the real binary on the offscreen platform, three of it at once
// (CPU time is per process, so they do not blur each other's figures):
//   idle-none  --adapter serial, no adapter anywhere: a tick every 500 ms finds none
//   idle-port  --adapter serial --port <pty of a sim>, never connected: idle ticks every 2000 ms
//   polling    --adapter serial --port <pty of a paced sim>, Connect clicked by the probe library
//   poll-sim   --adapter sim (the in-process virtual sensor), Connect clicked likewise
// and beside them the engine harness (bench_cycle --cpu-seconds). Over the window each one's
// utime+stime from /proc/<pid>/stat is taken as a share of one core, with its read/write calls
// and wake-ups per second. Then strace -c attaches for a few seconds to show that no read path
// spins: a busy wait would show as thousands of poll/read calls a second.
//
//   bench_cpu [--seconds 60] [--settle 10] [--strace-seconds 5] [--platform offscreen]
//             [--page TabSheet1] [--goal 1] [--tag x]
// --platform xcb (under xvfb-run) with --page TabSheet1 measures the window as a desktop shows it,
// on the User page, where the lamps change; --tag names its results apart (cpu-poll-x ...).

#include "bench/bench_common.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

using namespace rozovuv;
using namespace rozovuv::bench;
namespace fs = std::filesystem;

namespace {

struct Sample {
    double cpuMs = 0;
    long long syscr = 0, syscw = 0, wakeups = 0;
};

long long ioField(pid_t pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    long long value = 0;
    while (in >> key >> value)
        if (key == name + ":")
            return value;
    return 0;
}

long long wakeups(pid_t pid) {
    long long total = 0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "status");
        std::string line;
        while (std::getline(in, line))
            if (line.starts_with("voluntary_ctxt_switches:"))
                total += std::stoll(line.substr(24));
    }
    return total;
}

Sample sample(pid_t pid) {
    return {cpuMs(pid).value_or(0), ioField(pid, "syscr"), ioField(pid, "syscw"), wakeups(pid)};
}

struct Target {
    std::string name;
    std::unique_ptr<SimSensor> sim;
    std::unique_ptr<ChildProcess> process;
    Sample start, end;
};

// strace -c on a running process for `seconds`; returns its summary table.
std::string straceSummary(pid_t pid, double seconds) {
    if (!fs::exists("/usr/bin/strace"))
        return "  (strace not installed)\n";
    const auto out = fs::temp_directory_path() / ("rozovuv-strace-" + std::to_string(pid));
    ChildProcess::Options o;
    o.argv = {"/usr/bin/strace", "-c", "-f", "-p", std::to_string(pid), "-o", out.string()};
    o.quiet = true;
    {
        ChildProcess strace(o);
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        ::kill(strace.pid(), SIGINT); // detaches and writes the summary
        int code = 0;
        long rss = 0;
        strace.wait(5000, code, rss);
    }
    std::ifstream in(out);
    std::stringstream text;
    std::string line;
    long long totalCalls = 0;
    std::vector<std::pair<long long, std::string>> rows;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::vector<std::string> cols;
        for (std::string c; f >> c;)
            cols.push_back(c);
        // % time, seconds, usecs/call, calls, [errors], syscall
        if (cols.size() < 5 || cols[0].find_first_not_of("0123456789.") != std::string::npos)
            continue;
        const long long calls = std::stoll(cols[3]);
        if (cols.back() == "total")
            totalCalls = calls;
        else
            rows.emplace_back(calls, cols.back());
    }
    fs::remove(out);
    std::sort(rows.rbegin(), rows.rend());
    text << "    " << static_cast<long long>(static_cast<double>(totalCalls) / seconds)
         << " system calls a second; most frequent:";
    for (std::size_t i = 0; i < rows.size() && i < 5; ++i)
        text << " " << rows[i].second << " "
             << static_cast<long long>(static_cast<double>(rows[i].first) / seconds) << "/s";
    text << "\n";
    return text.str();
}

} // namespace

int main(int argc, char** argv) {
    const Args args(argc, argv);
    const double seconds = args.doubleValue("--seconds", 60);
    const double settle = args.doubleValue("--settle", 10);
    const double straceSeconds = args.doubleValue("--strace-seconds", 5);
    const std::string binary = args.value("--binary", binDir() + "/rozovuvivod");
    const std::string probe = args.value("--probe", binDir() + "/../lib/librozovuv_probe.so");
    const std::string platform = args.value("--platform", "offscreen");
    const std::string page = args.value("--page", "");
    const double goal = args.doubleValue("--goal", 1.0);
    const std::string tag = args.value("--tag", "");
    const auto named = [&tag](const char* name) {
        return tag.empty() ? std::string(name) : std::string(name) + "-" + tag;
    };
    if (!fs::exists(binary) || !fs::exists(probe)) {
        std::fprintf(stderr, "bench_cpu: needs %s and %s\n", binary.c_str(), probe.c_str());
        return 2;
    }
    std::string home = (fs::temp_directory_path() / "rozovuv-bench-XXXXXX").string();
    if (::mkdtemp(home.data()) == nullptr)
        return 2;

    try {
        std::vector<Target> targets;
        auto launch = [&](std::string name, std::vector<std::string> extra,
                          std::unique_ptr<SimSensor> sim, bool connect) {
            ChildProcess::Options o;
            o.argv = {binary};
            o.argv.insert(o.argv.end(), extra.begin(), extra.end());
            if (sim)
                o.argv.insert(o.argv.end(), {"--port", sim->port()});
            o.env = {"QT_QPA_PLATFORM=" + platform, "LD_PRELOAD=" + fs::canonical(probe).string(),
                     "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config"};
            if (connect)
                o.env.insert(o.env.end(),
                             {"ROZOVUV_PROBE_CLICK=Button10", "ROZOVUV_PROBE_CLICK_MS=1000",
                              "ROZOVUV_PROBE_RECLICK_MS=1000", "ROZOVUV_PROBE_PAGE=" + page});
            o.captureStdout = true;
            o.captureStderr = true;
            targets.push_back(
                {std::move(name), std::move(sim), std::make_unique<ChildProcess>(o), {}, {}});
        };
        launch("idle-none", {"--adapter", "serial"}, nullptr, false);
        launch("idle-port", {"--adapter", "serial"}, std::make_unique<SimSensor>(), false);
        launch("polling", {"--adapter", "serial"},
               std::make_unique<SimSensor>(std::vector<std::string>{"--paced"}), true);
        // The in-process virtual sensor: its read sleeps on the clock instead of poll().
        launch("poll-sim", {"--adapter", "sim"}, nullptr, true);

        ChildProcess::Options harness;
        harness.argv = {binDir() + "/bench_cycle", "--cpu-seconds", std::to_string(seconds)};
        // The engine harness has no window: once, in the run without a tag.
        const bool haveHarness = tag.empty() && fs::exists(harness.argv[0]);
        std::unique_ptr<ChildProcess> engine;
        if (haveHarness)
            engine = std::make_unique<ChildProcess>(harness);

        std::this_thread::sleep_for(std::chrono::duration<double>(settle));
        for (auto& t : targets)
            t.start = sample(t.process->pid());
        const auto w0 = BenchClock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        for (auto& t : targets)
            t.end = sample(t.process->pid());
        const double wall = msBetween(w0, BenchClock::now());

        std::printf("CPU of rozovuvivod (%s%s%s) over %.1f s\n", platform.c_str(),
                    page.empty() ? "" : ", page ", page.c_str(), wall / 1000.0);
        double pollingShare = 0, idleShare = 0;
        for (const auto& t : targets) {
            const double share = (t.end.cpuMs - t.start.cpuMs) / wall * 100.0;
            const double perS = 1000.0 / wall;
            std::printf(
                "  %-10s %7.3f %% of a core  reads %6.1f/s  writes %6.1f/s  wake-ups %7.1f/s\n",
                t.name.c_str(), share, static_cast<double>(t.end.syscr - t.start.syscr) * perS,
                static_cast<double>(t.end.syscw - t.start.syscw) * perS,
                static_cast<double>(t.end.wakeups - t.start.wakeups) * perS);
            if (t.name == "polling")
                pollingShare = share;
            else if (t.name.starts_with("idle"))
                idleShare = std::max(idleShare, share);
            int reclicks = 0;
            for (const auto& line : t.process->lines())
                if (line.starts_with("probe reclicked"))
                    ++reclicks;
                else if (line.starts_with("probe "))
                    std::printf("             %s\n", line.c_str());
            if (reclicks > 0)
                std::printf("             Connect clicked again %d times after a link reset\n",
                            reclicks);
        }
        std::printf("  strace -c -f, %.0f s each:\n", straceSeconds);
        for (const auto& t : targets) {
            std::printf("  %s\n%s", t.name.c_str(),
                        straceSummary(t.process->pid(), straceSeconds).c_str());
        }
        if (engine) {
            int code = 0;
            long rss = 0;
            engine->wait(static_cast<int>((seconds + 30) * 1000), code, rss);
            engine->firstLine(1000);
            for (const auto& line : engine->lines())
                std::printf("%s\n", line.c_str());
        }
        targets.clear();
        fs::remove_all(home);

        char detail[160];
        std::snprintf(detail, sizeof detail,
                      "rozovuvivod polling %.3f %% of a core (goal %.1f %%), %s", pollingShare,
                      goal, platform.c_str());
        const bool p = verdict(named("cpu-poll"), pollingShare / goal, 1.0, detail);
        std::snprintf(detail, sizeof detail, "rozovuvivod idle %.3f %% of a core (goal 1 %%)",
                      idleShare);
        const bool i = verdict(named("cpu-idle"), idleShare / 1.0, 1.0, detail);
        return p && i ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_cpu: %s\n", e.what());
        fs::remove_all(home);
        return 2;
    }
}
