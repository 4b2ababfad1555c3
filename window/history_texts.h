#pragma once

// The history window's texts, as the readout's tools have theirs.

#include "history/history_event.h"
#include "report/report_texts.h"
#include "window/readout_texts.h"

namespace rozovuv::historytext {

inline constexpr LanguageText kMenu{{"Verlauf…", "History…"}};
inline constexpr LanguageText kHint{{"Verlauf (Strg+H)", "history (Ctrl+H)"}};
inline constexpr LanguageText kTitle{{"Rozovuv Ivod – Verlauf", "Rozovuv Ivod – History"}};
inline constexpr LanguageText kAllSensors{{"Alle Sensoren", "All sensors"}};
inline constexpr LanguageText kFilter{{"Filter:", "Filter:"}};
inline constexpr LanguageText kExport{{"CSV exportieren…", "Export CSV…"}};
inline constexpr LanguageText kClose{{"Schließen", "Close"}};
inline constexpr LanguageText kEvents{{"Ereignisse", "events"}};
inline constexpr LanguageText kCannotRead{
    {"Der Verlauf kann nicht gelesen werden: ", "The history cannot be read: "}};
inline constexpr LanguageText kCsvFiles{{"CSV-Dateien (*.csv)", "CSV files (*.csv)"}};
inline constexpr std::array<LanguageText, 6> kColumns{{
    {{"Zeit", "Time"}},
    {{"Seriennummer", "Serial number"}},
    {{"Was", "What"}},
    {{"Von → nach", "From → to"}},
    {{"Ergebnis", "Outcome"}},
    {{"Wer", "Who"}},
}};

// The words of what and outcome: the service report's, one table for both.
inline constexpr const auto& kWhat = reporttext::kWhat;
inline constexpr const auto& kOutcome = reporttext::kOutcome;

// The service report's menu entry and its dialog.
inline constexpr LanguageText kReportMenu{{"Servicebericht…", "Service report…"}};
inline constexpr LanguageText kReportTitle{
    {"Rozovuv Ivod – Servicebericht", "Rozovuv Ivod – Service report"}};
inline constexpr LanguageText kTechnician{{"&Techniker:", "&Technician:"}};
inline constexpr LanguageText kRemark{{"&Bemerkung:", "&Remark:"}};
inline constexpr LanguageText kPdfFiles{{"PDF-Dateien (*.pdf)", "PDF files (*.pdf)"}};

// A history that cannot be written, for the readout's tooltip; in the order of
// HistoryProblem::Kind. %1: the file, %2: the file it was set aside as.
inline constexpr std::array<LanguageText, 6> kProblem{{
    {{"Der Verlauf %1 kann nicht geöffnet werden; die Ereignisse warten im Speicher.",
      "The history %1 cannot be opened; its events wait in memory."}},
    {{"Der Verlauf %1 ist schreibgeschützt; die Ereignisse warten im Speicher.",
      "The history %1 is read-only; its events wait in memory."}},
    {{"Der Verlauf %1 ist voll; die Ereignisse warten im Speicher.",
      "The history %1 is full; its events wait in memory."}},
    {{"Der Verlauf %1 ist von einem anderen Programm belegt; die Ereignisse warten im Speicher.",
      "The history %1 is held by another program; its events wait in memory."}},
    {{"Der Verlauf %1 war beschädigt: als %2 aufbewahrt, ein neuer begonnen.",
      "The history %1 was damaged: kept as %2, a new one begun."}},
    {{"Der Verlauf %1 stammt von einer neueren Version; es wird nichts hineingeschrieben.",
      "The history %1 was made by a later version; nothing is written into it."}},
}};

} // namespace rozovuv::historytext
