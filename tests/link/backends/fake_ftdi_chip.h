#pragma once

// libftdi1 with a chip behind it that lives on a simulated clock. Bytes are scheduled to arrive at
// given times; a read waits as the chosen chip would: a real one answers with an empty status
// packet once per latency period, the emulated one stays silent until the read's time-out.

#include "link/backends/ftdi_adapter.h"
#include "link/clock.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace rozovuv::test {

enum class ChipKind {
    Real,           // empty status packet every latency period
    SilentWhenIdle, // nothing until the time-out (QEMU's usb-serial)
    Instant,        // a library that returns "nothing" without waiting at all
};

class FakeFtdiChip final : public FtdiLibrary {
public:
    static constexpr int kNoDevice = -4; // LIBUSB_ERROR_NO_DEVICE
    static constexpr int kCallLimit = 100000;

    struct Arrival {
        std::int64_t atMs;
        std::string bytes;
    };

    explicit FakeFtdiChip(SimulatedClock& clock, ChipKind kind = ChipKind::Real)
        : clock_(clock), kind_(kind) {}

    // --- the scripted world ---
    int devices = 1;
    std::vector<std::string> serialNumbers; // device by device; none beyond the list
    int listStatus = 0;                     // negative: the listing fails
    std::string product = "FT232R USB UART";
    int productStatus = 0;
    bool present = true;          // false: the device is gone, every call on it fails
    std::int64_t vanishAtMs = -1; // the device disappears at this time
    // Unplugged and plugged back since the opening: the bus lists a device again, but the one
    // opened is dead.
    bool replugged = false;
    // Whether the bus shows the replug (a new address); if not, only a transfer finds out.
    bool busShowsReplug = true;
    int openStatus = 0;               // negative: the opening fails with this libusb error
    std::uint8_t latencyReported = 0; // 0: report what was set
    std::uint8_t latencySet = 16;
    std::vector<Arrival> arrivals;

    // --- what the adapter did ---
    std::vector<std::string> log;
    std::string written;
    int reads = 0;
    int opens = 0;
    int closes = 0;
    bool rts = false;
    int lastWriteTimeoutMs = 0;
    std::int64_t latestWaitEndMs = 0; // the furthest point in time any single read may wait to
    int flushedRx = 0;

    void arrive(std::int64_t atMs, std::string bytes) {
        arrivals.push_back({atMs, std::move(bytes)});
    }

    int countDevices() override {
        log.push_back("count");
        gone();
        if (listStatus < 0)
            return listStatus;
        return present ? devices : 0;
    }
    int productString(int index, std::string& text) override {
        log.push_back("product " + std::to_string(index));
        if (gone() || index >= devices)
            return kNoDevice;
        if (productStatus < 0)
            return productStatus;
        text = product;
        return 0;
    }
    int serialNumber(int index, std::string& text) override {
        if (gone() || index >= devices)
            return kNoDevice;
        text = static_cast<std::size_t>(index) < serialNumbers.size()
                   ? serialNumbers[static_cast<std::size_t>(index)]
                   : std::string();
        return 0;
    }
    int openDevice(int index) override {
        log.push_back("open " + std::to_string(index));
        if (gone() || index >= devices)
            return kNoDevice;
        if (openStatus < 0)
            return openStatus;
        ++opens;
        open_ = true;
        replugged = false;
        return 0;
    }
    int closeDevice() override {
        log.push_back("close");
        ++closes;
        open_ = false;
        return gone() ? kNoDevice : 0;
    }
    bool openedDeviceGone() override { return open_ && ((replugged && busShowsReplug) || gone()); }
    int setBaudRate(int baud) override { return call("baud " + std::to_string(baud)); }
    int setLineProperty(int bits, int stopBits, int parity) override {
        return call("line " + std::to_string(bits) + std::to_string(stopBits) +
                    std::to_string(parity));
    }
    int disableFlowControl() override { return call("flow off"); }
    int setLatencyTimer(std::uint8_t ms) override {
        const int r = call("latency " + std::to_string(ms));
        if (r == 0)
            latencySet = ms;
        return r;
    }
    int latencyTimer(std::uint8_t& ms) override {
        const int r = call("get latency");
        if (r == 0)
            ms = latencyReported != 0 ? latencyReported : latencySet;
        return r;
    }
    int setRts(bool on) override {
        const int r = call(on ? "rts 1" : "rts 0");
        if (r == 0)
            rts = on;
        return r;
    }
    int flushReceive() override {
        const int r = call("flush rx");
        if (r == 0) {
            ++flushedRx;
            pending_.clear();
            std::erase_if(arrivals, [&](const Arrival& a) { return a.atMs <= clock_.nowMs(); });
        }
        return r;
    }
    int flushTransmit() override { return call("flush tx"); }

    int write(const std::uint8_t* data, int length, int timeoutMs) override {
        const int r = call("write");
        if (r < 0)
            return r;
        lastWriteTimeoutMs = timeoutMs;
        written.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
        return length;
    }

    int read(std::uint8_t* buffer, int max, int timeoutMs) override {
        ++reads;
        if (reads > kCallLimit || !open_ || timeoutMs < 1 || max < 1)
            return -1; // the loop ran away or asked something libusb would misread
        latestWaitEndMs = std::max(latestWaitEndMs, clock_.nowMs() + timeoutMs);
        if (gone() || replugged)
            return kNoDevice;
        collect();
        if (pending_.empty()) {
            // Wait for what comes first: bytes, an empty status packet or the time-out.
            std::int64_t wait = kind_ == ChipKind::Real      ? std::min<int>(latencySet, timeoutMs)
                                : kind_ == ChipKind::Instant ? 0
                                                             : timeoutMs;
            if (const auto next = nextArrival(); next >= 0)
                wait = std::min(wait, std::max<std::int64_t>(next - clock_.nowMs(), 0));
            if (vanishAtMs >= 0)
                wait = std::min(wait, std::max<std::int64_t>(vanishAtMs - clock_.nowMs(), 0));
            clock_.advance(wait);
            if (gone())
                return kNoDevice;
            collect();
        }
        const auto n = std::min<std::size_t>(static_cast<std::size_t>(max), pending_.size());
        std::copy_n(pending_.begin(), n, buffer);
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
        return static_cast<int>(n);
    }

private:
    bool gone() {
        if (vanishAtMs >= 0 && clock_.nowMs() >= vanishAtMs)
            present = false;
        return !present;
    }
    int call(std::string what) {
        log.push_back(std::move(what));
        return open_ && !gone() && !replugged ? 0 : kNoDevice;
    }
    void collect() {
        const auto now = clock_.nowMs();
        std::sort(arrivals.begin(), arrivals.end(),
                  [](const Arrival& a, const Arrival& b) { return a.atMs < b.atMs; });
        while (!arrivals.empty() && arrivals.front().atMs <= now) {
            pending_.insert(pending_.end(), arrivals.front().bytes.begin(),
                            arrivals.front().bytes.end());
            arrivals.erase(arrivals.begin());
        }
    }
    std::int64_t nextArrival() const {
        std::int64_t next = -1;
        for (const auto& a : arrivals)
            if (next < 0 || a.atMs < next)
                next = a.atMs;
        return next;
    }

    SimulatedClock& clock_;
    ChipKind kind_;
    bool open_ = false;
    std::deque<std::uint8_t> pending_;
};

} // namespace rozovuv::test
