#pragma once

// The readout's tools: a context menu on the value fields, the level bar and the identification
// line (and keyboard shortcuts, named in those controls' tooltips) that opens the trend window,
// records every cycle's reading to a CSV file and saves the record of the last calibration. It
// sits between the session and the form's view: every event goes on to the view first, unchanged,
// then feeds the trend buffer, the recording and the calibration record. Nothing here sends a
// command or opens a page; the position and output values and the calibration record, which
// belong to the expert page, are offered only while that page is unlocked.

#include "history/history_store.h"
#include "poll/poll_events.h"
#include "report/service_report.h"
#include "session/calibration_record.h"
#include "window/readout_texts.h"
#include "window/trend_model.h"

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMenu;
class QWidget;

namespace rozovuv {

class TrendWindow;
class HistoryWindow;
class CsvRecording;

class ReadoutTools final : public QObject, public PollEvents {
    Q_OBJECT
public:
    struct Hooks {
        std::function<int()> language;    // 0 German, 1 English
        std::function<bool()> expertMode; // the expert page is unlocked
    };
    // `form` is the main window, `view` what shows the events on it; `menuControls` the value
    // fields, the level bar and the identification line.
    // `markHost` (the identification line's panel) shows a recording under way; none: no mark.
    ReadoutTools(QWidget& form, PollEvents& view, std::vector<QWidget*> menuControls, Hooks hooks,
                 QWidget* markHost = nullptr);
    ~ReadoutTools() override;

    // The language box changed: tooltips and the trend window follow.
    void retranslate();
    // A login locked or unlocked the expert page: the trend window's values follow.
    void expertModeChanged();

    // The service history the menu's "History…" shows; empty: no such entry.
    void setHistoryFile(std::string path);
    // What the service report needs beyond the history file: the name given last (remembered
    // in the settings) and a way to have the events handed over so far written first.
    struct ReportHooks {
        std::function<QString()> technician;
        std::function<void(const QString&)> rememberTechnician;
        std::function<void()> flushHistory;
    };
    void setReportHooks(ReportHooks hooks) { reportHooks_ = std::move(hooks); }
    // The history cannot be written (or was set aside): said in the tooltip, in the window's
    // language, until the program ends.
    void setHistoryProblem(const HistoryProblem& problem);
    // Where the trend window opens the first time: its inside as it was left at the last run; an
    // empty rectangle: beside the main window.
    void setSavedTrendPlace(const QRect& place);
    // The trend window's place to keep for the next run: where it is (or was closed), once it has
    // been open; the saved one otherwise.
    QRect trendPlace() const;
    // The actions behind the menu and the shortcuts.
    void openTrend();
    void openHistory();
    // The service report of the sensor identified last, as it would be made now: the history's
    // visit and calibration, the readout and the last minutes of the trend.
    ServiceReport reportNow(const QString& technician, const QString& remark) const;
    // Made now and written to `path`; false with the reason.
    bool saveReport(const QString& path, const QString& technician, const QString& remark,
                    QString& error);
    // The dialog, then the save dialog in the documents folder.
    void askAndSaveReport();
    bool reportAvailable() const { return !historyFile_.empty() && !serial_.empty(); }
    // Starts a recording into `path`; false with `error` set when it cannot be created.
    bool startRecording(const QString& path, FileFailure& failure);
    void stopRecording();
    bool recording() const;
    QString recordingPath() const;
    // "<serial>_<date>_<time>.csv" in the documents folder.
    QString defaultRecordingPath() const;
    bool calibrationRecordAvailable() const;
    bool saveCalibrationRecord(const QString& path, FileFailure& failure);

    // The menu as a right click would show it (for the tests: its actions, not shown).
    std::unique_ptr<QMenu> buildMenu();
    const TrendBuffer& trend() const { return trend_; }
    TrendWindow* trendWindow() const { return trendWindow_.get(); }
    HistoryWindow* historyWindow() const { return historyWindow_.get(); }
    const CalibrationRecorder& calibration() const { return calibration_; }
    // The mark on the identification line that a recording is under way; null without a host.
    QWidget* recordingMark() const { return recordingMark_.get(); }

    // --- PollEvents: to the view, then to the tools ---
    void adapterState(const AdapterReport& report) override;
    void idle() override;
    void identified(const Identification& id) override;
    void valuesRead(const ValuesReading& values) override;
    void inputsRead(const InputsReading& inputs) override;
    void supplyRead(const SupplyReading& supply) override;
    void errorsRead(const ErrorsReading& errors) override;
    void requestServed(Request request) override;
    void calibrationLog(std::string_view utf8, bool ended) override;
    void linkStarted(LinkButton button) override;
    void linkStopped(LinkStop reason) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showMenu(QWidget* control, QPoint at);
    void askAndRecord();
    void askAndSaveCalibration();
    void toggleRecording();
    void updateTooltips();
    void showRecordingMark();
    void placeTrend();
    void warn(const FileFailure& failure);
    QString text(const LanguageText& t) const;

    QWidget& form_;
    PollEvents& view_;
    std::vector<QWidget*> menuControls_;
    Hooks hooks_;
    TrendBuffer trend_;
    std::unique_ptr<TrendWindow> trendWindow_;
    QRect savedTrendPlace_;
    std::string historyFile_;
    std::optional<HistoryProblem> historyProblem_;
    std::unique_ptr<HistoryWindow> historyWindow_;
    ReportHooks reportHooks_;
    std::string identification_;            // UTF-8, the line of the sensor last identified
    std::optional<ReportReadings> readout_; // what the readout shows; none once it is cleared
    std::unique_ptr<CsvRecording> recording_;
    std::unique_ptr<QWidget> recordingMark_;
    CalibrationRecorder calibration_;
    std::string serial_; // UTF-8, of the sensor last identified
    std::optional<int> rangeIndex_;
    TrendSample pending_;
    bool havePendingValues_ = false;
    bool pendingWhole_ = true; // every reply of the pending cycle came at its awaited length
};

} // namespace rozovuv
