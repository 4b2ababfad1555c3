/*
 * Supplies captions as compile-time pairs, German first and English second, plus two helpers that
 * turn a language number into finished wording. A pair is resolved when it is shown, so a language
 * change alters nothing here: the caller asks again with the new number. Several texts are only
 * pieces that code in the readout's tools joins to a path or a further hint, so their punctuation
 * and trailing spaces count. Wording for the calibration record follows the same split, with one
 * set of words for each language.
 */
#pragma once

// The texts of the readout's tools (trend, recording, calibration record) in the window's two
// languages. They belong to windows of their own and the readout's context menu; the main
// window's own captions stay those of the language table.

#include "session/calibration_record.h"
#include "session/file_failure.h"
#include "window/language_table.h"

#include <QDir>
#include <QString>
#include <array>
#include <string_view>

namespace rozovuv {

namespace tooltext {
inline constexpr LanguageText kTrend{{"Trend…", "Trend…"}};
inline constexpr LanguageText kRecord{{"In CSV aufzeichnen…", "Record to CSV…"}};
inline constexpr LanguageText kStopRecording{{"Aufzeichnung beenden", "Stop recording"}};
inline constexpr LanguageText kSaveCalibration{
    {"Abgleichprotokoll speichern…", "Save calibration record…"}};
// updateTooltips() puts ", " or a line break after this text when it adds more, so it ends without
// punctuation. The three keys named are those the ReadoutTools constructor binds; a key changed
// there has to change in both languages here.
inline constexpr LanguageText kMenuHint{
    {"Rechtsklick: Trend (Strg+T), in CSV aufzeichnen (Strg+R), "
     "Abgleichprotokoll speichern (Strg+S)",
     "Right click: trend (Ctrl+T), record to CSV (Ctrl+R), save "
     "calibration record (Ctrl+S)"}};
// The path follows directly, so the colon and the space after it belong to the text.
inline constexpr LanguageText kRecordingTo{{"Aufzeichnung läuft: ", "Recording to: "}};
// QFileDialog takes the pattern from the parentheses: the words before it may be translated, the
// pattern must stay the same.
inline constexpr LanguageText kRecordFilter{{"CSV-Dateien (*.csv)", "CSV files (*.csv)"}};
// The two semicolons separate two filters for QFileDialog. askAndSaveCalibration() recognises the
// second by the lower-case "json" in its pattern; the capitals of the label alone would not match.
inline constexpr LanguageText kCalibrationFilter{
    {"Text (*.txt);;JSON (*.json)", "Text (*.txt);;JSON (*.json)"}};
// Forms a line of its own in cannotWriteText(), hence a whole sentence with its full stop.
inline constexpr LanguageText kCannotWrite{
    {"Die Datei kann nicht geschrieben werden.", "The file cannot be written."}};

inline constexpr LanguageText kTrendTitle{{"Rozovuv Ivod – Trend", "Rozovuv Ivod – Trend"}};
inline constexpr LanguageText kDeviceValue{{"Geberwert", "Device value"}};
inline constexpr LanguageText kPositionValue{{"Positionswert", "Position value"}};
inline constexpr LanguageText kOutputValue{{"Ausgangswert", "Output value"}};
inline constexpr LanguageText kSpanTip{
    {"Zeitraum (Tasten 1, 5, 6: 1, 5, 60 Minuten)", "Time span (keys 1, 5, 6: 1, 5, 60 minutes)"}};
inline constexpr LanguageText kSeriesTip{
    {"Wert (Strg+1, Strg+2, Strg+3)", "Value (Ctrl+1, Ctrl+2, Ctrl+3)"}};
inline constexpr LanguageText kPause{{"Anhalten", "Pause"}};
inline constexpr LanguageText kPauseTip{{"Anzeige anhalten, die Werte laufen weiter (Taste P)",
                                         "Hold the picture; readings are still kept (key P)"}};
inline constexpr LanguageText kAutoscale{{"Autoskalierung", "Autoscale"}};
inline constexpr LanguageText kAutoscaleTip{
    {"Wertebereich an die gezeigten Werte anpassen (Taste A)",
     "Fit the value axis to the values shown (key A)"}};
inline constexpr LanguageText kExportPng{{"PNG exportieren…", "Export PNG…"}};
inline constexpr LanguageText kExportPngTip{
    {"Das Gezeigte als Bild speichern (Strg+P)", "Save what is shown as a picture (Ctrl+P)"}};
inline constexpr LanguageText kExportCsv{{"CSV exportieren…", "Export CSV…"}};
inline constexpr LanguageText kExportCsvTip{
    {"Die gezeigten Werte als CSV speichern (Strg+E)", "Save the values shown as CSV (Ctrl+E)"}};
inline constexpr LanguageText kPngFilter{{"PNG-Bilder (*.png)", "PNG pictures (*.png)"}};
inline constexpr LanguageText kPlotTip{
    {"Maus oder Pfeiltasten: Zeit und Wert am Cursor; rot unten: "
     "unterer Grenzwert unterschritten, rot "
     "oben: oberer Grenzwert überschritten",
     "Mouse or arrow keys: time and value at the cursor; red at the "
     "bottom: lower limit under-run, red at "
     "the top: upper limit exceeded"}};
inline constexpr LanguageText kNoReadings{{"Noch keine Werte", "No readings yet"}};
inline constexpr LanguageText kLowerMark{
    {"unterer Grenzwert unterschritten", "lower limit under-run"}};
inline constexpr LanguageText kUpperMark{
    {"oberer Grenzwert überschritten", "upper limit exceeded"}};
} // namespace tooltext

// The calibration record's text form in German; the JSON's keys stay as they are for programs.
inline constexpr RecordWords kGermanRecordWords{"Protokoll geschrieben",
                                                "Abgleich begonnen",
                                                "Abgleich beendet",
                                                "Kennung",
                                                "Seriennummer",
                                                "Ausgangsbereich",
                                                "Nullpunkt gesetzt",
                                                "ja",
                                                "nein",
                                                "Abgleichprotokoll",
                                                "Protokoll gekürzt",
                                                "die ersten",
                                                "Bytes sind nicht aufgezeichnet"};

// Returns a reference to constants that live as long as the program, so a caller may keep it.
// German is the fallback: whatever languageColumn() does not map to the English column gets the
// German words.
inline const RecordWords& recordWords(int language) {
    static constexpr RecordWords english{};
    // Both branches are lvalues of the same type, so the reference is bound to the constant itself
    // and not to a temporary copy.
    return languageColumn(language) == kLanguageEnglish ? english : kGermanRecordWords;
}

// A file the window could not write, for its warning: what failed, then the path and the
// system's reason, all in the window's language.
inline QString cannotWriteText(const FileFailure& failure, int language) {
    // A string_view promises no terminating zero, so its length goes along with the pointer into
    // fromUtf8().
    const std::string_view head = tooltext::kCannotWrite.in(language);
    QString text = QString::fromUtf8(head.data(), static_cast<qsizetype>(head.size())) + u'\n' +
                   QDir::toNativeSeparators(failure.path);
    // Without a reason the text ends at the path, with no colon left hanging. With one, the second
    // line reads like "/data/a.csv: " followed by the reason.
    if (!failure.reason.isEmpty())
        text += QStringLiteral(": ") + systemReasonText(failure.reason, language);
    return text;
}

} // namespace rozovuv
