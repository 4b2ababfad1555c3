#include "link/read_loop.h"

#include <algorithm>
#include <limits>

namespace rozovuv {

std::int64_t characterTimeUs(std::uint32_t baud, unsigned dataBits, bool parity,
                             unsigned stopBits) {
    if (baud == 0)
        return 0;
    const std::int64_t bits = 1 + dataBits + (parity ? 1 : 0) + stopBits;
    return (bits * 1'000'000 + baud - 1) / baud;
}

AdapterStatus readLoop(ReadPort& port, Clock& clock, const ReadEnd& end, std::uint32_t timeoutMs,
                       std::span<std::uint8_t> buffer, std::uint32_t& received) {
    constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
    received = 0;
    const auto count = static_cast<std::uint32_t>(buffer.size());
    const auto rest = [&] { return buffer.subspan(received); };
    const std::int64_t start = clock.nowUs();
    const std::int64_t deadline = start + std::int64_t{timeoutMs} * 1000;
    const std::int64_t character = port.characterUs();
    const std::int64_t quiet = 2 * character + port.latencyUs();
    const bool sleepThroughPieces = port.piecesAtLineRate() && character > 0;
    std::int64_t lastArrival = start;
    std::int64_t lastByteDue = kNever;
    bool waited = false;
    std::int64_t waitBeganMs = 0;
    std::int64_t askedUs = 0;
    while (received < count) {
        std::uint32_t n = 0;
        if (const auto s = port.readWaiting(rest(), n); s != status::Ok)
            return s;
        // A port that answers "nothing" at once when asked to wait, before its clock has moved
        // on, would turn the loop into a busy wait.
        if (askedUs > 0 && n == 0 && clock.nowMs() == waitBeganMs)
            clock.sleepMs(1);
        std::int64_t now = clock.nowUs();
        if (n > 0) {
            received += n;
            lastArrival = now;
            // A tty hands a reply over a few bytes at a time (ftdi_sio: what came within its
            // latency timer), so waking for each piece costs a dozen wake-ups per reply. The rest
            // cannot come faster than the baud rate, so each piece that just arrived says when the
            // last byte is due at the earliest; the piece that came with the least delay says it
            // best. Bytes buffered before this read began say nothing about the rest.
            if (waited && sleepThroughPieces)
                lastByteDue = std::min(lastByteDue, now + (count - received) * character);
        }
        if (received == count || (waited && now >= deadline))
            break;
        const auto verdict = end.verdict(buffer.first(received));
        if (verdict == ReadEnd::Verdict::Now || end.abandoned())
            break;
        std::int64_t until = std::min(deadline, now + std::int64_t{kReadSliceMs} * 1000);
        if (verdict == ReadEnd::Verdict::WhenQuiet) {
            if (now >= lastArrival + quiet)
                break;
            until = std::min(until, lastArrival + quiet);
        } else if (n > 0 && lastByteDue != kNever) {
            // Up to one character before the last byte is due, so the wait below still sees the
            // final piece as it lands.
            const std::int64_t lookAt = std::min(until, lastByteDue - character);
            if (lookAt > now) {
                clock.sleepUs(lookAt - now);
                now = clock.nowUs();
            }
        }
        waitBeganMs = clock.nowMs();
        askedUs = std::max<std::int64_t>(until - now, 0);
        const auto s = port.waitReadable(askedUs, count - received);
        waited = true;
        if (s != status::Ok) {
            // A gone device ends the read at once, with what it still holds.
            std::uint32_t last = 0;
            if (port.readWaiting(rest(), last) == status::Ok)
                received += last;
            return s;
        }
    }
    return status::Ok;
}

} // namespace rozovuv
