#pragma once

// The USB-to-serial adapter as the sensor link uses it: one device (the first, or the one chosen),
// one blocking exchange at a time. Every operation returns a status where 0 (Ok) is success; the
// numbers follow the ones FTDI's own library reports, so a backend on that library passes them
// through unchanged.

#include "link/adapter_problem.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rozovuv {

using AdapterStatus = std::uint32_t;
// A backend hands out a new handle on every successful open; operations on any other handle fail
// with InvalidHandle, so a stale handle after a close cannot reach a reopened device.
using AdapterHandle = std::uint32_t;

namespace status {
inline constexpr AdapterStatus Ok = 0;
inline constexpr AdapterStatus InvalidHandle = 1;
inline constexpr AdapterStatus DeviceNotFound = 2;
inline constexpr AdapterStatus DeviceNotOpened = 3;
inline constexpr AdapterStatus IoError = 4;
inline constexpr AdapterStatus InsufficientResources = 5;
inline constexpr AdapterStatus InvalidParameter = 6;
inline constexpr AdapterStatus NotSupported = 17;
inline constexpr AdapterStatus OtherError = 18;
} // namespace status

// FTDI's USB vendor id: how the backends tell the adapter from other serial devices.
inline constexpr std::uint16_t kFtdiVendorId = 0x0403;

// Purge masks.
inline constexpr std::uint32_t kPurgeRx = 1;
inline constexpr std::uint32_t kPurgeTx = 2;

// Line settings the sensor speaks: 8 data bits, 1 stop bit, no parity, no flow control.
inline constexpr std::uint8_t kBits8 = 8;
inline constexpr std::uint8_t kStopBits1 = 0;
inline constexpr std::uint8_t kParityNone = 0;
inline constexpr std::uint16_t kFlowNone = 0;

// The longest description a listing returns, without the terminating zero (the listing's buffer
// holds 64 bytes).
inline constexpr std::size_t kMaxDescription = 63;

// One adapter a backend finds, for a person choosing among several.
struct AdapterDevice {
    std::string path;         // the port the system names it by; empty where there is none
    std::string description;  // the USB product string, as the device reports it
    std::string serialNumber; // the USB serial number; empty when the device has none
};

// Which of several adapters a backend takes: the first of its listing, the one at `index`, or
// the one whose USB serial number is `serialNumber`.
struct DeviceChoice {
    std::optional<std::size_t> index;
    std::string serialNumber;
    bool any() const { return !index && serialNumber.empty(); }
};

// The position in `devices` that `choice` names; nothing when no device fits.
inline std::optional<std::size_t> chosenDevice(const std::vector<AdapterDevice>& devices,
                                               const DeviceChoice& choice) {
    if (choice.index)
        return *choice.index < devices.size() ? choice.index : std::nullopt;
    for (std::size_t i = 0; i < devices.size(); ++i)
        if (choice.serialNumber.empty() || devices[i].serialNumber == choice.serialNumber)
            return i;
    return std::nullopt;
}

// Ends the step under way at its current read. A link button raises it until its click has been
// applied; closing raises it for good. Any thread may raise it, a signal handler too (the atomics
// are lock-free).
class AbandonFlag {
public:
    void raise() { clicks_.fetch_add(1, std::memory_order_relaxed); }
    void lower() { clicks_.fetch_sub(1, std::memory_order_relaxed); }
    void raiseForGood() { forGood_.store(true, std::memory_order_relaxed); }
    bool raised() const {
        return forGood_.load(std::memory_order_relaxed) ||
               clicks_.load(std::memory_order_relaxed) > 0;
    }

private:
    static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
    std::atomic<int> clicks_{0};
    std::atomic<bool> forGood_{false};
};

// How a read may end before its count and its time-out.
struct ReadEnd {
    // Watched between the pieces of a read, and at least every kReadSliceMs while it waits.
    const AbandonFlag* abandon = nullptr;
    // The reply's text is complete as soon as one of these bytes has arrived ...
    std::string_view endAtOnce;
    // ... or once one of these has arrived and the line has then been quiet for two character
    // times plus the adapter's latency: whatever else the sensor sends after it comes without a
    // pause, so the next exchange's purge does not meet it on its way.
    std::string_view endWhenQuiet;

    enum class Verdict { More, Now, WhenQuiet };
    bool abandoned() const { return abandon != nullptr && abandon->raised(); }
    // What the bytes received so far say about the end.
    Verdict verdict(std::span<const std::uint8_t> received) const {
        Verdict v = Verdict::More;
        for (const std::uint8_t b : received) {
            if (endAtOnce.find(static_cast<char>(b)) != std::string_view::npos)
                return Verdict::Now;
            if (endWhenQuiet.find(static_cast<char>(b)) != std::string_view::npos)
                v = Verdict::WhenQuiet;
        }
        return v;
    }
};

// The longest a read waits without looking at its abandon flag: a link button takes effect this
// soon at the latest.
inline constexpr std::uint32_t kReadSliceMs = 20;

class Adapter {
public:
    virtual ~Adapter() = default;

    virtual AdapterStatus deviceCount(std::uint32_t& count) = 0;
    // Description of device 0, at most kMaxDescription bytes.
    virtual AdapterStatus description(std::string& text) = 0;
    virtual AdapterStatus open(AdapterHandle& handle) = 0;
    virtual AdapterStatus setBaudRate(AdapterHandle h, std::uint32_t baud) = 0;
    virtual AdapterStatus setDataCharacteristics(AdapterHandle h, std::uint8_t bits,
                                                 std::uint8_t stopBits, std::uint8_t parity) = 0;
    virtual AdapterStatus setFlowControl(AdapterHandle h, std::uint16_t flow, std::uint8_t xon,
                                         std::uint8_t xoff) = 0;
    virtual AdapterStatus setTimeouts(AdapterHandle h, std::uint32_t readMs,
                                      std::uint32_t writeMs) = 0;
    virtual AdapterStatus purge(AdapterHandle h, std::uint32_t mask) = 0;
    virtual AdapterStatus write(AdapterHandle h, const std::uint8_t* data, std::uint32_t length,
                                std::uint32_t& written) = 0;
    // Blocks until `count` bytes arrived or the read time-out passed; `received` says how many
    // arrived. Never writes more than `count` bytes into `buffer`.
    virtual AdapterStatus read(AdapterHandle h, std::uint8_t* buffer, std::uint32_t count,
                               std::uint32_t& received) = 0;
    // How the reads from now on may end early; kept until set again. A backend that does not
    // look at it reads as before: to the count or the time-out.
    virtual void setReadEnd(const ReadEnd& end) { static_cast<void>(end); }
    // Bytes waiting in the receive queue.
    virtual AdapterStatus queueStatus(AdapterHandle h, std::uint32_t& waiting) = 0;
    // RTS is the sensor's supply: set = on, clear = off.
    virtual AdapterStatus setRts(AdapterHandle h) = 0;
    virtual AdapterStatus clrRts(AdapterHandle h) = 0;
    virtual AdapterStatus close(AdapterHandle h) = 0;

    // Why the last deviceCount() or open() failed or found nothing; empty when there is nothing
    // to say. The link reports it beside the adapter's state, for the front end to word.
    virtual AdapterProblem lastProblem() const { return {}; }

    // Every adapter the backend finds, in the order of its listing, whichever one it is set to
    // take (the listing is for a person; deviceCount and open see the chosen one only). A backend
    // without a listing of its own lists nothing.
    virtual std::vector<AdapterDevice> devices() const { return {}; }
};

} // namespace rozovuv
