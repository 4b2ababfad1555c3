#pragma once

// An adapter passed through unchanged, counting the calls that switch the sensor's supply and
// open or close the port. A pseudo-terminal has no RTS line, so the sensor never sees the supply
// switch; these counts are where a test sees it.

#include "forwarding_adapter.h"

#include <memory>

namespace rozovuv::test {

struct AdapterCalls {
    int opens = 0;
    int closes = 0;
    int setRts = 0;
    int clrRts = 0;
};

class ObservedAdapter final : public ForwardingAdapter {
public:
    ObservedAdapter(std::unique_ptr<Adapter> inner, std::shared_ptr<AdapterCalls> calls)
        : ForwardingAdapter(*inner), owned_(std::move(inner)), calls_(std::move(calls)) {}

    AdapterStatus open(AdapterHandle& handle) override {
        const AdapterStatus s = ForwardingAdapter::open(handle);
        if (s == status::Ok)
            ++calls_->opens;
        return s;
    }
    AdapterStatus setRts(AdapterHandle h) override {
        ++calls_->setRts;
        return ForwardingAdapter::setRts(h);
    }
    AdapterStatus clrRts(AdapterHandle h) override {
        ++calls_->clrRts;
        return ForwardingAdapter::clrRts(h);
    }
    AdapterStatus close(AdapterHandle h) override {
        ++calls_->closes;
        return ForwardingAdapter::close(h);
    }

private:
    std::unique_ptr<Adapter> owned_;
    std::shared_ptr<AdapterCalls> calls_;
};

} // namespace rozovuv::test
