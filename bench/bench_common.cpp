/*
 * Shared tools of the benchmarks: starting and measuring child processes, playing or driving a
 * serial port, statistics, and the RESULT lines with their verdicts. A child's output is read by a
 * thread of its own, which shares the lines and the end-of-output flag with the callers under a
 * mutex and wakes them through a condition variable. The simulator wrapper builds on that and
 * takes its port from the first line printed. CPU time and memory of a process come from /proc, so
 * these parts need Linux.
 */
#include "bench/bench_common.h"

#include "history/history_store.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <numeric>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace rozovuv::bench {

// Splits at any run of white space, so an empty or blank text gives no words.
std::vector<std::string> splitWords(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// The directory of the running executable, where its sibling programs are looked for. It falls
// back to the current directory when the link cannot be read.
std::string binDir() {
    std::string path(4096, '\0');
    const auto n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0)
        return ".";
    // readlink() writes no terminating zero; its return value is the length.
    path.resize(static_cast<std::size_t>(n));
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Makes a repeatable history: events one second apart, spread over 40 serial numbers. Event 41,
// for example, gets serial 20417701, is a range request (41 % 3 is 2) and asks for range 1 + 41 %
// 7 = 7.
void fillHistory(const std::string& path, int events) {
    HistoryStore store(path, {});
    HistoryEvent e;
    e.origin = {"command line", "1.01", "ana", "bench-pc"};
    e.adapter = "FT232R USB UART";
    e.adapterSerial = "A10K1234";
    e.identification = "VZ-40  -  V1.07  -  4 0500mm IP67  -  SN:  20417734";
    for (int i = 0; i < events; ++i) {
        e.uid = "bench-" + std::to_string(i);
        e.timeMs = 1'800'000'000'000 + i * 1000LL;
        e.serial = std::to_string(20417700 + i % 40);
        e.what = i % 3 == 0 ? HistoryWhat::Identified : historyWhatOf(Request::SetOutputRange);
        e.outcome = HistoryOutcome::Served;
        e.rangeBefore = 4;
        e.rangeAsked = 1 + i % 7;
        e.rangeRead = e.rangeAsked;
        store.add(e);
    }
    // add() alone does not tell that the events are in the file, so wait here, at most five
    // minutes.
    store.flush(std::chrono::minutes(5));
}

ChildProcess::ChildProcess(Options options) {
    if (options.argv.empty())
        throw std::runtime_error("no program to start");
    int out[2] = {-1, -1};
    // quiet wins over both capture options: the output then goes to /dev/null and no pipe or
    // reader thread is made.
    const bool capture = !options.quiet && (options.captureStdout || options.captureStderr);
    if (capture && ::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));

    // Everything the child needs is built before the fork: after it only async-signal-safe calls.
    std::vector<char*> argv;
    // The pointers refer to the strings in options, which is this constructor's own copy and lives
    // past the exec.
    for (auto& a : options.argv)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore;
    for (char** e = environ; *e != nullptr; ++e)
        envStore.emplace_back(*e);
    for (const auto& add : options.env) {
        // The name keeps its '=', so that adding "PATH=/x" replaces "PATH=..." but leaves
        // "PATH_INFO=..." alone.
        const auto name = add.substr(0, add.find('=') + 1);
        std::erase_if(envStore, [&](const std::string& e) { return e.starts_with(name); });
        envStore.push_back(add);
    }
    // Taken only once envStore is complete, as a further push_back could move the strings.
    std::vector<char*> envp;
    for (auto& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // Close-on-exec, like the pipe. The copies made by dup2() do not inherit that flag, so the new
    // program keeps just its standard streams.
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);

    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("fork: " + std::string(std::strerror(errno)));
    // In the child. When both streams are captured they share one pipe, so their lines arrive
    // mixed. A stream not captured stays the parent's. If the exec fails, the child ends with
    // status 127, which wait() reports like any exit code.
    if (pid_ == 0) {
        if (options.quiet) {
            ::dup2(devNull, STDOUT_FILENO);
            ::dup2(devNull, STDERR_FILENO);
        } else if (capture) {
            if (options.captureStdout)
                ::dup2(out[1], STDOUT_FILENO);
            if (options.captureStderr)
                ::dup2(out[1], STDERR_FILENO);
        }
        ::dup2(devNull, STDIN_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(devNull);
    // The parent must close its copy of the write end, or the reader would never see the end of
    // the output.
    if (capture) {
        ::close(out[1]);
        // The reader thread takes over the read end and closes it itself.
        reader_ = std::jthread([this, fd = out[0]] { readLoop(fd); });
    }
}

// The child is ended first: that closes its end of the pipe, which lets the reader finish and the
// join return.
ChildProcess::~ChildProcess() {
    terminate();
    if (reader_.joinable())
        reader_.join();
}

// Runs on the reader thread until the output ends. A read may bring several lines or part of one:
// "a\nb" stores "a" and keeps "b" until its newline comes.
void ChildProcess::readLoop(int fd) {
    std::string pending;
    char chunk[4096];
    for (;;) {
        const auto n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pending.append(chunk, static_cast<std::size_t>(n));
        for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
            {
                // Held only for the push, so callers are not kept waiting while this thread reads.
                const std::lock_guard lock(mutex_);
                lines_.push_back(pending.substr(0, nl));
            }
            lineArrived_.notify_all();
            pending.erase(0, nl + 1);
        }
    }
    ::close(fd);
    {
        // A last line without a newline still counts. Setting eof_ in the same locked step wakes
        // firstLine() even when nothing was printed.
        const std::lock_guard lock(mutex_);
        if (!pending.empty())
            lines_.push_back(pending);
        eof_ = true;
    }
    lineArrived_.notify_all();
}

// Returns at the first line, at the end of the output or at the time-out. Without a line the
// result is empty. The line is not removed, so lines() still includes it.
std::optional<std::string> ChildProcess::firstLine(int timeoutMs) {
    std::unique_lock lock(mutex_);
    lineArrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [this] { return !lines_.empty() || eof_; });
    if (lines_.empty())
        return std::nullopt;
    return lines_.front();
}

std::vector<std::string> ChildProcess::lines() const {
    const std::lock_guard lock(mutex_);
    return lines_;
}

// Polls for the child's end once a millisecond. On false the output arguments are untouched, and
// after a time-out the child is still running; the destructor then ends it.
bool ChildProcess::wait(int timeoutMs, int& exitCode, long& maxRssKiB) {
    const auto deadline = BenchClock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        rusage usage{};
        // wait4() also yields the usage of just this child, which could no longer be read from
        // /proc once it is reaped.
        const pid_t r = ::wait4(pid_, &status, WNOHANG, &usage);
        if (r == pid_) {
            reaped_ = true;
            // Death by a signal is reported as a shell does it: SIGKILL, number 9, gives 137.
            exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            maxRssKiB = usage.ru_maxrss;
            auto ms = [](const timeval& t) {
                return static_cast<double>(t.tv_sec) * 1000.0 +
                       static_cast<double>(t.tv_usec) / 1000.0;
            };
            cpuMsAtExit_ = ms(usage.ru_utime) + ms(usage.ru_stime);
            return true;
        }
        if (r < 0 || BenchClock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A reaped child is never signalled, because the system may already have given its process id to
// another process.
void ChildProcess::terminate() {
    if (pid_ <= 0 || reaped_)
        return;
    ::kill(pid_, SIGTERM);
    // Up to 200 waits of 5 ms, so about a second to end in an orderly way before SIGKILL.
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            reaped_ = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    reaped_ = true;
}

namespace {
ChildProcess::Options simOptions(std::vector<std::string> extra) {
    ChildProcess::Options o;
    o.argv.push_back(binDir() + "/rozovuvivod-sim");
    // The figures are the link's, not a sensor's boot: it answers from the port's opening on.
    o.argv.push_back("--startup-ms");
    o.argv.push_back("0");
    o.argv.insert(o.argv.end(), extra.begin(), extra.end());
    return o;
}
} // namespace

// Blocks until the simulator has printed its first line, at most five seconds, because the port is
// not known before.
SimSensor::SimSensor(std::vector<std::string> extra) : process_(simOptions(std::move(extra))) {
    const auto line = process_.firstLine(5000);
    if (!line || line->empty())
        throw std::runtime_error("rozovuvivod-sim printed no port");
    port_ = *line;
    // The path may come with words around it; the path is the word starting with "/dev/".
    if (const auto at = port_.find("/dev/"); at != std::string::npos) {
        // "port /dev/pts/3 ready" becomes "/dev/pts/3"; with nothing after the path, the rest of
        // the line is taken whole.
        port_ = port_.substr(at);
        port_ = port_.substr(0, port_.find_first_of(" \t\r"));
    }
}

// Fixed answers by command. Their lengths count, since an exchange waits for a number of bytes:
// the reply to "z" has 25 with its closing '>' and carriage return, the one to "i" has 3.
const Replies& sensorReplies() {
    static const Replies replies{
        {"A0", "VZ-40>\r"},
        {"A1", "V1.07>\r"},
        {"A2", "4...20 mA    >\r"},
        {"A4", "20417734>\r"},
        {"z", "004711 000000 012000 00>\r"},
        {"G11", "000016>\r"},
        {"G12", "000637>\r"},
        {"i", "0>\r"},
    };
    return replies;
}

PtyPeer::PtyPeer(Serve serve) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        if (master_ >= 0)
            ::close(master_);
        throw std::runtime_error("no pty");
    }
    slave_ = ::ptsname(master_);
    // Started last, since serve() works on this object and needs master_ open.
    thread_ = std::jthread(
        [this, serve = std::move(serve)](const std::stop_token& stop) { serve(*this, stop); });
}

// The join comes before the close, so the thread cannot use a closed descriptor. serve() has to
// watch its stop token, or the join does not return.
PtyPeer::~PtyPeer() {
    thread_.request_stop();
    thread_.join();
    ::close(master_);
}

// Waits at most 20 ms, so a serving loop gets to look at its stop token often. Input is collected
// across calls: "G1" followed by "1" is still recognised as "G11". Only the end of the input is
// compared, so stray bytes before a command do no harm.
std::optional<std::string> PtyPeer::nextCommand(const Replies& commands) {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0)
        return std::nullopt;
    char buffer[64];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0)
        return std::nullopt;
    input_.append(buffer, static_cast<std::size_t>(n));
    for (const auto& [command, reply] : commands)
        if (input_.ends_with(command)) {
            input_.clear();
            return command;
        }
    // What no command ends in: the tail is enough to complete one.
    if (input_.size() > 16)
        input_.erase(0, input_.size() - 8);
    return std::nullopt;
}

ssize_t PtyPeer::write(std::string_view bytes) {
    return ::write(master_, bytes.data(), bytes.size());
}

// Opens the port without blocking and sets it to raw bytes at 19200 baud, so that no reply is
// altered or held back until a line end.
RawPort::RawPort(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        throw std::runtime_error("open " + path);
    termios t{};
    ::tcgetattr(fd_, &t);
    ::cfmakeraw(&t);
    ::cfsetispeed(&t, B19200);
    ::cfsetospeed(&t, B19200);
    // Ignore the modem control lines and enable the receiver.
    t.c_cflag |= CLOCAL | CREAD;
    ::tcsetattr(fd_, TCSANOW, &t);
}

RawPort::~RawPort() {
    ::close(fd_);
}

// Sends a command and collects its reply, returning the number of bytes received. Fewer than
// awaited means a time-out or an error. Bytes left over from an earlier exchange are discarded
// first, so they cannot be counted into this one.
std::size_t RawPort::exchange(std::string_view command, std::size_t awaited, int timeoutMs) {
    // No more than the buffer holds, so a larger request returns at most that many.
    awaited = std::min(awaited, sizeof buffer_);
    ::tcflush(fd_, TCIOFLUSH);
    if (::write(fd_, command.data(), command.size()) != static_cast<ssize_t>(command.size()))
        return 0;
    std::size_t got = 0;
    const auto deadline = BenchClock::now() + std::chrono::milliseconds(timeoutMs);
    while (got < awaited) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - BenchClock::now())
                .count();
        if (left < 0)
            break;
        pollfd p{fd_, POLLIN, 0};
        // The remaining time is rounded down to whole milliseconds; the extra one keeps poll()
        // from spinning with a zero wait during the last fraction. After a time-out the loop goes
        // round and the deadline check ends it.
        if (::poll(&p, 1, static_cast<int>(left) + 1) <= 0)
            continue;
        const auto n = ::read(fd_, buffer_ + got, awaited - got);
        if (n > 0)
            got += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
    }
    return got;
}

// Interpolates between the two nearest sorted values; p runs from 0 to 100. For 10, 20, 30, 40 and
// p = 50 the rank is 1.5, which gives 20 + 10 * 0.5 = 25. No values give 0.
double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const double rank = p / 100.0 * static_cast<double>(values.size() - 1);
    const auto lo = static_cast<std::size_t>(rank);
    // At p = 100 there is no next value, so the last one serves as both.
    const auto hi = std::min(lo + 1, values.size() - 1);
    const double frac = rank - static_cast<double>(lo);
    return values[lo] + (values[hi] - values[lo]) * frac;
}

double median(std::vector<double> values) {
    return percentile(std::move(values), 50.0);
}

double mean(const std::vector<double>& values) {
    if (values.empty())
        return 0.0;
    return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

// User and system time the process has used so far, all its threads together. Empty when its stat
// file cannot be read.
std::optional<double> cpuMs(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name sits in parentheses and may hold spaces: count fields after the last ')'.
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    // Skips the parenthesis and the blank after it, so the first word read is the state.
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    // Fields after the name start at 3 (state); utime is 14, stime 15.
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14)
            utime = std::stoull(f);
        if (i == 15)
            stime = std::stoull(f);
    }
    // The kernel counts in clock ticks: at 100 ticks a second, 250 + 50 ticks are 3000 ms.
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    return static_cast<double>(utime + stime) * 1000.0 / tick;
}

// CPU time of the calling thread alone, so work done on other threads is not in it.
double threadCpuMs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

namespace {

// A "Vm...:" line of /proc/<pid>/status, in KiB.
std::optional<long> statusKiB(pid_t pid, std::string_view key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // stol() skips the blanks after the key and stops before the unit.
    while (std::getline(in, line))
        if (line.starts_with(key))
            return std::stol(line.substr(key.size()));
    return std::nullopt;
}

} // namespace

// The highest resident size the process has reached so far, not the present one.
std::optional<long> peakRssKiB(pid_t pid) {
    return statusKiB(pid, "VmHWM:");
}

std::optional<double> residentMiB(pid_t pid) {
    const auto kib = statusKiB(pid, "VmRSS:");
    if (!kib)
        return std::nullopt;
    return static_cast<double>(*kib) / 1024.0;
}

// Takes the starting point, so the first sample() covers the time since construction.
UsageSampler::UsageSampler(pid_t pid)
    : pid_(pid), cpuMs_(cpuMs(pid).value_or(0)), at_(BenchClock::now()) {}

// CPU use since the previous sample, in percent of one core: 50 ms of CPU time within 200 ms gives
// 25, and several busy threads can exceed 100. Each call starts the next interval.
UsageSampler::Sample UsageSampler::sample() {
    const double cpu = cpuMs(pid_).value_or(0);
    const auto now = BenchClock::now();
    const Sample s{(cpu - cpuMs_) / msBetween(at_, now) * 100.0, residentMiB(pid_).value_or(0)};
    cpuMs_ = cpu;
    at_ = now;
    return s;
}

namespace {

bool printVerdict(std::string_view name, double ratio, std::string_view comparison, double goal,
                  bool met, std::string_view detail) {
    // A string_view need not end in a zero, so each text is printed with its length.
    std::printf("RESULT %-10.*s ratio %.3f (goal %.*s %.3g) %s  %.*s\n",
                static_cast<int>(name.size()), name.data(), ratio,
                static_cast<int>(comparison.size()), comparison.data(), goal,
                met ? "met" : "NOT met", static_cast<int>(detail.size()), detail.data());
    // Flushed so that the line shows at once even when stdout is a file or pipe.
    std::fflush(stdout);
    return met;
}

} // namespace

// For figures where less is better: a ratio equal to the goal still meets it.
bool verdict(std::string_view name, double ratio, double goal, std::string_view detail) {
    return printVerdict(name, ratio, "<=", goal, ratio <= goal, detail);
}

// For figures where more is better: 0.97 against a goal of 0.95 is met.
bool verdictAtLeast(std::string_view name, double ratio, double goal, std::string_view detail) {
    return printVerdict(name, ratio, ">=", goal, ratio >= goal, detail);
}

// Prints the goal for comparison only, without judging the ratio.
void reported(std::string_view name, double ratio, double goal, std::string_view detail) {
    std::printf("RESULT %-10.*s ratio %.3f (goal <= %.3g) reported  %.*s\n",
                static_cast<int>(name.size()), name.data(), ratio, goal,
                static_cast<int>(detail.size()), detail.data());
    std::fflush(stdout);
}

// The program's own name, argv[0], is left out.
Args::Args(int argc, char** argv) : args_(argv + 1, argv + argc) {}

bool Args::flag(std::string_view name) const {
    return std::find(args_.begin(), args_.end(), name) != args_.end();
}

// The word after the name, taken as it stands. A name given last, with nothing after it, counts as
// not given.
std::string Args::value(std::string_view name, std::string fallback) const {
    const auto it = std::find(args_.begin(), args_.end(), name);
    if (it == args_.end() || it + 1 == args_.end())
        return fallback;
    return *(it + 1);
}

// Text that does not start with a number makes stoi() throw; an empty value gives the fallback.
int Args::intValue(std::string_view name, int fallback) const {
    const auto v = value(name, {});
    return v.empty() ? fallback : std::stoi(v);
}

double Args::doubleValue(std::string_view name, double fallback) const {
    const auto v = value(name, {});
    return v.empty() ? fallback : std::stod(v);
}

} // namespace rozovuv::bench
