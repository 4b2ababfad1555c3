#include "link/backends/device_events_linux.h"

#include "link/backends/device_watch.h"

#include <array>
#include <cerrno>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

// The kernel's uevent socket, not libudev's monitor: libudev relays what udevd has processed and
// says nothing where no udevd runs (containers, minimal systems), by design. The kernel's
// announcement comes before udev's rules have set the node's group, but the news only makes the
// next tick list sysfs again, exactly what every tick did before, and an open refused meanwhile
// is tried again on the tick after. No library, and nothing to parse but the subsystem.

namespace rozovuv {

namespace {

// The kernel's multicast group on NETLINK_KOBJECT_UEVENT (udevd's own relay is group 2).
constexpr unsigned kKernelGroup = 1;
// Messages taken in one call at the most: a storm of other devices' news must not hold the tick.
constexpr int kMostMessages = 256;

class KernelUevents final : public DeviceEvents {
public:
    explicit KernelUevents(int fd) : fd_(fd) {}
    ~KernelUevents() override { ::close(fd_); }
    KernelUevents(const KernelUevents&) = delete;
    KernelUevents& operator=(const KernelUevents&) = delete;

    News take() override {
        bool changed = false;
        for (int i = 0; i < kMostMessages; ++i) {
            sockaddr_nl from{};
            iovec io{buffer_.data(), buffer_.size()};
            msghdr message{};
            message.msg_name = &from;
            message.msg_namelen = sizeof from;
            message.msg_iov = &io;
            message.msg_iovlen = 1;
            const ssize_t n = ::recvmsg(fd_, &message, MSG_DONTWAIT);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    return changed ? News::Changed : News::Nothing;
                if (errno == EINTR)
                    continue;
                // The socket's buffer ran over: some news is lost, so anything may have changed.
                if (errno == ENOBUFS) {
                    changed = true;
                    continue;
                }
                return News::Failed;
            }
            // Only the kernel speaks on this group; anything else is no news.
            if (from.nl_pid != 0)
                continue;
            // Cut short: its subsystem may be in the part that was lost.
            if ((message.msg_flags & MSG_TRUNC) != 0 ||
                announcesAdapter({buffer_.data(), static_cast<std::size_t>(n)}))
                changed = true;
        }
        return News::Changed;
    }

private:
    int fd_;
    std::array<char, 8192> buffer_{};
};

} // namespace

bool announcesAdapter(std::string_view message) {
    constexpr std::string_view key = "SUBSYSTEM=";
    for (std::size_t at = 0; at < message.size();) {
        std::size_t end = message.find('\0', at);
        if (end == std::string_view::npos)
            end = message.size();
        const std::string_view field = message.substr(at, end - at);
        if (field.starts_with(key)) {
            const std::string_view subsystem = field.substr(key.size());
            return subsystem == "tty" || subsystem == "usb" || subsystem == "usb-serial";
        }
        at = end + 1;
    }
    return false;
}

std::unique_ptr<DeviceEvents> systemDeviceEvents() {
    const int fd =
        ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
    if (fd < 0)
        return nullptr;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = kKernelGroup;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<KernelUevents>(fd);
}

} // namespace rozovuv
