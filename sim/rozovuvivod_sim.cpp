// rozovuvivod-sim: the virtual Veze sensor on a pseudo-terminal, so the serial backend can be run
// end to end without hardware.
//
// The first line on stdout is the slave's path. Control words on stdin, one a line, each answered
// by one line on stdout once it has taken effect:
//   silent | short | garbage | normal   switch the reply fault          -> "ok <word>"
//   unplug                              close the pty, remove --link     -> "ok unplug"
//   plug                                new pty, relink                  -> the new slave path
//   mark                                a "control mark" line in --trace -> "ok mark"
// The --trace file has a line per command the sensor recognised ("12.345 A0") and one per power-up
// ("12.300 power on").
// SIGTERM or SIGINT end it, and so does the end of the process that started it (on Linux), so a
// test that crashes leaves no sensor behind.
//
// A pty has no modem lines, so RTS never reaches the sensor: it counts as supplied unless
// --unpowered says otherwise. Opening a real adapter's tty raises RTS and so powers the sensor;
// here a peer opening the slave does, and the sensor boots for --startup-ms before it answers.

#include "link/clock.h"
#include "sim/sensor_model.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <span>
#include <string>
#include <string_view>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace {

using rozovuv::SteadyClock;
using rozovuv::sim::Fault;
using rozovuv::sim::SensorModel;

int signalPipe[2] = {-1, -1};

extern "C" void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &byte, 1);
}

struct Options {
    bool paced = false;
    long thinkMs = 0;
    Fault fault = Fault::None;
    bool unpowered = false;
    long startupMs = SensorModel::kDefaultStartupMs;
    std::string link;
    std::string trace;
};

constexpr const char* kHelp = R"(Usage: rozovuvivod-sim [OPTIONS]

The virtual Veze position transducer on a pseudo-terminal, for running the tool's serial backend
without hardware. The first line on standard output is the pty's path; control words on standard
input, one a line, each answered by one line once it has taken effect:
  silent | short | garbage | normal   switch the reply fault      -> "ok WORD"
  unplug                              close the pty, remove --link -> "ok unplug"
  plug                                a new pty, --link moved      -> the new path
  mark                                "control mark" in --trace    -> "ok mark"
SIGTERM, SIGINT or the end of the program that started it end it.

Options:
  --paced            give every byte its wire time at 19200 baud
  --think-ms N       wait N ms (0 to 60000) before the first byte of a reply
  --startup-ms N     after a program opens the port, boot for N ms (0 to 60000, default 300)
                     and answer nothing meanwhile, as a real sensor after its supply comes on
  --silent, --short, --garbage
                     start with that reply fault
  --unpowered        the sensor has no supply and never answers
  --link PATH        keep a symbolic link PATH to the current pty
  --trace FILE       write every command the sensor recognises, with seconds since start
  -h, --help         show this help
  -V, -v, --version  show the version
)";

[[noreturn]] void usage(const char* program) {
    std::fprintf(stderr, "%s: wrong usage (see --help)\n", program);
    std::exit(2);
}

Options parseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage(argv[0]);
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            std::fputs(kHelp, stdout);
            std::exit(0);
        } else if (a == "--version" || a == "-V" || a == "-v") {
            std::printf("rozovuvivod-sim %s\n", ROZOVUV_VERSION);
            std::exit(0);
        } else if (a == "--startup-ms") {
            char* end = nullptr;
            const std::string v = value();
            o.startupMs = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || o.startupMs < 0 || o.startupMs > 60'000)
                usage(argv[0]);
        } else if (a == "--paced") {
            o.paced = true;
        } else if (a == "--think-ms") {
            char* end = nullptr;
            const std::string v = value();
            o.thinkMs = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || o.thinkMs < 0 || o.thinkMs > 60'000)
                usage(argv[0]);
        } else if (a == "--silent") {
            o.fault = Fault::Silent;
        } else if (a == "--short") {
            o.fault = Fault::Short;
        } else if (a == "--garbage") {
            o.fault = Fault::Garbage;
        } else if (a == "--unpowered") {
            o.unpowered = true;
        } else if (a == "--link") {
            o.link = value();
        } else if (a == "--trace") {
            o.trace = value();
        } else {
            usage(argv[0]);
        }
    }
    return o;
}

// One pseudo-terminal. The server keeps the slave open itself: without that the master reports a
// hang-up whenever the tool has the port closed, and poll() would spin on it. So the master never
// sees the tool go; a watch on the slave's device file does, also when the kernel closes it for a
// process killed by a signal.
class Pty {
public:
    Pty() = default;
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    ~Pty() { close(); }

    bool open() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
            close();
            return false;
        }
        const char* name = ::ptsname(master_);
        if (name == nullptr) {
            close();
            return false;
        }
        path_ = name;
        slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (slave_ < 0) {
            close();
            return false;
        }
        makeRaw();
        // Watched from here on: the server's own opening is behind it.
        watch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (watch_ >= 0 && (watchId_ = ::inotify_add_watch(watch_, path_.c_str(), kWatched)) < 0) {
            ::close(watch_);
            watch_ = -1;
        }
        return true;
    }

    void close() {
        if (watch_ >= 0)
            ::close(watch_);
        if (slave_ >= 0)
            ::close(slave_);
        if (master_ >= 0)
            ::close(master_);
        watch_ = watchId_ = slave_ = master_ = -1;
        path_.clear();
    }

    struct Seen {
        bool opened = false;
        bool closed = false;
    };
    // Reads what the watch saw: whether someone opened or closed the slave's file.
    Seen watched() {
        Seen seen;
        alignas(inotify_event) std::array<char, 4096> buffer{};
        for (ssize_t n; (n = ::read(watch_, buffer.data(), buffer.size())) > 0;) {
            for (ssize_t at = 0; at < n;) {
                inotify_event event{};
                std::memcpy(&event, buffer.data() + at, sizeof event);
                at += static_cast<ssize_t>(sizeof event + event.len);
                seen.opened = seen.opened || (event.mask & IN_OPEN) != 0;
                seen.closed = seen.closed || (event.mask & IN_CLOSE) != 0;
            }
        }
        return seen;
    }

    // Whether nobody but the server holds the slave. The watch's events cannot be counted for
    // that: the kernel merges an event into an equal one not yet read, so two closes in a row
    // may come as one. So the server closes its own slave, asks the master whether that was the
    // last one (it then reports a hang-up), and opens the slave again, with the watch off
    // meanwhile: it would report the look itself.
    bool alone() {
        ::inotify_rm_watch(watch_, watchId_);
        // An exclusive slave that nobody holds cannot be opened again, by the server neither.
        int exclusive = 0;
        ::ioctl(slave_, TIOCGEXCL, &exclusive);
        if (exclusive != 0)
            ::ioctl(slave_, TIOCNXCL);
        ::close(slave_);
        pollfd master{master_, POLLIN, 0};
        const bool alone = ::poll(&master, 1, 0) == 1 && (master.revents & POLLHUP) != 0;
        slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (!alone && exclusive != 0)
            ::ioctl(slave_, TIOCEXCL); // the holder is still there: its port stays its own
        watchId_ = ::inotify_add_watch(watch_, path_.c_str(), kWatched);
        return alone;
    }

    // The slave as the server made it, for the next peer: a process that dies holding the port
    // leaves it exclusive (TIOCEXCL, which the serial backend clears only when it closes the port
    // itself), and then every later open fails with EBUSY. Its settings and the replies it did
    // not read go too.
    void resetSlave() {
        ::ioctl(slave_, TIOCNXCL);
        ::tcflush(slave_, TCIOFLUSH);
        makeRaw();
    }

    int master() const { return master_; }
    int watch() const { return watch_; }
    const std::string& path() const { return path_; }
    bool isOpen() const { return master_ >= 0; }

private:
    // Raw: a pty echoes by default, and an echo would look like a reply.
    void makeRaw() {
        termios t{};
        if (::tcgetattr(slave_, &t) == 0) {
            ::cfmakeraw(&t);
            ::tcsetattr(slave_, TCSANOW, &t);
        }
    }

    static constexpr std::uint32_t kWatched = IN_CLOSE | IN_OPEN;

    int master_ = -1;
    int slave_ = -1;
    int watch_ = -1;
    int watchId_ = -1;
    std::string path_;
};

class Server {
public:
    explicit Server(Options options) : options_(std::move(options)), model_(clock_) {
        model_.setFault(options_.fault);
        model_.setPacing({.wire = options_.paced, .thinkMs = options_.thinkMs});
        model_.setStartupMs(options_.startupMs);
        model_.setSupply(!options_.unpowered);
        startMs_ = clock_.nowMs();
        if (!options_.trace.empty()) {
            trace_.reset(std::fopen(options_.trace.c_str(), "w"));
            if (!trace_)
                std::fprintf(stderr, "cannot write %s: %s\n", options_.trace.c_str(),
                             std::strerror(errno));
        }
    }
    ~Server() { unplug(); }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool plug() {
        if (pty_.isOpen())
            return true;
        if (!pty_.open()) {
            std::fprintf(stderr, "cannot open a pseudo-terminal: %s\n", std::strerror(errno));
            return false;
        }
        relink();
        return true;
    }

    void unplug() {
        if (!options_.link.empty())
            ::unlink(options_.link.c_str());
        pty_.close();
        peerPresent_ = false;
        pendingOut_.clear();
        model_.dropArrived();
    }

    const std::string& path() const { return pty_.path(); }

    int run() {
        for (;;) {
            std::vector<pollfd> fds{{signalPipe[0], POLLIN, 0}};
            if (stdinOpen_)
                fds.push_back({STDIN_FILENO, POLLIN, 0});
            const int ptyIndex = static_cast<int>(fds.size());
            if (pty_.isOpen())
                fds.push_back({pty_.master(),
                               static_cast<short>(POLLIN | (pendingOut_.empty() ? 0 : POLLOUT)),
                               0});
            const int watchIndex = static_cast<int>(fds.size());
            if (pty_.isOpen() && pty_.watch() >= 0)
                fds.push_back({pty_.watch(), POLLIN, 0});
            const int r = ::poll(fds.data(), fds.size(), timeoutMs());
            if (r < 0 && errno != EINTR) {
                std::perror("poll");
                return 1;
            }
            if (fds[0].revents & POLLIN)
                return 0;
            if (stdinOpen_ && (fds[1].revents & (POLLIN | POLLHUP)))
                readControl();
            Pty::Seen seen;
            if (pty_.isOpen() && watchIndex < static_cast<int>(fds.size()) &&
                fds[static_cast<std::size_t>(watchIndex)].revents & POLLIN)
                seen = pty_.watched();
            // Before the bytes: a program opens the port before it writes, and the power-up must
            // not cut off a reply to what it wrote. A close and an open seen together are most
            // likely one program going and the next one coming: its open powers the sensor anew.
            if (seen.opened)
                peerArrived(seen.closed);
            if (pty_.isOpen() && ptyIndex < static_cast<int>(fds.size()) &&
                fds[static_cast<std::size_t>(ptyIndex)].revents & POLLIN)
                readCommands();
            if (seen.closed)
                lookForPeers(kLooksAfterAClose);
            else if (lookAtMs_ >= 0 && clock_.nowMs() >= lookAtMs_)
                lookForPeers(looksLeft_);
            flushReplies();
        }
    }

private:
    // After a close of the slave: is anyone left? The kernel reports a close before it has
    // released the file, so the last holder may still be on its way out; a few more looks follow
    // a little later while someone seems to be there.
    void lookForPeers(int looks) {
        lookAtMs_ = -1;
        if (!pty_.isOpen())
            return;
        if (pty_.alone()) {
            peerLeft();
            return;
        }
        looksLeft_ = looks - 1;
        if (looksLeft_ > 0)
            lookAtMs_ = clock_.nowMs() + kLookAgainMs;
    }

    // A program opened the port: on a real adapter that raises RTS, and the sensor boots. A second
    // program opening the port held by the first powers nothing anew.
    void peerArrived(bool afterAClose) {
        if (options_.unpowered || (peerPresent_ && !afterAClose))
            return;
        peerPresent_ = true;
        model_.setSupply(false);
        model_.setSupply(true);
        traceLine("power on");
    }

    // Seconds since the start, then the text; a command is one word, an event more than one.
    void traceLine(const std::string& text) {
        if (!trace_)
            return;
        const std::int64_t t = clock_.nowMs() - startMs_;
        std::fprintf(trace_.get(), "%lld.%03lld %s\n", static_cast<long long>(t / 1000),
                     static_cast<long long>(t % 1000), text.c_str());
        std::fflush(trace_.get());
    }

    // The tool closed the port or died: nothing it asked for is answered any more.
    void peerLeft() {
        peerPresent_ = false;
        pty_.resetSlave();
        pendingOut_.clear();
        model_.dropArrived();
    }

    void relink() {
        if (options_.link.empty())
            return;
        // Swap the link in one step, so a reader never finds it missing while it moves.
        const std::string temporary = options_.link + ".new";
        ::unlink(temporary.c_str());
        if (::symlink(pty_.path().c_str(), temporary.c_str()) != 0 ||
            ::rename(temporary.c_str(), options_.link.c_str()) != 0)
            std::fprintf(stderr, "cannot link %s: %s\n", options_.link.c_str(),
                         std::strerror(errno));
    }

    int timeoutMs() {
        // POLLOUT wakes us while replies wait to be written.
        std::int64_t next = pendingOut_.empty() ? model_.nextArrivalMs() : -1;
        if (lookAtMs_ >= 0)
            next = next < 0 ? lookAtMs_ : std::min(next, lookAtMs_);
        if (next < 0)
            return -1;
        return static_cast<int>(std::clamp<std::int64_t>(next - clock_.nowMs(), 0, 60'000));
    }

    void readCommands() {
        std::array<std::uint8_t, 256> buffer{};
        for (;;) {
            const ssize_t n = ::read(pty_.master(), buffer.data(), buffer.size());
            if (n <= 0)
                return;
            const auto commands =
                model_.receive(std::span(buffer.data(), static_cast<std::size_t>(n)));
            for (const auto& c : commands)
                traceLine(c);
        }
    }

    void flushReplies() {
        if (!pty_.isOpen())
            return;
        std::array<std::uint8_t, 512> buffer{};
        const std::size_t n = model_.take(buffer);
        pendingOut_.insert(pendingOut_.end(), buffer.begin(),
                           buffer.begin() + static_cast<std::ptrdiff_t>(n));
        while (!pendingOut_.empty()) {
            const ssize_t w = ::write(pty_.master(), pendingOut_.data(), pendingOut_.size());
            if (w <= 0)
                return; // the slave's input queue is full: POLLOUT tells us when to go on
            pendingOut_.erase(pendingOut_.begin(), pendingOut_.begin() + w);
        }
    }

    void readControl() {
        std::array<char, 256> buffer{};
        const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
        if (n <= 0) {
            stdinOpen_ = false; // nobody will talk to us any more; serve on
            return;
        }
        control_.append(buffer.data(), static_cast<std::size_t>(n));
        for (auto end = control_.find('\n'); end != std::string::npos; end = control_.find('\n')) {
            std::string word = control_.substr(0, end);
            control_.erase(0, end + 1);
            while (!word.empty() && (word.back() == '\r' || word.back() == ' '))
                word.pop_back();
            if (!word.empty())
                answer(word);
        }
        if (control_.size() > 1024)
            control_.clear(); // no word is that long
    }

    void answer(const std::string& word) {
        if (word == "silent" || word == "short" || word == "garbage" || word == "normal") {
            model_.setFault(word == "silent"    ? Fault::Silent
                            : word == "short"   ? Fault::Short
                            : word == "garbage" ? Fault::Garbage
                                                : Fault::None);
            say("ok " + word);
        } else if (word == "unplug") {
            unplug();
            say("ok unplug");
        } else if (word == "plug") {
            say(plug() ? pty_.path() : "error plug");
        } else if (word == "mark") {
            // The sensor's own time for a moment of the caller's, such as a click.
            traceLine("control mark");
            say("ok mark");
        } else {
            say("unknown " + word);
        }
    }

    static void say(const std::string& line) {
        std::fputs(line.c_str(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

    Options options_;
    SteadyClock clock_;
    SensorModel model_;
    Pty pty_;
    std::vector<std::uint8_t> pendingOut_;
    std::string control_;
    bool stdinOpen_ = true;
    bool peerPresent_ = false; // a program holds the port since it last was alone
    static constexpr int kLooksAfterAClose = 4;
    static constexpr std::int64_t kLookAgainMs = 20;
    int looksLeft_ = 0;
    std::int64_t lookAtMs_ = -1; // the next look for peers, or -1
    std::unique_ptr<std::FILE, decltype(&std::fclose)> trace_{nullptr, &std::fclose};
    std::int64_t startMs_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    if (::pipe(signalPipe) != 0) {
        std::perror("pipe");
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
#if defined(__linux__)
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) // it went before the request was in place
        return 0;
#endif

    Server server(options);
    if (!server.plug())
        return 1;
    std::puts(server.path().c_str());
    std::fflush(stdout);
    return server.run();
}
