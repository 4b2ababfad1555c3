/*
 * Clears RTS from a signal handler when the process crashes, and binds the kernel's driver again
 * to FTDI interfaces left without one. The guard's constructor opens a descriptor and publishes it
 * with the channel index in two atomics, the only device state the handler reads; the destructor
 * withdraws it before closing. Separately, reattachOrphans takes the interfaces read from sysfs
 * and passes those without a driver on to reattachKernelDriver.
 */
#include "link/adapter.h"
#include "link/backends/sysfs.h"
#include "link/backends/usbfs.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <mutex>
#include <sys/ioctl.h>
#include <unistd.h>

namespace rozovuv::usbfs {

namespace {

namespace fs = std::filesystem;

// FTDI's vendor request that sets the modem lines: the high byte of the value says which lines
// are meant, the low byte their state; RTS alone, dropped.
constexpr std::uint8_t kVendorOut = 0x40; // vendor request, to the device, host to device
constexpr std::uint8_t kSetModemControl = 0x01;
constexpr std::uint16_t kRtsDropped = 0x0200;
// A chip that does not answer by then is gone or stuck; the process ends all the same.
constexpr std::uint32_t kClearTimeoutMs = 200;

constexpr std::array kCrashSignals{SIGSEGV, SIGBUS, SIGABRT, SIGFPE};

// The handler can interrupt a thread anywhere, so an atomic built on a lock could deadlock in it.
static_assert(std::atomic<int>::is_always_lock_free);
// The descriptor of the guard constructed last; at -1 the handler sends no request and only passes
// the signal on.
std::atomic<int> g_device{-1};
std::atomic<std::uint16_t> g_index{1};
std::array<struct sigaction, kCrashSignals.size()> g_previous{};

extern "C" void clearRtsThenGoOn(int signal) {
    const int fd = g_device.load();
    if (fd >= 0) {
        usbdevfs_ctrltransfer request{};
        request.bRequestType = kVendorOut;
        request.bRequest = kSetModemControl;
        request.wValue = kRtsDropped;
        request.wIndex = g_index.load();
        request.timeout = kClearTimeoutMs;
        // The ioctl may overwrite errno, which the interrupted code or the previous handler may
        // still read.
        const int saved = errno;
        ::ioctl(fd, USBDEVFS_CONTROL, &request);
        errno = saved;
    }
    // The signal takes its course: the handler before ours, or the default. Raised again it waits
    // until this handler returns; a fault would also come back by itself.
    for (std::size_t i = 0; i < kCrashSignals.size(); ++i)
        if (kCrashSignals[i] == signal)
            ::sigaction(signal, &g_previous[i], nullptr);
    ::raise(signal);
}

// Runs once per process: a second pass would save our own handler in g_previous, and restoring it
// would lead back here for ever. The handlers stay installed after the guard is gone.
void installCrashHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = clearRtsThenGoOn;
        // With no SA_NODEFER in the zeroed flags, the signal being handled stays blocked until the
        // handler returns, which is why the raise there waits.
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < kCrashSignals.size(); ++i)
            ::sigaction(kCrashSignals[i], &action, &g_previous[i]);
    });
}

// Gives -1 for empty text, trailing characters and values outside 0 ... 0xFFFF, so an unreadable
// attribute fails like a malformed one. "0403" in base 16 gives 1027.
int number(const std::string& text, int base) {
    if (text.empty())
        return -1;
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, base);
    return end != nullptr && *end == '\0' && n >= 0 && n <= 0xFFFF ? static_cast<int>(n) : -1;
}

std::string nodeOf(int bus, int address) {
    char node[32];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", bus, address);
    return node;
}

} // namespace

CrashRtsGuard::CrashRtsGuard(const std::string& node, int index)
    : fd_(::open(node.c_str(), O_RDWR | O_CLOEXEC)) {
    if (fd_ < 0)
        return;
    installCrashHandlers();
    // Stored before the descriptor, so that a crash between the two stores does not pair the new
    // descriptor with an old index.
    g_index.store(static_cast<std::uint16_t>(index));
    g_device.store(fd_);
}

CrashRtsGuard::~CrashRtsGuard() {
    if (fd_ < 0)
        return;
    int expected = fd_;
    // Withdrawn before the close, since the number could be reused for another file. The exchange
    // does nothing if a later guard has published its own descriptor.
    g_device.compare_exchange_strong(expected, -1);
    ::close(fd_);
}

std::vector<FtdiInterface> ftdiInterfaces(const fs::path& sysRoot) {
    std::vector<FtdiInterface> found;
    const fs::path root = sysRoot / "bus" / "usb" / "devices";
    std::error_code ec;
    // The error_code forms do not throw on a file system error: a missing directory gives an empty
    // list, and an error midway ends the walk with what was found.
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Interfaces are "1-1:1.0", "1-1.2:1.0"; the device is the part before the colon.
        const auto colon = name.find(':');
        if (colon == std::string::npos)
            continue;
        const fs::path device = root / name.substr(0, colon);
        if (number(sysfs::firstLine(device / "idVendor"), 16) != kFtdiVendorId)
            continue;
        FtdiInterface i;
        i.name = name;
        i.bus = number(sysfs::firstLine(device / "busnum"), 10);
        i.address = number(sysfs::firstLine(device / "devnum"), 10);
        i.number = number(sysfs::firstLine(it->path() / "bInterfaceNumber"), 16);
        if (i.bus < 0 || i.address < 0 || i.number < 0)
            continue;
        std::error_code linkError;
        // The link's last component is the driver's name. Without a link the name stays empty,
        // which reattachOrphans takes as an orphan.
        const fs::path driver = fs::read_symlink(it->path() / "driver", linkError);
        if (!linkError)
            i.driver = driver.filename().string();
        found.push_back(std::move(i));
    }
    return found;
}

int reattachKernelDriver(const FtdiInterface& interface) {
    const int fd = ::open(nodeOf(interface.bus, interface.address).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return errno;
    usbdevfs_ioctl command{};
    command.ifno = interface.number;
    command.ioctl_code = USBDEVFS_CONNECT;
    command.data = nullptr;
    // errno is taken before the close, which could change it.
    const int result = ::ioctl(fd, USBDEVFS_IOCTL, &command) < 0 ? errno : 0;
    ::close(fd);
    return result;
}

// Tries each orphan even after a failure; a later problem replaces an earlier one, so the last is
// returned.
AdapterProblem reattachOrphans(const fs::path& sysRoot) {
    AdapterProblem problem;
    for (const FtdiInterface& i : ftdiInterfaces(sysRoot)) {
        if (i.driver == "usbfs") {
            problem = {AdapterProblemKind::HeldOverUsb, std::to_string(i.bus)};
            continue;
        }
        if (!i.driver.empty())
            continue;
        const int error = reattachKernelDriver(i);
        if (error == 0)
            continue;
        problem = {error == EACCES || error == EPERM ? AdapterProblemKind::DriverNotBackDenied
                                                     : AdapterProblemKind::DriverNotBack,
                   std::to_string(i.bus), std::strerror(error)};
    }
    return problem;
}

} // namespace rozovuv::usbfs
