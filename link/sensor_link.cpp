/*
 * Carries the link over an adapter: AdapterCheck lists the devices, opens one when none is open,
 * and closes the handle when the listing fails or is empty. Commands then share one private
 * routine that purges, writes and reads, leaving the reply in RxBuffer and its length in
 * ReceivedCount. SendCommand compares that length with ExpectedCount; the log path instead reads
 * into the caller's buffer, with no purge or write.
 */
#include "link/sensor_link.h"

#include "link/link_log.h"
#include "link/text.h"

#include <algorithm>
#include <chrono>

namespace rozovuv {

std::string descriptionUtf8(std::string_view description) {
    // The listing hands over a zero-terminated string: anything after a zero byte was never shown.
    const auto text = description.substr(0, std::min(description.find('\0'), kMaxDescription));
    // Descriptor text comes as UTF-8 from the Linux backends and as 8-bit text in the ANSI code
    // page from FTDI's listing; the 63-byte cut may also end inside a UTF-8 sequence.
    const Utf8Prefix prefix = validUtf8Prefix(text);
    // A sequence cut off by the end is dropped and the rest kept: "Caf" followed by a lone 0xC3
    // gives "Caf".
    if (prefix.valid == text.size() || prefix.cutAtEnd)
        return std::string(text.substr(0, prefix.valid));
    // Any other ill-formed sequence makes the whole text Windows-1252, its valid start included:
    // 0xFC before an "r" becomes "ü".
    return cp1252ToUtf8(text);
}

Q_LOGGING_CATEGORY(lcLink, "rozovuv.link", QtWarningMsg)

SensorLink::SensorLink(Adapter& adapter, LinkEvents& events) : adapter_(adapter), events_(events) {}

void SensorLink::report(AdapterState state, std::string description) {
    AdapterReport r{state, std::move(description), {}};
    // Only these three states carry a problem. AdapterCheck reports before it calls closeAdapter,
    // so the problem is fetched before clrRts and close run.
    if (state == AdapterState::ListingFailed || state == AdapterState::Absent ||
        state == AdapterState::OpenFailed)
        r.problem = adapter_.lastProblem();
    events_.adapterState(r);
}

void SensorLink::closeAdapter() {
    // AdapterCheck comes here on every tick that finds no adapter; the guard lets Closed be
    // reported only once per opening.
    if (AdapterOpen != 1)
        return;
    AdapterOpen = 0;
    Status = adapter_.clrRts(Handle);
    Status = adapter_.close(Handle);
    qCDebug(lcLink, "closed: the adapter is gone (close status %u)", Status);
    report(AdapterState::Closed);
}

bool SensorLink::AdapterCheck() {
    // Set before anything can fail: PollControl applies its kept clicks right after this check and
    // would queue them again if adapterChecked() were still false.
    checked_ = true;
    Status = adapter_.deviceCount(DeviceCount);
    if (Status != status::Ok) {
        report(AdapterState::ListingFailed);
        closeAdapter();
        return false;
    }
    if (DeviceCount == 0) {
        report(AdapterState::Absent);
        closeAdapter();
        return false;
    }
    // An adapter already open passes on the device count alone; after a loss AdapterOpen is 0, so
    // a later tick opens it afresh.
    if (AdapterOpen == 0) {
        std::string listed;
        Status = adapter_.description(listed);
        if (Status != status::Ok)
            return false;
        const std::string description = descriptionUtf8(listed);
        report(AdapterState::Found, description);
        Status = adapter_.open(Handle);
        if (Status != status::Ok) {
            qCDebug(lcLink, "open failed: status %u, problem %d at \"%s\" (%s)", Status,
                    static_cast<int>(adapter_.lastProblem().kind),
                    adapter_.lastProblem().path.c_str(), adapter_.lastProblem().detail.c_str());
            report(AdapterState::OpenFailed);
            return false;
        }
        Status = adapter_.setBaudRate(Handle, kBaudRate);
        Status = adapter_.setDataCharacteristics(Handle, kBits8, kStopBits1, kParityNone);
        Status = adapter_.setFlowControl(Handle, kFlowNone, 0, 0);
        AdapterOpen = 1;
        Status = adapter_.setTimeouts(Handle, kOpenTimeoutMs, kOpenTimeoutMs);
        qCDebug(lcLink, "opened \"%s\" at %u baud, time-outs %u ms", description.c_str(), kBaudRate,
                kOpenTimeoutMs);
        report(AdapterState::Opened, description);
    }
    return true;
}

void SensorLink::exchange(std::string_view command, std::uint32_t awaited, const ReadEnd& end) {
    const auto length = std::min(command.size(), TxBuffer.size());
    std::copy_n(command.begin(), length, TxBuffer.begin());
    const auto began = std::chrono::steady_clock::now();
    const AdapterStatus purgeTx = Status = adapter_.purge(Handle, kPurgeTx);
    const AdapterStatus purgeRx = Status = adapter_.purge(Handle, kPurgeRx);
    std::uint32_t written = 0;
    const AdapterStatus wrote = Status =
        adapter_.write(Handle, TxBuffer.data(), static_cast<std::uint32_t>(length), written);
    // Only the count is reset: RxBuffer keeps older bytes beyond what this read delivers, so a
    // field is new only as far as ReceivedCount reaches.
    ReceivedCount = 0;
    adapter_.setReadEnd(end);
    Status = adapter_.read(Handle, RxBuffer.data(), awaited, ReceivedCount);
    ReceivedCount = std::min(ReceivedCount, awaited);
    if (lcLink().isDebugEnabled()) {
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now() - began)
                            .count();
        qCDebug(lcLink,
                "exchange \"%.*s\" awaited %u received %u in %lld us; status purge tx %u rx %u, "
                "write %u (%u bytes), read %u",
                static_cast<int>(length), command.data(), awaited, ReceivedCount,
                static_cast<long long>(us), purgeTx, purgeRx, wrote, written, Status);
    }
}

bool SensorLink::SendCommand(std::string_view command, std::uint32_t awaited) {
    // Capped to the receive buffer, and completeness is judged by the capped value: an awaited 120
    // becomes 100, and 100 bytes then count as complete.
    ExpectedCount = std::min<std::uint32_t>(awaited, kRxBufferSize);
    exchange(command, ExpectedCount, {.abandon = &abandon_, .endAtOnce = {}, .endWhenQuiet = {}});
    // In power-on mode even an empty reply returns true, so callers that need a full one must ask
    // ReplyComplete().
    return PowerOnMode || ReplyComplete();
}

std::string SensorLink::ReadSerialNumber() {
    // The serial number has no fixed length: a carriage return completes it, and so does a ">"
    // once nothing follows it. The text is cut at the first of them either way, so ending the read
    // there shows what waiting out the time-out for 12 bytes would.
    exchange(cmd::A4.text, cmd::A4.awaited,
             {.abandon = &abandon_, .endAtOnce = "\r", .endWhenQuiet = ">"});
    // ExpectedCount still belongs to the command before, so ReplyComplete() says nothing about
    // this exchange.
    return serialNumber(std::span<const std::uint8_t>(RxBuffer).first(ReceivedCount));
}

void SensorLink::PowerOn() {
    Status = adapter_.setRts(Handle);
}

void SensorLink::PowerOff() {
    Status = adapter_.clrRts(Handle);
}

void SensorLink::SetTimeouts(std::uint32_t milliseconds) {
    Status = adapter_.setTimeouts(Handle, milliseconds, milliseconds);
}

void SensorLink::Release() {
    if (AdapterOpen != 1)
        return;
    Status = adapter_.clrRts(Handle);
    Status = adapter_.purge(Handle, kPurgeRx);
    Status = adapter_.purge(Handle, kPurgeTx);
    Status = adapter_.close(Handle);
    AdapterOpen = 0;
    qCDebug(lcLink, "released: supply off, buffers purged, closed (status %u)", Status);
    report(AdapterState::Closed);
}

std::uint32_t SensorLink::QueueStatus() {
    // Zeroed first, so a query that fails without writing a count reads as an empty queue.
    ExpectedCount = 0;
    Status = adapter_.queueStatus(Handle, ExpectedCount);
    return ExpectedCount;
}

std::uint32_t SensorLink::ReadInto(std::span<std::uint8_t> buffer) {
    ReceivedCount = 0;
    const auto count = static_cast<std::uint32_t>(buffer.size());
    // Set anew so that the end bytes of an earlier serial number read cannot cut the log short.
    adapter_.setReadEnd({.abandon = &abandon_, .endAtOnce = {}, .endWhenQuiet = {}});
    Status = adapter_.read(Handle, buffer.data(), count, ReceivedCount);
    ReceivedCount = std::min(ReceivedCount, count);
    return ReceivedCount;
}

} // namespace rozovuv
