/*
 * Holds the wording of the service report as constant pairs of German and English, from which in()
 * picks one by the language number. The single texts are used by name, while kWhat, kOutcome and
 * kColumns are reached by index, so the order of their rows carries meaning: a new request or
 * outcome needs its row at the same position as in its enum. Everything is UTF-8 and must be
 * decoded as such before it is drawn.
 */
#pragma once

// The service report's texts in the window's two languages, German first, and the words of the
// history's events, which the history window shows too.

#include "history/history_event.h"

#include <array>
#include <string_view>

namespace rozovuv {

// A plain aggregate, so the tables can be constant expressions. The views point at string
// literals, which live as long as the program, so a view returned by in() stays valid.
struct ReportText {
    std::array<std::string_view, 2> text; // UTF-8, German and English

    // 0 is German and any other language index English, as the window reads its texts.
    std::string_view in(int language) const { return text[language == 0 ? 0 : 1]; }
};

namespace reporttext {

// In the order of HistoryWhat: the requests in the order of Request, then the events that are no
// request.
inline constexpr std::array<ReportText, kHistoryWhatCount> kWhat{{
    {{"Untere Grenze setzen", "Set lower limit"}},
    {{"Obere Grenze setzen", "Set upper limit"}},
    {{"Grenzen zurücksetzen", "Reset limits"}},
    {{"Ausgangsbereich", "Output range"}},
    {{"Neustart", "Restart"}},
    {{"Grenz- und Shiftwerte löschen", "Clear limits and shift"}},
    {{"Werkseinstellungen", "Factory defaults"}},
    {{"Abgleich gestartet", "Calibration start"}},
    {{"Nullpunkt", "Zero point"}},
    {{"Identifiziert", "Identified"}},
    {{"Abgleichprotokoll", "Calibration log"}},
}};

// In the order of HistoryOutcome.
inline constexpr std::array<ReportText, 5> kOutcome{{
    {{"gesendet, Ergebnis unbekannt", "sent, outcome unknown"}},
    {{"ausgeführt", "served"}},
    {{"Antwort zu kurz", "short reply"}},
    {{"unterbrochen", "interrupted"}},
    {{"abgelehnt", "refused"}},
}};

// Appears as the heading of the first page, in the footer of each page and in the title property
// of the PDF.
inline constexpr ReportText kTitle{{"Servicebericht", "Service report"}};
inline constexpr ReportText kSensor{{"Sensor", "Sensor"}};
inline constexpr ReportText kIdentification{{"Kennung", "Identification"}};
inline constexpr ReportText kSerial{{"Seriennummer", "Serial number"}};
inline constexpr ReportText kRange{{"Ausgangsbereich (zurückgelesen)", "Output range (read back)"}};
inline constexpr ReportText kVisit{{"Besuch", "Visit"}};
inline constexpr ReportText kMade{{"Bericht erstellt", "Report made"}};
inline constexpr ReportText kReadings{{"Messwerte beim Erstellen", "Readings at the report"}};
// Stands in for the readings when the report has no trend either.
inline constexpr ReportText kNoReadings{
    {"Aus dem Verlauf allein erstellt: keine Messwerte, kein Trend.",
     "Made from the history alone: no readings, no trend."}};
// Stands in for the readings when there is a trend but no current values.
inline constexpr ReportText kNotReading{{"Keine Messwerte: der Sensor wird gerade nicht gelesen.",
                                         "No readings: the sensor is not being read now."}};
inline constexpr ReportText kDeviceValue{{"Geberwert", "Device value"}};
inline constexpr ReportText kLevel{{"Pegel", "level"}};
inline constexpr ReportText kSupply{{"Versorgung", "Supply"}};
inline constexpr ReportText kInputs{{"Eingänge", "Inputs"}};
// The names of inputs and lamps are followed by a colon and kOn or kOff, as in "input 1: on".
inline constexpr ReportText kInput1{{"Eingang 1", "input 1"}};
inline constexpr ReportText kInput2{{"Eingang 2", "input 2"}};
inline constexpr ReportText kLamps{{"Meldungen", "Lamps"}};
inline constexpr ReportText kLowerLamp{{"untere Grenze", "lower limit"}};
inline constexpr ReportText kUpperLamp{{"obere Grenze", "upper limit"}};
inline constexpr ReportText kHardwareLamp{{"Hardwarefehler", "hardware error"}};
inline constexpr ReportText kOn{{"an", "on"}};
inline constexpr ReportText kOff{{"aus", "off"}};
inline constexpr ReportText kTrend{{"Trend des Geberwerts", "Trend of the device value"}};
inline constexpr ReportText kNoTrend{{"Keine Werte im Trend.", "No readings in the trend."}};
inline constexpr ReportText kChanges{{"Änderungen bei diesem Besuch", "Changes of this visit"}};
inline constexpr ReportText kNoChanges{{"Keine Änderungen.", "No changes."}};
// One head for each cell of a row, in the order in which the table's rows list their cells; the
// column widths in the drawing code follow the same order.
inline constexpr std::array<ReportText, 5> kColumns{{
    {{"Zeit", "Time"}},
    {{"Was", "What"}},
    {{"Von → nach", "From → to"}},
    {{"Ergebnis", "Outcome"}},
    {{"Wer", "Who"}},
}};
// Put in brackets after the range asked for, when the sensor reported a different one.
inline constexpr ReportText kReadBack{{"zurückgelesen", "read back"}};
inline constexpr ReportText kCalibration{{"Letzter Abgleich", "Last calibration"}};
inline constexpr ReportText kNoCalibration{
    {"Kein Abgleich im Verlauf.", "No calibration in the history."}};
inline constexpr ReportText kCalibrationStarted{{"Begonnen", "Started"}};
inline constexpr ReportText kCalibrationOutcome{{"Ergebnis", "Outcome"}};
inline constexpr ReportText kZeroPoint{{"Nullpunkt gesetzt", "Zero point set"}};
// Followed by a comma and the time when the zero point was set; kNo stands alone.
inline constexpr ReportText kYes{{"ja", "yes"}};
inline constexpr ReportText kNo{{"nein", "no"}};
inline constexpr ReportText kLog{{"Abgleichprotokoll", "Calibration log"}};
// %1 takes the number of log lines left out; both languages need the placeholder, since the count
// is filled in after the language is chosen.
inline constexpr ReportText kMoreLines{{"… %1 weitere Zeilen", "… %1 more lines"}};
// Used twice in a row, as the heading of the last section and as the label of its first field.
inline constexpr ReportText kTechnician{{"Techniker", "Technician"}};
inline constexpr ReportText kRemark{{"Bemerkung", "Remark"}};
inline constexpr ReportText kDate{{"Datum", "Date"}};
inline constexpr ReportText kSignature{{"Unterschrift", "Signature"}};
// Only the current number, without a total: a footer is drawn when its page is finished, before it
// is known how many will follow.
inline constexpr ReportText kPage{{"Seite %1", "Page %1"}};

} // namespace reporttext

} // namespace rozovuv
