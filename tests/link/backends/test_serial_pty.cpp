// The serial backend end to end: rozovuvivod-sim serves the virtual sensor on a pseudo-terminal,
// and SerialAdapter reaches it through a fixed port, as `--port` gives it. Covers the exchange,
// the read time-out of a silent or short sensor, the pty's missing RTS, unplug and re-plug (also
// a replug within one tick), the sensor link identifying the sensor over the real tty, a flood of
// unsolicited bytes, why a port could not be opened, and the hang-up on the last close (HUPCL)
// that the backend leaves set whatever the tty had.

#include "link/backends/serial_adapter.h"
#include "link/commands.h"
#include "link/sensor_link.h"
#include "recording_events.h"
#include "sim/sensor_model.h"
#include "sim_process.h"
#include "window/language_table.h"
#include "window/problem_texts.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace rozovuv;
using rozovuv::test::RecordingEvents;
using rozovuv::test::SimProcess;

namespace {

struct Port {
    SerialAdapter adapter;
    AdapterHandle h = 0;

    explicit Port(const QString& path) : adapter(path.toStdString()) {}

    bool open(std::uint32_t timeoutMs) {
        return adapter.open(h) == status::Ok && adapter.setBaudRate(h, 19200) == status::Ok &&
               adapter.setDataCharacteristics(h, kBits8, kStopBits1, kParityNone) == status::Ok &&
               adapter.setFlowControl(h, kFlowNone, 0, 0) == status::Ok &&
               adapter.setTimeouts(h, timeoutMs, timeoutMs) == status::Ok;
    }

    struct Result {
        AdapterStatus status;
        std::string bytes;
        qint64 tookMs;
    };
    Result exchange(std::string_view command, std::uint32_t awaited) {
        adapter.purge(h, kPurgeTx);
        adapter.purge(h, kPurgeRx);
        std::uint32_t written = 0;
        adapter.write(h, reinterpret_cast<const std::uint8_t*>(command.data()),
                      static_cast<std::uint32_t>(command.size()), written);
        std::array<std::uint8_t, 100> buffer{};
        std::uint32_t received = 0;
        QElapsedTimer t;
        t.start();
        const AdapterStatus s = adapter.read(h, buffer.data(), awaited, received);
        return {s, std::string(buffer.begin(), buffer.begin() + received), t.elapsed()};
    }
};

// Whether this process still has `device` open: a hung-up tty that is held keeps its minor
// number taken, and Qt's read notifier spinning on it is what burns the CPU.
bool holdsOpen(const QString& device) {
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot))
        if (fd.symLinkTarget() == device)
            return true;
    return false;
}

// A pseudo-terminal whose master the test drives itself, raw, for a peer that floods.
class RawPty {
public:
    RawPty() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            return;
        slave_ = QString::fromLocal8Bit(::ptsname(master_));
    }
    ~RawPty() { hangUp(); }
    // The peer goes away: the slave hangs up.
    void hangUp() {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }
    RawPty(const RawPty&) = delete;
    RawPty& operator=(const RawPty&) = delete;

    const QString& slave() const { return slave_; }
    // The slave's line settings: on a pty the master's termios calls reach the slave, so the test
    // sees (and sets) what the backend finds and leaves, also once the slave is closed.
    std::optional<termios> settings() const {
        termios t{};
        if (::tcgetattr(master_, &t) != 0)
            return std::nullopt;
        return t;
    }
    bool setSettings(const termios& t) { return ::tcsetattr(master_, TCSANOW, &t) == 0; }
    // Writes as much of `bytes` as the pty takes now.
    std::size_t offer(const std::string& bytes) {
        const ssize_t n = ::write(master_, bytes.data(), bytes.size());
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }

private:
    int master_ = -1;
    QString slave_;
};

// Byte i of the flood: a pattern that shows where a run of it came from.
char floodByte(std::size_t i) {
    return static_cast<char>('0' + i % 75);
}

// What a new opening of the slave finds: whether the port is exclusive (an open refused with EBUSY,
// or, for root, whom EBUSY does not stop, the flag itself), and how many bytes wait to be read.
struct SlaveProbe {
    bool opened = false;
    bool exclusive = false;
    int waiting = -1;
};

SlaveProbe probe(const QByteArray& slave) {
    SlaveProbe p;
    const int fd = ::open(slave.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        p.exclusive = errno == EBUSY;
        return p;
    }
    p.opened = true;
    int flag = 0;
    p.exclusive = ::ioctl(fd, TIOCGEXCL, &flag) == 0 && flag != 0;
    ::ioctl(fd, FIONREAD, &p.waiting);
    ::close(fd);
    return p;
}

// A process that opens the slave as the serial backend does (exclusive), sends "z", and holds the
// port with the reply unread until it is killed. Returns its pid once the reply is there.
pid_t holdPortExclusively(const QByteArray& slave) {
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(slave.constData(), O_RDWR | O_NOCTTY);
        pollfd reply{fd, POLLIN, 0};
        const char ok = fd >= 0 && ::ioctl(fd, TIOCEXCL) == 0 && ::write(fd, "z", 1) == 1 &&
                        ::poll(&reply, 1, 5000) == 1;
        [[maybe_unused]] const auto n = ::write(ready[1], &ok, 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char ok = 0;
    const bool told = ::read(ready[0], &ok, 1) == 1 && ok;
    ::close(ready[0]);
    if (!told && pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

} // namespace

class TestSerialPty : public QObject {
    Q_OBJECT

private slots:
    void exchangeOverThePty();
    void aPtyHasNoRts();
    void faultyReplies_data();
    void faultyReplies();
    void unplugAndPlug();
    void replugWithinOneTick_data();
    void replugWithinOneTick();
    void floodWhileStoppedIsBounded();
    void hangUpDuringAReadEndsIt();
    void openProblems_data();
    void openProblems();
    void permissionDeniedIsExplained_data();
    void permissionDeniedIsExplained();
    void unpoweredSensorAndUnknownWords();
    void pacedSensor();
    void sensorLinkIdentifiesOverThePty();
    void serialNumberReadEndsWithItsText_data();
    void serialNumberReadEndsWithItsText();
    void portFreeAgainAfterItsHolderIsKilled();
    void hangUpOnCloseWhateverTheTtyHad_data();
    void hangUpOnCloseWhateverTheTtyHad();
};

void TestSerialPty::exchangeOverThePty() {
    SimProcess traced;
    QVERIFY(traced.started());
    QVERIFY(traced.slave().startsWith("/dev/pts/"));

    Port port(traced.linkPath());
    std::uint32_t n = 0;
    QCOMPARE(port.adapter.deviceCount(n), status::Ok);
    QCOMPARE(n, 1u);
    std::string text;
    QCOMPARE(port.adapter.description(text), status::Ok);
    QCOMPARE(QString::fromStdString(text), traced.linkPath()); // a pty is no USB device
    QVERIFY(port.open(1000));

    const auto z = port.exchange(cmd::ReadValues.text, cmd::ReadValues.awaited);
    QCOMPARE(z.status, status::Ok);
    QCOMPARE(z.bytes.size(), std::size_t{25});
    QVERIFY(z.bytes.ends_with(">\r"));
    const std::span<const std::uint8_t> reply(reinterpret_cast<const std::uint8_t*>(z.bytes.data()),
                                              z.bytes.size());
    const long device = atolC(field(reply, reply::kDeviceValuePos, reply::kDeviceValueLen));
    QVERIFY(device >= 0 && device <= sim::SensorModel::kFullScale);

    // Several commands in a row, each answered in full.
    for (const Command& c :
         {cmd::A0, cmd::A2, cmd::ReadInputs, cmd::ReadSupply, cmd::ReadErrors, cmd::Restart})
        QCOMPARE(port.exchange(c.text, c.awaited).bytes.size(), std::size_t{c.awaited});

    std::uint32_t waiting = 99;
    QCOMPARE(port.adapter.queueStatus(port.h, waiting), status::Ok);
    QCOMPARE(waiting, 0u);
    QCOMPARE(port.adapter.close(port.h), status::Ok);

    QFile trace(traced.tracePath());
    QVERIFY(trace.open(QIODevice::ReadOnly));
    QStringList commands;
    for (const QByteArray& line : trace.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() != 2)
            continue;
        bool isTime = false;
        parts[0].toDouble(&isTime); // seconds since the program started
        QVERIFY2(isTime, line.constData());
        commands << QString::fromLatin1(parts[1]);
    }
    QCOMPARE(commands, (QStringList{"z", "A0", "A2", "G11", "G12", "i", "k"}));
}

void TestSerialPty::aPtyHasNoRts() {
    SimProcess sim;
    QVERIFY(sim.started());
    Port port(sim.linkPath());
    QVERIFY(port.open(1000));
    QVERIFY(!port.adapter.lastOpenHadRts());
    // The calls say they could not switch anything, and the exchange goes on regardless.
    QCOMPARE(port.adapter.setRts(port.h), status::NotSupported);
    QCOMPARE(port.exchange("i", 3).bytes.size(), std::size_t{3});
    QCOMPARE(port.adapter.clrRts(port.h), status::NotSupported);
    QCOMPARE(port.exchange("i", 3).bytes.size(), std::size_t{3});
}

void TestSerialPty::faultyReplies_data() {
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("received");
    QTest::addColumn<bool>("waitsTimeout");
    QTest::newRow("silent") << "silent" << 0 << true;
    QTest::newRow("one byte short") << "short" << 24 << true;
    QTest::newRow("garbage") << "garbage" << 25 << false;
    QTest::newRow("normal again") << "normal" << 25 << false;
}

void TestSerialPty::faultyReplies() {
    QFETCH(QString, word);
    QFETCH(int, received);
    QFETCH(bool, waitsTimeout);
    SimProcess sim;
    QVERIFY(sim.started());
    Port port(sim.linkPath());
    constexpr std::uint32_t timeoutMs = 300;
    QVERIFY(port.open(timeoutMs));
    QCOMPARE(sim.control(word), "ok " + word);
    const auto r = port.exchange("z", 25);
    QCOMPARE(r.status, status::Ok);
    QCOMPARE(static_cast<int>(r.bytes.size()), received);
    // A short read blocks to its deadline, not a moment less.
    if (waitsTimeout)
        QVERIFY2(r.tookMs >= timeoutMs, QByteArray::number(r.tookMs).constData());
}

void TestSerialPty::unplugAndPlug() {
    SimProcess sim;
    QVERIFY(sim.started());
    Port port(sim.linkPath());
    QVERIFY(port.open(300));
    QCOMPARE(port.exchange("z", 25).bytes.size(), std::size_t{25});

    QCOMPARE(sim.control("unplug"), QString("ok unplug"));
    std::uint32_t n = 9;
    QCOMPARE(port.adapter.deviceCount(n), status::Ok);
    QCOMPARE(n, 0u);
    // The open tty is dead: nothing comes back, and the read does not hang.
    const auto dead = port.exchange("z", 25);
    QVERIFY(dead.bytes.empty());
    QCOMPARE(port.adapter.close(port.h), status::Ok);

    const QString again = sim.control("plug");
    QVERIFY(again.startsWith("/dev/pts/"));
    QCOMPARE(port.adapter.deviceCount(n), status::Ok);
    QCOMPARE(n, 1u);
    const AdapterHandle old = port.h;
    QVERIFY(port.open(300));
    QVERIFY(port.h != old);
    QCOMPARE(port.exchange("z", 25).bytes.size(), std::size_t{25});
    QCOMPARE(port.adapter.openedPath(), sim.linkPath().toStdString());
}

void TestSerialPty::replugWithinOneTick_data() {
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<bool>("eventLoopRuns");
    // The sensor link ticks every 100 ms; the adapter goes and comes back in between.
    QTest::newRow("plugged back at once") << 0 << false;
    QTest::newRow("plugged back after 50 ms") << 50 << false;
    QTest::newRow("event loop runs until the next tick") << 0 << true;
}

void TestSerialPty::replugWithinOneTick() {
    QFETCH(int, gapMs);
    QFETCH(bool, eventLoopRuns);
    SimProcess sim;
    QVERIFY(sim.started());
    SerialAdapter adapter(sim.linkPath().toStdString());
    RecordingEvents events;
    SensorLink link(adapter, events);
    QVERIFY(link.AdapterCheck());
    link.SetTimeouts(300);
    QVERIFY(link.SendCommand(cmd::ReadValues));
    const QString before = sim.slave();
    QVERIFY(holdsOpen(before));

    QCOMPARE(sim.control("unplug"), QString("ok unplug"));
    std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
    const QString after = sim.control("plug");
    QVERIFY(after.startsWith("/dev/pts/"));
    if (eventLoopRuns) {
        // Between ticks only the event loop sees the hang-up; it must let go of the tty there.
        QElapsedTimer t;
        t.start();
        while (holdsOpen(before) && t.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QVERIFY2(!holdsOpen(before), qPrintable(before));
    }

    // The next tick lets go of the dead tty, though a port is there again ...
    events.forget();
    QVERIFY(!link.AdapterCheck());
    QCOMPARE(events.adapterStates(),
             (std::vector<AdapterState>{AdapterState::Absent, AdapterState::Closed}));
    QVERIFY(!link.adapterOpen());
    QVERIFY(!holdsOpen(before));
    QCOMPARE(adapter.lastProblem().kind, AdapterProblemKind::HungUp);
    // ... and the one after opens the new one and talks to the sensor again.
    QVERIFY(link.AdapterCheck());
    QVERIFY(link.adapterOpen());
    QVERIFY(holdsOpen(after));
    QVERIFY(adapter.lastProblem().empty());
    link.SetTimeouts(300);
    QVERIFY(link.SendCommand(cmd::ReadValues));
    QVERIFY(link.SendCommand(cmd::ReadErrors));
}

void TestSerialPty::floodWhileStoppedIsBounded() {
    RawPty peer;
    QVERIFY(!peer.slave().isEmpty());
    Port port(peer.slave());
    QVERIFY(port.open(100));

    // Nobody reads while the link is stopped, and the event loop takes nothing either: no socket
    // notifier wakes for what arrives. The bytes wait in the kernel (its line discipline holds
    // 4 KiB; beyond that the writer waits), here 3 KiB of them, some 16 ticks of a log.
    struct NotifierCount final : QObject {
        int activations = 0;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::SockAct)
                ++activations;
            return QObject::eventFilter(watched, event);
        }
    } count;
    QCoreApplication::instance()->installEventFilter(&count);
    std::string chunk;
    std::size_t pushed = 0;
    constexpr std::size_t kStored = 3072;
    for (int burst = 0; burst < 12; ++burst) {
        chunk.clear();
        for (std::size_t i = pushed; i < pushed + kStored / 12; ++i)
            chunk.push_back(floodByte(i));
        pushed += peer.offer(chunk);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    QCoreApplication::instance()->removeEventFilter(&count);
    QCOMPARE(count.activations, 0);
    QCOMPARE(pushed, kStored);
    std::uint32_t waiting = 0;
    QTRY_VERIFY((port.adapter.queueStatus(port.h, waiting), waiting == kStored));

    // The calibration log reads the queue, up to 500 bytes a tick, while the sensor goes on
    // sending its 192 bytes a tick, then until the queue is empty: it gets the whole stream in
    // order, nothing lost.
    std::size_t next = 0;
    const auto readTick = [&] {
        std::uint32_t queued = 0;
        port.adapter.queueStatus(port.h, queued);
        std::array<std::uint8_t, 500> buffer{};
        std::uint32_t received = 0;
        const auto want = std::min<std::uint32_t>(queued, buffer.size());
        if (port.adapter.read(port.h, buffer.data(), want, received) != status::Ok ||
            received != want)
            return false;
        for (std::uint32_t i = 0; i < received; ++i, ++next)
            if (static_cast<char>(buffer[i]) != floodByte(next))
                return false;
        return true;
    };
    for (int tick = 0; tick < 40; ++tick) {
        chunk.clear();
        for (std::size_t i = pushed; i < pushed + 192; ++i)
            chunk.push_back(floodByte(i));
        pushed += peer.offer(chunk);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        QVERIFY(readTick());
    }
    QCOMPARE(pushed, kStored + 40 * 192);
    QElapsedTimer t;
    t.start();
    while (next < pushed && t.elapsed() < 5000) {
        QVERIFY(readTick());
        QTest::qWait(2);
    }
    QCOMPARE(next, pushed);

    // An exchange purges first: nothing of the flood is left for its reply.
    QCOMPARE(port.adapter.purge(port.h, kPurgeRx), status::Ok);
    QCOMPARE(port.adapter.queueStatus(port.h, waiting), status::Ok);
    QCOMPARE(waiting, 0u);
}

// The peer going away while a read waits: the read ends at once with what came, instead of
// spinning on a descriptor that polls readable for ever until its time-out.
void TestSerialPty::hangUpDuringAReadEndsIt() {
    RawPty peer;
    QVERIFY(!peer.slave().isEmpty());
    Port port(peer.slave());
    QVERIFY(port.open(2000));
    QCOMPARE(peer.offer("004711"), std::size_t{6});
    std::jthread away([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        peer.hangUp();
    });
    std::array<std::uint8_t, 25> buffer{};
    std::uint32_t received = 0;
    QElapsedTimer t;
    t.start();
    QCOMPARE(port.adapter.read(port.h, buffer.data(), 25, received), status::IoError);
    QVERIFY2(t.elapsed() < 1000, QByteArray::number(t.elapsed()));
    QCOMPARE(received, 6u);
}

void TestSerialPty::openProblems_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<QString>("problem");
    QTest::newRow("mistyped --port")
        << "missing" << false << "no such file or directory (check --port)";
    QTest::newRow("link to a port that is gone")
        << "dangling" << false << "no such device (the link points to nothing)";
    QTest::newRow("regular file") << "file" << true << "not a tty (not a device)";
    QTest::newRow("directory") << "directory" << true << "not a tty (a directory)";
    QTest::newRow("device that is no tty") << "/dev/null" << true << "not a tty (a mem device)";
    QTest::newRow("in use by another program") << "busy" << true << "in use by another program";
    // Root is not stopped by TIOCEXCL, and Qt's lock file is per name.
    QTest::newRow("in use under another name")
        << "busy elsewhere" << true << "in use by another program";
    QTest::newRow("locked by a program that opened it by hand")
        << "locked" << true << "in use by another program";
}

void TestSerialPty::openProblems() {
    QFETCH(QString, kind);
    QFETCH(bool, listed);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SimProcess sim;
    QVERIFY(sim.started());
    std::unique_ptr<Port> holder; // the other program
    int lockHolder = -1;
    QString path = dir.filePath(QStringLiteral("port"));
    if (kind == "missing") {
        path = dir.filePath(QStringLiteral("no-such-dir/ttyUSB0"));
    } else if (kind == "dangling") {
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone")), path));
    } else if (kind == "file") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (kind == "directory") {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("port")));
    } else if (kind == "busy" || kind == "busy elsewhere") {
        holder = std::make_unique<Port>(sim.linkPath());
        QVERIFY(holder->open(100));
        path = kind == "busy" ? sim.linkPath() : sim.slave();
    } else if (kind == "locked") {
        path = sim.linkPath();
        lockHolder = ::open(QFile::encodeName(sim.slave()).constData(), O_RDWR | O_NOCTTY);
        QVERIFY(lockHolder >= 0);
        QCOMPARE(::flock(lockHolder, LOCK_EX | LOCK_NB), 0);
    } else {
        path = kind;
    }

    SerialAdapter adapter(path.toStdString());
    std::uint32_t n = 9;
    QCOMPARE(adapter.deviceCount(n), status::Ok);
    QCOMPARE(n, listed ? 1u : 0u);
    if (listed) {
        QVERIFY(adapter.lastProblem().empty());
        AdapterHandle h = 0;
        QCOMPARE(adapter.open(h), status::DeviceNotOpened);
    }
    // The path as given, with the reason in words; a holder the kernel names is this process.
    const AdapterProblem said = adapter.lastProblem();
    const QString words = QString::fromStdString(adapterProblemText(said, kLanguageEnglish));
    QVERIFY2(words == path + ": " + problem ||
                 (said.holder && words.startsWith(path + ": " + problem + " (")),
             qPrintable(words));
    if (said.holder)
        QCOMPARE(said.holder->pid, long{::getpid()});

    // Once the cause is gone, the next opening works and the reason is cleared.
    if (holder || lockHolder >= 0) {
        if (holder)
            QCOMPARE(holder->adapter.close(holder->h), status::Ok);
        else
            ::close(lockHolder);
        AdapterHandle h = 0;
        QCOMPARE(adapter.open(h), status::Ok);
        QVERIFY(adapter.lastProblem().empty());
    }
}

// A group is worth joining only when the port's mode lets that group read and write it.
void TestSerialPty::permissionDeniedIsExplained_data() {
    QTest::addColumn<int>("groupMode"); // the group's bits of the port's mode
    QTest::addColumn<bool>("joinGroup");
    QTest::newRow("the group may read and write") << 060 << true;
    QTest::newRow("the group may only read") << 040 << false;
    QTest::newRow("only the owner may") << 0 << false;
}

void TestSerialPty::permissionDeniedIsExplained() {
    QFETCH(int, groupMode);
    QFETCH(bool, joinGroup);
    SimProcess sim;
    QVERIFY(sim.started());
    const std::string slave = sim.slave().toStdString();
    // Permission checks do not apply to root, so as root the check runs in a child that has
    // given up root (and is in no group of the pty's); otherwise the pty, which is ours, is made
    // unreadable to its owner.
    const bool root = ::geteuid() == 0;
    struct stat original {};
    QCOMPARE(::stat(slave.c_str(), &original), 0);
    QCOMPARE(::chmod(slave.c_str(), static_cast<mode_t>((root ? 0600 : 0) | groupMode)), 0);
    int out[2];
    QCOMPARE(::pipe(out), 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::close(out[0]);
        if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        // The pty itself: the link lies in a directory only we may enter.
        SerialAdapter adapter(slave);
        AdapterHandle h = 0;
        const bool refused = adapter.open(h) == status::DeviceNotOpened;
        const std::string problem = adapterProblemText(adapter.lastProblem(), kLanguageEnglish);
        [[maybe_unused]] const auto w = ::write(out[1], problem.data(), problem.size());
        ::_exit(refused ? 0 : 1);
    }
    ::close(out[1]);
    std::string problem;
    std::array<char, 256> buffer{};
    for (ssize_t n; (n = ::read(out[0], buffer.data(), buffer.size())) > 0;)
        problem.append(buffer.data(), static_cast<std::size_t>(n));
    ::close(out[0]);
    int childStatus = 0;
    QCOMPARE(::waitpid(child, &childStatus, 0), child);
    ::chmod(slave.c_str(), original.st_mode & 07777);
    QVERIFY(WIFEXITED(childStatus));
    QVERIFY2(WEXITSTATUS(childStatus) != 3, "could not give up root");
    QCOMPARE(WEXITSTATUS(childStatus), 0);
    // The group is the device's own: dialout for a ttyUSB on Debian.
    const std::string expected = slave + ": permission denied (join the group ";
    if (joinGroup)
        QVERIFY2(problem.starts_with(expected) && problem.ends_with(", then log in again)"),
                 problem.c_str());
    else
        QCOMPARE(problem, slave + ": permission denied");
}

void TestSerialPty::unpoweredSensorAndUnknownWords() {
    SimProcess sim({"--unpowered"});
    QVERIFY(sim.started());
    Port port(sim.linkPath());
    QVERIFY(port.open(200));
    QVERIFY(port.exchange("z", 25).bytes.empty());
    // RTS cannot reach it through a pty, so nothing switches it on.
    port.adapter.setRts(port.h);
    QVERIFY(port.exchange("z", 25).bytes.empty());
    QCOMPARE(sim.control("explode"), QString("unknown explode"));
    QCOMPARE(sim.control("normal"), QString("ok normal"));
}

void TestSerialPty::pacedSensor() {
    SimProcess sim({"--paced", "--think-ms", "2"});
    QVERIFY(sim.started());
    Port port(sim.linkPath());
    QVERIFY(port.open(500));
    // Each reply trickles in at wire speed; every read collects all of it before returning, and
    // nothing of one reply is left over for the next.
    for (int i = 0; i < 40; ++i) {
        const auto r = port.exchange("z", 25);
        QCOMPARE(r.bytes.size(), std::size_t{25});
        QVERIFY2(r.bytes.ends_with(">\r"), r.bytes.c_str());
    }
    const auto k = port.exchange("k", 40);
    QCOMPARE(k.bytes.size(), std::size_t{40});
    QVERIFY(k.tookMs >= 20); // 41 bytes of 10 bits at 19200 baud take 21 ms
}

void TestSerialPty::sensorLinkIdentifiesOverThePty() {
    SimProcess sim;
    QVERIFY(sim.started());
    // The program serves a model with the same defaults as this one.
    SimulatedClock clock;
    const sim::SensorModel reference(clock);

    SerialAdapter adapter(sim.linkPath().toStdString());
    RecordingEvents events;
    SensorLink link(adapter, events);
    QVERIFY(link.AdapterCheck());
    // The port's path is the adapter's description.
    QCOMPARE(events.adapterStates(),
             (std::vector<AdapterState>{AdapterState::Found, AdapterState::Opened}));
    QCOMPARE(events.adapterReports.front().description, sim.linkPath().toStdString());
    link.PowerOn();
    QVERIFY(link.SendCommand(cmd::A0));
    QCOMPARE(field(link.Reply(), reply::kIdent1Pos, reply::kIdent1Len), reference.ident1());
    QVERIFY(link.SendCommand(cmd::A1));
    QCOMPARE(field(link.Reply(), reply::kIdent2Pos, reply::kIdent2Len), reference.ident2());
    QVERIFY(link.SendCommand(cmd::A2));
    QCOMPARE(field(link.Reply(), reply::kIdent3Pos, reply::kIdent3Len), reference.ident3());
    link.SetTimeouts(200); // the serial number read always waits its time-out out
    QCOMPARE(link.ReadSerialNumber(), reference.serial());
    QVERIFY(link.SendCommand(cmd::ReadValues));

    // The port vanishing closes the adapter; its return reopens it.
    QCOMPARE(sim.control("unplug"), QString("ok unplug"));
    events.forget();
    QVERIFY(!link.AdapterCheck());
    QCOMPARE(events.adapterStates(),
             (std::vector<AdapterState>{AdapterState::Absent, AdapterState::Closed}));
    QVERIFY(!link.adapterOpen());
    QVERIFY(sim.control("plug").startsWith("/dev/pts/"));
    QVERIFY(link.AdapterCheck());
    QVERIFY(link.adapterOpen());
    QVERIFY(link.SendCommand(cmd::ReadErrors));
}

// The "A4" read ends as soon as the serial number's text is complete, and the text is the one the
// whole read (12 bytes or the time-out) gives for the same bytes. A peer on the pty's master sends
// the reply in parts, a pause between each.
void TestSerialPty::serialNumberReadEndsWithItsText_data() {
    QTest::addColumn<QStringList>("parts");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("early"); // the read ends well before its time-out

    QTest::newRow("digits > CR") << QStringList{"20417734>\r"} << "20417734" << true;
    QTest::newRow("digits CR") << QStringList{"20417734\r"} << "20417734" << true;
    QTest::newRow("> alone") << QStringList{">"} << "" << true;
    QTest::newRow("nothing") << QStringList{} << "" << false;
    QTest::newRow("digits without an end mark") << QStringList{"2041773"} << "2041773" << false;
    QTest::newRow("12 bytes without an end mark")
        << QStringList{"204177341234"} << "204177341234" << true;
    QTest::newRow("13 bytes, the end mark last")
        << QStringList{"2041773412345>"} << "204177341234" << true;
    QTest::newRow("end mark split over two reads")
        << QStringList{"20417734>", "\r"} << "20417734" << true;
    QTest::newRow("digits, then the end mark")
        << QStringList{"2041", "7734>\r"} << "20417734" << true;
    QTest::newRow("> then more digits") << QStringList{"2041>", "77"} << "2041" << true;
    QTest::newRow("bytes after the end mark") << QStringList{"2041\r7734>"} << "2041" << true;
}

void TestSerialPty::serialNumberReadEndsWithItsText() {
    QFETCH(QStringList, parts);
    QFETCH(QString, text);
    QFETCH(bool, early);

    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0);
    const std::string slave = ::ptsname(master);
    std::string whole;
    for (const QString& part : parts)
        whole += part.toStdString();

    SerialAdapter adapter(slave);
    RecordingEvents events;
    SensorLink link(adapter, events);
    QVERIFY(link.AdapterCheck());
    constexpr std::uint32_t kTimeoutMs = 1000;
    link.SetTimeouts(kTimeoutMs);

    // The sensor's side: wait for the command, then the parts, 30 ms apart: far more than the
    // quiet a ">" needs, so a part never joins the one before it in a read.
    std::jthread peer([&] {
        std::string got;
        char c = 0;
        while (got.find("A4") == std::string::npos && ::read(master, &c, 1) == 1)
            got.push_back(c);
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (i > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
            const std::string bytes = parts[i].toStdString();
            [[maybe_unused]] const auto n = ::write(master, bytes.data(), bytes.size());
        }
    });
    QElapsedTimer t;
    t.start();
    const std::string serial = link.ReadSerialNumber();
    const qint64 took = t.elapsed();
    peer.join();
    ::close(master);

    QCOMPARE(QString::fromStdString(serial), text);
    // What the whole read would have shown for the same bytes.
    QCOMPARE(serial, serialNumber(std::span(reinterpret_cast<const std::uint8_t*>(whole.data()),
                                            whole.size())));
    // An early end comes after the last part the text needs; a read that waits, waits it out.
    QVERIFY2(early ? took < kTimeoutMs / 2 : took >= kTimeoutMs, QByteArray::number(took));
    QCOMPARE(link.AdapterOpen, 1);
}

// A tool killed while it holds the port cannot clear its exclusive open; the sensor does, once
// the last holder is gone, and the reply that holder left unread goes with it.
void TestSerialPty::portFreeAgainAfterItsHolderIsKilled() {
    SimProcess sim;
    QVERIFY(sim.started());
    const QByteArray slave = sim.slave().toLocal8Bit();

    const pid_t holder = holdPortExclusively(slave);
    QVERIFY(holder > 0);
    QVERIFY(probe(slave).exclusive);

    QCOMPARE(::kill(holder, SIGKILL), 0);
    QCOMPARE(::waitpid(holder, nullptr, 0), holder);
    // The sensor sees the port closed a moment later.
    const auto freed = [&slave] {
        const SlaveProbe p = probe(slave);
        return p.opened && !p.exclusive && p.waiting == 0;
    };
    QTRY_VERIFY(freed());

    Port port(sim.linkPath());
    QVERIFY(port.open(1000));
    QCOMPARE(port.exchange(cmd::ReadValues.text, cmd::ReadValues.awaited).bytes.size(),
             std::size_t{25});
    QCOMPARE(port.adapter.close(port.h), status::Ok);
    QCOMPARE(sim.commands(), (QStringList{"z", "z"}));
}

void TestSerialPty::hangUpOnCloseWhateverTheTtyHad_data() {
    QTest::addColumn<bool>("hardwareFlow");
    QTest::newRow("left -hupcl (stty, a terminal program)") << false;
    QTest::newRow("left -hupcl crtscts (the chip would drive RTS)") << true;
}

// The kernel drops RTS on the last close only with HUPCL, also when the program is killed; a
// tty keeps what its last user left. The backend sets it at opening and leaves it set, with
// nothing of the old settings put back by the close.
void TestSerialPty::hangUpOnCloseWhateverTheTtyHad() {
    QFETCH(bool, hardwareFlow);
    RawPty pty;
    QVERIFY(!pty.slave().isEmpty());
    std::optional<termios> before = pty.settings();
    QVERIFY(before);
    before->c_cflag &= ~HUPCL;
    if (hardwareFlow)
        before->c_cflag |= CRTSCTS;
    QVERIFY(pty.setSettings(*before));

    const auto hangsUp = [](const std::optional<termios>& t) {
        return t && (t->c_cflag & HUPCL) != 0 && (t->c_cflag & CRTSCTS) == 0;
    };
    Port port(pty.slave());
    QVERIFY(port.open(100));
    QVERIFY2(hangsUp(pty.settings()), "in use");
    QCOMPARE(port.adapter.close(port.h), status::Ok);
    QVERIFY2(hangsUp(pty.settings()), "after the close");
    // And the next opening finds the port free.
    QVERIFY(!probe(pty.slave().toLocal8Bit()).exclusive);
}

QTEST_GUILESS_MAIN(TestSerialPty)
#include "test_serial_pty.moc"
