#include "sim/sim_adapter.h"

#include <algorithm>
#include <span>

namespace rozovuv::sim {

SimAdapter::SimAdapter(SensorModel& model, Clock& clock) : model_(model), clock_(clock) {}

SimAdapter::SimAdapter(std::unique_ptr<Clock> clock)
    : ownedClock_(std::move(clock)), ownedModel_(std::make_unique<SensorModel>(*ownedClock_)),
      model_(*ownedModel_), clock_(*ownedClock_) {}

SimAdapter::~SimAdapter() = default;

AdapterStatus SimAdapter::check(AdapterHandle h) const {
    if (!open_ || h != handle_)
        return status::InvalidHandle;
    if (!plugged_)
        return status::IoError;
    return status::Ok;
}

// The sensor understands nothing but 19200 8N1; anything else reaches it as noise.
bool SimAdapter::lineMatchesSensor() const {
    return baud_ == 19200 && bits_ == kBits8 && stopBits_ == kStopBits1 && parity_ == kParityNone;
}

AdapterStatus SimAdapter::deviceCount(std::uint32_t& count) {
    count = plugged_ ? 1 : 0;
    return status::Ok;
}

AdapterStatus SimAdapter::description(std::string& text) {
    if (!plugged_)
        return status::DeviceNotFound;
    text = description_.substr(0, kMaxDescription);
    return status::Ok;
}

AdapterStatus SimAdapter::open(AdapterHandle& handle) {
    if (!plugged_)
        return status::DeviceNotFound;
    if (open_)
        return status::DeviceNotOpened; // one user at a time, as with the real chip
    open_ = true;
    handle_ = ++lastHandle_;
    handle = handle_;
    return status::Ok;
}

AdapterStatus SimAdapter::setBaudRate(AdapterHandle h, std::uint32_t baud) {
    if (const auto s = check(h); s != status::Ok)
        return s;
    baud_ = baud;
    return status::Ok;
}

AdapterStatus SimAdapter::setDataCharacteristics(AdapterHandle h, std::uint8_t bits,
                                                 std::uint8_t stopBits, std::uint8_t parity) {
    if (const auto s = check(h); s != status::Ok)
        return s;
    if (bits < 7 || bits > 8 || (stopBits != 0 && stopBits != 2) || parity > 4)
        return status::InvalidParameter;
    bits_ = bits;
    stopBits_ = stopBits;
    parity_ = parity;
    return status::Ok;
}

AdapterStatus SimAdapter::setFlowControl(AdapterHandle h, std::uint16_t, std::uint8_t,
                                         std::uint8_t) {
    return check(h);
}

AdapterStatus SimAdapter::setTimeouts(AdapterHandle h, std::uint32_t readMs, std::uint32_t) {
    if (const auto s = check(h); s != status::Ok)
        return s;
    // Writes leave at once, so only the read time-out means anything here.
    readTimeoutMs_ = readMs;
    return status::Ok;
}

AdapterStatus SimAdapter::purge(AdapterHandle h, std::uint32_t mask) {
    if (const auto s = check(h); s != status::Ok)
        return s;
    // Writes leave at once, so only the receive side has anything to discard.
    if (mask & kPurgeRx)
        model_.dropArrived();
    return status::Ok;
}

AdapterStatus SimAdapter::write(AdapterHandle h, const std::uint8_t* data, std::uint32_t length,
                                std::uint32_t& written) {
    written = 0;
    if (const auto s = check(h); s != status::Ok)
        return s;
    if (lineMatchesSensor())
        model_.receive(std::span(data, length));
    written = length;
    return status::Ok;
}

void SimAdapter::setReadEnd(const ReadEnd& end) {
    readEnd_ = end;
}

AdapterStatus SimAdapter::read(AdapterHandle h, std::uint8_t* buffer, std::uint32_t count,
                               std::uint32_t& received) {
    received = 0;
    if (const auto s = check(h); s != status::Ok)
        return s;
    // The time-out counts the sleeps themselves: a real clock that reads whole milliseconds could
    // otherwise end a read up to one short of its time-out.
    std::int64_t left = readTimeoutMs_;
    // Two characters at 19200 baud, on a clock that counts whole milliseconds; no chip latency.
    constexpr std::int64_t kQuietMs = 2;
    std::int64_t lastArrival = clock_.nowMs();
    for (;;) {
        const auto n =
            static_cast<std::uint32_t>(model_.take(std::span(buffer + received, count - received)));
        received += n;
        const std::int64_t now = clock_.nowMs();
        if (n > 0)
            lastArrival = now;
        if (received == count || left <= 0)
            return status::Ok;
        const auto verdict = readEnd_.verdict(std::span(buffer, received));
        if (verdict == ReadEnd::Verdict::Now || readEnd_.abandoned())
            return status::Ok;
        // Sleep until the next byte is due, the deadline, the end of the quiet after a ">" or
        // the next look at the abandon flag, whichever comes first.
        std::int64_t wake = now + std::min<std::int64_t>(left, kReadSliceMs);
        if (const std::int64_t next = model_.nextArrivalMs(); next >= 0)
            wake = std::min(wake, next);
        if (verdict == ReadEnd::Verdict::WhenQuiet) {
            if (now >= lastArrival + kQuietMs)
                return status::Ok;
            wake = std::min(wake, lastArrival + kQuietMs);
        }
        const std::int64_t sleep = std::max<std::int64_t>(wake - now, 0);
        clock_.sleepMs(sleep); // nothing to sleep when the byte is due already
        left -= sleep;
    }
}

AdapterStatus SimAdapter::queueStatus(AdapterHandle h, std::uint32_t& waiting) {
    waiting = 0;
    if (const auto s = check(h); s != status::Ok)
        return s;
    waiting = static_cast<std::uint32_t>(model_.available());
    return status::Ok;
}

AdapterStatus SimAdapter::switchRts(AdapterHandle h, bool on) {
    if (const auto s = check(h); s != status::Ok)
        return s;
    rts_ = on;
    model_.setSupply(on);
    return status::Ok;
}

AdapterStatus SimAdapter::setRts(AdapterHandle h) {
    return switchRts(h, true);
}

AdapterStatus SimAdapter::clrRts(AdapterHandle h) {
    return switchRts(h, false);
}

// Without its handle or its cable the chip holds RTS low, and the sensor loses its supply along
// with whatever it had sent and nobody read.
void SimAdapter::cutSupply() {
    rts_ = false;
    model_.setSupply(false);
    model_.dropArrived();
}

AdapterStatus SimAdapter::close(AdapterHandle h) {
    if (!open_ || h != handle_)
        return status::InvalidHandle;
    open_ = false;
    cutSupply();
    return status::Ok;
}

void SimAdapter::unplug() {
    plugged_ = false;
    cutSupply();
}

void SimAdapter::plug() {
    plugged_ = true;
}

std::vector<AdapterDevice> SimAdapter::devices() const {
    if (!plugged_)
        return {};
    return {{{}, description_, {}}};
}

std::unique_ptr<Adapter> makeSimAdapter() {
    auto adapter = std::make_unique<SimAdapter>(std::make_unique<SteadyClock>());
    // Real wire time, so the demo feels like the sensor: a "z" takes about 13 ms.
    adapter->model().setPacing({.wire = true, .thinkMs = 2});
    adapter->model().setStartupMs(SensorModel::kDefaultStartupMs);
    return adapter;
}

} // namespace rozovuv::sim
