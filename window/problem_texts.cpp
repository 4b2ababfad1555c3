#include "window/problem_texts.h"

#include "window/language_table.h"

#include <array>
#include <utility>

namespace rozovuv {

namespace {

// The backends' phrases and their German, the longer of two overlapping phrases first.
constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kGermanPhrases{{
    {"no such device (the link points to nothing)",
     "kein solches Gerät (der Link zeigt ins Leere)"},
    {"no such file or directory (check --port)",
     "Datei oder Ordner nicht vorhanden (--port prüfen)"},
    {"not a tty (a directory)", "keine serielle Schnittstelle (ein Ordner)"},
    {"not a tty (not a device)", "keine serielle Schnittstelle (kein Gerät)"},
    {"not a tty (a ", "keine serielle Schnittstelle (ein Gerät der Art "},
    {"permission denied (join the group ", "Zugriff verweigert (in die Gruppe "},
    {", then log in again)", " eintreten, dann neu anmelden)"},
    {"in use by another program", "von einem anderen Programm belegt"},
    {"no serial port of an FTDI adapter (USB vendor 0403)",
     "keine serielle Schnittstelle eines FTDI-Adapters (USB-Hersteller 0403)"},
    {"the adapter hung up (unplugged)", "der Adapter antwortet nicht mehr (abgezogen)"},
    {"the adapter left the USB bus (unplugged)",
     "der Adapter ist nicht mehr am USB-Bus (abgezogen)"},
    {"listing the USB devices failed: ", "die USB-Geräte lassen sich nicht auflisten: "},
    {"no FTDI adapter (USB vendor 0403) on the bus",
     "kein FTDI-Adapter (USB-Hersteller 0403) am Bus"},
    {"opening the FTDI adapter failed: ", "der FTDI-Adapter lässt sich nicht öffnen: "},
    {"access denied to the USB device (the package's udev rule gives it to the user at the seat; "
     "replug the adapter after installing it)",
     "kein Zugriff auf das USB-Gerät (die udev-Regel des Pakets gibt ihn dem angemeldeten "
     "Benutzer; den Adapter nach der Installation neu einstecken)"},
    {"the adapter is gone", "der Adapter ist nicht mehr da"},
    {"no such device", "kein solches Gerät"},
    {"no such port", "keine solche Schnittstelle"},
}};

} // namespace

std::string adapterProblemText(std::string_view problem, int language) {
    std::string text(problem);
    if (languageColumn(language) != kLanguageGerman)
        return text;
    // Each phrase once, where it first stands; no German phrase holds an English one.
    for (const auto& [english, german] : kGermanPhrases)
        if (const std::size_t at = text.find(english); at != std::string::npos)
            text.replace(at, english.size(), german);
    return text;
}

std::string expertCodeProblemText(const ExpertCodeProblem& problem, int language) {
    const bool german = languageColumn(language) == kLanguageGerman;
    switch (problem.kind) {
    case ExpertCodeProblem::None:
        return {};
    case ExpertCodeProblem::NotProvisioned: {
        std::string text = german ? "Auf diesem PC ist kein Experten-Code eingerichtet"
                                  : "No expert code is provisioned on this PC";
        if (!problem.file.empty())
            text += (german ? " (erwartet in " : " (looked for in ") + problem.file + ")";
        text += german ? "; einrichten mit rozovuvivod-expert-code"
                       : "; provision one with rozovuvivod-expert-code";
        return text;
    }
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
    return {};
}

std::string linkStopText(LinkStop reason, std::string_view clock, int language) {
    const bool german = languageColumn(language) == kLanguageGerman;
    std::string text = german ? "Verbindung um " : "The link stopped at ";
    text.append(clock);
    text += german ? " beendet: " : ": ";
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
    case LinkStop::ConnectButton:
        text += german ? "mit \"Disconnect\"" : "with \"Disconnect\"";
        break;
    case LinkStop::PowerButton:
        text += german ? "mit \"Power Veze off\"" : "with \"Power Veze off\"";
        break;
    }
    return text;
}

} // namespace rozovuv
