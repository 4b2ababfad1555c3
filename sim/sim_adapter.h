#pragma once

// The virtual sensor behind the adapter interface, in process: one FTDI adapter that can be
// unplugged and plugged back, with the sensor model on its serial side. Time comes from a Clock,
// so a read that comes up short waits its whole time-out on that clock: a real sleep with the
// steady clock (the demo), no wait at all with the simulated one (tests).

#include "link/adapter.h"
#include "link/adapter_handles.h"
#include "link/clock.h"
#include "sim/sensor_model.h"

#include <memory>
#include <string>

namespace rozovuv::sim {

class SimAdapter final : public Adapter {
public:
    // Uses a model and a clock that the caller keeps alive.
    SimAdapter(SensorModel& model, Clock& clock);
    // Owns its clock and a model of its own.
    explicit SimAdapter(std::unique_ptr<Clock> clock);
    ~SimAdapter() override;
    SimAdapter(const SimAdapter&) = delete;
    SimAdapter& operator=(const SimAdapter&) = delete;

    AdapterStatus deviceCount(std::uint32_t& count) override;
    AdapterStatus description(std::string& text) override;
    AdapterStatus open(AdapterHandle& handle) override;
    AdapterStatus setBaudRate(AdapterHandle h, std::uint32_t baud) override;
    AdapterStatus setDataCharacteristics(AdapterHandle h, std::uint8_t bits, std::uint8_t stopBits,
                                         std::uint8_t parity) override;
    AdapterStatus setFlowControl(AdapterHandle h, std::uint16_t flow, std::uint8_t xon,
                                 std::uint8_t xoff) override;
    AdapterStatus setTimeouts(AdapterHandle h, std::uint32_t readMs,
                              std::uint32_t writeMs) override;
    AdapterStatus purge(AdapterHandle h, std::uint32_t mask) override;
    AdapterStatus write(AdapterHandle h, const std::uint8_t* data, std::uint32_t length,
                        std::uint32_t& written) override;
    AdapterStatus read(AdapterHandle h, std::uint8_t* buffer, std::uint32_t count,
                       std::uint32_t& received) override;
    void setReadEnd(const ReadEnd& end) override;
    AdapterStatus queueStatus(AdapterHandle h, std::uint32_t& waiting) override;
    AdapterStatus setRts(AdapterHandle h) override;
    AdapterStatus clrRts(AdapterHandle h) override;
    AdapterStatus close(AdapterHandle h) override;
    std::vector<AdapterDevice> devices() const override;

    // --- the test's side ---
    SensorModel& model() { return model_; }
    // Pulling the cable: no device listed, the open handle only fails, the sensor loses its supply.
    void unplug();
    void plug();
    bool plugged() const { return plugged_; }
    bool isOpen() const { return handles_.anyOpen(); }
    bool rts() const { return rts_; }
    std::uint32_t readTimeoutMs() const { return readTimeoutMs_; }
    void setDescriptionText(std::string text) { description_ = std::move(text); }

private:
    AdapterStatus check(AdapterHandle h) const;
    bool lineMatchesSensor() const;
    AdapterStatus switchRts(AdapterHandle h, bool on);
    void cutSupply();

    std::unique_ptr<Clock> ownedClock_;
    std::unique_ptr<SensorModel> ownedModel_;
    SensorModel& model_;
    Clock& clock_;

    std::string description_ = "FT232R USB UART";
    bool plugged_ = true;
    bool rts_ = false;
    AdapterHandles handles_;
    // Until the link sets its own, a read gives up after a second rather than never.
    std::uint32_t readTimeoutMs_ = 1000;
    std::uint32_t baud_ = 9600; // the chip's power-on default
    std::uint8_t bits_ = 8;
    std::uint8_t stopBits_ = 0;
    std::uint8_t parity_ = 0;
    ReadEnd readEnd_;
};

// The demo backend: the virtual sensor on the real clock.
std::unique_ptr<Adapter> makeSimAdapter();

} // namespace rozovuv::sim
