/*
 * Passes each adapter call straight to a wrapped adapter and returns its status, out parameters
 * and results unchanged. It keeps no handle, count or buffer of its own, so a subclass that alters
 * the byte stream must keep its related overrides in step, as FaultyWire does with open, purge,
 * read and queueStatus.
 */
#pragma once

// An adapter that hands every call to another one: the base of adapters that watch, stamp or
// damage what passes (the tests' and benchmarks' rigs), which override only what they change.

#include "link/adapter.h"

namespace rozovuv {

// A virtual with a default body added to Adapter needs a forwarder here too, or the wrapper would
// answer with that default instead of the inner adapter's.
class ForwardingAdapter : public Adapter {
public:
    explicit ForwardingAdapter(Adapter& inner) : inner_(inner) {}

    AdapterStatus deviceCount(std::uint32_t& count) override { return inner_.deviceCount(count); }
    AdapterStatus description(std::string& text) override { return inner_.description(text); }
    std::vector<AdapterDevice> devices() const override { return inner_.devices(); }
    AdapterStatus open(AdapterHandle& handle) override { return inner_.open(handle); }
    AdapterStatus setBaudRate(AdapterHandle h, std::uint32_t baud) override {
        return inner_.setBaudRate(h, baud);
    }
    AdapterStatus setDataCharacteristics(AdapterHandle h, std::uint8_t bits, std::uint8_t stopBits,
                                         std::uint8_t parity) override {
        return inner_.setDataCharacteristics(h, bits, stopBits, parity);
    }
    AdapterStatus setFlowControl(AdapterHandle h, std::uint16_t flow, std::uint8_t xon,
                                 std::uint8_t xoff) override {
        return inner_.setFlowControl(h, flow, xon, xoff);
    }
    AdapterStatus setTimeouts(AdapterHandle h, std::uint32_t readMs,
                              std::uint32_t writeMs) override {
        return inner_.setTimeouts(h, readMs, writeMs);
    }
    AdapterStatus purge(AdapterHandle h, std::uint32_t mask) override {
        return inner_.purge(h, mask);
    }
    AdapterStatus write(AdapterHandle h, const std::uint8_t* data, std::uint32_t length,
                        std::uint32_t& written) override {
        return inner_.write(h, data, length, written);
    }
    AdapterStatus read(AdapterHandle h, std::uint8_t* buffer, std::uint32_t count,
                       std::uint32_t& received) override {
        return inner_.read(h, buffer, count, received);
    }
    // Nothing is stored here, so a subclass's own read() learns of the end only if it overrides
    // this as well.
    void setReadEnd(const ReadEnd& end) override { inner_.setReadEnd(end); }
    AdapterStatus queueStatus(AdapterHandle h, std::uint32_t& waiting) override {
        return inner_.queueStatus(h, waiting);
    }
    AdapterStatus setRts(AdapterHandle h) override { return inner_.setRts(h); }
    AdapterStatus clrRts(AdapterHandle h) override { return inner_.clrRts(h); }
    AdapterStatus close(AdapterHandle h) override { return inner_.close(h); }
    AdapterProblem lastProblem() const override { return inner_.lastProblem(); }

protected:
    // Overrides call through this to get past their own changes: with 30 bytes waiting in the
    // sensor and 20 injected, FaultyWire's inner().queueStatus() gives 30, its own queueStatus()
    // 50.
    Adapter& inner() { return inner_; }

private:
    // Not owned: the wrapped adapter must outlive this object.
    Adapter& inner_;
};

} // namespace rozovuv
