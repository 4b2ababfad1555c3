// The calibration log on the real path: the real binary (offscreen) on the serial backend, a
// sensor peer on a pty in this process that answers the identification and polling and, once
// "s11103" arrives, streams log text (no closing "A") at 19200 baud. The probe library clicks
// Connect, then "Start calibration". Twice, each its own run of the program:
//   bytes    one byte a write, every 0.52 ms
//   bursts   what 1 ms of the wire holds, one write a millisecond (as ftdi_sio hands it over)
// Every minute: the program's CPU time as a share of one core, and its resident memory. The box
// holds 1 MiB of text, which a log fills in about 9 minutes: memory is flat once it is full.
// Goal: the worst minute at most 1.5 % of a core.
//
//   bench_logpath [--minutes 2] [--only bytes|bursts] [--binary PATH]   (30 for the long run)

#include "bench/bench_common.h"

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <unistd.h>

using namespace rozovuv;
using namespace rozovuv::bench;
namespace fs = std::filesystem;

namespace {

constexpr double kGoalShare = 1.5;

// The sensor on the pty's master: replies as a healthy sensor, then the free-running log.
class LogPeer {
public:
    explicit LogPeer(bool bursts) : bursts_(bursts) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            throw std::runtime_error("no pty");
        slave_ = ::ptsname(master_);
        thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
    }
    ~LogPeer() {
        thread_.request_stop();
        thread_.join();
        ::close(master_);
    }
    const std::string& port() const { return slave_; }
    bool streaming() const { return streaming_; }
    long long streamed() const { return streamed_; }

private:
    void serve(const std::stop_token& stop) {
        static const std::map<std::string, std::string> replies{
            {"A0", "VZ-40>\r"},
            {"A1", "V1.07>\r"},
            {"A2", "4...20 mA    >\r"},
            {"A4", "20417734>\r"},
            {"z", "004711 000000 012000 00>\r"},
            {"G11", "000016>\r"},
            {"G12", "000637>\r"},
            {"i", "0>\r"},
            {"s11103", ""},
        };
        std::string input;
        while (!stop.stop_requested() && !streaming_) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            char buffer[64];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            input.append(buffer, static_cast<std::size_t>(n));
            for (const auto& [command, reply] : replies) {
                if (!input.ends_with(command))
                    continue;
                input.clear();
                if (command == "s11103") {
                    streaming_ = true;
                    break;
                }
                [[maybe_unused]] const auto w = ::write(master_, reply.data(), reply.size());
                break;
            }
            if (input.size() > 16)
                input.erase(0, input.size() - 8);
        }
        // A log line of 57 characters: measured values, never the closing "A".
        const std::string line = "Kal 0042  Pos 012345  Ref 004711  Temp 23.5  Stufe 07\r\n";
        const auto byte = std::chrono::nanoseconds(520'833); // 10 bits at 19200 baud
        auto next = BenchClock::now();
        std::size_t at = 0;
        std::string piece;
        while (!stop.stop_requested()) {
            // Bytes one by one, or what a millisecond of the wire holds, on the wire's schedule.
            const int count = bursts_ ? 2 : 1;
            piece.clear();
            for (int i = 0; i < count; ++i, at = (at + 1) % line.size())
                piece.push_back(line[at]);
            next += count * byte;
            std::this_thread::sleep_until(next);
            const ssize_t w = ::write(master_, piece.data(), piece.size());
            if (w > 0)
                streamed_ += w;
        }
    }

    bool bursts_;
    int master_ = -1;
    std::string slave_;
    std::atomic<bool> streaming_{false};
    std::atomic<long long> streamed_{0};
    std::jthread thread_;
};

struct Minute {
    double share = 0;
    double rssMiB = 0;
};

std::optional<double> rssMiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long value = 0;
    std::string unit;
    while (in >> key) {
        if (key == "VmRSS:") {
            in >> value >> unit;
            return static_cast<double>(value) / 1024.0;
        }
        in.ignore(1 << 12, '\n');
    }
    return std::nullopt;
}

std::vector<Minute> runLog(const std::string& binary, const std::string& probe,
                           const std::string& home, bool bursts, int minutes) {
    LogPeer peer(bursts);
    ChildProcess::Options o;
    o.argv = {binary, "--adapter", "serial", "--port", peer.port()};
    o.env = {"QT_QPA_PLATFORM=offscreen",
             "LD_PRELOAD=" + fs::canonical(probe).string(),
             "HOME=" + home,
             "XDG_CONFIG_HOME=" + home + "/.config",
             "ROZOVUV_PROBE_CLICK=Button10",
             "ROZOVUV_PROBE_CLICK_MS=700",
             "ROZOVUV_PROBE_THEN=Button7",
             "ROZOVUV_PROBE_THEN_MS=4000"};
    o.captureStdout = true;
    o.captureStderr = true;
    ChildProcess program(o);
    const auto start = BenchClock::now();
    while (!peer.streaming()) {
        if (msBetween(start, BenchClock::now()) > 15000)
            throw std::runtime_error("the program never started a calibration");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::vector<Minute> out;
    double cpu0 = cpuMs(program.pid()).value_or(0);
    auto t0 = BenchClock::now();
    for (int m = 0; m < minutes; ++m) {
        std::this_thread::sleep_until(t0 + std::chrono::minutes(1));
        const auto t1 = BenchClock::now();
        const double cpu1 = cpuMs(program.pid()).value_or(0);
        out.push_back(
            {(cpu1 - cpu0) / msBetween(t0, t1) * 100.0, rssMiB(program.pid()).value_or(0)});
        std::printf("    minute %2d  %6.3f %% of a core  RSS %6.1f MiB  (%lld bytes streamed)\n",
                    m + 1, out.back().share, out.back().rssMiB, peer.streamed());
        std::fflush(stdout);
        cpu0 = cpu1;
        t0 = t1;
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    const Args args(argc, argv);
    const int minutes = args.intValue("--minutes", 2);
    const std::string only = args.value("--only", "");
    const std::string binary = args.value("--binary", binDir() + "/rozovuvivod");
    const std::string probe = args.value("--probe", binDir() + "/../lib/librozovuv_probe.so");
    if (!fs::exists(binary) || !fs::exists(probe)) {
        std::fprintf(stderr, "bench_logpath: needs %s and %s\n", binary.c_str(), probe.c_str());
        return 2;
    }
    std::string home = (fs::temp_directory_path() / "rozovuv-bench-XXXXXX").string();
    if (::mkdtemp(home.data()) == nullptr)
        return 2;
    try {
        double worst = 0;
        std::printf("calibration log on the real path: rozovuvivod --adapter serial, a pty peer "
                    "at 19200 baud, %d minutes a run\n",
                    minutes);
        for (const bool bursts : {false, true}) {
            const char* name = bursts ? "bursts" : "bytes";
            if (!only.empty() && only != name)
                continue;
            std::printf("  %s\n", bursts ? "bursts of 1 ms (2 bytes a write)" : "byte by byte");
            for (const Minute& m : runLog(binary, probe, home, bursts, minutes))
                worst = std::max(worst, m.share);
        }
        fs::remove_all(home);
        char detail[160];
        std::snprintf(detail, sizeof detail, "worst minute %.3f %% of a core (goal %.1f %%)", worst,
                      kGoalShare);
        return verdict("logpath", worst / kGoalShare, 1.0, detail) ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_logpath: %s\n", e.what());
        fs::remove_all(home);
        return 2;
    }
}
