#pragma once

// An adapter passed through unchanged, counting the calls that switch the sensor's supply and
// open or close the port. A pseudo-terminal has no RTS line, so the sensor never sees the supply
// switch; these counts are where a test sees it.

#include "link/adapter.h"

#include <memory>

namespace rozovuv::test {

struct AdapterCalls {
    int opens = 0;
    int closes = 0;
    int setRts = 0;
    int clrRts = 0;
};

class ObservedAdapter final : public Adapter {
public:
    ObservedAdapter(std::unique_ptr<Adapter> inner, std::shared_ptr<AdapterCalls> calls)
        : inner_(std::move(inner)), calls_(std::move(calls)) {}

    AdapterStatus deviceCount(std::uint32_t& count) override { return inner_->deviceCount(count); }
    AdapterStatus description(std::string& text) override { return inner_->description(text); }
    AdapterStatus open(AdapterHandle& handle) override {
        const AdapterStatus s = inner_->open(handle);
        if (s == status::Ok)
            ++calls_->opens;
        return s;
    }
    AdapterStatus setBaudRate(AdapterHandle h, std::uint32_t baud) override {
        return inner_->setBaudRate(h, baud);
    }
    AdapterStatus setDataCharacteristics(AdapterHandle h, std::uint8_t bits, std::uint8_t stopBits,
                                         std::uint8_t parity) override {
        return inner_->setDataCharacteristics(h, bits, stopBits, parity);
    }
    AdapterStatus setFlowControl(AdapterHandle h, std::uint16_t flow, std::uint8_t xon,
                                 std::uint8_t xoff) override {
        return inner_->setFlowControl(h, flow, xon, xoff);
    }
    AdapterStatus setTimeouts(AdapterHandle h, std::uint32_t readMs,
                              std::uint32_t writeMs) override {
        return inner_->setTimeouts(h, readMs, writeMs);
    }
    AdapterStatus purge(AdapterHandle h, std::uint32_t mask) override {
        return inner_->purge(h, mask);
    }
    AdapterStatus write(AdapterHandle h, const std::uint8_t* data, std::uint32_t length,
                        std::uint32_t& written) override {
        return inner_->write(h, data, length, written);
    }
    AdapterStatus read(AdapterHandle h, std::uint8_t* buffer, std::uint32_t count,
                       std::uint32_t& received) override {
        return inner_->read(h, buffer, count, received);
    }
    AdapterStatus queueStatus(AdapterHandle h, std::uint32_t& waiting) override {
        return inner_->queueStatus(h, waiting);
    }
    AdapterStatus setRts(AdapterHandle h) override {
        ++calls_->setRts;
        return inner_->setRts(h);
    }
    AdapterStatus clrRts(AdapterHandle h) override {
        ++calls_->clrRts;
        return inner_->clrRts(h);
    }
    AdapterStatus close(AdapterHandle h) override {
        ++calls_->closes;
        return inner_->close(h);
    }

private:
    std::unique_ptr<Adapter> inner_;
    std::shared_ptr<AdapterCalls> calls_;
};

} // namespace rozovuv::test
