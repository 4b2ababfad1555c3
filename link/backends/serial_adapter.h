#pragma once

// The adapter on Linux, through the kernel's serial driver (ftdi_sio gives /dev/ttyUSBn): Qt Serial
// Port for the line settings, the descriptor itself for everything else.
// Devices are the serial ports whose USB vendor is FTDI (0403), in the order of their names, or
// the one port fixed on the command line while its path exists.
//
// Linux raises RTS (and DTR) when a tty is opened and offers no way to open it with the lines
// down. RTS is the sensor's supply, so the open drops RTS again straight away. A pseudo-terminal
// has no modem lines: the RTS calls then answer NotSupported and everything else works as usual.
//
// A tty that hangs up (the adapter unplugged: poll() says POLLHUP, reads give 0, writes EIO) never
// works again, and a replug gives a new tty while the old one is still held. So a hang-up closes
// the port at once, and the next listing reports no device, whatever is plugged in by then: the
// link lets go of the dead handle and opens the new tty on the tick after.

#include "link/adapter.h"
#include "link/adapter_handles.h"
#include "link/backends/device_watch.h"
#include "link/backends/port_names.h"
#include "link/backends/serial_backend.h"
#include "link/clock.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QSerialPort;

namespace rozovuv {

// The USB device a tty belongs to, as sysfs describes it.
struct UsbTtyInfo {
    std::uint16_t vendorId = 0;
    std::string product;      // the USB product string exactly as the device reports it
    std::string serialNumber; // the USB serial number; empty when the device has none
};

// Walks up from <sysRoot>/class/tty/<ttyName>/device to the USB device above it. Nothing when the
// tty is not on USB (a pty, a built-in UART) or sysfs does not know it.
std::optional<UsbTtyInfo> usbTtyInfo(std::string_view ttyName,
                                     const std::filesystem::path& sysRoot = "/sys");

// The processes holding a flock on the file `path` names (by any of its names), as the kernel's
// lock table `locks` lists them: their pids. Empty where the system has no such table.
std::vector<long> flockHolders(const std::string& path,
                               const std::filesystem::path& locks = "/proc/locks");

class SerialAdapter final : public Adapter {
public:
    // With `fixedPort` empty the FTDI ports are listed and `choice` picks one of them; otherwise
    // that path is the only device. With a `watch` the count is listed again only when it says
    // so; without one, on every call.
    explicit SerialAdapter(std::string fixedPort = {}, std::filesystem::path sysRoot = "/sys",
                           DeviceChoice choice = {}, std::unique_ptr<DeviceWatch> watch = {});
    ~SerialAdapter() override;
    SerialAdapter(const SerialAdapter&) = delete;
    SerialAdapter& operator=(const SerialAdapter&) = delete;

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
    AdapterProblem lastProblem() const override { return problem_; }

    // Whether the last open could drop RTS at all (false on a pty).
    bool lastOpenHadRts() const { return openHadRts_; }
    // The path the last open used.
    const std::string& openedPath() const { return openedPath_; }

    struct Port {
        std::string path;
        std::string description;
        std::string serialNumber;
        bool ftdi = false;
    };
    // Every FTDI port (or the fixed one), in the order of their names.
    std::vector<Port> ports() const;
    std::vector<AdapterDevice> devices() const override;

private:
    // The port the choice names, alone; nothing when it names none.
    std::vector<Port> chosenPorts() const;
    AdapterStatus check(AdapterHandle h) const;
    AdapterStatus switchRts(AdapterHandle h, bool on);
    int descriptor() const;
    // A transmit purge held back to go with the receive purge that follows it.
    AdapterStatus applyHeldPurge();
    // Closes the port if its descriptor has hung up; true when it has (now or before).
    bool noticeHangUp();
    void releasePort();

    std::string fixedPort_;
    std::filesystem::path sysRoot_;
    DeviceChoice choice_;
    std::unique_ptr<DeviceWatch> watch_;
    std::uint32_t listedCount_ = 0; // the count the last listing found
    std::unique_ptr<QSerialPort> port_;
    AdapterHandles handles_;
    std::uint32_t readTimeoutMs_ = 1000;
    std::uint32_t writeTimeoutMs_ = 1000;
    bool openHadRts_ = false;
    bool heldTxPurge_ = false;
    // How long the adapter may hold the last bytes of a reply before the tty sees them.
    std::chrono::milliseconds latency_{};
    ReadEnd readEnd_;
    SteadyClock clock_;
    bool hungUp_ = false;
    bool releasing_ = false;
    std::string openedPath_;
    AdapterProblem problem_;
};

} // namespace rozovuv
