#include "link/backends/serial_adapter_win.h"

#include "link/backends/crash_rts_win.h"
#include "link/read_loop.h"

#include <algorithm>
#include <chrono>
#include <cwctype>
#include <optional>
#include <span>

// clang-format off
#include <windows.h>
#include <initguid.h>
#include <devguid.h>
#include <devpkey.h>
#include <setupapi.h>
// clang-format on

namespace rozovuv {

namespace {

// Win32 errors for a device that is gone: the FTDI driver answers a read or write on an unplugged
// adapter with one of these, depending on the moment.
bool meansDeviceGone(DWORD error) {
    switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_INVALID_HANDLE:
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_OPERATION_ABORTED:
        return true;
    default:
        return false;
    }
}

std::string toUtf8(std::wstring_view text) {
    if (text.empty())
        return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(std::max(size, 0)), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                          nullptr, nullptr);
    return out;
}

std::wstring toWide(std::string_view text) {
    if (text.empty())
        return {};
    const int size =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(std::max(size, 0)), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

// The system's own words for an error, without the line end and full stop it puts after them.
std::string systemMessage(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = n > 0 && buffer != nullptr ? std::wstring(buffer, n) : std::wstring{};
    ::LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L'.' ||
                             text.back() == L' '))
        text.pop_back();
    if (text.empty())
        return "error " + std::to_string(error);
    return toUtf8(text);
}

bool sameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x)) ==
               std::toupper(static_cast<unsigned char>(y));
    });
}

std::string withoutDevicePrefix(const std::string& port) {
    constexpr std::string_view prefix = "\\\\.\\";
    return port.starts_with(prefix) ? port.substr(prefix.size()) : port;
}

struct DevInfoListDeleter {
    void operator()(void* set) const { ::SetupDiDestroyDeviceInfoList(set); }
};
using DevInfoList = std::unique_ptr<void, DevInfoListDeleter>;

struct RegKeyDeleter {
    void operator()(HKEY key) const { ::RegCloseKey(key); }
};
using RegKey = std::unique_ptr<std::remove_pointer_t<HKEY>, RegKeyDeleter>;

std::wstring portNameOf(HDEVINFO set, SP_DEVINFO_DATA& info) {
    const RegKey key(::SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ));
    if (key.get() == INVALID_HANDLE_VALUE || !key)
        return {};
    wchar_t name[64] = {};
    DWORD type = 0, size = sizeof(name) - sizeof(wchar_t);
    if (::RegQueryValueExW(key.get(), L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name),
                           &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    return name;
}

// A string or a list of strings (REG_MULTI_SZ) as one text, the parts separated by zeros.
std::wstring registryProperty(HDEVINFO set, SP_DEVINFO_DATA& info, DWORD property) {
    std::wstring buffer(512, L'\0');
    DWORD type = 0;
    if (!::SetupDiGetDeviceRegistryPropertyW(
            set, &info, property, &type, reinterpret_cast<BYTE*>(buffer.data()),
            static_cast<DWORD>(buffer.size() * sizeof(wchar_t) - 2 * sizeof(wchar_t)), nullptr))
        return {};
    buffer.resize(buffer.find(L"\0\0", 0, 2));
    return buffer;
}

// The USB product string, as the adapter itself reports it.
std::wstring busReportedDescription(HDEVINFO set, SP_DEVINFO_DATA& info) {
    std::wstring buffer(256, L'\0');
    DEVPROPTYPE type = 0;
    if (!::SetupDiGetDevicePropertyW(set, &info, &DEVPKEY_Device_BusReportedDeviceDesc, &type,
                                     reinterpret_cast<BYTE*>(buffer.data()),
                                     static_cast<DWORD>(buffer.size() * sizeof(wchar_t)), nullptr,
                                     0) ||
        type != DEVPROP_TYPE_STRING)
        return {};
    buffer.resize(std::wcslen(buffer.c_str()));
    return buffer;
}

bool isFtdi(const std::wstring& hardwareIds) {
    std::wstring upper = hardwareIds;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); });
    return upper.find(L"VID_0403") != std::wstring::npos;
}

// FTDI's driver keeps the latency timer (milliseconds) in the port's device parameters, where the
// Device Manager's "Advanced" page of the port sets it. -1 when there is none.
int latencyTimerOf(HDEVINFO set, SP_DEVINFO_DATA& info) {
    const RegKey key(::SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ));
    if (key.get() == INVALID_HANDLE_VALUE || !key)
        return -1;
    DWORD value = 0, type = 0, size = sizeof(value);
    if (::RegQueryValueExW(key.get(), L"LatencyTimer", nullptr, &type,
                           reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD)
        return -1;
    return static_cast<int>(value);
}

// Every COM port Windows lists as present.
std::vector<Win32SerialAdapter::Device> comPorts() {
    std::vector<Win32SerialAdapter::Device> found;
    const DevInfoList set(
        ::SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT));
    if (set.get() == INVALID_HANDLE_VALUE || !set)
        return found;
    for (DWORD i = 0;; ++i) {
        SP_DEVINFO_DATA info{};
        info.cbSize = sizeof(info);
        if (!::SetupDiEnumDeviceInfo(set.get(), i, &info))
            break;
        const std::wstring name = portNameOf(set.get(), info);
        if (!name.starts_with(L"COM"))
            continue; // printer ports share the class
        std::wstring description = busReportedDescription(set.get(), info);
        if (description.empty())
            description = registryProperty(set.get(), info, SPDRP_DEVICEDESC);
        found.push_back({toUtf8(name), toUtf8(description),
                         isFtdi(registryProperty(set.get(), info, SPDRP_HARDWAREID)),
                         toUtf8(registryProperty(set.get(), info, SPDRP_SERVICE)),
                         latencyTimerOf(set.get(), info)});
    }
    return found;
}

std::vector<std::string> ftdiUsbDevicesPresent() {
    std::vector<std::string> found;
    const DevInfoList set(
        ::SetupDiGetClassDevsW(nullptr, L"USB", nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT));
    if (set.get() == INVALID_HANDLE_VALUE || !set)
        return found;
    for (DWORD i = 0;; ++i) {
        SP_DEVINFO_DATA info{};
        info.cbSize = sizeof(info);
        if (!::SetupDiEnumDeviceInfo(set.get(), i, &info))
            break;
        if (!isFtdi(registryProperty(set.get(), info, SPDRP_HARDWAREID)))
            continue;
        wchar_t id[512] = {};
        if (::SetupDiGetDeviceInstanceIdW(set.get(), &info, id, 511, nullptr))
            found.push_back(toUtf8(id));
    }
    return found;
}

AdapterProblem openProblem(const std::string& port, DWORD error, bool fixed) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return {fixed ? AdapterProblemKind::NoSuchGivenPort : AdapterProblemKind::NoSuchPort, port};
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        // A COM port has one user at a time, and Windows does not say which.
        return {AdapterProblemKind::InUse, port};
    default:
        return {AdapterProblemKind::System, port, systemMessage(error)};
    }
}

} // namespace

struct Win32SerialAdapter::Port {
    Port(HANDLE h, const std::string& name) : handle(h) { crashGuard.emplace(h, name); }
    ~Port() { closeHandle(); }
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    void closeHandle() {
        if (handle == INVALID_HANDLE_VALUE)
            return;
        crashGuard.reset();
        // Windows does not drop the lines as a tty's last close does: the supply goes off here.
        ::EscapeCommFunction(handle, CLRRTS);
        ::CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
    }
    bool isOpen() const { return handle != INVALID_HANDLE_VALUE; }

    HANDLE handle;
    std::optional<CrashRtsGuard> crashGuard; // while the handle is open
    DCB dcb{};
    std::uint16_t flow = 0;
    bool rtsOn = false;
};

std::string comDevicePath(const std::string& port) {
    return "\\\\.\\" + withoutDevicePrefix(port);
}

Win32SerialAdapter::Win32SerialAdapter(std::string fixedPort)
    : fixedPort_(withoutDevicePrefix(fixedPort)) {}

Win32SerialAdapter::~Win32SerialAdapter() = default;

std::vector<Win32SerialAdapter::Device> Win32SerialAdapter::ports() const {
    std::vector<Device> ports = comPorts();
    if (!fixedPort_.empty()) {
        const auto listed = std::find_if(ports.begin(), ports.end(), [&](const Device& d) {
            return sameName(d.path, fixedPort_);
        });
        if (listed == ports.end())
            return {{fixedPort_, fixedPort_, false, {}, -1}};
        return {{fixedPort_, listed->description.empty() ? fixedPort_ : listed->description,
                 listed->ftdi, listed->driver, listed->latencyMs}};
    }
    std::erase_if(ports, [](const Device& d) { return !d.ftdi; });
    std::sort(ports.begin(), ports.end(),
              [](const Device& a, const Device& b) { return portNameLess(a.path, b.path); });
    return ports;
}

AdapterStatus Win32SerialAdapter::check(AdapterHandle h) const {
    if (!port_ || !handles_.isCurrent(h))
        return status::InvalidHandle;
    // Closed because the device went: the handle stays the link's until it closes it.
    if (!port_->isOpen())
        return status::IoError;
    return status::Ok;
}

AdapterStatus Win32SerialAdapter::deviceCount(std::uint32_t& count) {
    // The dead port must be let go of before a replugged adapter is opened.
    if (gone_) {
        count = 0;
        return status::Ok;
    }
    const auto found = ports();
    count = static_cast<std::uint32_t>(found.size());
    if (!found.empty())
        problem_ = {};
    else
        problem_ = {AdapterProblemKind::NoFtdiComPort};
    return status::Ok;
}

AdapterStatus Win32SerialAdapter::description(std::string& text) {
    const auto found = ports();
    if (found.empty())
        return status::DeviceNotFound;
    text = found.front().description.substr(0, kMaxDescription);
    return status::Ok;
}

AdapterStatus Win32SerialAdapter::open(AdapterHandle& handle) {
    if (port_)
        return status::DeviceNotOpened; // one user at a time, as with FTDI's own library
    const auto found = ports();
    if (found.empty())
        return status::DeviceNotFound;
    const Device& device = found.front();
    const HANDLE h =
        ::CreateFileW(toWide(comDevicePath(device.path)).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        problem_ = openProblem(device.path, ::GetLastError(), !fixedPort_.empty());
        return status::DeviceNotOpened;
    }
    latencyMs_ = device.latencyMs;
    auto port = std::make_unique<Port>(h, device.path);
    port->dcb.DCBlength = sizeof(DCB);
    if (!::GetCommState(h, &port->dcb)) {
        problem_ = {AdapterProblemKind::NotASerialPort, device.path,
                    systemMessage(::GetLastError())};
        return status::DeviceNotOpened;
    }
    // The driver may raise RTS as the port opens; the sensor stays unpowered from here until the
    // link switches the supply on.
    openHadRts_ = ::EscapeCommFunction(h, CLRRTS) != 0;
    DCB& dcb = port->dcb;
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = dcb.fOutxDsrFlow = dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = dcb.fInX = dcb.fErrorChar = dcb.fNull = dcb.fAbortOnError = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE; // as a tty's open leaves it
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    // Room for a few hundred calibration log ticks of 500 bytes while nobody reads.
    ::SetupComm(h, 16 * 1024, 4096);
    port_ = std::move(port);
    openedPath_ = device.path;
    // The line as the driver kept it from the last user may hold flow control or RTS on.
    if (applyState() != status::Ok) {
        port_.reset();
        return status::DeviceNotOpened;
    }
    gone_ = false;
    problem_ = {};
    handle = handles_.issue();
    setTimeouts(handle, 1000, 1000);
    return status::Ok;
}

AdapterStatus Win32SerialAdapter::applyState() {
    DCB& dcb = port_->dcb;
    // RTS stays as the supply was switched: a new line setting must not power the sensor on or
    // off. Only RTS/CTS flow control hands the line to the driver.
    dcb.fRtsControl = port_->flow == 0x100 ? RTS_CONTROL_HANDSHAKE
                      : port_->rtsOn       ? RTS_CONTROL_ENABLE
                                           : RTS_CONTROL_DISABLE;
    if (::SetCommState(port_->handle, &dcb))
        return status::Ok;
    const DWORD error = ::GetLastError();
    // Setting the lines is part of SetCommState; a port without modem lines refuses that part.
    if (error == ERROR_NOT_SUPPORTED)
        return status::Ok;
    problem_ = {AdapterProblemKind::System, openedPath_, systemMessage(error)};
    return status::IoError;
}

AdapterStatus Win32SerialAdapter::setBaudRate(AdapterHandle h, std::uint32_t baud) {
    if (const auto s = check(h); s != status::Ok)
        return s;
    if (baud == 0)
        return status::InvalidParameter;
    port_->dcb.BaudRate = baud;
    return applyState();
}

AdapterStatus Win32SerialAdapter::setDataCharacteristics(AdapterHandle h, std::uint8_t bits,
                                                         std::uint8_t stopBits,
                                                         std::uint8_t parity) {
    if (const auto s = check(h); s != status::Ok)
        return s;
    // FTDI's numbering: stop bits 0 = one, 2 = two; parity none, odd, even, mark, space, which is
    // also the order of Windows' own parity numbers.
    if (bits < 5 || bits > 8 || (stopBits != 0 && stopBits != 2) || parity > 4)
        return status::InvalidParameter;
    DCB& dcb = port_->dcb;
    dcb.ByteSize = bits;
    dcb.StopBits = stopBits == 0 ? ONESTOPBIT : TWOSTOPBITS;
    dcb.Parity = parity;
    dcb.fParity = parity != 0 ? TRUE : FALSE;
    return applyState();
}

AdapterStatus Win32SerialAdapter::setFlowControl(AdapterHandle h, std::uint16_t flow,
                                                 std::uint8_t xon, std::uint8_t xoff) {
    if (const auto s = check(h); s != status::Ok)
        return s;
    // FTDI's flags: 0 none, 0x100 RTS/CTS, 0x400 XON/XOFF. DTR/DSR is not offered, as on Linux.
    if (flow != 0 && flow != 0x100 && flow != 0x400)
        return status::NotSupported;
    DCB& dcb = port_->dcb;
    port_->flow = flow;
    dcb.fOutxCtsFlow = flow == 0x100 ? TRUE : FALSE;
    dcb.fOutX = dcb.fInX = flow == 0x400 ? TRUE : FALSE;
    if (flow == 0x400) {
        dcb.XonChar = static_cast<char>(xon);
        dcb.XoffChar = static_cast<char>(xoff);
    }
    return applyState();
}

bool Win32SerialAdapter::setReadTimeouts(std::uint32_t sliceMs) {
    if (timeoutsSetMs_ == sliceMs)
        return true;
    // A read returns at once with what is there, else with the first byte that comes, else after
    // sliceMs with nothing.
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    t.ReadTotalTimeoutMultiplier = MAXDWORD;
    t.ReadTotalTimeoutConstant = std::max<std::uint32_t>(sliceMs, 1);
    // Zero would mean no time-out at all; the shortest one is the nearest to none.
    t.WriteTotalTimeoutConstant = std::max<std::uint32_t>(writeTimeoutMs_, 1);
    if (!::SetCommTimeouts(port_->handle, &t))
        return false;
    timeoutsSetMs_ = sliceMs;
    return true;
}

AdapterStatus Win32SerialAdapter::setTimeouts(AdapterHandle h, std::uint32_t readMs,
                                              std::uint32_t writeMs) {
    if (const auto s = check(h); s != status::Ok)
        return s;
    readTimeoutMs_ = readMs;
    writeTimeoutMs_ = writeMs;
    timeoutsSetMs_ = UINT32_MAX; // set anew, with the new write time-out
    return setReadTimeouts(kReadSliceMs) ? status::Ok : status::IoError;
}

AdapterStatus Win32SerialAdapter::purge(AdapterHandle h, std::uint32_t mask) {
    if (const auto s = check(h); s != status::Ok)
        return s;
    DWORD flags = 0;
    if (mask & kPurgeRx)
        flags |= PURGE_RXABORT | PURGE_RXCLEAR;
    if (mask & kPurgeTx)
        flags |= PURGE_TXABORT | PURGE_TXCLEAR;
    if (flags == 0 || ::PurgeComm(port_->handle, flags))
        return status::Ok;
    return ioFailed();
}

AdapterStatus Win32SerialAdapter::ioFailed() {
    const DWORD error = ::GetLastError();
    DWORD errors = 0;
    ::ClearCommError(port_->handle, &errors, nullptr);
    if (meansDeviceGone(error)) {
        gone_ = true;
        problem_ = {AdapterProblemKind::Gone, openedPath_};
        port_->closeHandle();
    }
    return status::IoError;
}

AdapterStatus Win32SerialAdapter::write(AdapterHandle h, const std::uint8_t* data,
                                        std::uint32_t length, std::uint32_t& written) {
    written = 0;
    if (const auto s = check(h); s != status::Ok)
        return s;
    DWORD n = 0;
    if (!::WriteFile(port_->handle, data, length, &n, nullptr))
        return ioFailed();
    written = n;
    return n == length ? status::Ok : status::IoError;
}

// The COM port as the read loop sees it. Win32 has no wait for bytes short of overlapped I/O: a
// wait is a ReadFile with sliced time-outs, which returns at once with what is there, else with
// the first byte that comes, and "what is there" is what that read brought.
class Win32SerialAdapter::ComReadPort final : public ReadPort {
public:
    explicit ComReadPort(Win32SerialAdapter& adapter) : adapter_(adapter) {}

    AdapterStatus waitReadable(std::int64_t waitUs, std::uint32_t wanted) override {
        if (!pending_.empty())
            return status::Ok;
        const auto ms = std::clamp<std::int64_t>((waitUs + 999) / 1000, 1, kReadSliceMs);
        if (!adapter_.setReadTimeouts(static_cast<std::uint32_t>(ms)))
            return adapter_.ioFailed();
        pending_.resize(wanted);
        DWORD n = 0;
        const bool ok = ::ReadFile(adapter_.port_->handle, pending_.data(), wanted, &n, nullptr);
        pending_.resize(ok ? std::min<std::uint32_t>(n, wanted) : 0);
        return ok ? status::Ok : adapter_.ioFailed();
    }
    AdapterStatus readWaiting(std::span<std::uint8_t> into, std::uint32_t& got) override {
        got = static_cast<std::uint32_t>(std::min(into.size(), pending_.size()));
        std::copy_n(pending_.begin(), got, into.begin());
        pending_.erase(pending_.begin(), pending_.begin() + got);
        return status::Ok;
    }
    std::int64_t characterUs() const override {
        const DCB& dcb = adapter_.port_->dcb;
        return characterTimeUs(dcb.BaudRate, dcb.ByteSize, dcb.fParity != FALSE,
                               dcb.StopBits == ONESTOPBIT ? 1 : 2);
    }
    // The FTDI driver's latency timer as the port's advanced settings keep it, 16 ms by default
    // (Win32 offers no call to ask the driver).
    std::int64_t latencyUs() const override {
        return (adapter_.latencyMs_ >= 0 ? adapter_.latencyMs_ : 16) * std::int64_t{1000};
    }

private:
    Win32SerialAdapter& adapter_;
    std::vector<std::uint8_t> pending_;
};

AdapterStatus Win32SerialAdapter::read(AdapterHandle h, std::uint8_t* buffer, std::uint32_t count,
                                       std::uint32_t& received) {
    received = 0;
    if (const auto s = check(h); s != status::Ok)
        return s;
    ComReadPort port(*this);
    return readLoop(port, clock_, readEnd_, readTimeoutMs_, std::span(buffer, count), received);
}

AdapterStatus Win32SerialAdapter::queueStatus(AdapterHandle h, std::uint32_t& waiting) {
    waiting = 0;
    if (const auto s = check(h); s != status::Ok)
        return s;
    DWORD errors = 0;
    COMSTAT stat{};
    if (!::ClearCommError(port_->handle, &errors, &stat))
        return ioFailed();
    waiting = stat.cbInQue;
    return status::Ok;
}

AdapterStatus Win32SerialAdapter::switchRts(AdapterHandle h, bool on) {
    if (const auto s = check(h); s != status::Ok)
        return s;
    port_->rtsOn = on;
    if (::EscapeCommFunction(port_->handle, on ? SETRTS : CLRRTS))
        return status::Ok;
    const DWORD error = ::GetLastError();
    // A port without modem lines (a virtual one); the exchange goes on regardless.
    if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION)
        return status::NotSupported;
    return ioFailed();
}

AdapterStatus Win32SerialAdapter::setRts(AdapterHandle h) {
    return switchRts(h, true);
}

AdapterStatus Win32SerialAdapter::clrRts(AdapterHandle h) {
    return switchRts(h, false);
}

AdapterStatus Win32SerialAdapter::close(AdapterHandle h) {
    if (!port_ || !handles_.isCurrent(h))
        return status::InvalidHandle;
    handles_.retire();
    port_.reset();
    gone_ = false;
    return status::Ok;
}

std::vector<AdapterDevice> Win32SerialAdapter::devices() const {
    std::vector<AdapterDevice> listed;
    for (const Device& d : ports())
        listed.push_back({d.path, d.description, {}});
    return listed;
}

std::vector<Win32SerialAdapter::Device> listComPorts() {
    return comPorts();
}

std::vector<std::string> ftdiUsbDevices() {
    return ftdiUsbDevicesPresent();
}

// The COM port listing knows no USB serial numbers yet, so a choice other than the first adapter
// cannot be made here: the factory refuses --device and --serial on Windows.
std::unique_ptr<Adapter> makeSerialAdapter(std::string fixedPort, DeviceChoice) {
    return std::make_unique<Win32SerialAdapter>(std::move(fixedPort));
}

std::optional<std::vector<SerialPortEntry>> serialPortsOf(const Adapter& adapter) {
    const auto* serial = dynamic_cast<const Win32SerialAdapter*>(&adapter);
    if (serial == nullptr)
        return std::nullopt;
    std::vector<SerialPortEntry> ports;
    for (auto& d : serial->ports())
        ports.push_back({std::move(d.path), std::move(d.description)});
    return ports;
}

} // namespace rozovuv
