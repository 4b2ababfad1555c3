// guest-link-check BACKEND CONTROL-TTY
// guest-link-check crash CONTROL-TTY
//
// Runs inside the emulator, on QEMU's emulated FTDI chip, whose serial side is the virtual sensor
// on the host. The sensor link runs exactly as in the tool, through the backend named on the
// command line ("ftdi" or "serial"). The host is reached through a second serial port, one request
// a line, one answer a line:
//   fault silent|short|normal   switch the virtual sensor's replies
//   unplug | plug               take the USB device away from the guest, give it back
//   replug                      both at once
//   mark NAME                   note the moment, to judge the host's RTS trace by
// Prints "CASE <backend> <name> PASS|FAIL <details>" per case and "VERDICT <backend> PASS|FAIL".
//
// "crash" runs the ftdi backend in a child process that powers the sensor and then crashes (each
// of SIGSEGV, SIGBUS, SIGABRT, SIGFPE) or is killed with SIGKILL; after the kill the serial backend
// starts as the next run of the tool would. The serial run ends with a kill -9 of the backend with
// the sensor on, on a port whose HUPCL was cleared before. The host's trace judges RTS.

#include "link/adapter.h"
#include "link/commands.h"
#include "link/sensor_link.h"
#include "poll/poll_control.h"
#include "poll_control_access.h"
#include "recording_events.h"
#include "session/adapter_factory.h"
#include "window/language_table.h"
#include "window/problem_texts.h"

#if defined(ROZOVUV_HAVE_FTDI)
#include "link/backends/ftdi_adapter.h"
#endif

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <poll.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace rozovuv;
using Millis = std::chrono::duration<double, std::milli>;

namespace {

constexpr std::string_view kProduct = "QEMU USB SERIAL";
constexpr int kPollCycles = 300;
// How far past its read time-out a failing exchange may return. The emulator adds its own delays
// (TCG, the host's scheduling); a loop that overslept by a whole slice or waited twice would not
// fit in here.
constexpr double kLateMarginMs = 150;

double since(std::chrono::steady_clock::time_point t0) {
    return Millis(std::chrono::steady_clock::now() - t0).count();
}

void pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The line to the host: a raw serial port, one request and one answer at a time.
class HostLine {
public:
    explicit HostLine(const char* path) : fd_(::open(path, O_RDWR | O_NOCTTY)) {
        termios t{};
        if (fd_ >= 0 && ::tcgetattr(fd_, &t) == 0) {
            ::cfmakeraw(&t);
            ::cfsetspeed(&t, B115200);
            ::tcsetattr(fd_, TCSANOW, &t);
            ::tcflush(fd_, TCIOFLUSH);
        }
    }
    ~HostLine() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    HostLine(const HostLine&) = delete;
    HostLine& operator=(const HostLine&) = delete;

    bool ok() const { return fd_ >= 0; }

    // The host's answer, or "" when none came in time.
    std::string ask(const std::string& request, int timeoutMs = 10000) {
        const std::string line = request + "\n";
        if (::write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            return {};
        std::string answer;
        const auto t0 = std::chrono::steady_clock::now();
        while (since(t0) < timeoutMs) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char c = 0;
            if (::read(fd_, &c, 1) != 1)
                continue;
            if (c == '\n')
                return answer;
            if (c != '\r')
                answer.push_back(c);
        }
        return {};
    }

private:
    int fd_;
};

// Passes every call through and keeps the status each returned, so a case can tell a quiet
// failure of a configuration call from success.
class StatusLog final : public Adapter {
public:
    explicit StatusLog(Adapter& inner) : inner_(inner) {}

    std::vector<std::pair<std::string, AdapterStatus>> calls;

    std::vector<std::string> failedSince(std::size_t from) const {
        std::vector<std::string> failed;
        for (std::size_t i = from; i < calls.size(); ++i)
            if (calls[i].second != status::Ok)
                failed.push_back(calls[i].first + "=" + std::to_string(calls[i].second));
        return failed;
    }

    AdapterStatus deviceCount(std::uint32_t& n) override {
        return note("count", inner_.deviceCount(n));
    }
    AdapterStatus description(std::string& t) override {
        return note("description", inner_.description(t));
    }
    AdapterStatus open(AdapterHandle& h) override { return note("open", inner_.open(h)); }
    AdapterStatus setBaudRate(AdapterHandle h, std::uint32_t b) override {
        return note("baud", inner_.setBaudRate(h, b));
    }
    AdapterStatus setDataCharacteristics(AdapterHandle h, std::uint8_t b, std::uint8_t s,
                                         std::uint8_t p) override {
        return note("data", inner_.setDataCharacteristics(h, b, s, p));
    }
    AdapterStatus setFlowControl(AdapterHandle h, std::uint16_t f, std::uint8_t on,
                                 std::uint8_t off) override {
        return note("flow", inner_.setFlowControl(h, f, on, off));
    }
    AdapterStatus setTimeouts(AdapterHandle h, std::uint32_t r, std::uint32_t w) override {
        return note("timeouts", inner_.setTimeouts(h, r, w));
    }
    AdapterStatus purge(AdapterHandle h, std::uint32_t m) override {
        return note("purge", inner_.purge(h, m));
    }
    AdapterStatus write(AdapterHandle h, const std::uint8_t* d, std::uint32_t n,
                        std::uint32_t& w) override {
        return note("write", inner_.write(h, d, n, w));
    }
    AdapterStatus read(AdapterHandle h, std::uint8_t* b, std::uint32_t n,
                       std::uint32_t& r) override {
        return note("read", inner_.read(h, b, n, r));
    }
    // How a read may end early is no call of its own: it only goes through.
    void setReadEnd(const ReadEnd& end) override { inner_.setReadEnd(end); }
    AdapterStatus queueStatus(AdapterHandle h, std::uint32_t& n) override {
        return note("queue", inner_.queueStatus(h, n));
    }
    AdapterStatus setRts(AdapterHandle h) override { return note("rts on", inner_.setRts(h)); }
    AdapterStatus clrRts(AdapterHandle h) override { return note("rts off", inner_.clrRts(h)); }
    AdapterStatus close(AdapterHandle h) override { return note("close", inner_.close(h)); }

private:
    AdapterStatus note(std::string name, AdapterStatus s) {
        calls.emplace_back(std::move(name), s);
        return s;
    }
    Adapter& inner_;
};

std::string joined(const std::vector<std::string>& items) {
    std::string s;
    for (const auto& i : items)
        s += (s.empty() ? "" : ",") + i;
    return s.empty() ? "none" : s;
}

// Sensor bytes for a report line: printable ASCII kept, anything else as \xNN.
std::string printable(std::span<const std::uint8_t> bytes) {
    std::string s;
    for (const auto b : bytes) {
        if (b >= 0x20 && b < 0x7F && b != '\\') {
            s.push_back(static_cast<char>(b));
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            s += hex;
        }
    }
    return s;
}

class Check {
public:
    Check(std::string backend, Adapter& adapter, HostLine& host)
        : backend_(std::move(backend)), log_(adapter), host_(host) {}

    int verdict() {
        const int failed = static_cast<int>(std::count(passed_.begin(), passed_.end(), false));
        std::printf("VERDICT %s %s %d/%zu\n", backend_.c_str(), failed == 0 ? "PASS" : "FAIL",
                    static_cast<int>(passed_.size()) - failed, passed_.size());
        std::fflush(stdout);
        return failed == 0 ? 0 : 1;
    }

    // `latency` reads the chip's latency timer back; both backends set it to 1 ms.
    void adapterCheck(const std::function<int()>& latency);
    void powerOnAndOff();
    void identification();
    void pollCycles();
    void silentSensor();
    void shortReply();
    void vanishAndReturn();
    void replugWithinOneTick();
    void release();

private:
    void report(const std::string& name, bool pass, const std::string& details) {
        passed_.push_back(pass);
        std::printf("CASE %s %s %s %s\n", backend_.c_str(), name.c_str(), pass ? "PASS" : "FAIL",
                    details.c_str());
        std::fflush(stdout);
    }
    bool mark(const std::string& name) {
        return host_.ask("mark " + backend_ + "/" + name) == "ok";
    }
    bool fault(const std::string& word) { return host_.ask("fault " + word) == "ok " + word; }
    // The link as the poll engine leaves it while it polls: supply on, link running.
    void running() {
        state_.LinkActive = 1;
        state_.PollState = StateReadValues;
        link_.PowerOn();
    }
    // A short exchange timed, with the link reset a poll step makes of a short reply.
    std::pair<bool, double> timed(const Command& c) {
        events_.forget();
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = link_.SendCommand(c);
        if (!ok)
            control_.dropLink(LinkStop::ShortReply);
        return {ok, since(t0)};
    }
    bool wasReset() const {
        return state_.LinkActive == 0 && state_.PollState == StateIdle &&
               events_.stops == std::vector{LinkStop::ShortReply};
    }
    // The last adapter report that says where the adapter is (opened and closed say nothing of
    // that), as one line; empty before any.
    std::string whereAdapter() const {
        for (auto it = events_.adapterReports.rbegin(); it != events_.adapterReports.rend(); ++it)
            if (it->state != AdapterState::Opened && it->state != AdapterState::Closed)
                return reportLine(*it);
        return {};
    }
    static std::string reportLine(const AdapterReport& r) {
        switch (r.state) {
        case AdapterState::ListingFailed:
            return "listing failed";
        case AdapterState::Absent:
            return "absent";
        case AdapterState::Found:
            return "found " + r.description;
        case AdapterState::OpenFailed:
            return "open failed";
        case AdapterState::Opened:
            return "opened " + r.description;
        case AdapterState::Closed:
            return "closed";
        }
        return "?";
    }

    std::string backend_;
    StatusLog log_;
    HostLine& host_;
    test::RecordingEvents events_;
    SensorLink link_{log_, events_};
    rozovuv::PollControl control_{link_, events_};
    PollFields& state_ = PollControlTestAccess::fields(control_);
    std::vector<bool> passed_;
};

void Check::adapterCheck(const std::function<int()>& latency) {
    mark("open");
    const bool goesOn = link_.AdapterCheck();
    pause(200); // lets a stray RTS change reach the host's trace before the next mark
    mark("open-done");
    const std::string shown = whereAdapter();
    // What the check costs every tick once the adapter is open (informational).
    constexpr int kTicks = 20;
    const auto t0 = std::chrono::steady_clock::now();
    bool stillOpen = true;
    for (int i = 0; i < kTicks; ++i)
        stillOpen = link_.AdapterCheck() && stillOpen;
    const double tickMs = since(t0) / kTicks;
    const auto failed = log_.failedSince(0);
    const int latencyMs = latency();
    const bool pass = goesOn && stillOpen && link_.DeviceCount == 1 && link_.adapterOpen() &&
                      shown == "found " + std::string(kProduct) && failed.empty() && latencyMs == 1;
    std::ostringstream d;
    d << "count=" << link_.DeviceCount << " adapter=\"" << shown << "\" failed=" << joined(failed)
      << " latency=" << latencyMs << " check per tick " << tickMs << " ms";
    report("adapter-check", pass, d.str());
}

void Check::powerOnAndOff() {
    mark("power-on");
    link_.PowerOn();
    const AdapterStatus on = link_.Status;
    pause(150);
    mark("power-off");
    link_.PowerOff();
    const AdapterStatus off = link_.Status;
    pause(150);
    mark("power-done");
    report("power", on == status::Ok && off == status::Ok,
           "set=" + std::to_string(on) + " clear=" + std::to_string(off) +
               " (the host's trace judges RTS)");
}

void Check::identification() {
    running();
    const auto t0 = std::chrono::steady_clock::now();
    const bool a0 = link_.SendCommand(cmd::A0);
    const std::string ident1 = field(link_.Reply(), reply::kIdent1Pos, reply::kIdent1Len);
    const bool a1 = link_.SendCommand(cmd::A1);
    const std::string ident2 = field(link_.Reply(), reply::kIdent2Pos, reply::kIdent2Len);
    const bool a2 = link_.SendCommand(cmd::A2);
    const std::string ident3 = field(link_.Reply(), reply::kIdent3Pos, reply::kIdent3Len);
    const std::string serial = link_.ReadSerialNumber();
    link_.SetTimeouts(kPollTimeoutMs);
    const double ms = since(t0);
    // The virtual sensor's factory identity.
    const bool pass = a0 && a1 && a2 && ident1 == "VZ-40" && ident2 == "V1.07" &&
                      ident3.size() == 13 && ident3[0] == '4' && serial == "20417734" &&
                      state_.LinkActive == 1;
    std::ostringstream d;
    d << "ident=\"" << ident1 << "|" << ident2 << "|" << ident3 << "\" serial=\"" << serial
      << "\" ms=" << ms;
    report("identification", pass, d.str());
}

void Check::pollCycles() {
    int good = 0;
    int exchanges = 0;
    double worst = 0;
    std::string firstBad;
    const auto t0 = std::chrono::steady_clock::now();
    for (int cycle = 0; cycle < kPollCycles; ++cycle) {
        std::vector<Command> step{cmd::ReadValues};
        if (cycle % 10 == 9)
            step = {cmd::ReadInputs, cmd::ReadSupply, cmd::ReadErrors};
        bool ok = true;
        for (const Command& c : step) {
            const auto [sent, ms] = timed(c);
            ++exchanges;
            worst = std::max(worst, ms);
            ok = ok && sent;
            if (!sent)
                break;
        }
        const auto r = link_.Reply();
        // "z": three six-digit fields, flags, then the prompt ">\r".
        const bool layout = step.size() > 1 || (r[6] == ' ' && r[13] == ' ' && r[20] == ' ' &&
                                                r[23] == '>' && r[24] == '\r');
        if (ok && layout)
            ++good;
        else if (firstBad.empty())
            firstBad = std::to_string(cycle) + ":" + printable(r.first(link_.ReceivedCount));
        if (!ok)
            break;
    }
    const double total = since(t0);
    std::ostringstream d;
    d << good << "/" << kPollCycles << " cycles, " << exchanges << " exchanges, mean "
      << total / std::max(exchanges, 1) << " ms, worst " << worst << " ms";
    if (!firstBad.empty())
        d << ", first bad " << firstBad;
    report("poll-cycles", good == kPollCycles && state_.LinkActive == 1, d.str());
}

void Check::silentSensor() {
    const bool faulted = fault("silent");
    mark("silent");
    const auto [ok, ms] = timed(cmd::ReadValues);
    pause(150);
    mark("silent-done");
    const bool restored = fault("normal");
    const bool inTime = ms >= kPollTimeoutMs && ms <= kPollTimeoutMs + kLateMarginMs;
    std::ostringstream d;
    d << "returned after " << ms << " ms (time-out " << kPollTimeoutMs << "), received "
      << link_.ReceivedCount << ", reset=" << wasReset() << ", host=" << (faulted && restored);
    report("silent-sensor",
           faulted && restored && !ok && inTime && wasReset() && link_.ReceivedCount == 0, d.str());
}

void Check::shortReply() {
    const bool faulted = fault("short");
    running();
    const auto [ok, ms] = timed(cmd::ReadValues);
    const bool reset = wasReset();
    const std::uint32_t received = link_.ReceivedCount;
    std::ostringstream d;
    d << "returned after " << ms << " ms, received " << received << "/25, reset=" << reset;
    const bool inTime = ms >= kPollTimeoutMs && ms <= kPollTimeoutMs + kLateMarginMs;
    report("one-byte-short", faulted && !ok && reset && received == 24 && inTime, d.str());

    // In the power-on mode the same short reply is taken as it is.
    running();
    link_.PowerOnMode = true;
    const auto [accepted, ms2] = timed(cmd::ReadValues);
    link_.PowerOnMode = false;
    const bool restored = fault("normal");
    std::ostringstream d2;
    d2 << "accepted=" << accepted << " received " << link_.ReceivedCount << "/25 after " << ms2
       << " ms, link active=" << state_.LinkActive;
    report("one-byte-short-power-on-mode",
           accepted && restored && link_.ReceivedCount == 24 && state_.LinkActive == 1, d2.str());
}

void Check::vanishAndReturn() {
    running();
    state_.PendingRequest = StateSetLowerLimit;
    const auto before = link_.Handle;
    const bool unplugged = host_.ask("unplug") == "ok unplug";
    // Ticks go on as the tool's timer would run them while polling.
    const auto t0 = std::chrono::steady_clock::now();
    while (link_.adapterOpen() && since(t0) < 5000) {
        link_.AdapterCheck();
        pause(100);
    }
    const double goneMs = since(t0);
    const std::string goneText = whereAdapter();
    // A few more ticks with nothing plugged in.
    int quietTicks = 0;
    for (int i = 0; i < 5; ++i)
        quietTicks += !link_.AdapterCheck() && !link_.adapterOpen() ? 1 : 0;
    const bool stateKept = state_.LinkActive == 1 && state_.PollState == StateReadValues &&
                           state_.PendingRequest == StateSetLowerLimit;
    std::ostringstream d;
    d << "closed after " << goneMs << " ms, adapter=\"" << goneText << "\", quiet ticks "
      << quietTicks << "/5, state kept=" << stateKept;
    report("vanish",
           unplugged && !link_.adapterOpen() && goneText == "absent" && quietTicks == 5 &&
               stateKept,
           d.str());

    mark("replug");
    const bool plugged = host_.ask("plug") == "ok plug";
    const auto t1 = std::chrono::steady_clock::now();
    bool back = false;
    while (!back && since(t1) < 15000) {
        back = link_.AdapterCheck() && link_.adapterOpen();
        if (!back)
            pause(100);
    }
    const double backMs = since(t1);
    const std::string backText = whereAdapter();
    pause(300);
    mark("replug-done");
    // Reopened with the supply off: the exchange works once the link switches it on itself.
    link_.PowerOn();
    const auto [works, ms] = timed(cmd::ReadValues);
    std::ostringstream d2;
    d2 << "reopened after " << backMs << " ms, adapter=\"" << backText
       << "\", new handle=" << (link_.Handle != before) << ", exchange after power on=" << works
       << " (" << ms
       << " ms), state kept=" << (state_.PollState == StateReadValues && state_.LinkActive == 1);
    report("return",
           plugged && back && backText == "found " + std::string(kProduct) &&
               link_.Handle != before && works && state_.PollState == StateReadValues,
           d2.str());
}

// The guest's view of the FTDI chip on its bus: its address, or -1 while there is none.
int ftdiAddress() {
    const std::string root = "/sys/bus/usb/devices/";
    DIR* dir = ::opendir(root.c_str());
    if (dir == nullptr)
        return -1;
    int found = -1;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string base = root + entry->d_name;
        unsigned vendor = 0;
        int address = -1;
        if (std::FILE* f = std::fopen((base + "/idVendor").c_str(), "r")) {
            if (std::fscanf(f, "%x", &vendor) != 1)
                vendor = 0;
            std::fclose(f);
        }
        if (std::FILE* f = std::fopen((base + "/devnum").c_str(), "r")) {
            if (std::fscanf(f, "%d", &address) != 1)
                address = -1;
            std::fclose(f);
        }
        if (vendor == kFtdiVendorId && address >= 0)
            found = address;
    }
    ::closedir(dir);
    return found;
}

// Whether ftdi_sio has given some FTDI chip a tty.
bool ftdiSioBound() {
    const std::string devices = "/sys/bus/usb-serial/devices/";
    for (int n = 0; n < 8; ++n)
        if (::access((devices + "ttyUSB" + std::to_string(n)).c_str(), F_OK) == 0)
            return true;
    return false;
}

void Check::replugWithinOneTick() {
    running();
    const auto before = link_.Handle;
    const int address = ftdiAddress();
    const std::string answer = host_.ask("replug");
    const bool replugged = answer == "ok replug";
    // No tick until the new chip is all there: the link must find it listed already.
    const auto t0 = std::chrono::steady_clock::now();
    while ((ftdiAddress() < 0 || ftdiAddress() == address || !ftdiSioBound()) && since(t0) < 10000)
        pause(10);
    const double backMs = since(t0);
    const bool firstTick = link_.AdapterCheck();
    const std::string firstText = whereAdapter();
    const bool closedFirst = !firstTick && !link_.adapterOpen();
    int ticks = 1;
    bool back = false;
    while (!back && ticks < 20) {
        pause(100);
        ++ticks;
        back = link_.AdapterCheck() && link_.adapterOpen();
    }
    link_.PowerOn();
    const auto [works, ms] = timed(cmd::ReadValues);
    std::ostringstream d;
    d << "host: " << answer << "; new chip at address " << ftdiAddress() << " (was " << address
      << ") after " << backMs << " ms; first tick closed=" << closedFirst << " adapter=\""
      << firstText << "\", reopened at tick " << ticks
      << ", new handle=" << (link_.Handle != before) << ", exchange=" << works << " (" << ms
      << " ms)";
    report("replug-within-one-tick",
           replugged && closedFirst && firstText == "absent" && back && works &&
               link_.Handle != before && state_.PollState == StateReadValues,
           d.str());
}

void Check::release() {
    mark("release");
    link_.Release();
    pause(200);
    mark("release-done");
    report("release", !link_.adapterOpen(),
           "failed=" + joined(log_.failedSince(log_.calls.size() - 4)));
}

// ---- a tool that dies while it powers the sensor over the ftdi backend -------------------------

// A child that opens `backend`, switches the sensor on, says so on `ready` and then meets `end`.
// Never returns.
[[noreturn]] void poweredChild(HostLine& host, const std::string& backend, const std::string& name,
                               int ready, const std::function<void()>& end) {
    host.ask("mark " + name + "/open");
    AdapterChoice choice = makeAdapter(AdapterOptions{backend, {}});
    std::uint32_t count = 0;
    AdapterHandle h = 0;
    const bool on = choice.adapter && choice.adapter->deviceCount(count) == status::Ok &&
                    count == 1 && choice.adapter->open(h) == status::Ok &&
                    choice.adapter->setRts(h) == status::Ok;
    pause(100);
    const char told = on && host.ask("mark " + name + "/on") == "ok" ? 1 : 0;
    [[maybe_unused]] const auto n = ::write(ready, &told, 1);
    if (!told)
        ::_exit(1);
    end();
    ::_exit(0);
}

// Runs the child; the end it met, and whether it had the sensor on.
struct ChildEnd {
    bool powered = false;
    int signal = 0;
};

ChildEnd runPoweredChild(HostLine& host, const std::string& name, const std::function<void()>& end,
                         bool killFromHere, const std::string& backend = "ftdi") {
    int ready[2];
    if (::pipe(ready) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        poweredChild(host, backend, name, ready[1], end);
    }
    ::close(ready[1]);
    char told = 0;
    ChildEnd result;
    result.powered = ::read(ready[0], &told, 1) == 1 && told == 1;
    ::close(ready[0]);
    if (killFromHere && pid > 0) {
        host.ask("mark " + name);
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

// `stty -F /dev/ttyUSBn -hupcl`, as terminal programs and scripts leave a port: the opening raises
// RTS, and the close keeps it raised.
bool clearHangUp(const char* tty) {
    const int fd = ::open(tty, O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios t{};
    bool cleared = fd >= 0 && ::tcgetattr(fd, &t) == 0;
    if (cleared) {
        t.c_cflag &= ~tcflag_t(HUPCL);
        cleared = ::tcsetattr(fd, TCSANOW, &t) == 0;
    }
    if (fd >= 0)
        ::close(fd);
    return cleared;
}

// The serial backend killed with the sensor on, on a port left without HUPCL: the backend set it
// again at its opening, so the kernel's last close drops RTS. The host's trace judges RTS.
bool killedWithoutHangUpBefore(HostLine& host) {
    // After the replug within one tick the chip's tty may have a new number.
    AdapterChoice serial = makeAdapter(AdapterOptions{"serial", {}});
    const auto found = serial.adapter ? serial.adapter->devices() : std::vector<AdapterDevice>{};
    const std::string port = found.empty() ? std::string("/dev/ttyUSB0") : found.front().path;
    serial.adapter.reset();
    const bool cleared = clearHangUp(port.c_str());
    const ChildEnd killed = runPoweredChild(
        host, "serial-kill9",
        [] {
            for (;;)
                ::pause();
        },
        true, "serial");
    pause(300);
    host.ask("mark serial-kill9/done");
    const bool pass = cleared && killed.powered && killed.signal == SIGKILL;
    std::printf("CASE serial kill9-after-hupcl-cleared %s %s -hupcl=%d powered=%d ended by signal "
                "%d (the host's trace judges RTS)\n",
                pass ? "PASS" : "FAIL", port.c_str(), cleared, killed.powered, killed.signal);
    std::fflush(stdout);
    return pass;
}

volatile int* volatile g_nowhere = nullptr;

int crashChecks(HostLine& host) {
    std::vector<bool> passed;
    const auto report = [&](const std::string& name, bool pass, const std::string& details) {
        passed.push_back(pass);
        std::printf("CASE crash %s %s %s\n", name.c_str(), pass ? "PASS" : "FAIL", details.c_str());
        std::fflush(stdout);
    };
    const std::pair<const char*, int> crashes[] = {
        {"SIGSEGV", SIGSEGV}, {"SIGBUS", SIGBUS}, {"SIGABRT", SIGABRT}, {"SIGFPE", SIGFPE}};
    for (const auto& [name, signal] : crashes) {
        const std::string mark = std::string("crash-") + name;
        const int raised = signal;
        const ChildEnd end = runPoweredChild(
            host, mark,
            [&host, mark, raised] {
                host.ask("mark " + mark);
                if (raised == SIGSEGV)
                    *g_nowhere = 1; // a real fault, not a signal sent
                else if (raised == SIGABRT)
                    std::abort();
                else
                    std::raise(raised);
            },
            false);
        pause(200);
        host.ask("mark " + mark + "/done");
        report(mark, end.powered && end.signal == signal,
               "powered=" + std::to_string(end.powered) + " ended by signal " +
                   std::to_string(end.signal) + " (the host's trace judges RTS)");
    }

    // kill -9 cannot be caught: RTS stays as it was, and ftdi_sio has lost the interface.
    const ChildEnd killed = runPoweredChild(
        host, "kill9",
        [] {
            for (;;)
                ::pause();
        },
        true);
    pause(300);
    const bool ttyGone = ::access("/dev/ttyUSB0", F_OK) != 0;
    report("kill9", killed.powered && killed.signal == SIGKILL,
           "powered=" + std::to_string(killed.powered) + " ended by signal " +
               std::to_string(killed.signal) +
               ", ttyUSB0 gone after the kill=" + std::to_string(ttyGone));

    // The next start, with the default backend: it finds the adapter and drops RTS.
    AdapterChoice serial = makeAdapter(AdapterOptions{"serial", {}});
    int failed = 0;
    if (!serial.adapter) {
        report("next-start", false, "no serial backend: " + serial.error);
    } else {
        // The listing gives ftdi_sio its interface back; its tty follows within a tick or two.
        std::uint32_t count = 0;
        int ticks = 0;
        std::string firstProblem;
        while (ticks < 20 && count == 0) {
            ++ticks;
            serial.adapter->deviceCount(count);
            if (ticks == 1)
                firstProblem = adapterProblemText(serial.adapter->lastProblem(), kLanguageEnglish);
            if (count == 0)
                pause(100);
        }
        report("next-start-listing", count == 1,
               "found after " + std::to_string(ticks) + " listings; first said \"" + firstProblem +
                   "\"");
        Check next("next-start", *serial.adapter, host);
        next.adapterCheck([] {
            std::FILE* f = std::fopen("/sys/bus/usb-serial/devices/ttyUSB0/latency_timer", "r");
            int ms = -1;
            if (f) {
                if (std::fscanf(f, "%d", &ms) != 1)
                    ms = -1;
                std::fclose(f);
            }
            return ms;
        });
        next.release();
        failed += next.verdict();
    }
    failed += static_cast<int>(std::count(passed.begin(), passed.end(), false));
    const int total = static_cast<int>(passed.size());
    std::printf("VERDICT crash %s %d/%d\n", failed == 0 ? "PASS" : "FAIL",
                total - static_cast<int>(std::count(passed.begin(), passed.end(), false)), total);
    std::fflush(stdout);
    return failed == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s ftdi|serial CONTROL-TTY\n", argv[0]);
        return 2;
    }
    const std::string backend = argv[1];
    HostLine host(argv[2]);
    if (backend == "crash")
        return host.ok() ? crashChecks(host) : 1;
    AdapterChoice choice = makeAdapter(AdapterOptions{backend, {}});
    if (!choice.adapter || !host.ok()) {
        std::printf("VERDICT %s FAIL no adapter (%s) or no host line\n", backend.c_str(),
                    choice.error.c_str());
        return 1;
    }
    std::function<int()> latency = [] { return -1; };
    if (backend == "serial") {
        // ftdi_sio shows the timer it programmed into the chip; ASYNC_LOW_LATENCY makes it 1 ms.
        latency = [] {
            std::FILE* f = std::fopen("/sys/bus/usb-serial/devices/ttyUSB0/latency_timer", "r");
            int ms = -1;
            if (f) {
                if (std::fscanf(f, "%d", &ms) != 1)
                    ms = -1;
                std::fclose(f);
            }
            return ms;
        };
    }
#if defined(ROZOVUV_HAVE_FTDI)
    if (auto* ftdi = dynamic_cast<FtdiAdapter*>(choice.adapter.get()))
        latency = [ftdi] { return static_cast<int>(ftdi->latencyTimerMs()); };
#endif
    Check run(backend, *choice.adapter, host);
    run.adapterCheck(latency);
    run.powerOnAndOff();
    run.identification();
    run.pollCycles();
    run.silentSensor();
    run.shortReply();
    run.vanishAndReturn();
    run.replugWithinOneTick();
    run.release();
    const bool killed = backend != "serial" || killedWithoutHangUpBefore(host);
    return run.verdict() == 0 && killed ? 0 : 1;
}
