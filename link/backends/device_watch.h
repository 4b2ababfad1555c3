#pragma once

// When the adapters plugged in must be listed again. Listing sysfs costs some sixty system calls,
// and the adapter check asks for the count on every tick of the poll timer, also while nothing is
// plugged in or out for hours. The kernel announces each tty and USB device that comes and goes,
// so with that news at hand the count is listed again only after news, and otherwise the last
// listing's stands.
//
// A source that opens but never says anything (a container the kernel's announcements do not
// reach looks exactly like a quiet machine) must not leave an adapter unseen: the listing still
// runs every kCheck, and a change it finds that no news announced by the next tick shows the
// source deaf. From then on every tick lists again, as without a source.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace rozovuv {

// News of devices coming and going.
class DeviceEvents {
public:
    enum class News {
        Nothing, // nothing that concerns an adapter since the last call
        Changed, // a tty or USB device came, went or changed its driver; or news was lost
        Failed,  // the source broke and will say nothing more
    };
    virtual ~DeviceEvents() = default;
    // What has come since the last call, without waiting.
    virtual News take() = 0;
};

// The system's source of news of tty and USB devices (the kernel's); none when it cannot be opened.
std::unique_ptr<DeviceEvents> systemDeviceEvents();

class DeviceWatch {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;
    // The listing that runs with no news, to find a source that hears nothing.
    static constexpr std::chrono::seconds kCheck{5};

    // Without a source every call of listingDue() says yes.
    explicit DeviceWatch(std::unique_ptr<DeviceEvents> events, Now now = Clock::now);

    // Whether the devices must be listed now.
    bool listingDue();
    // After each listing: what it found, in a form that differs when the devices differ.
    void listed(std::string found);
    // The caller saw a change for itself (its port hung up): the next call says yes.
    void changed() { told_ = true; }
    // Whether news is trusted: false without a source, once it failed, or once it was found deaf.
    bool watching() const { return events_ != nullptr; }

private:
    std::unique_ptr<DeviceEvents> events_;
    Now now_;
    std::optional<std::string> found_; // the last listing's
    Clock::time_point listedAt_{};
    bool heard_ = false;   // news since the last listing
    bool suspect_ = false; // the last listing found a change that no news had announced
    bool told_ = false;
};

} // namespace rozovuv
