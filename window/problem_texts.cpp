/*
 * Turns adapter problems, expert code problems and link stops into sentences in the window's
 * language. For the adapter, a table indexed by the kind's number supplies the words, and
 * adapterProblemText builds the line around them: path, failed step, words with their placeholders
 * filled, then the program holding the device. The other two functions choose their words in a
 * switch. Nothing is kept between calls, and language 0 gives German, any other value English.
 */
#include "window/problem_texts.h"

#include "window/language_table.h"

#include <array>
#include <utility>

namespace rozovuv {

namespace {

using Kind = AdapterProblemKind;

// The lookup goes by a row's position and does not read kind; the field is there so that the order
// of the rows can be checked at compile time.
struct ProblemWords {
    Kind kind;
    LanguageText text;
};

// A row for each kind, in the kinds' order.
constexpr std::array<ProblemWords, kAdapterProblemKinds> kProblemWords{{
    {Kind::None, {"", ""}},
    {Kind::NoSuchFile,
     {"Datei oder Ordner nicht vorhanden (--port prüfen)",
      "no such file or directory (check --port)"}},
    {Kind::DanglingLink,
     {"kein solches Gerät (der Link zeigt ins Leere)",
      "no such device (the link points to nothing)"}},
    {Kind::NoSuchDevice, {"kein solches Gerät", "no such device"}},
    {Kind::NoSuchPort, {"keine solche Schnittstelle", "no such port"}},
    {Kind::NoSuchGivenPort,
     {"keine solche Schnittstelle (--port prüfen)", "no such port (check --port)"}},
    {Kind::Directory, {"keine serielle Schnittstelle (ein Ordner)", "not a tty (a directory)"}},
    {Kind::NotADevice, {"keine serielle Schnittstelle (kein Gerät)", "not a tty (not a device)"}},
    {Kind::NotATty,
     {"keine serielle Schnittstelle (ein Gerät der Art {detail})",
      "not a tty (a {detail} device)"}},
    {Kind::NotASerialPort,
     {"keine serielle Schnittstelle ({detail})", "not a serial port ({detail})"}},
    {Kind::PermissionDenied,
     {"Zugriff verweigert (in die Gruppe {detail} eintreten, dann neu anmelden)",
      "permission denied (join the group {detail}, then log in again)"}},
    {Kind::PermissionDeniedNoGroup, {"Zugriff verweigert", "permission denied"}},
    {Kind::InUse, {"von einem anderen Programm belegt", "in use by another program"}},
    {Kind::HungUp,
     {"der Adapter antwortet nicht mehr (abgezogen)", "the adapter hung up (unplugged)"}},
    {Kind::Gone, {"der Adapter ist nicht mehr da (abgezogen)", "the adapter is gone (unplugged)"}},
    {Kind::System, {"{detail}", "{detail}"}},
    {Kind::NoFtdiPort,
     {"keine serielle Schnittstelle eines FTDI-Adapters (USB-Hersteller 0403)",
      "no serial port of an FTDI adapter (USB vendor 0403)"}},
    {Kind::NoFtdiComPort,
     {"keine COM-Schnittstelle eines FTDI-Adapters (USB-Hersteller 0403)",
      "no COM port of an FTDI adapter (USB vendor 0403)"}},
    {Kind::NoFtdiOnBus,
     {"kein FTDI-Adapter (USB-Hersteller 0403) am Bus",
      "no FTDI adapter (USB vendor 0403) on the bus"}},
    {Kind::NoAdapterAtIndex,
     {"kein FTDI-Adapter mit dem Index {detail} (siehe scan)",
      "no FTDI adapter with the index {detail} (see scan)"}},
    {Kind::NoAdapterWithSerial,
     {"kein FTDI-Adapter mit der USB-Seriennummer {detail}",
      "no FTDI adapter with the USB serial number {detail}"}},
    {Kind::HeldOverUsb,
     {"der FTDI-Adapter am USB-Bus {path} wird von einem anderen Programm über USB gehalten "
      "(etwa einem mit --adapter ftdi gestarteten); dieses beenden",
      "the FTDI adapter on USB bus {path} is held over USB by another program (such as one run "
      "with --adapter ftdi); end that one"}},
    {Kind::DriverNotBack,
     {"der FTDI-Adapter am USB-Bus {path} hat keinen seriellen Treiber (ein Programm, das ihn "
      "über USB nutzte, endete, ohne ihn zurückzugeben), und das Zurückgeben schlug fehl: "
      "{detail}; den Adapter neu einstecken",
      "the FTDI adapter on USB bus {path} has no serial driver (a program that used it over USB "
      "ended without giving it back), and giving it back failed: {detail}; replug the adapter"}},
    {Kind::DriverNotBackDenied,
     {"der FTDI-Adapter am USB-Bus {path} hat keinen seriellen Treiber (ein Programm, das ihn "
      "über USB nutzte, endete, ohne ihn zurückzugeben), und das Zurückgeben schlug fehl: "
      "{detail} (die udev-Regel des Pakets gibt ihn dem angemeldeten Benutzer); den Adapter neu "
      "einstecken",
      "the FTDI adapter on USB bus {path} has no serial driver (a program that used it over USB "
      "ended without giving it back), and giving it back failed: {detail} (the package's udev "
      "rule gives it to the user at the seat); replug the adapter"}},
    {Kind::LeftTheBus,
     {"der Adapter ist nicht mehr am USB-Bus (abgezogen)",
      "the adapter left the USB bus (unplugged)"}},
    {Kind::UsbAccessDenied,
     {"kein Zugriff auf das USB-Gerät (die udev-Regel des Pakets gibt ihn dem angemeldeten "
      "Benutzer; den Adapter nach der Installation neu einstecken)",
      "access denied to the USB device (the package's udev rule gives it to the user at the "
      "seat; replug the adapter after installing it)"}},
    {Kind::UsbGone, {"der Adapter ist nicht mehr da", "the adapter is gone"}},
    {Kind::OutOfMemory, {"kein Speicher mehr frei", "out of memory"}},
}};

// A std::array with too few initialisers still compiles, its last rows zeroed and their texts
// blank, and so do two swapped rows. Without this check, either slip would show the operator a
// wrong or blank message.
static_assert(rowsFollowTheKinds(kProblemWords),
              "a kind of adapter problem has no words, or its row is misplaced");

// The words end in a colon and a space because the problem's own words follow directly.
constexpr LanguageText stepWords(AdapterStep step) {
    switch (step) {
    // Any names no particular step: it falls out of the switch to the default LanguageText, whose
    // blank texts add nothing to the line.
    case AdapterStep::Any:
        break;
    case AdapterStep::ListingUsb:
        return {"die USB-Geräte lassen sich nicht auflisten: ", "listing the USB devices failed: "};
    case AdapterStep::OpeningFtdi:
        return {"der FTDI-Adapter lässt sich nicht öffnen: ", "opening the FTDI adapter failed: "};
    }
    return {};
}

} // namespace

// Returns the words with their placeholders unfilled; adapterProblemText fills them. The view
// points into string literals and stays valid for the whole run. A kind beyond the table makes
// at() throw std::out_of_range instead of reading past the end.
std::string_view adapterProblemWords(AdapterProblemKind kind, int language) {
    return kProblemWords.at(static_cast<std::size_t>(kind)).text.in(language);
}

std::string adapterProblemText(const AdapterProblem& problem, int language) {
    // No problem gives no text at all, not even a path or a step.
    if (problem.empty())
        return {};
    // No group known to join: the plain refusal.
    const Kind kind = problem.kind == Kind::PermissionDenied && problem.detail.empty()
                          ? Kind::PermissionDeniedNoGroup
                          : problem.kind;
    // Looked up with the adjusted kind: PermissionDenied without a group would otherwise ask the
    // operator to join a group with no name.
    const std::string_view words = adapterProblemWords(kind, language);
    // The path goes in front unless the words already name it, as those of HeldOverUsb do with
    // {path}; otherwise it would appear twice.
    std::string text;
    if (!problem.path.empty() && !namesPath(words))
        text = problem.path + ": ";
    // The step stands between path and words, as in "opening the FTDI adapter failed: in use by
    // another program".
    text += stepWords(problem.step).in(language);
    // Only the table's words go through fillIn, so a path put in front that happens to contain
    // "{detail}" stays as it is.
    text += fillIn(words, problem);
    // The holder is optional. InUse on /dev/ttyUSB0 with program rozovuvivod and pid 18677 gives
    // "/dev/ttyUSB0: in use by another program (rozovuvivod, pid 18677)"; without a program name,
    // the parentheses hold just "pid 18677".
    if (const auto& holder = problem.holder) {
        text += " (";
        if (!holder->program.empty())
            text += holder->program + ", ";
        // The explicit std::string is needed because in() returns a string_view, which has no +
        // with a std::string before C++26.
        text += std::string(LanguageText{{"PID ", "pid "}}.in(language)) +
                std::to_string(holder->pid) + ")";
    }
    return text;
}

// Each text with a file puts the path in as it stands, so the result must be shown as plain text,
// not markup.
std::string expertCodeProblemText(const ExpertCodeProblem& problem, int language) {
    const bool german = languageColumn(language) == kLanguageGerman;
    switch (problem.kind) {
    case ExpertCodeProblem::None:
        return {};
    // The braces give text a scope of its own; without them, the later case labels would jump past
    // its initialisation, which does not compile.
    case ExpertCodeProblem::NotProvisioned: {
        std::string text = german ? "Auf diesem PC ist kein Experten-Code eingerichtet"
                                  : "No expert code is provisioned on this PC";
        // Without a known file the parentheses are left out, and the sentence runs straight on to
        // the provisioning hint.
        if (!problem.file.empty())
            text += (german ? " (erwartet in " : " (looked for in ") + problem.file + ")";
        text += german ? "; einrichten mit rozovuvivod-expert-code"
                       : "; provision one with rozovuvivod-expert-code";
        return text;
    }
    // The parentheses around the choice matter here and in the next case: + binds tighter than ?:,
    // so without them the path would be added to the English text only.
    case ExpertCodeProblem::Unreadable:
        return (german ? "Die Datei des Experten-Codes ist unlesbar oder beschädigt: "
                       : "The expert code file is unreadable or damaged: ") +
               problem.file;
    case ExpertCodeProblem::OpenToOthers:
        return (german ? "Die Datei des Experten-Codes gilt nicht, andere Benutzer könnten sie "
                         "tauschen: "
                       : "The expert code file does not count, other users could swap it: ") +
               problem.file;
    }
    // Reached only by a value outside the enumerators; it gives the same empty text as None.
    return {};
}

// The clock text is inserted as given, without a check of its form. With "12:34:56" the line
// begins "The link stopped at 12:34:56: " or "Verbindung um 12:34:56 beendet: ".
std::string linkStopText(LinkStop reason, std::string_view clock, int language) {
    const bool german = languageColumn(language) == kLanguageGerman;
    std::string text = german ? "Verbindung um " : "The link stopped at ";
    text.append(clock);
    // The German verb follows the time, so the sentence is built around the clock in two halves.
    text += german ? " beendet: " : ": ";
    // A reason added to LinkStop needs a case here, or the line ends at its colon.
    switch (reason) {
    case LinkStop::ShortReply:
        text += german ? "der Sensor hat nicht oder zu kurz geantwortet; Verbindung prüfen, dann "
                         "neu verbinden"
                       : "the sensor did not answer in full; check the wiring, then connect again";
        break;
    case LinkStop::UnknownState:
        text += german ? "die Abfrage stand in einem Zustand ohne Schritt"
                       : "the poll was in a state it has no step for";
        break;
    // The caption is quoted in English in both languages because the button itself is not
    // translated: LanguageTable has no row for Button10. The word must match kDisconnect in
    // operator_actions.h.
    case LinkStop::ConnectButton:
        text += german ? "mit \"Disconnect\"" : "with \"Disconnect\"";
        break;
    // Likewise the caption kPowerOff of Button11, which must be changed in both places.
    case LinkStop::PowerButton:
        text += german ? "mit \"Power Veze off\"" : "with \"Power Veze off\"";
        break;
    }
    return text;
}

} // namespace rozovuv
