#pragma once

// The adapter straight on USB through libftdi1, with no kernel driver in between. Opening takes the
// device from ftdi_sio (its /dev/ttyUSBn disappears meanwhile) and hands it back on close.
//
// An unplug kills the open device for good, and a replug within one tick puts a new one on the bus
// before the link has noticed. So while the opened device is no longer on the bus (or a transfer
// said it is gone), the listing reports no device: the link closes it, and the next tick opens
// the new one.

#include "link/adapter.h"
#include "link/adapter_handles.h"
#include "link/clock.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rozovuv {

// The few libftdi1 calls the adapter makes, one device at a time, so the read loop can be driven by
// a fake chip in tests. Negative results are libftdi's or libusb's error codes.
class FtdiLibrary {
public:
    virtual ~FtdiLibrary() = default;

    // Devices with FTDI's vendor id, whatever their product id; negative when the listing failed.
    virtual int countDevices() = 0;
    // The USB product string of device `index` in the order countDevices sees them.
    virtual int productString(int index, std::string& text) = 0;
    // Its USB serial number; a library that cannot read them reports none.
    virtual int serialNumber(int /*index*/, std::string& text) {
        text.clear();
        return 0;
    }
    virtual int openDevice(int index) = 0;
    // Always releases the device, also one that has vanished.
    virtual int closeDevice() = 0;
    // Whether the device opened last has left the bus, also if one like it has come back since.
    virtual bool openedDeviceGone() = 0;
    // The library's own words for the last failure, if it has any beyond the error code.
    virtual std::string errorDetail() const { return {}; }

    virtual int setBaudRate(int baud) = 0;
    // The numbering of bits, stop bits and parity is the adapter interface's (8, 0, 0 = 8N1).
    virtual int setLineProperty(int bits, int stopBits, int parity) = 0;
    virtual int disableFlowControl() = 0;
    virtual int setLatencyTimer(std::uint8_t ms) = 0;
    virtual int latencyTimer(std::uint8_t& ms) = 0;
    virtual int setRts(bool on) = 0;
    virtual int flushReceive() = 0;
    virtual int flushTransmit() = 0;

    // Bytes written, or an error.
    virtual int write(const std::uint8_t* data, int length, int timeoutMs) = 0;
    // Waits at most `timeoutMs` (at least 1) for bytes and returns how many arrived, never more
    // than `max`; 0 is "nothing yet", whether the chip sent an empty status packet or nothing at
    // all. Negative: the device failed or is gone.
    virtual int read(std::uint8_t* buffer, int max, int timeoutMs) = 0;
};

std::unique_ptr<FtdiLibrary> makeLibFtdi();

class FtdiAdapter final : public Adapter {
public:
    // The chip sends what it holds once per latency period; 1 ms keeps short replies from waiting
    // the 16 ms it would hold them by default.
    static constexpr std::uint8_t kLatencyMs = 1;
    // D2XX's default time-outs are not ours; until set, a read waits this long.
    static constexpr std::uint32_t kDefaultTimeoutMs = 5000;

    FtdiAdapter(std::unique_ptr<FtdiLibrary> library, Clock& clock, DeviceChoice choice = {});
    ~FtdiAdapter() override;
    FtdiAdapter(const FtdiAdapter&) = delete;
    FtdiAdapter& operator=(const FtdiAdapter&) = delete;

    AdapterStatus deviceCount(std::uint32_t& count) override;
    AdapterStatus description(std::string& text) override;
    AdapterStatus open(AdapterHandle& handle) override;
    AdapterStatus setBaudRate(AdapterHandle h, std::uint32_t baud) override;
    AdapterStatus setDataCharacteristics(AdapterHandle h, std::uint8_t bits, std::uint8_t stopBits,
                                         std::uint8_t parity) override;
    AdapterStatus setFlowControl(AdapterHandle h, std::uint16_t flow, std::uint8_t xon,
                                 std::uint8_t xoff) override;
    // A read time-out of 0 takes what has already arrived.
    AdapterStatus setTimeouts(AdapterHandle h, std::uint32_t readMs,
                              std::uint32_t writeMs) override;
    AdapterStatus purge(AdapterHandle h, std::uint32_t mask) override;
    AdapterStatus write(AdapterHandle h, const std::uint8_t* data, std::uint32_t length,
                        std::uint32_t& written) override;
    AdapterStatus read(AdapterHandle h, std::uint8_t* buffer, std::uint32_t count,
                       std::uint32_t& received) override;
    void setReadEnd(const ReadEnd& end) override { readEnd_ = end; }
    AdapterStatus queueStatus(AdapterHandle h, std::uint32_t& waiting) override;
    AdapterStatus setRts(AdapterHandle h) override;
    AdapterStatus clrRts(AdapterHandle h) override;
    AdapterStatus close(AdapterHandle h) override;
    AdapterProblem lastProblem() const override { return problem_; }
    std::vector<AdapterDevice> devices() const override;

    // The latency timer the chip reported after opening; 0 when it could not be read.
    std::uint8_t latencyTimerMs() const { return latencyMs_; }

private:
    class ChipPort;

    bool isCurrent(AdapterHandle h) const { return handles_.isCurrent(h); }
    // The library's index of the chosen device; nothing when the choice names none.
    std::optional<int> chosenIndex() const;
    // Moves what the chip has already sent into received_, waiting at most one short poll.
    AdapterStatus drainChip();
    AdapterStatus switchRts(AdapterHandle h, bool on);
    // A transfer's result: a device gone stays gone until the link closes it.
    void noteResult(int result);

    std::unique_ptr<FtdiLibrary> library_;
    Clock& clock_;
    DeviceChoice choice_;
    AdapterHandles handles_;
    bool vanished_ = false;
    AdapterProblem problem_;
    std::uint32_t readTimeoutMs_ = kDefaultTimeoutMs;
    std::uint32_t writeTimeoutMs_ = kDefaultTimeoutMs;
    std::uint8_t latencyMs_ = 0;
    // The line as last set; until then the chip's power-on default, 9600 8N1.
    std::uint32_t baud_ = 9600;
    std::uint8_t bits_ = kBits8;
    std::uint8_t stopBits_ = kStopBits1;
    std::uint8_t parity_ = kParityNone;
    ReadEnd readEnd_;
    // Bytes taken from the chip but not yet read by the link: libftdi has no queue status, so the
    // count of waiting bytes is what this holds after draining the chip.
    std::deque<std::uint8_t> received_;
};

// The adapter on the real library and the steady clock.
std::unique_ptr<Adapter> makeFtdiAdapter(DeviceChoice choice = {});

} // namespace rozovuv
