#include "link/backends/ftdi_adapter.h"

#include "link/backends/sysfs.h"
#include "link/backends/usbfs.h"
#include "link/read_loop.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <libftdi1/ftdi.h>
#include <libusb-1.0/libusb.h>
#include <optional>
#include <sstream>
#include <unistd.h>
#include <utility>
#include <vector>

namespace rozovuv {

namespace {

namespace fs = std::filesystem;

// What one queue-status poll moves at most: more than the emulated chip buffers (496 bytes) and
// far more than the sensor sends between two ticks.
constexpr int kDrainChunk = 512;
constexpr int kDrainPolls = 16;

using FtdiContext = std::unique_ptr<ftdi_context, decltype(&ftdi_free)>;

FtdiContext newContext() {
    FtdiContext context{ftdi_new(), &ftdi_free};
    // Take the interface from ftdi_sio and give it back on close, so /dev/ttyUSBn returns once
    // the tool lets go.
    if (context)
        context->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;
    return context;
}

// An FTDI device on the bus as sysfs shows it. Bus number and address name one plugging: a
// replugged device comes back with a new address.
struct BusDevice {
    int bus = 0;
    std::vector<int> ports; // the hub ports from the root down
    int address = 0;
    std::string product;      // the USB product string exactly as the device reports it
    std::string serialNumber; // the USB serial number; empty when the device has none
    std::string node;         // /dev/bus/usb/BBB/DDD

    bool samePlugging(const BusDevice& other) const {
        return bus == other.bus && address == other.address;
    }
    // A fixed order, so that "device 0" is the same adapter for the listing, the description and
    // the opening.
    std::vector<int> place() const {
        std::vector<int> key{bus};
        key.insert(key.end(), ports.begin(), ports.end());
        key.push_back(address);
        return key;
    }
};

using sysfs::firstLine;

int number(const std::string& text, int base) {
    try {
        return static_cast<int>(std::stoul(text, nullptr, base));
    } catch (const std::exception&) {
        return -1;
    }
}

// The FTDI devices from sysfs, in bus and port order; nothing when sysfs cannot be read. A
// listing on the tick path must be cheap: a libusb context of its own costs 9-12 ms a tick on the
// emulated chip, and a kept one learns of a replug only from udev's events, which a bare system
// or an emulator's guest without a udev daemon never sends.
std::vector<BusDevice> ftdiDevicesOnBus(const fs::path& root = "/sys/bus/usb/devices") {
    std::vector<BusDevice> found;
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Interfaces are "1-1:1.0", root hubs "usb1"; devices are "1-1.2".
        const auto dash = name.find('-');
        if (name.find(':') != std::string::npos || dash == std::string::npos)
            continue;
        const fs::path dir = it->path();
        if (number(firstLine(dir / "idVendor"), 16) != kFtdiVendorId)
            continue;
        BusDevice d;
        d.bus = number(firstLine(dir / "busnum"), 10);
        d.address = number(firstLine(dir / "devnum"), 10);
        if (d.bus < 0 || d.address < 0)
            continue;
        std::istringstream path(name.substr(dash + 1));
        for (std::string port; std::getline(path, port, '.');)
            d.ports.push_back(number(port, 10));
        d.product = firstLine(dir / "product");
        d.serialNumber = firstLine(dir / "serial");
        char node[32];
        std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", d.bus, d.address);
        d.node = node;
        found.push_back(std::move(d));
    }
    std::sort(found.begin(), found.end(),
              [](const BusDevice& a, const BusDevice& b) { return a.place() < b.place(); });
    return found;
}

// libusb's devices of one context; looked up by bus and address.
class UsbDeviceList {
public:
    explicit UsbDeviceList(libusb_context* usb) {
        const auto n = libusb_get_device_list(usb, &list_);
        if (n < 0) {
            list_ = nullptr;
            return;
        }
        count_ = n;
    }
    ~UsbDeviceList() {
        if (list_ != nullptr)
            libusb_free_device_list(list_, 1);
    }
    UsbDeviceList(const UsbDeviceList&) = delete;
    UsbDeviceList& operator=(const UsbDeviceList&) = delete;

    libusb_device* find(const BusDevice& wanted) const {
        for (ssize_t i = 0; i < count_; ++i)
            if (libusb_get_bus_number(list_[i]) == wanted.bus &&
                libusb_get_device_address(list_[i]) == wanted.address)
                return list_[i];
        return nullptr;
    }

private:
    libusb_device** list_ = nullptr;
    ssize_t count_ = 0;
};

class LibFtdi final : public FtdiLibrary {
public:
    // One context for the backend's life.
    LibFtdi() : context_(newContext()) {}

    int countDevices() override {
        if (!context_)
            return LIBUSB_ERROR_NO_MEM;
        return static_cast<int>(ftdiDevicesOnBus().size());
    }

    int productString(int index, std::string& text) override {
        const auto devices = ftdiDevicesOnBus();
        if (index < 0 || static_cast<std::size_t>(index) >= devices.size())
            return LIBUSB_ERROR_NOT_FOUND;
        text = devices[static_cast<std::size_t>(index)].product;
        return 0;
    }

    int serialNumber(int index, std::string& text) override {
        const auto devices = ftdiDevicesOnBus();
        if (index < 0 || static_cast<std::size_t>(index) >= devices.size())
            return LIBUSB_ERROR_NOT_FOUND;
        text = devices[static_cast<std::size_t>(index)].serialNumber;
        return 0;
    }

    int openDevice(int index) override {
        closeDevice();
        detail_.clear();
        const auto devices = ftdiDevicesOnBus();
        if (index < 0 || static_cast<std::size_t>(index) >= devices.size())
            return LIBUSB_ERROR_NOT_FOUND;
        const BusDevice& wanted = devices[static_cast<std::size_t>(index)];
        // Without udev's events the kept context still lists the bus as it was when it began:
        // a new one sees the device plugged in since. Only here, never on the tick path.
        if (!context_ || !UsbDeviceList(context_->usb_ctx).find(wanted))
            context_ = newContext();
        if (!context_)
            return LIBUSB_ERROR_NO_MEM;
        int r = LIBUSB_ERROR_NOT_FOUND;
        {
            const UsbDeviceList list(context_->usb_ctx);
            if (libusb_device* const device = list.find(wanted))
                r = ftdi_usb_open_dev(context_.get(), device);
        }
        if (r < 0) {
            detail_ = ftdi_get_error_string(context_.get());
            return usbError(r, wanted);
        }
        opened_ = wanted;
        deviceOpen_ = true;
        // Without ftdi_sio nothing drops RTS when the process dies: a crash at least tries.
        crashGuard_.emplace(wanted.node, context_->index);
        return 0;
    }

    int closeDevice() override {
        if (!deviceOpen_)
            return 0;
        deviceOpen_ = false;
        crashGuard_.reset();
        return ftdi_usb_close(context_.get());
    }

    bool openedDeviceGone() override {
        if (!deviceOpen_)
            return false;
        const auto devices = ftdiDevicesOnBus();
        return std::none_of(devices.begin(), devices.end(),
                            [&](const BusDevice& d) { return d.samePlugging(opened_); });
    }

    std::string errorDetail() const override { return detail_; }

    int setBaudRate(int baud) override {
        return deviceOpen_ ? ftdi_set_baudrate(context_.get(), baud) : kNotOpen;
    }
    int setLineProperty(int bits, int stopBits, int parity) override {
        return deviceOpen_
                   ? ftdi_set_line_property(context_.get(), static_cast<ftdi_bits_type>(bits),
                                            static_cast<ftdi_stopbits_type>(stopBits),
                                            static_cast<ftdi_parity_type>(parity))
                   : kNotOpen;
    }
    int disableFlowControl() override {
        return deviceOpen_ ? ftdi_setflowctrl(context_.get(), SIO_DISABLE_FLOW_CTRL) : kNotOpen;
    }
    int setLatencyTimer(std::uint8_t ms) override {
        return deviceOpen_ ? ftdi_set_latency_timer(context_.get(), ms) : kNotOpen;
    }
    int latencyTimer(std::uint8_t& ms) override {
        return deviceOpen_ ? ftdi_get_latency_timer(context_.get(), &ms) : kNotOpen;
    }
    int setRts(bool on) override {
        return deviceOpen_ ? ftdi_setrts(context_.get(), on ? 1 : 0) : kNotOpen;
    }
    int flushReceive() override { return deviceOpen_ ? ftdi_tciflush(context_.get()) : kNotOpen; }
    int flushTransmit() override { return deviceOpen_ ? ftdi_tcoflush(context_.get()) : kNotOpen; }

    int write(const std::uint8_t* data, int length, int timeoutMs) override {
        if (!deviceOpen_)
            return kNotOpen;
        context_->usb_write_timeout = std::max(timeoutMs, 1);
        return ftdi_write_data(context_.get(), data, length);
    }

    // ftdi_read_data returns at the first empty status packet, which a real chip sends once per
    // latency period, but the call fails with a time-out, dropping what it had gathered, when the
    // chip stays silent (the emulated one sends nothing while idle). So ask only for what libftdi
    // already holds, or else for one byte: one USB transfer, whose surplus libftdi keeps for the
    // next call. A time-out then loses nothing and only means "nothing yet".
    int read(std::uint8_t* buffer, int max, int timeoutMs) override {
        if (!deviceOpen_)
            return kNotOpen;
        context_->usb_read_timeout = std::max(timeoutMs, 1); // 0 would be no limit to libusb
        const int held = static_cast<int>(context_->readbuffer_remaining);
        const int r = ftdi_read_data(context_.get(), buffer, held > 0 ? std::min(max, held) : 1);
        return r == LIBUSB_ERROR_TIMEOUT ? 0 : r;
    }

private:
    static constexpr int kNotOpen = LIBUSB_ERROR_NO_DEVICE;

    // ftdi_usb_open_dev answers with its own numbers; the ones that have a libusb counterpart
    // get it, so that the adapter can say what went wrong.
    static int usbError(int ftdiResult, const BusDevice& device) {
        switch (ftdiResult) {
        case -4:  // libusb_open failed
        case -11: // detaching ftdi_sio failed
            if (::access(device.node.c_str(), R_OK | W_OK) != 0 && errno == EACCES)
                return LIBUSB_ERROR_ACCESS;
            if (::access(device.node.c_str(), F_OK) != 0)
                return LIBUSB_ERROR_NO_DEVICE;
            return LIBUSB_ERROR_IO;
        case -5: // claiming the interface failed: someone else has it
            return LIBUSB_ERROR_BUSY;
        default:
            return LIBUSB_ERROR_OTHER;
        }
    }

    FtdiContext context_{nullptr, &ftdi_free};
    std::optional<usbfs::CrashRtsGuard> crashGuard_;
    bool deviceOpen_ = false;
    BusDevice opened_;
    std::string detail_;
};

// A libusb error during `step`; `detail` is libftdi's own words for it.
AdapterProblem usbProblem(AdapterStep step, int code, const std::string& detail) {
    using Kind = AdapterProblemKind;
    AdapterProblem problem{Kind::System, {}, detail, {}, step};
    switch (code) {
    case LIBUSB_ERROR_ACCESS:
        problem.kind = Kind::UsbAccessDenied;
        break;
    case LIBUSB_ERROR_BUSY:
        problem.kind = Kind::InUse;
        break;
    case LIBUSB_ERROR_NO_DEVICE:
        problem.kind = Kind::UsbGone;
        break;
    case LIBUSB_ERROR_NOT_FOUND:
        problem.kind = Kind::NoSuchDevice;
        break;
    case LIBUSB_ERROR_NO_MEM:
        problem.kind = Kind::OutOfMemory;
        break;
    default:
        // libusb's words, then libftdi's.
        problem.detail = detail.empty() ? std::string(libusb_strerror(code))
                                        : libusb_strerror(code) + std::string(" (") + detail + ")";
        break;
    }
    return problem;
}

} // namespace

std::unique_ptr<FtdiLibrary> makeLibFtdi() {
    return std::make_unique<LibFtdi>();
}

FtdiAdapter::FtdiAdapter(std::unique_ptr<FtdiLibrary> library, Clock& clock, DeviceChoice choice)
    : library_(std::move(library)), clock_(clock), choice_(std::move(choice)) {}

std::vector<AdapterDevice> FtdiAdapter::devices() const {
    std::vector<AdapterDevice> listed;
    const int n = library_->countDevices();
    for (int i = 0; i < n; ++i) {
        AdapterDevice d;
        if (library_->productString(i, d.description) < 0)
            d.description.clear();
        d.description.resize(std::min(d.description.find('\0'), d.description.size()));
        if (library_->serialNumber(i, d.serialNumber) < 0)
            d.serialNumber.clear();
        listed.push_back(std::move(d));
    }
    return listed;
}

std::optional<int> FtdiAdapter::chosenIndex() const {
    if (choice_.any())
        return 0;
    const auto chosen = chosenDevice(devices(), choice_);
    if (!chosen)
        return std::nullopt;
    return static_cast<int>(*chosen);
}

FtdiAdapter::~FtdiAdapter() {
    if (handles_.anyOpen())
        library_->closeDevice();
}

void FtdiAdapter::noteResult(int result) {
    if (result == LIBUSB_ERROR_NO_DEVICE)
        vanished_ = true;
}

AdapterStatus FtdiAdapter::deviceCount(std::uint32_t& count) {
    if (handles_.anyOpen() && (vanished_ || library_->openedDeviceGone())) {
        vanished_ = true;
        problem_ = {AdapterProblemKind::LeftTheBus};
        count = 0;
        return status::Ok;
    }
    const int n = library_->countDevices();
    if (n < 0) {
        problem_ = usbProblem(AdapterStep::ListingUsb, n, library_->errorDetail());
        return status::IoError;
    }
    count = static_cast<std::uint32_t>(n);
    problem_ = n == 0 ? AdapterProblem{AdapterProblemKind::NoFtdiOnBus} : AdapterProblem{};
    if (n > 0 && !choice_.any() && !chosenIndex()) {
        count = 0;
        problem_ =
            choice_.index
                ? AdapterProblem{AdapterProblemKind::NoAdapterAtIndex,
                                 {},
                                 std::to_string(*choice_.index)}
                : AdapterProblem{AdapterProblemKind::NoAdapterWithSerial, {}, choice_.serialNumber};
    } else if (n > 0 && !choice_.any()) {
        count = 1; // the chosen one is the only one the link sees
    }
    return status::Ok;
}

AdapterStatus FtdiAdapter::description(std::string& text) {
    std::string product;
    const auto index = chosenIndex();
    if (!index || library_->productString(*index, product) < 0)
        return status::DeviceNotFound;
    // The text is the device's own: cut at a stray zero and to the listing's length, no more.
    product.resize(std::min({product.find('\0'), product.size(), kMaxDescription}));
    text = std::move(product);
    return status::Ok;
}

AdapterStatus FtdiAdapter::open(AdapterHandle& handle) {
    if (handles_.anyOpen())
        return status::DeviceNotOpened;
    const auto index = chosenIndex();
    if (!index)
        return status::DeviceNotFound;
    if (const int r = library_->openDevice(*index); r < 0) {
        problem_ = usbProblem(AdapterStep::OpeningFtdi, r, library_->errorDetail());
        return status::DeviceNotOpened;
    }
    problem_ = {};
    vanished_ = false;
    handle = handles_.issue();
    received_.clear();
    // Opening must not switch the sensor on: RTS stays dropped until the link asks for it.
    library_->setRts(false);
    latencyMs_ = 0;
    if (library_->setLatencyTimer(kLatencyMs) >= 0) {
        std::uint8_t reported = 0;
        if (library_->latencyTimer(reported) >= 0)
            latencyMs_ = reported;
    }
    return status::Ok;
}

AdapterStatus FtdiAdapter::setBaudRate(AdapterHandle h, std::uint32_t baud) {
    if (!isCurrent(h))
        return status::InvalidHandle;
    if (baud == 0 || baud > 3'000'000)
        return status::InvalidParameter;
    if (library_->setBaudRate(static_cast<int>(baud)) < 0)
        return status::IoError;
    baud_ = baud;
    return status::Ok;
}

AdapterStatus FtdiAdapter::setDataCharacteristics(AdapterHandle h, std::uint8_t bits,
                                                  std::uint8_t stopBits, std::uint8_t parity) {
    if (!isCurrent(h))
        return status::InvalidHandle;
    // The chip knows 7 or 8 data bits, stop bits 1 (0) or 2 (2), parity none to space (0-4).
    if ((bits != 7 && bits != 8) || (stopBits != 0 && stopBits != 2) || parity > 4)
        return status::InvalidParameter;
    if (library_->setLineProperty(bits, stopBits, parity) < 0)
        return status::IoError;
    bits_ = bits;
    stopBits_ = stopBits;
    parity_ = parity;
    return status::Ok;
}

AdapterStatus FtdiAdapter::setFlowControl(AdapterHandle h, std::uint16_t flow, std::uint8_t,
                                          std::uint8_t) {
    if (!isCurrent(h))
        return status::InvalidHandle;
    // Handshake on RTS would take the sensor's supply switch away from the link.
    if (flow != kFlowNone)
        return status::NotSupported;
    return library_->disableFlowControl() < 0 ? status::IoError : status::Ok;
}

AdapterStatus FtdiAdapter::setTimeouts(AdapterHandle h, std::uint32_t readMs,
                                       std::uint32_t writeMs) {
    if (!isCurrent(h))
        return status::InvalidHandle;
    // libftdi has no setter: every call hands the library its own wait.
    readTimeoutMs_ = readMs;
    writeTimeoutMs_ = writeMs;
    return status::Ok;
}

AdapterStatus FtdiAdapter::purge(AdapterHandle h, std::uint32_t mask) {
    if (!isCurrent(h))
        return status::InvalidHandle;
    bool failed = false;
    if (mask & kPurgeRx) {
        received_.clear();
        failed = library_->flushReceive() < 0;
    }
    if (mask & kPurgeTx)
        failed = library_->flushTransmit() < 0 || failed;
    return failed ? status::IoError : status::Ok;
}

AdapterStatus FtdiAdapter::write(AdapterHandle h, const std::uint8_t* data, std::uint32_t length,
                                 std::uint32_t& written) {
    written = 0;
    if (!isCurrent(h))
        return status::InvalidHandle;
    if (length == 0)
        return status::Ok;
    if (data == nullptr)
        return status::InvalidParameter;
    const int timeout = static_cast<int>(std::min<std::uint32_t>(writeTimeoutMs_, 60'000));
    const int n = library_->write(data, static_cast<int>(length), timeout);
    if (n < 0) {
        noteResult(n);
        return status::IoError;
    }
    written = std::min(static_cast<std::uint32_t>(n), length);
    return status::Ok;
}

// The chip as the read loop sees it. libftdi has no wait of its own: a read returns what came
// with the first packet, and a real chip sends one, maybe with only its status bytes, once per
// latency period. So a wait reads from the chip into the adapter's queue, and "what is there" is
// what that queue holds. The longest single wait handed to the library is what the loop asks,
// never past its deadline: a chip that sends nothing while idle would otherwise hold it.
class FtdiAdapter::ChipPort final : public ReadPort {
public:
    explicit ChipPort(FtdiAdapter& adapter) : adapter_(adapter), received_(adapter.received_) {}

    AdapterStatus waitReadable(std::int64_t waitUs, std::uint32_t wanted) override {
        if (!received_.empty())
            return status::Ok;
        std::array<std::uint8_t, kDrainChunk> chunk{};
        const int max = static_cast<int>(std::min<std::uint32_t>(wanted, kDrainChunk));
        const int wait =
            static_cast<int>(std::clamp<std::int64_t>((waitUs + 999) / 1000, 1, 60'000));
        const int n = adapter_.library_->read(chunk.data(), max, wait);
        if (n < 0) {
            adapter_.noteResult(n);
            return status::IoError;
        }
        received_.insert(received_.end(), chunk.begin(), chunk.begin() + std::min(n, max));
        return status::Ok;
    }
    AdapterStatus readWaiting(std::span<std::uint8_t> into, std::uint32_t& got) override {
        got = 0;
        while (got < into.size() && !received_.empty()) {
            into[got++] = received_.front();
            received_.pop_front();
        }
        return status::Ok;
    }
    std::int64_t characterUs() const override {
        return characterTimeUs(adapter_.baud_, adapter_.bits_, adapter_.parity_ != kParityNone,
                               adapter_.stopBits_ == kStopBits1 ? 1 : 2);
    }
    // The chip's latency timer, 16 ms unless it told another.
    std::int64_t latencyUs() const override {
        return (adapter_.latencyMs_ > 0 ? adapter_.latencyMs_ : 16) * std::int64_t{1000};
    }

private:
    FtdiAdapter& adapter_;
    std::deque<std::uint8_t>& received_;
};

AdapterStatus FtdiAdapter::read(AdapterHandle h, std::uint8_t* buffer, std::uint32_t count,
                                std::uint32_t& received) {
    received = 0;
    if (!isCurrent(h))
        return status::InvalidHandle;
    if (count == 0)
        return status::Ok;
    if (buffer == nullptr)
        return status::InvalidParameter;
    ChipPort chip(*this);
    return readLoop(chip, clock_, readEnd_, readTimeoutMs_, std::span(buffer, count), received);
}

AdapterStatus FtdiAdapter::drainChip() {
    std::array<std::uint8_t, kDrainChunk> chunk{};
    for (int poll = 0; poll < kDrainPolls; ++poll) {
        const int n = library_->read(chunk.data(), kDrainChunk, 1);
        if (n < 0) {
            noteResult(n);
            return status::IoError;
        }
        if (n == 0)
            break;
        received_.insert(received_.end(), chunk.begin(), chunk.begin() + std::min(n, kDrainChunk));
    }
    return status::Ok;
}

AdapterStatus FtdiAdapter::queueStatus(AdapterHandle h, std::uint32_t& waiting) {
    waiting = 0;
    if (!isCurrent(h))
        return status::InvalidHandle;
    const AdapterStatus s = drainChip();
    waiting = static_cast<std::uint32_t>(received_.size());
    return s;
}

AdapterStatus FtdiAdapter::switchRts(AdapterHandle h, bool on) {
    if (!isCurrent(h))
        return status::InvalidHandle;
    return library_->setRts(on) < 0 ? status::IoError : status::Ok;
}

AdapterStatus FtdiAdapter::setRts(AdapterHandle h) {
    return switchRts(h, true);
}

AdapterStatus FtdiAdapter::clrRts(AdapterHandle h) {
    return switchRts(h, false);
}

AdapterStatus FtdiAdapter::close(AdapterHandle h) {
    if (!isCurrent(h))
        return status::InvalidHandle;
    handles_.retire();
    vanished_ = false;
    received_.clear();
    // A device that has vanished is released all the same; its error is not the caller's concern.
    library_->closeDevice();
    return status::Ok;
}

std::unique_ptr<Adapter> makeFtdiAdapter(DeviceChoice choice) {
    // Stateless, so one for every adapter.
    static SteadyClock steady;
    return std::make_unique<FtdiAdapter>(makeLibFtdi(), steady, std::move(choice));
}

} // namespace rozovuv
