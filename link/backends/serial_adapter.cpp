#include "link/backends/serial_adapter.h"

#include "link/backends/port_lock.h"
#include "link/backends/sysfs.h"
#include "link/backends/usbfs.h"
#include "link/read_loop.h"

#include <QSerialPort>
#include <QSerialPortInfo>
#include <QSocketNotifier>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <grp.h>
#include <limits>
#include <linux/major.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

namespace rozovuv {

namespace fs = std::filesystem;

namespace {

using sysfs::firstLine;

bool isWithin(const fs::path& p, const fs::path& root) {
    const auto [rootEnd, pEnd] = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
    return rootEnd == root.end();
}

// ftdi_sio holds short answers for its latency timer, 16 ms by default; ASYNC_LOW_LATENCY makes
// it 1 ms and needs no root, unlike the latency_timer file in sysfs. A failure only costs speed.
// Returns how long the chip may then hold the last bytes of a reply.
std::chrono::milliseconds requestLowLatency(int fd) {
    using std::chrono::milliseconds;
    serial_struct serial{};
    if (::ioctl(fd, TIOCGSERIAL, &serial) != 0)
        return milliseconds(16);
    serial.flags |= ASYNC_LOW_LATENCY;
    return milliseconds(::ioctl(fd, TIOCSSERIAL, &serial) == 0 ? 1 : 16);
}

// tty, tty0 ... tty63, console and ptmx make up most of /sys/class/tty and are never on USB.
bool isVirtualTerminal(std::string_view name) {
    if (name == "console" || name == "ptmx")
        return true;
    if (!name.starts_with("tty"))
        return false;
    name.remove_prefix(3);
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

using SteadyTime = std::chrono::steady_clock;

// How long one character takes on the wire, as the port is set.
std::int64_t characterTime(const QSerialPort& port) {
    const qint32 baud = port.baudRate();
    return characterTimeUs(
        baud > 0 ? static_cast<std::uint32_t>(baud) : 0, static_cast<unsigned>(port.dataBits()),
        port.parity() != QSerialPort::NoParity, port.stopBits() == QSerialPort::OneStop ? 1 : 2);
}

// Milliseconds for poll(), rounded up so a wait never ends just before its moment.
int pollMs(SteadyTime::duration d) {
    if (d <= SteadyTime::duration::zero())
        return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(d).count());
}

// The tty's descriptor as the read loop sees it: poll() to wait, a non-blocking read to take.
class TtyReadPort final : public ReadPort {
public:
    TtyReadPort(int fd, std::int64_t characterUs, std::int64_t latencyUs)
        : fd_(fd), characterUs_(characterUs), latencyUs_(latencyUs) {}

    AdapterStatus waitReadable(std::int64_t waitUs, std::uint32_t) override {
        pollfd p{fd_, POLLIN, 0};
        const int r = ::poll(&p, 1, pollMs(std::chrono::microseconds(waitUs)));
        if (r < 0 && errno != EINTR)
            return status::IoError;
        // A hung-up tty polls readable for ever and reads nothing; the next listing lets go of it.
        if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return status::IoError;
        return status::Ok;
    }
    AdapterStatus readWaiting(std::span<std::uint8_t> into, std::uint32_t& got) override {
        got = 0;
        const ssize_t n = ::read(fd_, into.data(), into.size());
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return status::IoError;
        got = n > 0 ? static_cast<std::uint32_t>(n) : 0;
        return status::Ok;
    }
    std::int64_t characterUs() const override { return characterUs_; }
    std::int64_t latencyUs() const override { return latencyUs_; }
    bool piecesAtLineRate() const override { return true; }

private:
    int fd_;
    std::int64_t characterUs_;
    std::int64_t latencyUs_;
};

// `root` is already canonical, so the listing resolves it once and not per tty.
std::optional<UsbTtyInfo> usbTtyInfoBelow(const fs::path& root, std::string_view ttyName) {
    if (ttyName.empty() || ttyName.find('/') != std::string_view::npos || ttyName == "..")
        return std::nullopt;
    std::error_code ec;
    const fs::path link = root / "class" / "tty" / fs::path(ttyName) / "device";
    // Virtual terminals and ptys have no device link; one stat rules them out.
    if (!fs::exists(link, ec))
        return std::nullopt;
    fs::path p = fs::canonical(link, ec);
    if (ec)
        return std::nullopt;
    // usb-serial: .../1-1/1-1:1.0/ttyUSB0; cdc-acm: .../1-1/1-1:1.0. The USB device is the first
    // directory upwards that has an idVendor file.
    for (int depth = 0; depth < 4 && isWithin(p, root) && p != root; ++depth, p = p.parent_path()) {
        if (!fs::exists(p / "idVendor", ec))
            continue;
        UsbTtyInfo info;
        const std::string vendor = firstLine(p / "idVendor");
        try {
            info.vendorId = static_cast<std::uint16_t>(std::stoul(vendor, nullptr, 16));
        } catch (const std::exception&) {
            return std::nullopt;
        }
        info.product = firstLine(p / "product");
        info.serialNumber = firstLine(p / "serial");
        return info;
    }
    return std::nullopt;
}

// A hung-up tty polls as readable with POLLHUP for ever; QSerialPort's read notifier would spin on
// it. A pty whose master has gone polls the same.
bool descriptorHungUp(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// The kernel drops RTS and DTR as the last user closes a tty only with HUPCL set, and it does so
// for a killed program too: then the sensor's supply goes off. A tty keeps whatever its last user
// left, and `stty -hupcl` is common in terminal programs and scripts; CRTSCTS would hand RTS to
// the chip, which raises it whenever it can take bytes. Qt's settings read the flags back from the
// tty each time, so setting them once after opening holds.
bool leaveSupplyToTheHangUp(int fd) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return false;
    if ((t.c_cflag & HUPCL) != 0 && (t.c_cflag & CRTSCTS) == 0)
        return true;
    t.c_cflag |= HUPCL;
    t.c_cflag &= ~tcflag_t(CRTSCTS);
    return ::tcsetattr(fd, TCSANOW, &t) == 0;
}

// QSerialPort::close() puts back the settings the tty had before it was opened, another program's
// -hupcl and crtscts among them, and then closes: the sensor would stay powered. Qt is given the
// null device in the tty's place to put them back on; the tty itself is closed here, last, with
// HUPCL set (once more, should the swap have failed), which drops RTS and DTR.
void closeWithoutRestoring(QSerialPort& port) {
    const int fd = static_cast<int>(port.handle());
    const int tty = fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (const int null = tty < 0 ? -1 : ::open("/dev/null", O_RDWR | O_CLOEXEC); null >= 0) {
        ::dup3(null, fd, O_CLOEXEC);
        ::close(null);
    }
    port.close();
    if (tty < 0)
        return;
    leaveSupplyToTheHangUp(tty);
    // Qt's TIOCNXCL went to the null device; a pty outlives its slave's close and would stay
    // exclusive.
    ::ioctl(tty, TIOCNXCL);
    ::close(tty);
}

std::string groupName(gid_t gid) {
    std::vector<char> buffer(4096);
    group entry{};
    group* found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return found->gr_name;
    return std::to_string(gid);
}

// The kernel's class of a character device; empty for one sysfs does not list (ptys).
std::string charDeviceSubsystem(dev_t device) {
    std::error_code ec;
    const fs::path link = fs::path("/sys/dev/char") /
                          (std::to_string(major(device)) + ":" + std::to_string(minor(device))) /
                          "subsystem";
    const fs::path target = fs::read_symlink(link, ec);
    return ec ? std::string{} : target.filename().string();
}

// Why `path` is no port to open, when stat alone can tell; empty when it looks like one.
AdapterProblem pathProblem(const std::string& path) {
    using Kind = AdapterProblemKind;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int error = errno;
        struct stat link {};
        if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            return {Kind::DanglingLink, path};
        if (error == ENOENT || error == ENOTDIR)
            return {Kind::NoSuchFile, path};
        return {Kind::System, path, std::strerror(error)};
    }
    if (!S_ISCHR(st.st_mode))
        return {S_ISDIR(st.st_mode) ? Kind::Directory : Kind::NotADevice, path};
    if (std::string subsystem = charDeviceSubsystem(st.st_rdev);
        !subsystem.empty() && subsystem != "tty")
        return {Kind::NotATty, path, std::move(subsystem)};
    if (::access(path.c_str(), R_OK | W_OK) != 0 && errno == EACCES)
        return deniedAccess(path, st.st_mode, groupName(st.st_gid));
    return {};
}

// Who holds the tty: the first holder of a flock the kernel lists, by the name it runs under, or
// else the program that holds Qt's lock file for it.
std::optional<PortHolder> portHolder(const std::string& path) {
    if (const std::vector<long> holders = flockHolders(path); !holders.empty())
        return PortHolder{firstLine("/proc/" + std::to_string(holders.front()) + "/comm"),
                          holders.front()};
    if (const auto lock = lockFileHolder(path, kLockDirs))
        return PortHolder{lock->program, lock->pid};
    return std::nullopt;
}

// Whether some program holds a flock on the tty `path` names, by any of its names. Asked before
// opening: the open itself raises RTS, which switches on the sensor of the program that holds the
// port, and closing again is not the last close, so RTS would stay up.
bool ttyLockedElsewhere(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    // A pty has no RTS to raise, and devpts gives a new pty the inode number of a gone one that
    // someone may still hold locked: the lock taken after opening decides for a pty alone.
    const auto driverMajor = major(st.st_rdev);
    if (S_ISCHR(st.st_mode) && driverMajor >= UNIX98_PTY_SLAVE_MAJOR &&
        driverMajor < UNIX98_PTY_SLAVE_MAJOR + UNIX98_PTY_MAJOR_COUNT)
        return false;
    return !flockHolders(path).empty();
}

// Qt's own text only where nothing better is known.
AdapterProblem openProblem(const std::string& path, const QSerialPort& port) {
    if (AdapterProblem problem = pathProblem(path); !problem.empty())
        return problem;
    switch (port.error()) {
    case QSerialPort::PermissionError:
        // Readable and writable, yet refused: another program holds the port exclusively
        // (TIOCEXCL gives EBUSY) or holds Qt's lock file for it.
        return {AdapterProblemKind::InUse, path, {}, portHolder(path)};
    case QSerialPort::DeviceNotFoundError:
        return {AdapterProblemKind::NoSuchDevice, path};
    default:
        return {AdapterProblemKind::System, path, port.errorString().toStdString()};
    }
}

} // namespace

std::vector<long> flockHolders(const std::string& path, const fs::path& locks) {
    std::vector<long> holders;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return holders;
    // "1: FLOCK  ADVISORY  WRITE 4242 00:05:87 0 EOF": the holder's pid, the file's device in
    // hex, then its inode. A blocked request ("1: -> FLOCK ...") holds nothing.
    std::ifstream table(locks);
    for (std::string line; std::getline(table, line);) {
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        long pid = 0;
        char kind[16] = {};
        if (std::sscanf(line.c_str(), "%*[^:]: %15s %*s %*s %ld %x:%x:%llu", kind, &pid, &major,
                        &minor, &inode) == 5 &&
            std::string_view(kind) == "FLOCK" && inode == st.st_ino &&
            makedev(major, minor) == st.st_dev)
            holders.push_back(pid);
    }
    return holders;
}

std::optional<UsbTtyInfo> usbTtyInfo(std::string_view ttyName, const fs::path& sysRoot) {
    std::error_code ec;
    const fs::path root = fs::canonical(sysRoot, ec);
    if (ec)
        return std::nullopt;
    return usbTtyInfoBelow(root, ttyName);
}

namespace {

// Qt takes a port name without a leading "/" as a name below /dev/: "runs/x.pty" would open
// "/dev/runs/x.pty". A path given on the command line means the working directory's.
std::string absolutePort(std::string port) {
    if (port.empty() || fs::path(port).is_absolute())
        return port;
    std::error_code ec;
    const fs::path absolute = fs::absolute(port, ec);
    return ec ? port : absolute.lexically_normal().string();
}

} // namespace

SerialAdapter::SerialAdapter(std::string fixedPort, fs::path sysRoot, DeviceChoice choice,
                             std::unique_ptr<DeviceWatch> watch)
    : fixedPort_(absolutePort(std::move(fixedPort))), sysRoot_(std::move(sysRoot)),
      choice_(std::move(choice)), watch_(std::move(watch)) {}

SerialAdapter::~SerialAdapter() {
    // Closed while every member is still there: closing can report an error to noticeHangUp().
    if (port_)
        releasePort();
}

std::vector<SerialAdapter::Port> SerialAdapter::ports() const {
    std::vector<Port> found;
    if (!fixedPort_.empty()) {
        std::error_code ec;
        if (!fs::exists(fixedPort_, ec)) // follows links: a dangling one is no device
            return found;
        const fs::path target = fs::canonical(fixedPort_, ec);
        const auto usb = ec ? std::nullopt : usbTtyInfo(target.filename().string(), sysRoot_);
        Port d{fixedPort_, fixedPort_, {}, usb && usb->vendorId == kFtdiVendorId};
        if (usb && !usb->product.empty())
            d.description = usb->product;
        if (usb)
            d.serialNumber = usb->serialNumber;
        found.push_back(std::move(d));
        return found;
    }
    // Straight from sysfs: QSerialPortInfo::availablePorts() asks udev about every tty and took
    // 17 ms here, too much for a check that runs on every tick of the window's thread.
    std::error_code ec;
    const fs::path root = fs::canonical(sysRoot_, ec);
    if (ec)
        return found;
    for (fs::directory_iterator it(root / "class" / "tty", ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (isVirtualTerminal(name))
            continue;
        const auto usb = usbTtyInfoBelow(root, name);
        if (!usb || usb->vendorId != kFtdiVendorId)
            continue;
        found.push_back({"/dev/" + name, usb->product, usb->serialNumber, true});
    }
    std::sort(found.begin(), found.end(), [](const Port& a, const Port& b) {
        return portNameLess(fs::path(a.path).filename().string(),
                            fs::path(b.path).filename().string());
    });
    return found;
}

std::vector<AdapterDevice> SerialAdapter::devices() const {
    std::vector<AdapterDevice> listed;
    for (const Port& p : ports())
        listed.push_back({p.path, p.description, p.serialNumber});
    return listed;
}

std::vector<SerialAdapter::Port> SerialAdapter::chosenPorts() const {
    std::vector<Port> all = ports();
    if (!fixedPort_.empty() || choice_.any())
        return all;
    std::vector<AdapterDevice> listed;
    for (const Port& p : all)
        listed.push_back({p.path, p.description, p.serialNumber});
    const auto chosen = chosenDevice(listed, choice_);
    if (!chosen)
        return {};
    return {all[*chosen]};
}

AdapterStatus SerialAdapter::check(AdapterHandle h) const {
    if (!port_ || !handles_.isCurrent(h))
        return status::InvalidHandle;
    // Closed by a hang-up: the handle stays the link's until it closes it, but reaches nothing.
    if (!port_->isOpen())
        return status::IoError;
    return status::Ok;
}

bool SerialAdapter::noticeHangUp() {
    if (hungUp_)
        return true;
    if (!port_ || releasing_ || !port_->isOpen())
        return false;
    if (!descriptorHungUp(static_cast<int>(port_->handle())))
        return false;
    hungUp_ = true;
    problem_ = {AdapterProblemKind::HungUp, openedPath_};
    releasePort();
    return true;
}

void SerialAdapter::releasePort() {
    // Closing a hung-up tty reports an error, which must not come back here.
    releasing_ = true;
    closeWithoutRestoring(*port_);
    releasing_ = false;
}

AdapterStatus SerialAdapter::deviceCount(std::uint32_t& count) {
    // A replug within one tick lists the new tty already; the dead one must be let go of first.
    if (noticeHangUp()) {
        if (watch_)
            watch_->changed();
        count = 0;
        return status::Ok;
    }
    // Nothing came or went since the last listing: its count, and its words for the problem.
    if (watch_ && !watch_->listingDue()) {
        count = listedCount_;
        return status::Ok;
    }
    auto found = chosenPorts();
    AdapterProblem orphaned;
    if (found.empty() && fixedPort_.empty()) {
        // A program that took the adapter over USB and was killed leaves it without ftdi_sio, so
        // without a tty, while it may still power the sensor: give it back and look again.
        orphaned = usbfs::reattachOrphans(sysRoot_);
        found = chosenPorts();
    }
    count = static_cast<std::uint32_t>(found.size());
    listedCount_ = count;
    if (watch_) {
        std::string seen;
        for (const Port& p : found)
            seen += p.path + '\n' + p.serialNumber + '\n' + p.description + '\n';
        watch_->listed(std::move(seen));
    }
    if (!found.empty())
        problem_ = {};
    else if (!orphaned.empty())
        problem_ = orphaned;
    else if (!fixedPort_.empty())
        problem_ = pathProblem(fixedPort_);
    else if (choice_.index)
        problem_ = {AdapterProblemKind::NoAdapterAtIndex, {}, std::to_string(*choice_.index)};
    else if (!choice_.serialNumber.empty())
        problem_ = {AdapterProblemKind::NoAdapterWithSerial, {}, choice_.serialNumber};
    else
        problem_ = {AdapterProblemKind::NoFtdiPort};
    return status::Ok;
}

AdapterStatus SerialAdapter::description(std::string& text) {
    const auto found = chosenPorts();
    if (found.empty())
        return status::DeviceNotFound;
    std::string described = found.front().description;
    // No product string in the descriptor: udev's model name, if it has one. Asked only here,
    // once per opening, because asking udev is slow.
    if (described.empty() && fixedPort_.empty())
        described =
            QSerialPortInfo(QString::fromStdString(found.front().path)).description().toStdString();
    text = described.substr(0, kMaxDescription);
    return status::Ok;
}

AdapterStatus SerialAdapter::open(AdapterHandle& handle) {
    if (port_)
        return status::DeviceNotOpened; // one user at a time, as with FTDI's own library
    const auto found = chosenPorts();
    if (found.empty())
        return status::DeviceNotFound;
    const Port& device = found.front();
    if (ttyLockedElsewhere(device.path)) {
        problem_ = {AdapterProblemKind::InUse, device.path, {}, portHolder(device.path)};
        return status::DeviceNotOpened;
    }
    auto port = std::make_unique<QSerialPort>();
    port->setPortName(QString::fromStdString(device.path));
    if (!port->open(QIODevice::ReadWrite)) {
        problem_ = openProblem(device.path, *port);
        return status::DeviceNotOpened;
    }
    // RTS is up from here on: the kernel raised it in open(2), and the sensor is powered.
    // Qt's lock file is per name and root passes TIOCEXCL; a lock on the tty itself holds for
    // every name and every user. Lost only to a program that locked it since the check above:
    // then RTS is left as it is, since that program may have the sensor on.
    if (::flock(static_cast<int>(port->handle()), LOCK_EX | LOCK_NB) != 0) {
        problem_ = {AdapterProblemKind::InUse, device.path, {}, portHolder(device.path)};
        port->close();
        return status::DeviceNotOpened;
    }
    // One ioctl, not QSerialPort::setRequestToSend, which reads the modem lines first (on ftdi_sio
    // that is a USB round trip of its own while the sensor stays powered).
    const int rts = TIOCM_RTS;
    openHadRts_ = ::ioctl(static_cast<int>(port->handle()), TIOCMBIC, &rts) == 0;
    leaveSupplyToTheHangUp(static_cast<int>(port->handle()));
    latency_ = {};
    if (device.ftdi)
        latency_ = requestLowLatency(static_cast<int>(port->handle()));
    // Qt is asked for the settings only; the bytes go through the descriptor. Its read notifier
    // would wake the session's thread for every burst that arrives between two ticks (a
    // calibration log: some 1 800 times a second, byte by byte) only to copy it into a buffer of
    // its own. With it off the bytes wait in the kernel's buffer until a read wants them, and
    // nothing reads them behind the link's back. Nothing of Qt's reading is used, so nothing
    // switches it on again.
    for (QSocketNotifier* notifier : port->findChildren<QSocketNotifier*>())
        notifier->setEnabled(false);
    heldTxPurge_ = false;
    port_ = std::move(port);
    openedPath_ = device.path;
    hungUp_ = false;
    problem_ = {};
    handle = handles_.issue();
    return status::Ok;
}

AdapterStatus SerialAdapter::setBaudRate(AdapterHandle h, std::uint32_t baud) {
    if (const auto s = check(h); s != status::Ok)
        return s;
    if (baud == 0 || baud > static_cast<std::uint32_t>(std::numeric_limits<qint32>::max()))
        return status::InvalidParameter;
    return port_->setBaudRate(static_cast<qint32>(baud)) ? status::Ok : status::IoError;
}

AdapterStatus SerialAdapter::setDataCharacteristics(AdapterHandle h, std::uint8_t bits,
                                                    std::uint8_t stopBits, std::uint8_t parity) {
    if (const auto s = check(h); s != status::Ok)
        return s;
    // FTDI's numbering: stop bits 0 = one, 2 = two; parity none, odd, even, mark, space.
    if (bits < 5 || bits > 8 || (stopBits != 0 && stopBits != 2) || parity > 4)
        return status::InvalidParameter;
    constexpr QSerialPort::Parity parities[] = {QSerialPort::NoParity, QSerialPort::OddParity,
                                                QSerialPort::EvenParity, QSerialPort::MarkParity,
                                                QSerialPort::SpaceParity};
    const bool ok =
        port_->setDataBits(static_cast<QSerialPort::DataBits>(bits)) &&
        port_->setStopBits(stopBits == 0 ? QSerialPort::OneStop : QSerialPort::TwoStop) &&
        port_->setParity(parities[parity]);
    return ok ? status::Ok : status::IoError;
}

AdapterStatus SerialAdapter::setFlowControl(AdapterHandle h, std::uint16_t flow, std::uint8_t,
                                            std::uint8_t) {
    if (const auto s = check(h); s != status::Ok)
        return s;
    // FTDI's flags: 0 none, 0x100 RTS/CTS, 0x400 XON/XOFF. DTR/DSR has no counterpart here, and
    // RTS/CTS is refused: it hands RTS, the sensor's supply, to the chip. The sensor has no
    // handshake, and nothing in the tool asks for one.
    QSerialPort::FlowControl mode = QSerialPort::NoFlowControl;
    if (flow == 0x400)
        mode = QSerialPort::SoftwareControl;
    else if (flow != 0)
        return status::NotSupported;
    return port_->setFlowControl(mode) ? status::Ok : status::IoError;
}

AdapterStatus SerialAdapter::setTimeouts(AdapterHandle h, std::uint32_t readMs,
                                         std::uint32_t writeMs) {
    if (const auto s = check(h); s != status::Ok)
        return s;
    readTimeoutMs_ = readMs;
    writeTimeoutMs_ = writeMs;
    return status::Ok;
}

AdapterStatus SerialAdapter::purge(AdapterHandle h, std::uint32_t mask) {
    if (const auto s = check(h); s != status::Ok)
        return s;
    // An exchange purges the transmit side and then the receive side with nothing in between:
    // the first is held and done together with the second, one ioctl for both.
    if (mask == kPurgeTx && !heldTxPurge_) {
        heldTxPurge_ = true;
        return status::Ok;
    }
    const bool rx = (mask & kPurgeRx) != 0;
    const bool tx = (mask & kPurgeTx) != 0 || heldTxPurge_;
    heldTxPurge_ = false;
    if (!rx && !tx)
        return status::Ok;
    const int queues = rx && tx ? TCIOFLUSH : rx ? TCIFLUSH : TCOFLUSH;
    return ::tcflush(descriptor(), queues) == 0 ? status::Ok : status::IoError;
}

int SerialAdapter::descriptor() const {
    return static_cast<int>(port_->handle());
}

AdapterStatus SerialAdapter::applyHeldPurge() {
    if (!heldTxPurge_)
        return status::Ok;
    heldTxPurge_ = false;
    return ::tcflush(descriptor(), TCOFLUSH) == 0 ? status::Ok : status::IoError;
}

AdapterStatus SerialAdapter::write(AdapterHandle h, const std::uint8_t* data, std::uint32_t length,
                                   std::uint32_t& written) {
    written = 0;
    if (const auto s = check(h); s != status::Ok)
        return s;
    if (const auto s = applyHeldPurge(); s != status::Ok)
        return s;
    // Straight into the kernel's queue: a command is a few bytes and the queue is empty after the
    // purge, so the write takes them at once. Only a full queue waits for room.
    const auto deadline = SteadyTime::now() + std::chrono::milliseconds(writeTimeoutMs_);
    while (written < length) {
        const ssize_t n = ::write(descriptor(), data + written, length - written);
        if (n > 0) {
            written += static_cast<std::uint32_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return status::IoError;
        pollfd p{descriptor(), POLLOUT, 0};
        const int wait = pollMs(deadline - SteadyTime::now());
        if (wait == 0 || ::poll(&p, 1, wait) <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return status::IoError;
    }
    return status::Ok;
}

void SerialAdapter::setReadEnd(const ReadEnd& end) {
    readEnd_ = end;
}

AdapterStatus SerialAdapter::read(AdapterHandle h, std::uint8_t* buffer, std::uint32_t count,
                                  std::uint32_t& received) {
    received = 0;
    if (const auto s = check(h); s != status::Ok)
        return s;
    TtyReadPort tty(descriptor(), characterTime(*port_),
                    std::chrono::microseconds(latency_).count());
    return readLoop(tty, clock_, readEnd_, readTimeoutMs_, std::span(buffer, count), received);
}

AdapterStatus SerialAdapter::queueStatus(AdapterHandle h, std::uint32_t& waiting) {
    waiting = 0;
    if (const auto s = check(h); s != status::Ok)
        return s;
    int inDriver = 0;
    if (::ioctl(descriptor(), FIONREAD, &inDriver) != 0)
        return status::IoError;
    waiting = static_cast<std::uint32_t>(std::max(inDriver, 0));
    return status::Ok;
}

AdapterStatus SerialAdapter::switchRts(AdapterHandle h, bool on) {
    if (const auto s = check(h); s != status::Ok)
        return s;
    const int rts = TIOCM_RTS;
    if (::ioctl(static_cast<int>(port_->handle()), on ? TIOCMBIS : TIOCMBIC, &rts) == 0)
        return status::Ok;
    // A pty has no modem lines; nothing to switch, and the exchange goes on regardless.
    return errno == ENOTTY || errno == EINVAL ? status::NotSupported : status::IoError;
}

AdapterStatus SerialAdapter::setRts(AdapterHandle h) {
    return switchRts(h, true);
}

AdapterStatus SerialAdapter::clrRts(AdapterHandle h) {
    return switchRts(h, false);
}

AdapterStatus SerialAdapter::close(AdapterHandle h) {
    if (!port_ || !handles_.isCurrent(h))
        return status::InvalidHandle;
    handles_.retire();
    // A close waits for the output queue to drain; a purge asked for must not be skipped.
    if (port_->isOpen())
        applyHeldPurge();
    // HUPCL, set since the opening, drops RTS and DTR as the last user closes the tty, whatever
    // the caller did before.
    releasePort();
    port_.reset();
    hungUp_ = false;
    return status::Ok;
}

std::unique_ptr<Adapter> makeSerialAdapter(std::string fixedPort, DeviceChoice choice) {
    // A fixed port may be a pseudo-terminal, which comes and goes unannounced: looked at on every
    // tick, as before.
    auto watch = fixedPort.empty() ? std::make_unique<DeviceWatch>(systemDeviceEvents()) : nullptr;
    return std::make_unique<SerialAdapter>(std::move(fixedPort), "/sys", std::move(choice),
                                           std::move(watch));
}

std::optional<std::vector<SerialPortEntry>> serialPortsOf(const Adapter& adapter) {
    const auto* serial = dynamic_cast<const SerialAdapter*>(&adapter);
    if (serial == nullptr)
        return std::nullopt;
    std::vector<SerialPortEntry> ports;
    for (auto& d : serial->devices())
        ports.push_back({std::move(d.path), std::move(d.description)});
    return ports;
}

} // namespace rozovuv
