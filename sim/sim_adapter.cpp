#include "sim/sim_adapter.h"

#include "link/read_loop.h"

#include <algorithm>
#include <span>

namespace rozovuv::sim {

namespace {

// The sensor's side of the chip as the read loop sees it: a wait sleeps until the next byte is
// due or the wait is over, whichever comes first; the chip adds no latency of its own.
class SensorLine final : public ReadPort {
public:
    SensorLine(SensorModel& model, Clock& clock, std::int64_t characterUs)
        : model_(model), clock_(clock), characterUs_(characterUs) {}

    AdapterStatus waitReadable(std::int64_t waitUs, std::uint32_t) override {
        // Whole milliseconds, rounded up: the model's bytes are due on whole milliseconds, and a
        // wait for the end of a quiet line must not end just before it.
        std::int64_t ms = (waitUs + 999) / 1000;
        if (const std::int64_t next = model_.nextArrivalMs(); next >= 0)
            ms = std::min(ms, std::max<std::int64_t>(next - clock_.nowMs(), 0));
        clock_.sleepMs(ms); // nothing to sleep when the byte is due already
        return status::Ok;
    }
    AdapterStatus readWaiting(std::span<std::uint8_t> into, std::uint32_t& got) override {
        got = static_cast<std::uint32_t>(model_.take(into));
        return status::Ok;
    }
    std::int64_t characterUs() const override { return characterUs_; }
    std::int64_t latencyUs() const override { return 0; }

private:
    SensorModel& model_;
    Clock& clock_;
    std::int64_t characterUs_;
};

} // namespace

SimAdapter::SimAdapter(SensorModel& model, Clock& clock) : model_(model), clock_(clock) {}

SimAdapter::SimAdapter(std::unique_ptr<Clock> clock)
    : ownedClock_(std::move(clock)), ownedModel_(std::make_unique<SensorModel>(*ownedClock_)),
      model_(*ownedModel_), clock_(*ownedClock_) {}

SimAdapter::~SimAdapter() = default;

AdapterStatus SimAdapter::check(AdapterHandle h) const {
    if (!handles_.isCurrent(h))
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
    if (handles_.anyOpen())
        return status::DeviceNotOpened; // one user at a time, as with the real chip
    handle = handles_.issue();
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
    SensorLine line(
        model_, clock_,
        characterTimeUs(baud_, bits_, parity_ != kParityNone, stopBits_ == kStopBits1 ? 1 : 2));
    return readLoop(line, clock_, readEnd_, readTimeoutMs_, std::span(buffer, count), received);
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
    if (!handles_.isCurrent(h))
        return status::InvalidHandle;
    handles_.retire();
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
