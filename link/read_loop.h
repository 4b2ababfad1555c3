#pragma once

// The one blocking read every backend's Adapter::read runs. A read ends when its count has
// arrived, when its time-out has passed, when the abandon flag is up, when an end byte has
// arrived, or when a ">" has arrived and the line has then been quiet for two character times
// plus the adapter's latency. Quiet counts from the last arrival: a reply that comes in pieces is
// never cut between two of them. While it waits, the loop wakes at least every kReadSliceMs to
// look at the abandon flag.
//
// A backend gives the loop its port as two operations, "wait until readable or until then" and
// "read what is there", and the timing of its line; the loop keeps the time on the backend's
// clock, so a simulated clock runs a read without waiting for it.

#include "link/adapter.h"
#include "link/clock.h"

#include <cstdint>
#include <span>

namespace rozovuv {

class ReadPort {
public:
    virtual ~ReadPort() = default;
    // Returns once bytes are waiting or `waitUs` has passed; it may return sooner, and the loop
    // then looks again. `wanted` is how many bytes the read still lacks, for a port that has to
    // fetch bytes to see them. Anything but Ok: the device failed or is gone.
    virtual AdapterStatus waitReadable(std::int64_t waitUs, std::uint32_t wanted) = 0;
    // Moves what is waiting, at most `into.size()` bytes, into `into`, without waiting.
    virtual AdapterStatus readWaiting(std::span<std::uint8_t> into, std::uint32_t& got) = 0;
    // How long one character takes on the wire; 0 when the line's speed is unknown.
    virtual std::int64_t characterUs() const = 0;
    // How long the adapter may hold the last bytes of a reply before they can be read.
    virtual std::int64_t latencyUs() const = 0;
    // Whether a reply reaches the port in pieces no faster than the line carries it (a tty that
    // hands over what came within its latency timer): the loop then sleeps through the pieces
    // instead of waking for each. Not so for a port whose bytes may come faster than the wire (a
    // chip or a sensor model in a test that sends whole replies at once).
    virtual bool piecesAtLineRate() const { return false; }
};

// Fills `buffer` as the rules above say and counts in `received` what arrived, also when the
// status is not Ok (a device that failed: what it still held is kept). A time-out of 0 takes
// what is there after one look.
AdapterStatus readLoop(ReadPort& port, Clock& clock, const ReadEnd& end, std::uint32_t timeoutMs,
                       std::span<std::uint8_t> buffer, std::uint32_t& received);

// One character on the wire: start bit, data bits, parity bit, stop bits; rounded up to whole
// microseconds. 0 for a baud rate of 0.
std::int64_t characterTimeUs(std::uint32_t baud, unsigned dataBits, bool parity, unsigned stopBits);

} // namespace rozovuv
