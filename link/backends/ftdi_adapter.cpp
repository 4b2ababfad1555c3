#include "link/backends/ftdi_adapter.h"

#include <algorithm>
#include <array>
#include <libftdi1/ftdi.h>
#include <libusb-1.0/libusb.h>
#include <utility>
#include <vector>

namespace rozovuv {

namespace {

// What one queue-status poll moves at most: more than the emulated chip buffers (496 bytes) and
// far more than the sensor sends between two ticks.
constexpr int kDrainChunk = 512;
constexpr int kDrainPolls = 16;

using FtdiContext = std::unique_ptr<ftdi_context, decltype(&ftdi_free)>;

FtdiContext newContext() {
    return {ftdi_new(), &ftdi_free};
}

// The FTDI devices of one enumeration, in a fixed order (bus, then the port path), so that
// "device 0" is the same adapter for the listing, the description and the opening.
class FtdiDevices {
public:
    explicit FtdiDevices(libusb_context* usb) {
        const auto n = libusb_get_device_list(usb, &list_);
        if (n < 0) {
            list_ = nullptr;
            status_ = static_cast<int>(n);
            return;
        }
        for (ssize_t i = 0; i < n; ++i) {
            libusb_device_descriptor d{};
            if (libusb_get_device_descriptor(list_[i], &d) == 0 && d.idVendor == kFtdiVendorId)
                devices_.push_back(list_[i]);
        }
        std::sort(devices_.begin(), devices_.end(),
                  [](libusb_device* a, libusb_device* b) { return place(a) < place(b); });
    }
    ~FtdiDevices() {
        if (list_ != nullptr)
            libusb_free_device_list(list_, 1);
    }
    FtdiDevices(const FtdiDevices&) = delete;
    FtdiDevices& operator=(const FtdiDevices&) = delete;

    int status() const { return status_; }
    int count() const { return static_cast<int>(devices_.size()); }
    libusb_device* at(int index) const {
        return index >= 0 && index < count() ? devices_[static_cast<std::size_t>(index)] : nullptr;
    }

private:
    static std::vector<int> place(libusb_device* d) {
        std::array<std::uint8_t, 8> ports{};
        const int depth = libusb_get_port_numbers(d, ports.data(), static_cast<int>(ports.size()));
        std::vector<int> key{libusb_get_bus_number(d)};
        for (int i = 0; i < depth; ++i)
            key.push_back(ports[static_cast<std::size_t>(i)]);
        key.push_back(libusb_get_device_address(d));
        return key;
    }

    libusb_device** list_ = nullptr;
    int status_ = 0;
    std::vector<libusb_device*> devices_;
};

class LibFtdi final : public FtdiLibrary {
public:
    // Listings use a context of their own every time: libusb learns of plugged and unplugged
    // devices from udev's events, and where no udev daemon runs (a bare system, an emulator's
    // guest) only a fresh context sees the devices as they are now.
    int countDevices() override {
        const FtdiContext listing = newContext();
        if (!listing)
            return LIBUSB_ERROR_NO_MEM;
        const FtdiDevices devices(listing->usb_ctx);
        return devices.status() < 0 ? devices.status() : devices.count();
    }

    int productString(int index, std::string& text) override {
        const FtdiContext listing = newContext();
        if (!listing)
            return LIBUSB_ERROR_NO_MEM;
        const FtdiDevices devices(listing->usb_ctx);
        libusb_device* const device = devices.at(index);
        if (device == nullptr)
            return devices.status() < 0 ? devices.status() : LIBUSB_ERROR_NOT_FOUND;
        std::array<char, 128> product{};
        // ftdi_usb_get_strings2, unlike the older call, leaves a device it did not open alone.
        const int r = ftdi_usb_get_strings2(listing.get(), device, nullptr, 0, product.data(),
                                            static_cast<int>(product.size()), nullptr, 0);
        if (r < 0)
            return r;
        text.assign(product.data());
        return 0;
    }

    int openDevice(int index) override {
        closeDevice();
        FtdiContext context = newContext();
        if (!context)
            return LIBUSB_ERROR_NO_MEM;
        // Take the interface from ftdi_sio and give it back on close, so /dev/ttyUSBn returns
        // once the tool lets go.
        context->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;
        int r = LIBUSB_ERROR_NOT_FOUND;
        {
            const FtdiDevices devices(context->usb_ctx);
            if (libusb_device* const device = devices.at(index))
                r = ftdi_usb_open_dev(context.get(), device);
        }
        if (r < 0)
            return r;
        context_ = std::move(context);
        return 0;
    }

    int closeDevice() override {
        if (!context_)
            return 0;
        const int r = ftdi_usb_close(context_.get());
        context_.reset();
        return r;
    }

    int setBaudRate(int baud) override {
        return context_ ? ftdi_set_baudrate(context_.get(), baud) : kNotOpen;
    }
    int setLineProperty(int bits, int stopBits, int parity) override {
        return context_ ? ftdi_set_line_property(context_.get(), static_cast<ftdi_bits_type>(bits),
                                                 static_cast<ftdi_stopbits_type>(stopBits),
                                                 static_cast<ftdi_parity_type>(parity))
                        : kNotOpen;
    }
    int disableFlowControl() override {
        return context_ ? ftdi_setflowctrl(context_.get(), SIO_DISABLE_FLOW_CTRL) : kNotOpen;
    }
    int setLatencyTimer(std::uint8_t ms) override {
        return context_ ? ftdi_set_latency_timer(context_.get(), ms) : kNotOpen;
    }
    int latencyTimer(std::uint8_t& ms) override {
        return context_ ? ftdi_get_latency_timer(context_.get(), &ms) : kNotOpen;
    }
    int setRts(bool on) override {
        return context_ ? ftdi_setrts(context_.get(), on ? 1 : 0) : kNotOpen;
    }
    int flushReceive() override { return context_ ? ftdi_tciflush(context_.get()) : kNotOpen; }
    int flushTransmit() override { return context_ ? ftdi_tcoflush(context_.get()) : kNotOpen; }

    int write(const std::uint8_t* data, int length, int timeoutMs) override {
        if (!context_)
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
        if (!context_)
            return kNotOpen;
        context_->usb_read_timeout = std::max(timeoutMs, 1); // 0 would be no limit to libusb
        const int held = static_cast<int>(context_->readbuffer_remaining);
        const int r = ftdi_read_data(context_.get(), buffer, held > 0 ? std::min(max, held) : 1);
        return r == LIBUSB_ERROR_TIMEOUT ? 0 : r;
    }

private:
    static constexpr int kNotOpen = LIBUSB_ERROR_NO_DEVICE;
    FtdiContext context_{nullptr, &ftdi_free};
};

} // namespace

std::unique_ptr<FtdiLibrary> makeLibFtdi() {
    return std::make_unique<LibFtdi>();
}

FtdiAdapter::FtdiAdapter(std::unique_ptr<FtdiLibrary> library, Clock& clock)
    : library_(std::move(library)), clock_(clock) {}

FtdiAdapter::~FtdiAdapter() {
    if (open_)
        library_->closeDevice();
}

AdapterStatus FtdiAdapter::deviceCount(std::uint32_t& count) {
    const int n = library_->countDevices();
    if (n < 0)
        return status::IoError;
    count = static_cast<std::uint32_t>(n);
    return status::Ok;
}

AdapterStatus FtdiAdapter::description(std::string& text) {
    std::string product;
    if (library_->productString(0, product) < 0)
        return status::DeviceNotFound;
    // The text is the device's own: cut at a stray zero and to the listing's length, no more.
    product.resize(std::min({product.find('\0'), product.size(), kMaxDescription}));
    text = std::move(product);
    return status::Ok;
}

AdapterStatus FtdiAdapter::open(AdapterHandle& handle) {
    if (open_)
        return status::DeviceNotOpened;
    if (library_->openDevice(0) < 0)
        return status::DeviceNotOpened;
    open_ = true;
    handle_ = ++lastHandle_;
    handle = handle_;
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
    return library_->setBaudRate(static_cast<int>(baud)) < 0 ? status::IoError : status::Ok;
}

AdapterStatus FtdiAdapter::setDataCharacteristics(AdapterHandle h, std::uint8_t bits,
                                                  std::uint8_t stopBits, std::uint8_t parity) {
    if (!isCurrent(h))
        return status::InvalidHandle;
    // The chip knows 7 or 8 data bits, stop bits 1 (0) or 2 (2), parity none to space (0-4).
    if ((bits != 7 && bits != 8) || (stopBits != 0 && stopBits != 2) || parity > 4)
        return status::InvalidParameter;
    return library_->setLineProperty(bits, stopBits, parity) < 0 ? status::IoError : status::Ok;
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
    if (n < 0)
        return status::IoError;
    written = std::min(static_cast<std::uint32_t>(n), length);
    return status::Ok;
}

AdapterStatus FtdiAdapter::read(AdapterHandle h, std::uint8_t* buffer, std::uint32_t count,
                                std::uint32_t& received) {
    received = 0;
    if (!isCurrent(h))
        return status::InvalidHandle;
    if (count == 0)
        return status::Ok;
    if (buffer == nullptr)
        return status::InvalidParameter;

    const auto deadline = clock_.nowMs() + readTimeoutMs_;
    std::uint32_t got = 0;
    while (got < count && !received_.empty()) {
        buffer[got++] = received_.front();
        received_.pop_front();
    }
    // At least one look at the chip, also with a read time-out of 0; then look again until the
    // count is complete or the deadline has passed.
    while (got < count) {
        const auto before = clock_.nowMs();
        const auto wait =
            static_cast<int>(std::clamp<std::int64_t>(deadline - before, 1, kReadSliceMs));
        const int n = library_->read(buffer + got, static_cast<int>(count - got), wait);
        if (n < 0) {
            received = got;
            return status::IoError;
        }
        got += std::min(static_cast<std::uint32_t>(n), count - got);
        if (got == count || clock_.nowMs() >= deadline)
            break;
        // A library that answers "nothing" at once would turn this loop into a busy wait.
        if (n == 0 && clock_.nowMs() == before) {
            clock_.sleepMs(1);
            if (clock_.nowMs() >= deadline)
                break;
        }
    }
    received = got;
    return status::Ok;
}

AdapterStatus FtdiAdapter::drainChip() {
    std::array<std::uint8_t, kDrainChunk> chunk{};
    for (int poll = 0; poll < kDrainPolls; ++poll) {
        const int n = library_->read(chunk.data(), kDrainChunk, 1);
        if (n < 0)
            return status::IoError;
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
    open_ = false;
    received_.clear();
    // A device that has vanished is released all the same; its error is not the caller's concern.
    library_->closeDevice();
    return status::Ok;
}

std::unique_ptr<Adapter> makeFtdiAdapter() {
    // Stateless, so one for every adapter.
    static SteadyClock steady;
    return std::make_unique<FtdiAdapter>(makeLibFtdi(), steady);
}

} // namespace rozovuv
