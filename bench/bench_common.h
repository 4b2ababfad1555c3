#pragma once

// Pieces every benchmark shares: the virtual sensor as a child process on a pseudo-terminal, a
// sensor answering on a pty from a thread of this process, a window that shows nothing, an adapter
// wrapper that stamps every write, statistics, CPU time and resident memory of a process, and the
// one-line verdict each benchmark ends with.

#include "forwarding_adapter.h"
#include "poll/poll_events.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace rozovuv::bench {

using BenchClock = std::chrono::steady_clock;

inline double msBetween(BenchClock::time_point a, BenchClock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// The directory this benchmark's executable lives in: the other binaries are built beside it.
std::string binDir();

// Command-line words of an option value ("--paced --think-ms 2").
std::vector<std::string> splitWords(const std::string& text);

// A child process: started with fork/exec, ended with SIGTERM (then SIGKILL) when it goes out of
// scope. Its standard output is read by a thread: the first line is kept, the rest is drained so
// the child never blocks on a full pipe.
class ChildProcess {
public:
    struct Options {
        std::vector<std::string> argv;
        std::vector<std::string> env; // "NAME=value", added to this process's environment
        bool captureStdout = true;
        bool captureStderr = false; // merged into the same reader when set
        bool quiet = false;         // stdout and stderr to /dev/null (no capture)
    };
    explicit ChildProcess(Options options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Waits up to `timeoutMs` for the child's first output line.
    std::optional<std::string> firstLine(int timeoutMs);
    // All lines read so far.
    std::vector<std::string> lines() const;
    // Waits for the child to end by itself; false on time-out. Fills exit code and max RSS (KiB).
    bool wait(int timeoutMs, int& exitCode, long& maxRssKiB);
    // CPU time (user + system) of the child's whole run, once wait() has reaped it.
    double cpuMsAtExit() const { return cpuMsAtExit_; }
    void terminate();

private:
    void readLoop(int fd);

    pid_t pid_ = -1;
    bool reaped_ = false;
    double cpuMsAtExit_ = 0;
    std::vector<std::string> lines_;
    bool eof_ = false;
    mutable std::mutex mutex_;
    std::condition_variable lineArrived_;
    std::jthread reader_; // last: joined before the lines it fills go away
};

// rozovuvivod-sim on a fresh pty; `extra` are its options (--paced, --think-ms N ...).
class SimSensor {
public:
    explicit SimSensor(std::vector<std::string> extra = {});
    const std::string& port() const { return port_; }
    pid_t pid() const { return process_.pid(); }

private:
    ChildProcess process_;
    std::string port_;
};

// The replies of a healthy sensor to the commands of the identification and of polling.
using Replies = std::map<std::string, std::string>;
const Replies& sensorReplies();

// A sensor on the master side of a fresh pty, served by `serve` on a thread of the peer's own
// until the peer goes; the program under test opens port(). Declared last in whatever holds the
// state `serve` uses, so that its thread stops before that state goes.
class PtyPeer {
public:
    using Serve = std::function<void(PtyPeer& pty, const std::stop_token& stop)>;
    explicit PtyPeer(Serve serve);
    ~PtyPeer();
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    const std::string& port() const { return slave_; }
    // Waits up to 20 ms for bytes and returns the command of `commands` that the input now ends
    // with, forgetting the input; none while no command is complete.
    std::optional<std::string> nextCommand(const Replies& commands);
    // Bytes written, as write(2) says.
    ssize_t write(std::string_view bytes);

private:
    int master_ = -1;
    std::string slave_;
    std::string input_;
    std::jthread thread_; // last: started once the rest is there
};

// The least a program can do for one exchange on a tty: raw 19200 8N1, then per exchange
// tcflush both queues, write, and poll() + read() until the reply is in or the time is up.
class RawPort {
public:
    explicit RawPort(const std::string& path);
    ~RawPort();
    RawPort(const RawPort&) = delete;
    RawPort& operator=(const RawPort&) = delete;
    // Bytes received.
    std::size_t exchange(std::string_view command, std::size_t awaited, int timeoutMs);

private:
    int fd_ = -1;
    std::uint8_t buffer_[128]{};
};

// The window, reduced to what the link asks of it. CheckBox1 (the power-on mode, in which a
// short reply does not reset the link) is checked only when asked for.
// A front end that shows nothing: the benchmarks measure the core alone.
class NullEvents final : public PollEvents {
public:
    void adapterState(const AdapterReport&) override {}
    void idle() override {}
    void identified(const Identification&) override {}
    void valuesRead(const ValuesReading&) override {}
    void inputsRead(const InputsReading&) override {}
    void supplyRead(const SupplyReading&) override {}
    void errorsRead(const ErrorsReading&) override {}
    void requestServed(Request) override {}
    void calibrationLog(std::string_view, bool) override {}
    void linkStarted(LinkButton) override {}
    void linkStopped(LinkStop) override {}
};

// Passes every call through and remembers when each command was written and when each read
// returned, with what it asked for and got.
class StampingAdapter final : public ForwardingAdapter {
public:
    struct Write {
        BenchClock::time_point at;
        std::string text;
    };
    struct Read {
        BenchClock::time_point at;
        std::uint32_t asked = 0;
        std::uint32_t received = 0;
    };

    explicit StampingAdapter(Adapter& inner) : ForwardingAdapter(inner) {}

    std::vector<Write> writes;
    std::vector<Read> reads;
    int deviceCounts = 0;
    long zWrites = 0; // the "z" commands among the writes

    AdapterStatus deviceCount(std::uint32_t& count) override {
        ++deviceCounts;
        return ForwardingAdapter::deviceCount(count);
    }
    AdapterStatus write(AdapterHandle h, const std::uint8_t* data, std::uint32_t length,
                        std::uint32_t& written) override {
        writes.push_back(
            {BenchClock::now(), std::string(reinterpret_cast<const char*>(data), length)});
        if (writes.back().text == "z")
            ++zWrites;
        return ForwardingAdapter::write(h, data, length, written);
    }
    AdapterStatus read(AdapterHandle h, std::uint8_t* buffer, std::uint32_t count,
                       std::uint32_t& received) override {
        const auto s = ForwardingAdapter::read(h, buffer, count, received);
        reads.push_back({BenchClock::now(), count, received});
        return s;
    }
};

// Sorted copies; p in 0 ... 100.
double percentile(std::vector<double> values, double p);
double median(std::vector<double> values);
double mean(const std::vector<double>& values);

// CPU time (user + system) a process has used so far, in milliseconds, from /proc/<pid>/stat.
// Threads included; children not.
std::optional<double> cpuMs(pid_t pid);
// CPU time the calling thread has used so far, in milliseconds: what a stretch of work in this
// process cost, whatever else runs beside it.
double threadCpuMs();
// Resident set size at its peak, in KiB, from /proc/<pid>/status.
std::optional<long> peakRssKiB(pid_t pid);
// Resident set size now, in MiB, from /proc/<pid>/status; this process's without a pid.
std::optional<double> residentMiB(pid_t pid = ::getpid());

// A running process's use of the machine, stretch by stretch (a minute, say): each sample is the
// CPU time it used since the last one as a share of one core, and its resident memory then.
class UsageSampler {
public:
    struct Sample {
        double cpuPercent = 0; // of one core
        double rssMiB = 0;
    };
    // The first stretch starts now.
    explicit UsageSampler(pid_t pid);
    Sample sample();

private:
    pid_t pid_;
    double cpuMs_;
    BenchClock::time_point at_;
};

// Wire time of `bytes` bytes at `baud` with 10 bits a byte (start, 8 data, stop), in ms.
constexpr double wireMs(double bytes, double baud = 19200.0) {
    return bytes * 10.0 * 1000.0 / baud;
}

// "name: ratio R (goal <= G) met|NOT met" on a line of its own, the line tools/bench.sh collects.
// Returns whether the goal was met.
bool verdict(std::string_view name, double ratio, double goal, std::string_view detail);
// The same for a goal the ratio must reach: "name: ratio R (goal >= G) met|NOT met".
bool verdictAtLeast(std::string_view name, double ratio, double goal, std::string_view detail);
// The same line with "reported" for the verdict, for a ratio of two noise tails: two runs on one
// machine flip it either side of its goal, so it is shown and never judged.
void reported(std::string_view name, double ratio, double goal, std::string_view detail);

// A service history of `events` events at `path`, written through the store as the programs write
// it: 40 sensors' events a second apart, every third an identification, the others output ranges
// served, with the who and the adapter of a command-line run. Returns once all are committed.
void fillHistory(const std::string& path, int events);

// Tiny option parser: --name value and --flag.
class Args {
public:
    Args(int argc, char** argv);
    bool flag(std::string_view name) const;
    std::string value(std::string_view name, std::string fallback) const;
    int intValue(std::string_view name, int fallback) const;
    double doubleValue(std::string_view name, double fallback) const;

private:
    std::vector<std::string> args_;
};

} // namespace rozovuv::bench
