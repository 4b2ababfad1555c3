#include "link/backends/device_watch.h"

#include <utility>

namespace rozovuv {

DeviceWatch::DeviceWatch(std::unique_ptr<DeviceEvents> events, Now now)
    : events_(std::move(events)), now_(std::move(now)) {}

bool DeviceWatch::listingDue() {
    const bool told = std::exchange(told_, false);
    if (!events_)
        return true;
    switch (events_->take()) {
    case DeviceEvents::News::Failed:
        events_.reset();
        return true;
    case DeviceEvents::News::Changed:
        // Also news that comes a tick after the change its listing found: the kernel announces
        // a device just after its sysfs entry appears, so a listing can fall between the two.
        heard_ = true;
        suspect_ = false;
        return true;
    case DeviceEvents::News::Nothing:
        break;
    }
    if (suspect_) {
        // A tick and no word of the change: whatever the source hears, it is not this system's
        // devices.
        events_.reset();
        return true;
    }
    return told || !found_ || now_() - listedAt_ >= kCheck;
}

void DeviceWatch::listed(std::string found) {
    if (events_ && found_ && *found_ != found && !heard_)
        suspect_ = true;
    found_ = std::move(found);
    listedAt_ = now_();
    heard_ = false;
}

} // namespace rozovuv
