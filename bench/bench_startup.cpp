// Start-up: from exec of the real binary to its window exposed and painted, and its peak memory
// (max RSS of the whole run). The window is timed by the probe library (LD_PRELOAD), which stamps
// the first expose of a top-level window with the same monotonic clock this program reads just
// before the fork, then quits the tool. Settings go to a fresh temporary home, so the runs neither
// read nor overwrite the user's.
//
//   bench_startup [--runs 20] [--platform offscreen] [--args "--adapter sim"]
//                 [--binary PATH] [--probe PATH]

#include "bench/bench_common.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

using namespace rozovuv;
using namespace rozovuv::bench;

namespace {

struct Run {
    double appMs = -1; // exec to the application object
    double shownMs = -1;
    double cpuMs = 0; // user + system of the whole run
    double exitMs = -1;
    long maxRssKiB = 0;
    int exitCode = -1;
};

Run startOnce(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    ChildProcess::Options o;
    o.argv = argv;
    o.env = env;
    o.captureStdout = false;
    o.captureStderr = true;
    Run r;
    const auto t0 = BenchClock::now();
    ChildProcess child(o);
    if (!child.wait(20000, r.exitCode, r.maxRssKiB))
        return r;
    r.exitMs = msBetween(t0, BenchClock::now());
    r.cpuMs = child.cpuMsAtExit();
    child.firstLine(1000); // the reader may still be draining the last bytes
    const double start = std::chrono::duration<double, std::milli>(t0.time_since_epoch()).count();
    for (const auto& line : child.lines()) {
        if (const auto at = line.find("probe shown-ms "); at != std::string::npos)
            r.shownMs = std::stod(line.substr(at + 15)) - start;
        if (const auto at = line.find("probe app-ms "); at != std::string::npos)
            r.appMs = std::stod(line.substr(at + 13)) - start;
    }
    return r;
}

} // namespace

int main(int argc, char** argv) {
    const Args args(argc, argv);
    const int runs = args.intValue("--runs", 20);
    const std::string binary = args.value("--binary", binDir() + "/rozovuvivod");
    const std::string probe = args.value("--probe", binDir() + "/../lib/librozovuv_probe.so");
    const std::string platform = args.value("--platform", "offscreen");
    const auto extra = splitWords(args.value("--args", ""));

    namespace fs = std::filesystem;
    if (!fs::exists(binary) || !fs::exists(probe)) {
        std::fprintf(stderr, "bench_startup: needs %s and %s\n", binary.c_str(), probe.c_str());
        return 2;
    }
    std::string home = (fs::temp_directory_path() / "rozovuv-bench-XXXXXX").string();
    if (::mkdtemp(home.data()) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }

    std::vector<std::string> argvFull{binary};
    argvFull.insert(argvFull.end(), extra.begin(), extra.end());
    const std::vector<std::string> env{
        "QT_QPA_PLATFORM=" + platform,
        "LD_PRELOAD=" + fs::canonical(probe).string(),
        "ROZOVUV_PROBE_SHOWN=1",
        "HOME=" + home,
        "XDG_CONFIG_HOME=" + home + "/.config",
    };

    std::vector<double> shown, exits, apps, cpus;
    long peak = 0;
    Run first;
    for (int i = 0; i < runs + 1; ++i) {
        const Run r = startOnce(argvFull, env);
        if (r.shownMs < 0) {
            std::fprintf(stderr, "bench_startup: run %d showed no window (exit %d)\n", i,
                         r.exitCode);
            fs::remove_all(home);
            return 2;
        }
        if (i == 0) {
            first = r; // the first run may fill caches (fontconfig, page cache): kept apart
            continue;
        }
        shown.push_back(r.shownMs);
        exits.push_back(r.exitMs);
        apps.push_back(r.appMs);
        cpus.push_back(r.cpuMs);
        peak = std::max(peak, r.maxRssKiB);
    }
    fs::remove_all(home);

    const double med = median(shown);
    const double peakMiB = static_cast<double>(peak) / 1024.0;
    std::printf("start-up of %s on %s, %d runs after one warm-up run\n", binary.c_str(),
                platform.c_str(), runs);
    std::printf("  exec to window shown  median %7.1f ms  min %7.1f  p90 %7.1f  (first run %.1f)\n",
                med, percentile(shown, 0), percentile(shown, 90), first.shownMs);
    std::printf("  of which to QApplication %5.1f ms (loader, libraries, application object)\n",
                median(apps));
    std::printf("  exec to exit          median %7.1f ms; CPU time of a whole run %.1f ms\n",
                median(exits), median(cpus));
    std::printf("  peak memory (max RSS) %7.1f MiB (first run %.1f MiB)\n", peakMiB,
                static_cast<double>(first.maxRssKiB) / 1024.0);
    char detail[160];
    std::snprintf(detail, sizeof detail, "median %.1f ms to shown (goal 250 ms)", med);
    // Figures on another platform than offscreen are told apart in the summary.
    const std::string suffix = platform == "offscreen" ? "" : "-" + platform;
    const bool t = verdict("startup" + suffix, med / 250.0, 1.0, detail);
    std::snprintf(detail, sizeof detail, "max RSS %.1f MiB (goal 60 MiB)", peakMiB);
    const bool m = verdict("memory" + suffix, peakMiB / 60.0, 1.0, detail);
    return t && m ? 0 : 1;
}
