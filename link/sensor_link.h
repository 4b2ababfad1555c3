#pragma once

// The adapter link: finds and opens the adapter at the start of every tick, switches the sensor's
// supply and carries one exchange at a time. What it finds is reported as LinkEvents; a reply that
// comes up short is reported to the caller of SendCommand, which owns the poll control and drops
// the link.

#include "link/adapter.h"
#include "link/commands.h"
#include "link/link_events.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace rozovuv {

inline constexpr std::uint32_t kBaudRate = 19200;
// The first read after an opening may wait for a sensor that is still starting up; once it has
// identified itself, a second is plenty.
inline constexpr std::uint32_t kOpenTimeoutMs = 1500;
inline constexpr std::uint32_t kPollTimeoutMs = 1000;
inline constexpr std::size_t kRxBufferSize = 100;

// A description as a listing hands it over, as UTF-8: cut at a zero byte and at the listing's
// 63 bytes; 8-bit text that is no UTF-8 is read as Windows-1252.
std::string descriptionUtf8(std::string_view description);

class SensorLink {
public:
    SensorLink(Adapter& adapter, LinkEvents& events);

    // First thing in every tick. False when the tick must end here.
    bool AdapterCheck();
    // One exchange. False only when the reply came up short outside the power-on mode; the caller
    // then resets the link and abandons its step.
    bool SendCommand(std::string_view command, std::uint32_t awaited);
    bool SendCommand(const Command& c) { return SendCommand(c.text, c.awaited); }
    // Whether the last exchange's reply came at its awaited length.
    bool ReplyComplete() const { return ReceivedCount == ExpectedCount; }
    // The "A4" exchange: no fixed length, never fails, never resets.
    std::string ReadSerialNumber();

    void PowerOn();
    void PowerOff();
    void SetTimeouts(std::uint32_t milliseconds);
    // At program end: supply off, purge receive and transmit, close.
    void Release();

    // The calibration log reads the queue directly: the count lands in ExpectedCount, what was
    // read in ReceivedCount.
    std::uint32_t QueueStatus();
    std::uint32_t ReadInto(std::span<std::uint8_t> buffer);

    // The whole receive buffer: fields sit at fixed positions, also past the bytes received.
    std::span<const std::uint8_t> Reply() const { return RxBuffer; }

    bool adapterOpen() const { return AdapterOpen != 0; }
    // Whether any adapter check has run yet: before it, nobody knows whether there is an adapter.
    bool adapterChecked() const { return checked_; }

    // Raised, every read of the link ends at once with what it has, and the exchange it belongs to
    // counts as abandoned, not as short.
    AbandonFlag& abandonFlag() { return abandon_; }
    bool abandoned() const { return abandon_.raised(); }

    // Set by the poll control while a link started with the power button runs: short replies are
    // then accepted, so a sensor that is still starting up does not end the link.
    bool PowerOnMode = false;

    // The link's state, open to the tests and checks that look at it between exchanges.
    AdapterHandle Handle = 0;
    AdapterStatus Status = status::Ok;
    std::uint32_t DeviceCount = 0;
    int AdapterOpen = 0;
    std::array<std::uint8_t, kMaxCommandLength> TxBuffer{};
    std::array<std::uint8_t, kRxBufferSize> RxBuffer{};
    std::uint32_t ExpectedCount = 0;
    std::uint32_t ReceivedCount = 0;

private:
    void closeAdapter();
    void report(AdapterState state, std::string description = {});
    // Both queues are purged first, so no byte of an earlier, abandoned reply is taken for this
    // one. `awaited` must fit the receive buffer; `end` says what else may end the read.
    void exchange(std::string_view command, std::uint32_t awaited, const ReadEnd& end);

    Adapter& adapter_;
    LinkEvents& events_;
    AbandonFlag abandon_;
    bool checked_ = false;
};

} // namespace rozovuv
