/*
 * Turns a failed save into one sentence for the user, in German or English. The problem selects a
 * sentence pattern, the errno value selects a cause, and both are filled in together with the
 * path. The settings file's own path is put in front when the failure concerns another path. A
 * second function puts a finished reason behind a general introduction. Nothing is kept between
 * calls; the language index is passed in each time.
 */
#include "app/settings_messages.h"

#include "window/language_table.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

namespace rozovuv {

namespace {

// Both wordings of one message, as pointers to string literals, so a Text can be copied and
// returned freely.
struct Text {
    const char* german;
    const char* english;
};

QString pick(const Text& t, bool english) {
    return QString::fromUtf8(english ? t.english : t.german);
}

// The system's reasons in the window's language; rare ones in the system's own words.
QString causeOf(int error, bool english) {
    // Expects errno values on Windows too. Codes that mean the same to the user share a wording.
    switch (error) {
    case EACCES:
    case EPERM:
        return pick({"keine Berechtigung", "permission denied"}, english);
    case EROFS:
        return pick({"schreibgeschütztes Dateisystem", "read-only file system"}, english);
    case ENOSPC:
#ifdef EDQUOT // no disk quotas on Windows
    case EDQUOT:
#endif
        return pick({"kein Platz mehr", "no space left"}, english);
    case EFBIG:
        return pick({"Datei zu groß", "file too large"}, english);
    // Either a file stands where the path needs a folder, or the name to be created is already
    // taken.
    case ENOTDIR:
    case EEXIST:
        return pick({"dort steht eine Datei", "a file is in its place"}, english);
    case ENOENT:
        return pick({"nicht vorhanden", "does not exist"}, english);
    case EISDIR:
        return pick({"ist ein Ordner", "is a folder"}, english);
    case EIO:
        return pick({"Ein-/Ausgabefehler", "input/output error"}, english);
    case ELOOP:
        return pick({"zu viele symbolische Links", "too many symbolic links"}, english);
    default:
        // strerror answers in the locale's encoding, not necessarily UTF-8, and its language does
        // not follow `english`.
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

// %1 is the path and %2 the cause. A pattern leaves out %2 where the problem itself says why, as
// for a file that is too large; both languages must agree in this.
Text problemText(SaveFailure::Problem p) {
    using P = SaveFailure::Problem;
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
    // Reached only by a value that no case names. Without a default label, compilers can warn
    // about an enumerator that has no text.
    return {"?", "?"};
}

// Any column other than the English one gives German.
bool isEnglish(int languageIndex) {
    return tableColumn(languageIndex) == kLanguageEnglish;
}

} // namespace

// failure.path must be absolute, clean and written with forward slashes to be recognised as the
// settings file, since only settingsPath is normalised before the comparison. Where the pattern
// has no %2, failure.error is ignored.
QString describeSaveFailure(const SaveFailure& failure, int languageIndex) {
    const bool english = isEnglish(languageIndex);
    const QString pattern = pick(problemText(failure.problem), english);
    const QString path = QDir::toNativeSeparators(failure.path);
    // In one pass: a path may itself hold "%2".
    const QString text = pattern.contains(QLatin1String("%2"))
                             ? pattern.arg(path, causeOf(failure.error, english))
                             : pattern.arg(path);
    // The settings file comes first when the failure is about another path (its folder, the file
    // a link points to).
    if (QDir::cleanPath(QFileInfo(failure.settingsPath).absoluteFilePath()) == failure.path)
        return text;
    // For example, CannotOpenFolder with EACCES on /home/u/.config gives
    // "/home/u/.config/RozovuvIvod.ini: the folder /home/u/.config cannot be opened (permission
    // denied)".
    return QDir::toNativeSeparators(failure.settingsPath) + QStringLiteral(": ") + text;
}

// `reason` is appended as it stands, so it has to be made with the same language index.
QString settingsNotSavedText(const QString& reason, int languageIndex) {
    return pick({"Die Einstellungen konnten nicht gespeichert werden: ",
                 "The settings could not be saved: "},
                isEnglish(languageIndex)) +
           reason;
}

} // namespace rozovuv
