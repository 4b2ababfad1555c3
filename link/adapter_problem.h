#pragma once

// Why an adapter cannot be listed or opened, as a backend finds it: a kind and the facts that go
// with it, no sentence. Each front end words the kinds in its own table and language; paths,
// group names, serial numbers and the system's own messages stay as they are.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace rozovuv {

enum class AdapterProblemKind {
    None,
    // The port named or found.
    NoSuchFile,      // the path is missing (a --port given)
    DanglingLink,    // the path is a symbolic link to nothing
    NoSuchDevice,    // the system knows no such device
    NoSuchPort,      // a port of the listing is gone
    NoSuchGivenPort, // the port given with --port does not exist (Windows)
    Directory,       // not a tty: a directory
    NotADevice,      // not a tty: no device at all
    NotATty,         // a device of another kind; detail: the kernel's class ("input")
    NotASerialPort,  // detail: the system's message
    // detail: the group that may read and write the port; empty when its mode is not known.
    PermissionDenied,
    // The port's mode gives no group both reading and writing: joining one would not help.
    PermissionDeniedNoGroup,
    InUse,  // holder: who holds it, where known
    HungUp, // the tty hung up under the open port
    Gone,   // the open port went away
    System, // detail: the system's own message, and nothing else is known
    // The listing.
    NoFtdiPort,          // no tty of an FTDI adapter
    NoFtdiComPort,       // no COM port of an FTDI adapter
    NoFtdiOnBus,         // no FTDI adapter on the USB bus
    NoAdapterAtIndex,    // detail: the index asked for
    NoAdapterWithSerial, // detail: the USB serial number asked for
    // An FTDI adapter without its serial driver, which a killed program took over USB; path: the
    // USB bus's number.
    HeldOverUsb,         // another program still holds it over USB
    DriverNotBack,       // giving the driver back failed; detail: the system's message
    DriverNotBackDenied, // the same, refused for lack of access
    // USB through libftdi; detail: the library's own words for the failure, where it has some.
    LeftTheBus,      // the opened adapter left the bus
    UsbAccessDenied, // no access to the USB device
    UsbGone,         // the device went away during the call
    OutOfMemory,     // the last kind
};

// How many kinds there are: a front end's table has a row for each.
inline constexpr std::size_t kAdapterProblemKinds =
    static_cast<std::size_t>(AdapterProblemKind::OutOfMemory) + 1;

// Each front end words the kinds in a table of its own with a row per kind in the kinds' order, so
// a kind is found by its number; this tells at compile time that no row is missing or misplaced.
template <typename Rows> constexpr bool rowsFollowTheKinds(const Rows& rows) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (static_cast<std::size_t>(rows[i].kind) != i)
            return false;
    return rows.size() == kAdapterProblemKinds;
}

// What the backend was doing when it failed, where that is more than "opening the port".
enum class AdapterStep { Any, ListingUsb, OpeningFtdi };

// The program that holds a port, as a lock names it.
struct PortHolder {
    std::string program; // may be empty
    long pid = 0;
    bool operator==(const PortHolder&) const = default;
};

struct AdapterProblem {
    AdapterProblem() = default;
    AdapterProblem(AdapterProblemKind k, std::string p = {}, std::string d = {},
                   std::optional<PortHolder> h = {}, AdapterStep s = AdapterStep::Any)
        : kind(k), path(std::move(p)), detail(std::move(d)), holder(std::move(h)), step(s) {}

    AdapterProblemKind kind = AdapterProblemKind::None;
    std::string path;   // the port it is about; empty where there is none
    std::string detail; // see the kind
    std::optional<PortHolder> holder;
    AdapterStep step = AdapterStep::Any;

    bool empty() const { return kind == AdapterProblemKind::None; }
    bool operator==(const AdapterProblem&) const = default;
};

// Whether joining a port's group gives access: its mode bits let the group read and write it.
constexpr bool groupMayReadWrite(unsigned mode) {
    constexpr unsigned groupReadWrite = 060;
    return (mode & groupReadWrite) == groupReadWrite;
}

// Access to `path` refused: its group is named only when joining it would help.
inline AdapterProblem deniedAccess(std::string path, unsigned mode, std::string group) {
    if (!groupMayReadWrite(mode))
        return {AdapterProblemKind::PermissionDeniedNoGroup, std::move(path)};
    return {AdapterProblemKind::PermissionDenied, std::move(path), std::move(group)};
}

// A front end's words for a kind, with "{path}" and "{detail}" filled in. A detail the words
// have no place for follows them in parentheses (a library's own words).
inline std::string fillIn(std::string_view words, const AdapterProblem& problem) {
    std::string text(words);
    const auto place = [&text](std::string_view mark, const std::string& value) {
        const std::size_t at = text.find(mark);
        if (at == std::string::npos)
            return false;
        text.replace(at, mark.size(), value);
        return true;
    };
    place("{path}", problem.path);
    if (!place("{detail}", problem.detail) && !problem.detail.empty())
        text += " (" + problem.detail + ")";
    return text;
}

// Whether the words name the path themselves; otherwise a front end puts it in front.
inline bool namesPath(std::string_view words) {
    return words.find("{path}") != std::string_view::npos;
}

} // namespace rozovuv
