#pragma once

// The adapter link: finds and opens the adapter at the start of every tick, switches the sensor's
// supply, carries one exchange at a time and resets the link when a reply comes up short.

#include "link/adapter.h"
#include "link/commands.h"
#include "link/controls.h"
#include "link/shared_state.h"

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

inline constexpr std::string_view kMsgUsbError = " USB ERROR";
inline constexpr std::string_view kMsgNoAdapter = " >>>  NO USB ADAPTER FOUND <<<";
inline constexpr std::string_view kMsgOpenFailed = "USB ERROR";
// " USB adapter device name:   %s "
std::string adapterNameLine(std::string_view description);

// Memo1, Memo9, Memo3, Memo4, Memo5, Memo6 and Memo10 get " " in this order, then the lamps
// Shape1 to Shape5 turn grey. The level bar and Label1 are left alone.
void ClearReadout(Controls& controls);

class SensorLink {
public:
    SensorLink(Adapter& adapter, Controls& controls, SharedState& state);

    // First thing in every tick. False when the tick must end here.
    bool AdapterCheck();
    // One exchange. False only when the reply came up short outside the power-on mode; the link
    // has then been reset and the caller abandons its step.
    bool SendCommand(std::string_view command, std::uint32_t awaited);
    bool SendCommand(const Command& c) { return SendCommand(c.text, c.awaited); }
    // The "A4" exchange: no fixed length, never fails, never resets.
    std::string ReadSerialNumber();

    void PowerOn();
    void PowerOff();
    void LinkReset();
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

    // The link's state, under the names the rest of the tool knows it by.
    AdapterHandle FtHandle = 0;
    AdapterStatus FtStatus = status::Ok;
    std::uint32_t DeviceCount = 0;
    int AdapterOpen = 0;
    std::array<std::uint8_t, kMaxCommandLength> TxBuffer{};
    std::array<std::uint8_t, kRxBufferSize> RxBuffer{};
    std::uint32_t ExpectedCount = 0;
    std::uint32_t ReceivedCount = 0;

private:
    void closeAdapter();
    // Both queues are purged first, so no byte of an earlier, abandoned reply is taken for this
    // one. `awaited` must fit the receive buffer.
    void exchange(std::string_view command, std::uint32_t awaited);

    Adapter& adapter_;
    Controls& controls_;
    SharedState& state_;
};

} // namespace rozovuv
