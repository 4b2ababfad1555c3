/*
 * Builds the wording of error messages and returns it as strings; nothing is printed here and no
 * state is kept. A constant table holds one text per kind of adapter problem. problemText picks
 * the row, has its placeholders filled in, and puts the path, the failed step and the program
 * holding the port around it. The errorMessage overloads set the program name, the command and the
 * adapter's label in front of such a reason, while usageMessage does so without an adapter.
 */
#include "cli/messages.h"

#include <array>

namespace rozovuv::cli {

namespace {

using Kind = AdapterProblemKind;

// The kind is not needed for the lookup, which goes by position alone; it is there so that the
// order of the rows can be checked at compile time.
struct ProblemWords {
    Kind kind;
    std::string_view text;
};

// A row for each kind, in the kinds' order.
constexpr std::array<ProblemWords, kAdapterProblemKinds> kProblemWords{{
    {Kind::None, ""},
    {Kind::NoSuchFile, "no such file or directory (check --port)"},
    {Kind::DanglingLink, "no such device (the link points to nothing)"},
    {Kind::NoSuchDevice, "no such device"},
    {Kind::NoSuchPort, "no such port"},
    {Kind::NoSuchGivenPort, "no such port (check --port)"},
    {Kind::Directory, "not a tty (a directory)"},
    {Kind::NotADevice, "not a tty (not a device)"},
    {Kind::NotATty, "not a tty (a {detail} device)"},
    {Kind::NotASerialPort, "not a serial port ({detail})"},
    {Kind::PermissionDenied, "permission denied (join the group {detail}, then log in again)"},
    {Kind::PermissionDeniedNoGroup, "permission denied"},
    {Kind::InUse, "in use by another program"},
    {Kind::HungUp, "the adapter hung up (unplugged)"},
    {Kind::Gone, "the adapter is gone (unplugged)"},
    {Kind::System, "{detail}"},
    {Kind::NoFtdiPort, "no serial port of an FTDI adapter (USB vendor 0403)"},
    {Kind::NoFtdiComPort, "no COM port of an FTDI adapter (USB vendor 0403)"},
    {Kind::NoFtdiOnBus, "no FTDI adapter (USB vendor 0403) on the bus"},
    {Kind::NoAdapterAtIndex, "no FTDI adapter with the index {detail} (see scan)"},
    {Kind::NoAdapterWithSerial, "no FTDI adapter with the USB serial number {detail}"},
    {Kind::HeldOverUsb, "the FTDI adapter on USB bus {path} is held over USB by another program "
                        "(such as one run with --adapter ftdi); end that one"},
    {Kind::DriverNotBack,
     "the FTDI adapter on USB bus {path} has no serial driver (a program that used it over USB "
     "ended without giving it back), and giving it back failed: {detail}; replug the adapter"},
    {Kind::DriverNotBackDenied,
     "the FTDI adapter on USB bus {path} has no serial driver (a program that used it over USB "
     "ended without giving it back), and giving it back failed: {detail} (the package's udev rule "
     "gives it to the user at the seat); replug the adapter"},
    {Kind::LeftTheBus, "the adapter left the USB bus (unplugged)"},
    {Kind::UsbAccessDenied,
     "access denied to the USB device (the package's udev rule gives it to the user at the seat; "
     "replug the adapter after installing it)"},
    {Kind::UsbGone, "the adapter is gone"},
    {Kind::OutOfMemory, "out of memory"},
}};

// problemWords uses the kind's value as the row number, so a row out of place would give one
// problem the words of another. This stops the build instead.
static_assert(rowsFollowTheKinds(kProblemWords),
              "a kind of adapter problem has no words, or its row is misplaced");

// The words end in a colon and a space because problemText appends the reason directly behind
// them. Any adds nothing.
constexpr std::string_view stepWords(AdapterStep step) {
    switch (step) {
    case AdapterStep::Any:
        break;
    case AdapterStep::ListingUsb:
        return "listing the USB devices failed: ";
    case AdapterStep::OpeningFtdi:
        return "opening the FTDI adapter failed: ";
    }
    return {};
}

// Refused, and the port's mode is not known: the way in the backend usually needs.
std::string_view deniedHint(std::string_view backend) {
    // Each hint starts with a semicolon since it continues the sentence "permission denied". A
    // backend other than these two gets no hint.
    if (backend == "serial")
        return "; join the group dialout (sudo adduser $USER dialout, then log in again)";
    if (backend == "ftdi")
        return "; the package's udev rule gives the user at the seat access to FTDI devices "
               "(replug the adapter after installing it), or use --adapter serial";
    return {};
}

} // namespace

// The text still holds its placeholders; problemText has them filled in. The view points into the
// constant table and stays valid for the whole run. A value beyond the table makes at() throw.
std::string_view problemWords(AdapterProblemKind kind) {
    return kProblemWords.at(static_cast<std::size_t>(kind)).text;
}

std::string problemText(std::string_view backend, std::string_view port,
                        const AdapterProblem& problem) {
    if (problem.empty())
        return {};
    // The words for PermissionDenied name the group to join, which is taken from the detail. With
    // an empty detail the sentence would have a gap, so the plain "permission denied" is used and
    // the hint for the backend follows at the end.
    const bool groupUnknown = problem.kind == Kind::PermissionDenied && problem.detail.empty();
    const std::string_view words =
        problemWords(groupUnknown ? Kind::PermissionDeniedNoGroup : problem.kind);
    std::string text;
    // With the port /dev/ttyUSB0, a problem at /dev/ttyUSB1 starts with "/dev/ttyUSB1: ". The
    // prefix is left out when the label shows the same path or when the words place the path
    // themselves, so it is not given twice.
    if (!problem.path.empty() && problem.path != port && !namesPath(words)) {
        text += problem.path;
        text += ": ";
    }
    text += stepWords(problem.step);
    text += fillIn(words, problem);
    if (const auto& holder = problem.holder) {
        // Gives " (name, pid 4711)", or " (pid 4711)" when the program's name is not known.
        text += " (";
        if (!holder->program.empty())
            text += holder->program + ", ";
        text += "pid " + std::to_string(holder->pid) + ")";
    }
    if (groupUnknown)
        text += deniedHint(backend);
    return text;
}

std::string adapterLabel(std::string_view backend, std::string_view port) {
    if (backend == "sim")
        return "virtual sensor (--adapter sim)";
    std::string label = std::string(backend) + " adapter";
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about a short literal added in
    // front of a temporary string at -O2 and above.
    if (!port.empty()) {
        label += ' ';
        label += port;
    }
    return label;
}

std::string errorMessage(std::string_view command, std::string_view backend, std::string_view port,
                         std::string_view reason) {
    return std::string(kProgramName) + " " + std::string(command) + ": " +
           adapterLabel(backend, port) + ": " + std::string(reason);
}

// The port goes to both parts: the label shows it, and problemText compares against it to leave it
// out of the reason.
std::string errorMessage(std::string_view command, std::string_view backend, std::string_view port,
                         const AdapterProblem& problem) {
    return errorMessage(command, backend, port, problemText(backend, port, problem));
}

std::string usageMessage(std::string_view command, std::string_view reason) {
    std::string text(kProgramName);
    // The command is empty when the error was found before a command was recognised, as with an
    // unknown option.
    if (!command.empty()) {
        text += ' ';
        text += command;
    }
    text += ": ";
    text += reason;
    return text;
}

} // namespace rozovuv::cli
