#pragma once

// The texts of the readout's tools (trend, recording, calibration record) in the window's two
// languages, German first. They belong to windows of their own and the readout's context menu;
// the main window's own texts stay those of the language table.

#include "session/calibration_record.h"
#include "session/file_failure.h"
#include "window/language_table.h"

#include <QDir>
#include <QString>
#include <array>
#include <string_view>

namespace rozovuv {

struct ToolText {
    std::array<std::string_view, 2> text; // UTF-8, German and English

    // Any language index other than English reads German, as the table is read.
    std::string_view in(int language) const { return text[language == 1 ? 1 : 0]; }
};

namespace tooltext {
inline constexpr ToolText kTrend{{"Trend…", "Trend…"}};
inline constexpr ToolText kRecord{{"In CSV aufzeichnen…", "Record to CSV…"}};
inline constexpr ToolText kStopRecording{{"Aufzeichnung beenden", "Stop recording"}};
inline constexpr ToolText kSaveCalibration{
    {"Abgleichprotokoll speichern…", "Save calibration record…"}};
inline constexpr ToolText kMenuHint{{"Rechtsklick: Trend (Strg+T), in CSV aufzeichnen (Strg+R), "
                                     "Abgleichprotokoll speichern (Strg+S)",
                                     "Right click: trend (Ctrl+T), record to CSV (Ctrl+R), save "
                                     "calibration record (Ctrl+S)"}};
inline constexpr ToolText kRecordingTo{{"Aufzeichnung läuft: ", "Recording to: "}};
inline constexpr ToolText kRecordFilter{{"CSV-Dateien (*.csv)", "CSV files (*.csv)"}};
inline constexpr ToolText kCalibrationFilter{
    {"Text (*.txt);;JSON (*.json)", "Text (*.txt);;JSON (*.json)"}};
inline constexpr ToolText kCannotWrite{
    {"Die Datei kann nicht geschrieben werden.", "The file cannot be written."}};

inline constexpr ToolText kTrendTitle{{"Rozovuv Ivod – Trend", "Rozovuv Ivod – Trend"}};
inline constexpr ToolText kDeviceValue{{"Geberwert", "Device value"}};
inline constexpr ToolText kPositionValue{{"Positionswert", "Position value"}};
inline constexpr ToolText kOutputValue{{"Ausgangswert", "Output value"}};
inline constexpr ToolText kSpanTip{
    {"Zeitraum (Tasten 1, 5, 6: 1, 5, 60 Minuten)", "Time span (keys 1, 5, 6: 1, 5, 60 minutes)"}};
inline constexpr ToolText kSeriesTip{
    {"Wert (Strg+1, Strg+2, Strg+3)", "Value (Ctrl+1, Ctrl+2, Ctrl+3)"}};
inline constexpr ToolText kPause{{"Anhalten", "Pause"}};
inline constexpr ToolText kPauseTip{{"Anzeige anhalten, die Werte laufen weiter (Taste P)",
                                     "Hold the picture; readings are still kept (key P)"}};
inline constexpr ToolText kAutoscale{{"Autoskalierung", "Autoscale"}};
inline constexpr ToolText kAutoscaleTip{{"Wertebereich an die gezeigten Werte anpassen (Taste A)",
                                         "Fit the value axis to the values shown (key A)"}};
inline constexpr ToolText kExportPng{{"PNG exportieren…", "Export PNG…"}};
inline constexpr ToolText kExportPngTip{
    {"Das Gezeigte als Bild speichern (Strg+P)", "Save what is shown as a picture (Ctrl+P)"}};
inline constexpr ToolText kExportCsv{{"CSV exportieren…", "Export CSV…"}};
inline constexpr ToolText kExportCsvTip{
    {"Die gezeigten Werte als CSV speichern (Strg+E)", "Save the values shown as CSV (Ctrl+E)"}};
inline constexpr ToolText kPngFilter{{"PNG-Bilder (*.png)", "PNG pictures (*.png)"}};
inline constexpr ToolText kPlotTip{{"Maus oder Pfeiltasten: Zeit und Wert am Cursor; rot unten: "
                                    "unterer Grenzwert unterschritten, rot "
                                    "oben: oberer Grenzwert überschritten",
                                    "Mouse or arrow keys: time and value at the cursor; red at the "
                                    "bottom: lower limit under-run, red at "
                                    "the top: upper limit exceeded"}};
inline constexpr ToolText kNoReadings{{"Noch keine Werte", "No readings yet"}};
inline constexpr ToolText kLowerMark{{"unterer Grenzwert unterschritten", "lower limit under-run"}};
inline constexpr ToolText kUpperMark{{"oberer Grenzwert überschritten", "upper limit exceeded"}};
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

inline const RecordWords& recordWords(int language) {
    static constexpr RecordWords english{};
    return language == kLanguageEnglish ? english : kGermanRecordWords;
}

// A file the window could not write, for its warning: what failed, then the path and the
// system's reason, all in the window's language.
inline QString cannotWriteText(const FileFailure& failure, int language) {
    const std::string_view head = tooltext::kCannotWrite.in(language);
    QString text = QString::fromUtf8(head.data(), static_cast<qsizetype>(head.size())) + u'\n' +
                   QDir::toNativeSeparators(failure.path);
    if (!failure.reason.isEmpty())
        text += QStringLiteral(": ") + systemReasonText(failure.reason, language);
    return text;
}

} // namespace rozovuv
