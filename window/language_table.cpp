#include "window/language_table.h"

#include "window/maker.h"

#include <vector>

namespace rozovuv {

namespace {

// One paragraph each, no line breaks: Memo11 wraps it.
constexpr std::string_view kGermanBefore = "Die ";
constexpr std::string_view kGermanMiddle =
    " übernimmt keine Gewähr dafür, dass die von ihr bereitgestellten Informationen und "
    "Programme aktuell, richtig, vollständig oder hochwertig sind. Haftungsansprüche gegen die ";
constexpr std::string_view kGermanAfter =
    " wegen Schäden materieller oder ideeller Art durch Gebrauch oder Nichtgebrauch der "
    "Informationen und Programme oder durch Gebrauch fehlerhafter oder unvollständiger "
    "Informationen und Programme sind grundsätzlich ausgeschlossen! Die Nutzung der Dienste und "
    "der Software ist freiwillig!";

constexpr std::string_view kEnglishBefore = "";
constexpr std::string_view kEnglishMiddle =
    " takes no responsibility for the topicality, correctness, completeness or quality of the "
    "information or software it provides. Liability claims against ";
constexpr std::string_view kEnglishAfter =
    " for material or non-material damage from using or not using it, or from using incorrect or "
    "incomplete information or software, are excluded! Use of the services and software is "
    "optional!";

std::string joined(std::string_view before, std::string_view middle, std::string_view after) {
    std::string text;
    text.reserve(before.size() + middle.size() + after.size() + 2 * kMakerName.size());
    text.append(before).append(kMakerName).append(middle).append(kMakerName).append(after);
    return text;
}

} // namespace

std::string disclaimerText(int LanguageIndex) {
    if (LanguageIndex == kLanguageGerman)
        return joined(kGermanBefore, kGermanMiddle, kGermanAfter);
    return joined(kEnglishBefore, kEnglishMiddle, kEnglishAfter);
}

void ApplyLanguage(Controls& controls, int LanguageIndex) {
    const auto L = static_cast<std::size_t>(tableColumn(LanguageIndex));

    for (std::size_t row = 0; row < kCaptionRows; ++row)
        controls.setText(LanguageTable[row].control, LanguageTable[row].text[L]);

    const std::vector<std::string> languages{
        std::string(LanguageTable[kComboRowFirst].text[L]),
        std::string(LanguageTable[kComboRowFirst + 1].text[L]),
    };
    controls.setItems(Control::ComboBox4, languages);
    controls.setSelection(Control::ComboBox4, static_cast<int>(L));

    controls.setText(LanguageTable[kGroupBoxRow].control, LanguageTable[kGroupBoxRow].text[L]);

    // The disclaimer follows the raw setting, not the table column: only 0 is German.
    controls.setText(Control::Memo11, disclaimerText(LanguageIndex));
}

void ComboBox4Change(Controls& controls, int selectedIndex, int& LanguageIndex) {
    LanguageIndex = selectedIndex;
    ApplyLanguage(controls, LanguageIndex);
}

} // namespace rozovuv
