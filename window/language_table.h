#pragma once

// The window's two languages: the one type of a text in both, the one rule that picks the
// language of a setting, every caption of the main window in one table, and the routine that
// writes the texts of one language into the controls.

#include "link/text.h"
#include "window/controls.h"
#include "window/form_services.h"

#include <QString>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace rozovuv {

inline constexpr int kLanguageGerman = 0;
inline constexpr int kLanguageEnglish = 1;
inline constexpr int kLanguageCount = 2;

// The language of a setting: 0 is German and every other value English, the disclaimer's rule.
// Values other than 0 and 1 come only from a settings file edited by hand.
constexpr int languageColumn(int LanguageIndex) {
    return LanguageIndex == kLanguageGerman ? kLanguageGerman : kLanguageEnglish;
}

// A text of the window in its two languages, German first; UTF-8.
struct LanguageText {
    std::array<std::string_view, kLanguageCount> text;

    constexpr std::string_view in(int LanguageIndex) const {
        return text[static_cast<std::size_t>(languageColumn(LanguageIndex))];
    }
};

// The text as the widgets take it.
inline QString textIn(const LanguageText& t, int LanguageIndex) {
    const std::string_view s = t.in(LanguageIndex);
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

struct LanguageEntry {
    Control control;
    // The field width the texts were laid out for: at most width - 1 characters in Windows-1252.
    std::size_t width;
    LanguageText text;
};

inline constexpr std::size_t kLanguageRows = 29;

// Rows in the order ApplyLanguage writes them; rows 27 and 28 are the two items of ComboBox4.
inline constexpr std::array<LanguageEntry, kLanguageRows> LanguageTable{{
    {Control::TabSheet1, 30, {" User Modus ", " User mode "}},
    {Control::TabSheet2, 30, {" Experten Modus ", " Expert mode "}},
    {Control::TabSheet3, 30, {" Start ", " Start "}},
    {Control::TabSheet4, 30, {" Info / Impressum ", " Info / Legal notice "}},
    {Control::Label7, 30, {"Geberwert", "Device value"}},
    {Control::Label10, 30, {"Betriebsspannung", "Power voltage"}},
    {Control::Label14, 30, {"Eingang 1", "Input 1"}},
    {Control::Label15, 30, {"Eingang 2", "Input 2"}},
    {Control::Label16, 50, {"Unterer Grenzwert unterschritten", "Lower limit exceeded"}},
    {Control::Label17, 50, {"Oberer Grenzwert überschritten", "Upper limit exceeded"}},
    {Control::Label18, 30, {"Fehler Hardware", "Hardware error"}},
    {Control::Button1, 30, {"Unteren Grenzwert setzen", "Set lower limit"}},
    {Control::Button2, 30, {"Oberen Grenzwert setzen", "Set upper limit"}},
    {Control::Button3, 30, {"Grenzwerte zurücksetzen", "Reset limits"}},
    {Control::CheckBox1,
     50,
     {"  Betriebsspannung dauerhaft eingeschaltet", "   Power supply permanent active"}},
    {Control::Label2, 30, {"Geberwert", "Device value"}},
    {Control::Label3, 30, {"Positionswert", "Position value"}},
    {Control::Label4, 30, {"Ausgangswert", "Output value"}},
    {Control::Label5, 30, {"ErrTolFlag", "ErrTolFlag"}},
    {Control::Button4, 50, {"Neustart", "Reset device"}},
    {Control::Button5, 50, {"Grenz- und Versatzwerte löschen", "Clear limits and shift values"}},
    {Control::Button6, 50, {"Werkseinstellung - 4...20mA", "Default settings - 4...20mA"}},
    {Control::Button7, 50, {"Abgleich starten", "Start calibration"}},
    {Control::Button8, 50, {"Nullpunkt setzen", "Set zero point"}},
    {Control::Label9, 30, {"Sprache", "Language"}},
    {Control::Label6, 30, {"Code", "Code"}},
    {Control::ComboBox4, 30, {"Deutsch", "German"}},
    {Control::ComboBox4, 30, {"Englisch", "English"}},
    {Control::GroupBox1, 30, {"  USB Kommunikation  ", "  USB communication  "}},
}};

// Rows 1 to 26 are captions; then the two language names; then the group box.
inline constexpr std::size_t kCaptionRows = 26;
inline constexpr std::size_t kComboRowFirst = 26; // index of row 27
inline constexpr std::size_t kGroupBoxRow = 28;   // index of row 29

constexpr bool fitsItsField(const LanguageEntry& e) {
    for (const auto t : e.text.text) {
        const auto n = windows1252Length(t);
        if (n == std::string_view::npos || n >= e.width)
            return false;
    }
    return true;
}

constexpr bool allFitTheirFields() {
    for (const auto& e : LanguageTable)
        if (!fitsItsField(e))
            return false;
    return true;
}

static_assert(allFitTheirFields(), "a language text is too long for its field or not Windows-1252");

// The Info page's liability disclaimer in the language of the setting.
std::string disclaimerText(int LanguageIndex);

// Writes every table text of the language and the disclaimer into the controls.
void ApplyLanguage(Controls& controls, int LanguageIndex);

// The operator picked a language in ComboBox4.
void ComboBox4Change(Controls& controls, int selectedIndex, int& LanguageIndex);

// What the operator reads when the settings could not be saved: what failed, naming the folder or
// the file (after the settings file's own path when that is another one), and why. Plain text, to
// be shown as such: a path may hold anything, markup included.
QString settingsNotSavedText(const SaveFailure& failure, int LanguageIndex);

// The system's reason for a failed file operation in the window's language: in German the kinds
// the table names, with the system's own words in parentheses (strerror in the C locale is
// English); other reasons, and any in English, as the platform gave them.
QString systemReasonText(const QString& reason, int language);

} // namespace rozovuv
