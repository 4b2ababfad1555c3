// Responsiveness of the window: the real binary on the offscreen platform, the probe library
// clicking a link button and then timing a 10 ms timer on the window's own thread. Every
// millisecond that timer comes late is a millisecond the operator's clicks and the window's
// repaints wait. Two scenes, each its own run of the program:
//   silent-power-on  Power on (Button11) with a silent sensor: the power-on mode accepts short
//                    replies, so every identification waits out four read time-outs
//   polling          Connect (Button10) with a sensor paced at 19200 baud: the 100/101 cycle
// In both, Login (Button9) is clicked every 500 ms meanwhile, against a provisioned expert code:
// each check derives a key for a fifth of a second.
// Goal: p99 of the lag at most 20 ms and its maximum at most 50 ms in both.
//
//   bench_responsive [--seconds 10] [--binary PATH]   (--binary: e.g. an older build, to compare)

#include "bench/bench_common.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

using namespace rozovuv;
using namespace rozovuv::bench;
namespace fs = std::filesystem;

namespace {

struct Lag {
    long count = 0;
    double p50 = 0, p99 = 0, max = 0;
    long logins = 0;
};

std::optional<Lag> runScene(const std::string& binary, const std::string& probe,
                            const std::string& home, const std::vector<std::string>& simArgs,
                            const std::string& button, double seconds) {
    SimSensor sim(simArgs);
    ChildProcess::Options o;
    o.argv = {binary, "--adapter", "serial", "--port", sim.port()};
    o.env = {"QT_QPA_PLATFORM=offscreen",
             "LD_PRELOAD=" + fs::canonical(probe).string(),
             "HOME=" + home,
             "XDG_CONFIG_HOME=" + home + "/.config",
             "XDG_CONFIG_DIRS=" + home + "/xdg",
             "ROZOVUV_PROBE_LOGIN_MS=500",
             "ROZOVUV_PROBE_CLICK=" + button,
             "ROZOVUV_PROBE_CLICK_MS=700", // after the first tick has opened the port
             "ROZOVUV_PROBE_LAG_S=" + std::to_string(seconds)};
    o.captureStdout = false;
    o.captureStderr = true;
    ChildProcess program(o);
    int exitCode = 0;
    long rss = 0;
    if (!program.wait(static_cast<int>(seconds * 1000) + 15000, exitCode, rss)) {
        program.terminate();
        return std::nullopt;
    }
    std::optional<Lag> lag;
    long logins = 0;
    for (const std::string& line : program.lines()) {
        if (line.starts_with("probe logins "))
            logins = std::stol(line.substr(13));
        if (!line.starts_with("probe lag "))
            continue;
        std::istringstream in(line.substr(10));
        Lag l;
        if (in >> l.count >> l.p50 >> l.p99 >> l.max)
            lag = l;
    }
    if (lag)
        lag->logins = logins;
    return lag;
}

} // namespace

int main(int argc, char** argv) {
    const Args args(argc, argv);
    const double seconds = args.doubleValue("--seconds", 10);
    const std::string binary = args.value("--binary", binDir() + "/rozovuvivod");
    const std::string probe = args.value("--probe", binDir() + "/../lib/librozovuv_probe.so");
    if (!fs::exists(binary) || !fs::exists(probe)) {
        std::fprintf(stderr, "bench_responsive: needs %s and %s\n", binary.c_str(), probe.c_str());
        return 2;
    }
    std::string home = (fs::temp_directory_path() / "rozovuv-bench-XXXXXX").string();
    if (::mkdtemp(home.data()) == nullptr)
        return 2;
    // A code for the logins to check against, provisioned as an installer does.
    const std::string provision = "printf 'Ab3x\\n' | '" + binDir() +
                                  "/rozovuvivod-expert-code' --config-dir '" + home +
                                  "/xdg' >/dev/null";
    if (std::system(provision.c_str()) != 0) {
        std::fprintf(stderr, "bench_responsive: cannot provision the expert code\n");
        return 2;
    }

    struct Scene {
        const char* name;
        std::vector<std::string> simArgs;
        const char* button;
    };
    const Scene scenes[] = {
        {"silent-power-on", {"--paced", "--silent"}, "Button11"},
        {"polling", {"--paced"}, "Button10"},
    };
    bool allMet = true;
    try {
        for (const Scene& scene : scenes) {
            const auto lag = runScene(binary, probe, home, scene.simArgs, scene.button, seconds);
            if (!lag) {
                std::fprintf(stderr, "%s: the program gave no lag figures\n", scene.name);
                allMet = false;
                continue;
            }
            std::printf("%s: %ld ticks of a 10 ms timer over %.0f s, %ld logins, lag p50 %.2f ms, "
                        "p99 %.2f ms, max %.2f ms\n",
                        scene.name, lag->count, seconds, lag->logins, lag->p50, lag->p99, lag->max);
            if (lag->logins == 0) {
                std::fprintf(stderr, "%s: no login was clicked\n", scene.name);
                allMet = false;
            }
            char detail[160];
            std::snprintf(detail, sizeof detail, "%s: p99 %.2f ms (goal 20 ms)", scene.name,
                          lag->p99);
            allMet &= verdict(std::string("lag-p99-") + scene.name, lag->p99 / 20.0, 1.0, detail);
            std::snprintf(detail, sizeof detail, "%s: max %.2f ms (goal 50 ms)", scene.name,
                          lag->max);
            allMet &= verdict(std::string("lag-max-") + scene.name, lag->max / 50.0, 1.0, detail);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_responsive: %s\n", e.what());
        allMet = false;
    }
    fs::remove_all(home);
    return allMet ? 0 : 1;
}
