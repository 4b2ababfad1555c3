/*
 * Puts the window's German and English texts in place and words the messages about settings that
 * could not be saved. ApplyLanguage writes the captions, list items, group box and disclaimer into
 * the controls; ComboBox4Change stores a new choice and runs it again. For a failed save,
 * settingsNotSavedText puts a lead-in before describeSaveFailure, which fills a pattern from
 * problemText with the path and, where the pattern asks for it, a reason from reasonOf.
 * systemReasonText works backwards, from the system's words to the errno value. Language numbers
 * pass through languageColumn, so 0 gives German and any other value English.
 */
#include "window/language_table.h"

#include "window/maker.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <vector>

namespace rozovuv {

namespace {

// One paragraph each, no line breaks: Memo11 wraps it.
constexpr std::string_view kGermanBefore = "Die ";
// The maker's name is inserted before and after this piece, so its leading and trailing spaces are
// part of the sentence.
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

// The name goes in twice, hence twice its size in the reserve: the sum is the exact final length,
// and the appends need no further allocation.
std::string joined(std::string_view before, std::string_view middle, std::string_view after) {
    std::string text;
    text.reserve(before.size() + middle.size() + after.size() + 2 * kMakerName.size());
    text.append(before).append(kMakerName).append(middle).append(kMakerName).append(after);
    return text;
}

// The system's reasons the window names, in its language; empty for the rare ones.
QString causeOf(int error, int language) {
    // A code without a case yields a null QString, which reasonOf takes as the sign to use the
    // system's words alone.
    switch (error) {
    case EACCES:
    case EPERM:
        return textIn({{"keine Berechtigung", "permission denied"}}, language);
    case EROFS:
        return textIn({{"schreibgeschütztes Dateisystem", "read-only file system"}}, language);
    case ENOSPC:
#ifdef EDQUOT // no disk quotas on Windows
    case EDQUOT:
#endif
        return textIn({{"kein Platz mehr", "no space left"}}, language);
    case EFBIG:
        return textIn({{"Datei zu groß", "file too large"}}, language);
    // ENOTDIR means a part of the path is not a folder, EEXIST that the name is already taken; one
    // wording serves both.
    case ENOTDIR:
    case EEXIST:
        return textIn({{"dort steht eine Datei", "a file is in its place"}}, language);
    case ENOENT:
        return textIn({{"nicht vorhanden", "does not exist"}}, language);
    case EISDIR:
        return textIn({{"ist ein Ordner", "is a folder"}}, language);
    case EIO:
        return textIn({{"Ein-/Ausgabefehler", "input/output error"}}, language);
    case ELOOP:
        return textIn({{"zu viele symbolische Links", "too many symbolic links"}}, language);
    default:
        return {};
    }
}

// A kind the window names, in its language, with the system's own words after it in parentheses
// where they say more (strerror speaks English whatever the language); a rare kind in the
// system's words alone.
QString reasonOf(int error, int language) {
    // strerror may reuse its buffer on the next call, so the text is copied into a QString at
    // once. It comes in the locale's encoding, hence fromLocal8Bit.
    const QString system = QString::fromLocal8Bit(std::strerror(error));
    const QString kind = causeOf(error, language);
    // Avoids saying the same thing twice: for EACCES in English, "permission denied" and a system
    // text "Permission denied" differ only in case, so the kind stands alone.
    if (kind.isEmpty() || kind.compare(system, Qt::CaseInsensitive) == 0)
        return kind.isEmpty() ? system : kind;
    // With the same system text, EACCES in German gives "keine Berechtigung (Permission denied)".
    return kind + QStringLiteral(" (") + system + u')';
}

// %1 is the path, %2 the system's reason.
LanguageText problemText(SaveFailure::Problem p) {
    using P = SaveFailure::Problem;
    // Patterns whose problem has no system error behind it leave out %2, and describeSaveFailure
    // checks for that. Both languages of an entry must use the same placeholders.
    switch (p) {
    case P::CannotCreateFolder:
        return {"der Ordner %1 kann nicht angelegt werden (%2)",
                "the folder %1 cannot be created (%2)"};
    case P::CannotOpenFolder:
        return {"der Ordner %1 kann nicht geöffnet werden (%2)",
                "the folder %1 cannot be opened (%2)"};
    case P::FolderNotWritable:
        return {"in den Ordner %1 kann nicht geschrieben werden (%2)",
                "the folder %1 cannot be written to (%2)"};
    case P::NotWritable:
        return {"die Datei %1 darf nicht geschrieben werden (%2); sie bleibt, wie sie war",
                "the file %1 may not be written (%2); it is left as it was"};
    case P::NotReadable:
        return {"die Datei %1 kann nicht gelesen werden (%2); sie bleibt, wie sie war",
                "the file %1 cannot be read (%2); it is left as it was"};
    case P::NotRegular:
        return {"%1 ist keine gewöhnliche Datei und bleibt, wie es ist",
                "%1 is not a regular file and is left as it is"};
    case P::TooLarge:
        return {"die Datei %1 ist größer als 1 MiB und bleibt, wie sie war",
                "the file %1 is larger than 1 MiB and is left as it was"};
    case P::UntrustedLink:
        return {"%1 ist ein symbolischer Link eines anderen Benutzers auf eine Datei, die nicht "
                "ihm gehört; er bleibt, wie er war",
                "%1 is a symbolic link of another user to a file not theirs and is left as it "
                "was"};
    case P::TooManyLinks:
        return {"%1 führt über zu viele symbolische Links", "%1 goes through too many symbolic "
                                                            "links"};
    case P::Changed:
        return {"die Datei %1 wurde während des Speicherns ersetzt; die Werte wurden nicht "
                "geschrieben",
                "the file %1 was replaced while it was being saved; the values were not written"};
    case P::WriteFailed:
        return {"die Datei %1 konnte nicht geschrieben werden (%2); sie bleibt, wie sie war",
                "writing the file %1 failed (%2); it is left as it was"};
    // Unlike WriteFailed and ReplaceFailed, this text does not promise an untouched old file: the
    // overwriting had begun, and the contents were put back only as far as possible.
    case P::InPlaceFailed:
        return {"die Datei %1 konnte nicht überschrieben werden (%2); ihr alter Inhalt wurde "
                "zurückgeschrieben, soweit es ging",
                "overwriting the file %1 failed (%2); its old contents were put back as far as "
                "possible"};
    case P::ReplaceFailed:
        return {"die neue Datei konnte nicht an die Stelle von %1 treten (%2); die alte bleibt, "
                "wie sie war",
                "the new file could not take the place of %1 (%2); the old one is left as it "
                "was"};
    }
    return {"?", "?"};
}

// Expects failure.path as an absolute, cleaned path with forward slashes, the form cleanPath gives
// the settings path below. In any other spelling, the settings file itself would count as another
// path and be named twice.
QString describeSaveFailure(const SaveFailure& failure, int language) {
    const QString pattern = textIn(problemText(failure.problem), language);
    // Native separators are for display only. The comparison below uses failure.path itself, since
    // on Windows this copy has backslashes and would not match.
    const QString path = QDir::toNativeSeparators(failure.path);
    // In one pass: a path may itself hold "%2".
    const QString text = pattern.contains(QLatin1String("%2"))
                             ? pattern.arg(path, reasonOf(failure.error, language))
                             : pattern.arg(path);
    // The settings file comes first when the failure is about another path (its folder, the file
    // a link points to).
    if (QDir::cleanPath(QFileInfo(failure.settingsPath).absoluteFilePath()) == failure.path)
        return text;
    return QDir::toNativeSeparators(failure.settingsPath) + QStringLiteral(": ") + text;
}

} // namespace

std::string disclaimerText(int LanguageIndex) {
    // Goes through languageColumn like the captions, so a setting of 7 gets the English disclaimer
    // along with the English captions.
    if (languageColumn(LanguageIndex) == kLanguageGerman)
        return joined(kGermanBefore, kGermanMiddle, kGermanAfter);
    return joined(kEnglishBefore, kEnglishMiddle, kEnglishAfter);
}

// Can be repeated at any time: it reads only constant tables and the index, and overwrites the
// texts of the previous language.
void ApplyLanguage(Controls& controls, int LanguageIndex) {
    for (std::size_t row = 0; row < kCaptionRows; ++row)
        controls.setText(LanguageTable[row].control, LanguageTable[row].text.in(LanguageIndex));

    // The order of these two rows is the meaning of the selection: item 0 must be German and item
    // 1 English, matching kLanguageGerman and kLanguageEnglish.
    const std::vector<std::string> languages{
        std::string(LanguageTable[kComboRowFirst].text.in(LanguageIndex)),
        std::string(LanguageTable[kComboRowFirst + 1].text.in(LanguageIndex)),
    };
    // The items go in before the selection, because the index below refers to the new list.
    controls.setItems(Control::ComboBox4, languages);
    // The raw setting could be 7, for which the list has no item; languageColumn turns it into 1,
    // the language actually shown.
    controls.setSelection(Control::ComboBox4, languageColumn(LanguageIndex));

    // Written apart from the loop because the ComboBox4 rows lie between the captions and this
    // one; a loop running this far would pass list items to setText.
    controls.setText(LanguageTable[kGroupBoxRow].control,
                     LanguageTable[kGroupBoxRow].text.in(LanguageIndex));

    controls.setText(Control::Memo11, disclaimerText(LanguageIndex));
}

// Changes the caller's setting through the reference and stores the index as given; a value other
// than 0 is shown as English.
void ComboBox4Change(Controls& controls, int selectedIndex, int& LanguageIndex) {
    LanguageIndex = selectedIndex;
    ApplyLanguage(controls, LanguageIndex);
}

// In English, a refused write to the settings file itself reads "The settings could not be saved:
// the file /home/u/a.ini may not be written (permission denied); it is left as it was", if the
// system's text is the same apart from case.
QString settingsNotSavedText(const SaveFailure& failure, int LanguageIndex) {
    return textIn({{"Die Einstellungen konnten nicht gespeichert werden: ",
                    "The settings could not be saved: "}},
                  LanguageIndex) +
           describeSaveFailure(failure, LanguageIndex);
}

// Only the text of the error is at hand here, not its number, so the number is found by comparing
// the text with strerror's for each known code.
QString systemReasonText(const QString& reason, int language) {
    if (languageColumn(language) != kLanguageGerman || reason.isEmpty())
        return reason;
    // Each code listed here has a case in causeOf; one without would come back from reasonOf in
    // the system's words, as if it had not been found.
    for (const int error :
         {EACCES, EPERM, EROFS, ENOSPC, EFBIG, ENOTDIR, EEXIST, ENOENT, EISDIR, EIO, ELOOP}) {
        // Converted the same way as in reasonOf. A match on "No such file or directory" gives
        // "nicht vorhanden (No such file or directory)".
        if (reason.compare(QString::fromLocal8Bit(std::strerror(error)), Qt::CaseInsensitive) == 0)
            return reasonOf(error, kLanguageGerman);
    }
    // A reason worded differently from strerror's text passes through unchanged instead of being
    // guessed at.
    return reason;
}

} // namespace rozovuv
