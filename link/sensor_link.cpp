#include "link/sensor_link.h"

#include "link/link_log.h"

#include <algorithm>
#include <chrono>

namespace rozovuv {

namespace {

struct Utf8Scan {
    std::size_t valid = 0; // bytes of well-formed UTF-8 from the start
    bool cutAtEnd = false; // what follows is the start of a sequence the text ends inside
};

Utf8Scan scanUtf8(std::string_view s) {
    Utf8Scan scan;
    while (scan.valid < s.size()) {
        const auto b = static_cast<unsigned char>(s[scan.valid]);
        const std::size_t length = b < 0x80                 ? 1
                                   : b >= 0xC2 && b <= 0xDF ? 2
                                   : b >= 0xE0 && b <= 0xEF ? 3
                                   : b >= 0xF0 && b <= 0xF4 ? 4
                                                            : 0;
        if (length == 0)
            return scan;
        char32_t cp = length == 1 ? b : b & (0x7Fu >> length);
        std::size_t i = 1;
        for (; i < length && scan.valid + i < s.size(); ++i) {
            const auto c = static_cast<unsigned char>(s[scan.valid + i]);
            if ((c & 0xC0u) != 0x80u)
                return scan;
            cp = (cp << 6) | (c & 0x3Fu);
        }
        if (i < length) {
            scan.cutAtEnd = true;
            return scan;
        }
        const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
        if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            return scan;
        scan.valid += length;
    }
    return scan;
}

} // namespace

std::string descriptionUtf8(std::string_view description) {
    // The listing hands over a zero-terminated string: anything after a zero byte was never shown.
    const auto text = description.substr(0, std::min(description.find('\0'), kMaxDescription));
    // Descriptor text comes as UTF-8 from the Linux backends and as 8-bit text in the ANSI code
    // page from FTDI's listing; the 63-byte cut may also end inside a UTF-8 sequence.
    const Utf8Scan scan = scanUtf8(text);
    if (scan.valid == text.size() || scan.cutAtEnd)
        return std::string(text.substr(0, scan.valid));
    return cp1252ToUtf8(text);
}

Q_LOGGING_CATEGORY(lcLink, "rozovuv.link", QtWarningMsg)

SensorLink::SensorLink(Adapter& adapter, LinkEvents& events) : adapter_(adapter), events_(events) {}

void SensorLink::report(AdapterState state, std::string description) {
    AdapterReport r{state, std::move(description), {}};
    if (state == AdapterState::ListingFailed || state == AdapterState::Absent ||
        state == AdapterState::OpenFailed)
        r.problem = adapter_.lastProblem();
    events_.adapterState(r);
}

void SensorLink::closeAdapter() {
    if (AdapterOpen != 1)
        return;
    AdapterOpen = 0;
    Status = adapter_.clrRts(Handle);
    Status = adapter_.close(Handle);
    qCDebug(lcLink, "closed: the adapter is gone (close status %u)", Status);
    report(AdapterState::Closed);
}

bool SensorLink::AdapterCheck() {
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
    if (AdapterOpen == 0) {
        std::string description;
        Status = adapter_.description(description);
        if (Status != status::Ok)
            return false;
        report(AdapterState::Found, description);
        Status = adapter_.open(Handle);
        if (Status != status::Ok) {
            qCDebug(lcLink, "open failed: status %u, %s", Status, adapter_.lastProblem().c_str());
            report(AdapterState::OpenFailed);
            return false;
        }
        Status = adapter_.setBaudRate(Handle, kBaudRate);
        Status = adapter_.setDataCharacteristics(Handle, kBits8, kStopBits1, kParityNone);
        Status = adapter_.setFlowControl(Handle, kFlowNone, 0, 0);
        AdapterOpen = 1;
        Status = adapter_.setTimeouts(Handle, kOpenTimeoutMs, kOpenTimeoutMs);
        qCDebug(lcLink, "opened \"%s\" at %u baud, time-outs %u ms",
                descriptionUtf8(description).c_str(), kBaudRate, kOpenTimeoutMs);
        report(AdapterState::Opened, description);
    }
    return true;
}

void SensorLink::exchange(std::string_view command, std::uint32_t awaited) {
    const auto length = std::min(command.size(), TxBuffer.size());
    std::copy_n(command.begin(), length, TxBuffer.begin());
    const auto began = std::chrono::steady_clock::now();
    const AdapterStatus purgeTx = Status = adapter_.purge(Handle, kPurgeTx);
    const AdapterStatus purgeRx = Status = adapter_.purge(Handle, kPurgeRx);
    std::uint32_t written = 0;
    const AdapterStatus wrote = Status =
        adapter_.write(Handle, TxBuffer.data(), static_cast<std::uint32_t>(length), written);
    ReceivedCount = 0;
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
    ExpectedCount = std::min<std::uint32_t>(awaited, kRxBufferSize);
    exchange(command, ExpectedCount);
    return PowerOnMode || ReceivedCount == ExpectedCount;
}

std::string SensorLink::ReadSerialNumber() {
    exchange(cmd::A4.text, cmd::A4.awaited);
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
    ExpectedCount = 0;
    Status = adapter_.queueStatus(Handle, ExpectedCount);
    return ExpectedCount;
}

std::uint32_t SensorLink::ReadInto(std::span<std::uint8_t> buffer) {
    ReceivedCount = 0;
    const auto count = static_cast<std::uint32_t>(buffer.size());
    Status = adapter_.read(Handle, buffer.data(), count, ReceivedCount);
    ReceivedCount = std::min(ReceivedCount, count);
    return ReceivedCount;
}

} // namespace rozovuv
