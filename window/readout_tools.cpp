/*
 * Passes each session event to the view and then collects from it what the trend, the CSV
 * recording, the calibration record and the service report need. A cycle opens with valuesRead(),
 * which starts a pending sample; inputs and supply can only mark it as short, and errorsRead()
 * closes it and appends it to the trend. An idle or stopped link drops the pending sample and
 * marks a gap. Menu entries and shortcuts end in the same methods, which read that collected
 * state. Language and expert mode are asked through the hooks at the moment of use; without a hook
 * they count as German and locked.
 */
#include "window/readout_tools.h"

#include "link/commands.h"
#include "report/report_pdf.h"
#include "window/csv_recording.h"
#include "window/history_texts.h"
#include "window/history_window.h"
#include "window/language_table.h"
#include "window/report_dialog.h"
#include "window/trend_window.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>
#include <chrono>

namespace rozovuv {

namespace {

// Wall-clock time, which can jump back when the system clock is set; reportNow() allows for that.
std::int64_t nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// A menu entry with its key in the window's language: Qt words a QAction's shortcut from its own
// translations, which the tool does not ship, so a German menu would say "Ctrl+T" under German
// tooltips saying "Strg+T". The key itself is the form's shortcut.
QString withKey(const QString& text, int language, Qt::Key key) {
    constexpr LanguageText kControl{{"Strg+", "Ctrl+"}};
    // QMenu shows what follows a tab in its shortcut column. PortableText keeps the letter free of
    // Qt's translations, so Key_T gives "Trend…", a tab and "Strg+T" in German.
    return text + u'\t' + textIn(kControl, language) +
           QKeySequence(key).toString(QKeySequence::PortableText);
}

// A red dot and "REC" at the right end of the identification line: the line is on screen on
// every page, under the pages, and it is where the technician looks for what is connected. It
// takes no input: a click and the right click reach the panel under it as before.
class RecordingMark final : public QWidget {
public:
    static constexpr int kWidth = 34;
    static constexpr int kHeight = 14;

    // The host becomes the Qt parent, while ReadoutTools also holds the mark in a unique_ptr. The
    // mark must therefore be destroyed before its host, or both would delete it.
    explicit RecordingMark(QWidget* host) : QWidget(host) {
        setObjectName(QStringLiteral("RecordingMark"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        QFont f = host->font();
        f.setBold(true);
        setFont(f);
        // Worked out once, from the size the host has now, so the host must be laid out before. A
        // host of 300 by 20 pixels puts the mark at x = 300 - 34 - 4 = 262 and y = (20 - 14) / 2 =
        // 3.
        setGeometry(host->width() - kWidth - 4, (host->height() - kHeight) / 2, kWidth, kHeight);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // With a height of 14 the dot is 10 pixels across and ends at x = 11. The text starts at
        // 10 + 3 = 13, which leaves it 34 - 13 = 21 pixels.
        const int d = height() - 4;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xE0, 0x00, 0x00));
        p.drawEllipse(QRectF(1, 2, d, d));
        p.setPen(QColor(0xC0, 0x00, 0x00));
        p.drawText(QRect(d + 3, 0, width() - d - 3, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("REC"));
    }
};

} // namespace

// Keeps references to the form and the view, so both must outlive this object. The control list is
// moved into the member, and from there on only menuControls_ may be used, not the parameter.
ReadoutTools::ReadoutTools(QWidget& form, PollEvents& view, std::vector<QWidget*> menuControls,
                           Hooks hooks, QWidget* markHost)
    : form_(form), view_(view), menuControls_(std::move(menuControls)), hooks_(std::move(hooks)) {
    if (markHost)
        recordingMark_ = std::make_unique<RecordingMark>(markHost);
    // The menu replaces each control's own: a value field's would offer copy and select, nothing
    // a technician needs, and it stays the only menu the readout has.
    for (QWidget* w : menuControls_) {
        // With this policy Qt emits customContextMenuRequested instead of opening the control's
        // own menu.
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        // The control is captured because the signal's position is in that control's coordinates;
        // showMenu() needs it to find the place on the screen.
        connect(w, &QWidget::customContextMenuRequested, this,
                [this, w](const QPoint& at) { showMenu(w, at); });
    }
    // The shortcut belongs to the form and works wherever the focus is in the form's window.
    // Naming this object as the connection's context ends the connection when the object goes.
    const auto key = [this](QKeySequence k, auto f) {
        auto* s = new QShortcut(k, &form_);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, f);
    };
    key(QKeySequence(Qt::CTRL | Qt::Key_T), [this] { openTrend(); });
    key(QKeySequence(Qt::CTRL | Qt::Key_H), [this] { openHistory(); });
    key(QKeySequence(Qt::CTRL | Qt::Key_R), [this] { toggleRecording(); });
    key(QKeySequence(Qt::CTRL | Qt::Key_S), [this] {
        if (calibrationRecordAvailable())
            askAndSaveCalibration();
    });
    // The window closing (the operator, or a signal asking it to): the trend goes with it and
    // the recording ends with its last whole row.
    form_.installEventFilter(this);
    // Calls the language hook if there is one, so that hook must already work while this
    // constructor runs.
    updateTooltips();
}

// Defined here because the header only forward-declares the window and recording classes; their
// unique_ptr members need the complete types to delete them.
ReadoutTools::~ReadoutTools() = default;

QString ReadoutTools::text(const LanguageText& t) const {
    return textIn(t, hooks_.language ? hooks_.language() : 0);
}

// Runs before the form itself sees the event. The base class returns false, so the close goes on
// to the form as usual.
bool ReadoutTools::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &form_ && event->type() == QEvent::Close) {
        if (trendWindow_)
            trendWindow_->close();
        if (historyWindow_)
            historyWindow_->close();
        stopRecording();
    }
    return QObject::eventFilter(watched, event);
}

// The context menu needs nothing here, as it is built anew in the current language each time it
// opens.
void ReadoutTools::retranslate() {
    if (trendWindow_)
        trendWindow_->setLanguage(hooks_.language ? hooks_.language() : 0);
    if (historyWindow_)
        historyWindow_->setLanguage(hooks_.language ? hooks_.language() : 0);
    updateTooltips();
}

// Builds the whole tip from the present state, so it has to run after a change to the language,
// the history file, the history problem or the recording. The order is the key hint, the history
// hint on the same line, then the problem and the recording's path on lines of their own.
void ReadoutTools::updateTooltips() {
    QString tip = text(tooltext::kMenuHint);
    if (!historyFile_.empty())
        tip += QStringLiteral(", ") + text(historytext::kHint);
    // The problem's kind is the index into the text table, so the two must keep the same order.
    // Both paths go into one arg() call: it replaces in a single pass, so a "%1" inside the first
    // path is not taken for a placeholder.
    if (historyProblem_) {
        const auto& p = *historyProblem_;
        tip += u'\n' + text(historytext::kProblem[static_cast<std::size_t>(p.kind)])
                           .arg(QDir::toNativeSeparators(QString::fromStdString(p.path)),
                                QDir::toNativeSeparators(QString::fromStdString(p.setAside)));
    }
    if (recording())
        tip += u'\n' + text(tooltext::kRecordingTo) + QDir::toNativeSeparators(recordingPath());
    for (QWidget* w : menuControls_)
        w->setToolTip(tip);
}

// Entries take their enabled and checked state at the moment of building, so a menu is meant for
// one showing and not for keeping. The form is its Qt parent, but the caller owns it and should
// drop it first.
std::unique_ptr<QMenu> ReadoutTools::buildMenu() {
    auto menu = std::make_unique<QMenu>(&form_);
    const int language = hooks_.language ? hooks_.language() : 0;
    menu->addAction(withKey(text(tooltext::kTrend), language, Qt::Key_T), this,
                    [this] { openTrend(); });
    QAction* record = menu->addAction(withKey(text(tooltext::kRecord), language, Qt::Key_R), this,
                                      [this] { toggleRecording(); });
    // The tick only displays the state. toggleRecording() decides by recording(), not by whether
    // the action is checked.
    record->setCheckable(true);
    record->setChecked(recording());
    QAction* stop =
        menu->addAction(text(tooltext::kStopRecording), this, [this] { stopRecording(); });
    stop->setEnabled(recording());
    menu->addSeparator();
    QAction* save = menu->addAction(withKey(text(tooltext::kSaveCalibration), language, Qt::Key_S),
                                    this, [this] { askAndSaveCalibration(); });
    save->setEnabled(calibrationRecordAvailable());
    if (!historyFile_.empty()) {
        menu->addSeparator();
        menu->addAction(text(historytext::kMenu), QKeySequence(Qt::CTRL | Qt::Key_H), this,
                        [this] { openHistory(); });
        QAction* report =
            menu->addAction(text(historytext::kReportMenu), this, [this] { askAndSaveReport(); });
        report->setEnabled(reportAvailable());
    }
    return menu;
}

void ReadoutTools::showMenu(QWidget* control, QPoint at) {
    const auto menu = buildMenu();
    // exec() expects screen coordinates and returns once the menu has closed; the local pointer
    // keeps the menu alive until then.
    menu->exec(control->mapToGlobal(at));
}

void ReadoutTools::openTrend() {
    const int language = hooks_.language ? hooks_.language() : 0;
    // Remembered before the window is made, because the placing further down must happen once only
    // and needs the finished window's size.
    const bool first = !trendWindow_;
    if (first) {
        // The serial number and the range are handed over as functions, so the window sees the
        // sensor identified at the time it asks, not the one known when it was made.
        trendWindow_ = std::make_unique<TrendWindow>(trend_, [this] { return serial_; });
        trendWindow_->setWindowIcon(form_.windowIcon());
        trendWindow_->setRangeSource([this] { return rangeIndex_; });
    }
    // Set at each opening, not only the first, as the settings may differ from those of the last
    // time.
    trendWindow_->setLanguage(language);
    trendWindow_->setExpertValues(hooks_.expertMode && hooks_.expertMode());
    if (first)
        placeTrend();
    // Closed, it is only hidden: opened again, it comes back where and as large as it was left.
    trendWindow_->show();
    // A trend window already open but covered by others comes to the front and takes the keyboard.
    trendWindow_->raise();
    trendWindow_->activateWindow();
}

// Has an effect only before the first openTrend(); afterwards the window's own geometry counts,
// here and in trendPlace().
void ReadoutTools::setSavedTrendPlace(const QRect& place) {
    savedTrendPlace_ = place;
}

// geometry() leaves out the frame and setGeometry() expects the same, so the window does not creep
// by the frame's thickness from run to run.
QRect ReadoutTools::trendPlace() const {
    return trendWindow_ ? trendWindow_->geometry() : savedTrendPlace_;
}

// Where it was left at the last run (the settings have kept that on a screen), no larger than the
// screen. Otherwise beside the main window, inside the screen's available area (the panels left
// out), so neither covers the other's readout where there is room for both.
void ReadoutTools::placeTrend() {
    const QScreen* screen = form_.screen();
    if (!screen)
        return;
    // A corner on no screen gives a null pointer, and the main window's screen then sets the
    // limit. Width and height are cut separately: 2000 x 900 on an available 1920 x 1040 becomes
    // 1920 x 900. The corner itself is not moved.
    if (!savedTrendPlace_.isEmpty()) {
        const QScreen* there = QGuiApplication::screenAt(savedTrendPlace_.topLeft());
        const QSize room = (there ? there : screen)->availableGeometry().size();
        trendWindow_->setGeometry(
            QRect(savedTrendPlace_.topLeft(), savedTrendPlace_.size().boundedTo(room)));
        return;
    }
    const QRect frame = form_.frameGeometry();
    const QRect client = form_.geometry();
    // The trend's frame will be as thick as the main window's.
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                           frame.right() - client.right(), frame.bottom() - client.bottom());
    // trendPlacement() is given outer sizes, so the frame is added first and taken off again for
    // setGeometry(). Margins of 8 left, right and bottom and 31 on top make 600 x 400 into 616 x
    // 439.
    const QSize want = trendWindow_->size().grownBy(margins);
    const QRect placed = trendPlacement(frame, want, screen->availableGeometry());
    trendWindow_->setGeometry(placed.marginsRemoved(margins));
}

void ReadoutTools::expertModeChanged() {
    if (trendWindow_)
        trendWindow_->setExpertValues(hooks_.expertMode && hooks_.expertMode());
    updateTooltips();
}

// An open history window was made for the old path, so it is dropped; openHistory() makes one for
// the new path when next asked.
void ReadoutTools::setHistoryFile(std::string path) {
    historyFile_ = std::move(path);
    historyWindow_.reset();
    updateTooltips();
}

void ReadoutTools::setHistoryProblem(const HistoryProblem& problem) {
    historyProblem_ = problem;
    updateTooltips();
}

// Ctrl+H is bound even without a history file, so the empty path has to be caught here and not
// only in the menu.
void ReadoutTools::openHistory() {
    if (historyFile_.empty())
        return;
    if (!historyWindow_) {
        historyWindow_ = std::make_unique<HistoryWindow>(historyFile_);
        historyWindow_->setWindowIcon(form_.windowIcon());
    }
    historyWindow_->show(serial_, hooks_.language ? hooks_.language() : 0);
}

// The trend's picture in the report: the device value of its last five minutes.
constexpr std::int64_t kReportTrendMs = 5 * 60'000;

// Takes the history first and then lays the live state over it, so the order matters: what is set
// after gatherFromHistory() wins.
ServiceReport ReadoutTools::reportNow(const QString& technician, const QString& remark) const {
    ServiceReport report;
    report.language = hooks_.language ? hooks_.language() : 0;
    std::string error;
    // A history that cannot be read still gives the report of what is connected.
    gatherFromHistory(report, historyFile_, serial_, std::nullopt, error);
    report.serial = serial_;
    // With no line from a sensor, the identification the history may have given stays in place.
    if (!identification_.empty())
        report.identification = identification_;
    // The report counts ranges from 1, the index from 0: index 2 becomes code 3.
    if (rangeIndex_)
        report.rangeCode = *rangeIndex_ + 1;
    report.readings = readout_;
    report.madeMs = nowMs();
    // Zero means that no visit was found in the history; the visit then begins and ends at the
    // moment the report is made.
    if (report.visitFromMs == 0)
        report.visitFromMs = report.visitToMs = report.madeMs;
    ReportTrend trend;
    // If the clock was set back, the newest sample can lie after now, and the window ends there
    // instead. With the newest at 1 000 000 ms and now at 940 000 ms it spans 700 000 to 1 000 000
    // ms.
    trend.toMs = trend_.empty() ? report.madeMs : std::max(report.madeMs, trend_.newest().ms);
    trend.fromMs = trend.toMs - kReportTrendMs;
    // The indices are half open: last itself is not part of the range, and equal indices give an
    // empty trend.
    const auto [first, last] = trend_.range(trend.fromMs, trend.toMs);
    trend.points.reserve(last - first);
    for (std::size_t i = first; i < last; ++i) {
        const TrendSample& t = trend_.at(i);
        // A sample without a device value still becomes a point, with its time and gap mark but no
        // value assigned.
        ReportTrendPoint p;
        p.ms = t.ms;
        if (t.has(TrendSeries::Device))
            p.value = t.of(TrendSeries::Device);
        p.gapBefore = (t.flags & TrendSample::kGapBefore) != 0;
        trend.points.push_back(p);
    }
    report.trend = std::move(trend);
    report.technician = technician.toStdString();
    report.remark = remark.toStdString();
    report.version = QCoreApplication::applicationVersion().toStdString();
    return report;
}

bool ReadoutTools::saveReport(const QString& path, const QString& technician, const QString& remark,
                              QString& error) {
    // The changes just made are still on their way to the file.
    if (reportHooks_.flushHistory)
        reportHooks_.flushHistory();
    // reportNow() reads the history file, so it must come after the flush.
    return writeServiceReport(reportNow(technician, remark), path, error);
}

void ReadoutTools::askAndSaveReport() {
    if (!reportAvailable())
        return;
    const int language = hooks_.language ? hooks_.language() : 0;
    ReportDialog dialog(reportHooks_.technician ? reportHooks_.technician() : QString(), language,
                        &form_);
    dialog.setWindowIcon(form_.windowIcon());
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Remembered once the dialog is accepted, even if the file dialog after it is cancelled.
    if (reportHooks_.rememberTechnician)
        reportHooks_.rememberTechnician(dialog.technician());
    // Filled only as far as the file name needs; the report proper is gathered in saveReport(),
    // after the path has been chosen.
    ServiceReport naming;
    naming.serial = serial_;
    naming.language = language;
    naming.madeMs = nowMs();
    const QString path = QFileDialog::getSaveFileName(
        &form_, text(historytext::kReportMenu), QDir(saveFolder()).filePath(reportFileName(naming)),
        text(historytext::kPdfFiles));
    if (path.isEmpty())
        return;
    QString error;
    if (!saveReport(path, dialog.technician(), dialog.remark(), error))
        warn(FileFailure{path, error});
}

bool ReadoutTools::recording() const {
    return recording_ != nullptr;
}

QString ReadoutTools::recordingPath() const {
    return recording_ ? recording_->path() : QString();
}

QString ReadoutTools::defaultRecordingPath() const {
    const QString serial = fileNamePart(serial_);
    // Written without colons, which Windows does not allow in file names; the seconds keep
    // recordings started one after another apart.
    const QString stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HHmmss"));
    const QString name = (serial.isEmpty() ? QStringLiteral("veze") : serial) + u'_' + stamp +
                         QStringLiteral(".csv");
    return QDir(saveFolder()).filePath(name);
}

// A running recording ends first, even if the new file then cannot be opened, so after a failure
// nothing is being recorded. Tooltip and mark are refreshed in both cases.
bool ReadoutTools::startRecording(const QString& path, FileFailure& failure) {
    stopRecording();
    recording_ = CsvRecording::open(path, failure);
    updateTooltips();
    showRecordingMark();
    return recording_ != nullptr;
}

// May be called at any time; without a recording it does nothing. The pointer is cleared before
// the refresh because both the tooltip and the mark go by recording().
void ReadoutTools::stopRecording() {
    if (!recording_)
        return;
    recording_.reset();
    updateTooltips();
    showRecordingMark();
}

void ReadoutTools::showRecordingMark() {
    if (!recordingMark_)
        return;
    recordingMark_->setVisible(recording());
    // Keeps the mark above its siblings in the host, which could otherwise cover it.
    recordingMark_->raise();
}

void ReadoutTools::toggleRecording() {
    if (recording())
        stopRecording();
    else
        askAndRecord();
}

void ReadoutTools::askAndRecord() {
    const QString path = QFileDialog::getSaveFileName(
        &form_, text(tooltext::kRecord), defaultRecordingPath(), text(tooltext::kRecordFilter));
    if (path.isEmpty())
        return;
    FileFailure failure;
    if (!startRecording(path, failure))
        warn(failure);
}

bool ReadoutTools::calibrationRecordAvailable() const {
    // The log is the expert page's; with that page locked its record is not handed out either.
    return calibration_.logEnded() && hooks_.expertMode && hooks_.expertMode();
}

// Does not ask whether the record may be handed out; askAndSaveCalibration() checks that before it
// gets here.
bool ReadoutTools::saveCalibrationRecord(const QString& path, FileFailure& failure) {
    return writeCalibrationRecord(path, calibration_.record(), failure,
                                  recordWords(hooks_.language ? hooks_.language() : 0));
}

void ReadoutTools::askAndSaveCalibration() {
    if (!calibrationRecordAvailable())
        return;
    const QString serial = fileNamePart(serial_);
    const QString name =
        QStringLiteral("calibration-") + (serial.isEmpty() ? QString() : serial + u'-') +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HHmmss")) +
        QStringLiteral(".txt");
    // The dialog writes the chosen filter back here, the only sign of the wanted format when the
    // name has no suffix.
    QString filter;
    const QString path = QFileDialog::getSaveFileName(&form_, text(tooltext::kSaveCalibration),
                                                      QDir(saveFolder()).filePath(name),
                                                      text(tooltext::kCalibrationFilter), &filter);
    if (path.isEmpty())
        return;
    // The JSON filter chosen with a name without its suffix still gives JSON.
    QString target = path;
    // A suffix typed by the user wins: with the JSON filter, "abc" becomes "abc.json" but
    // "abc.txt" stays as it is.
    if (filter.contains(QStringLiteral("json")) && !target.endsWith(QStringLiteral(".json")) &&
        QFileInfo(target).suffix().isEmpty())
        target += QStringLiteral(".json");
    FileFailure failure;
    if (!saveCalibrationRecord(target, failure))
        warn(failure);
}

void ReadoutTools::warn(const FileFailure& failure) {
    QMessageBox box(QMessageBox::Warning, form_.windowTitle(),
                    cannotWriteText(failure, hooks_.language ? hooks_.language() : 0),
                    QMessageBox::Ok, &form_);
    // QMessageBox otherwise guesses the format, and a path or reason with angle brackets could be
    // shown as rich text.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// --- events ---

void ReadoutTools::adapterState(const AdapterReport& report) {
    view_.adapterState(report);
    if (recording_)
        recording_->adapterState(report);
}

void ReadoutTools::idle() {
    view_.idle();
    // Only the readings go. The serial number, identification and range stay, so a report on the
    // sensor identified last can still be made.
    readout_.reset();
    havePendingValues_ = false;
    trend_.markGap();
    if (recording_)
        recording_->idle();
}

void ReadoutTools::identified(const Identification& id) {
    view_.identified(id);
    serial_ = id.serial;
    identification_ = id.line;
    rangeIndex_ = id.range.index;
    calibration_.identified(id);
    if (recording_)
        recording_->identified(id);
}

void ReadoutTools::valuesRead(const ValuesReading& v) {
    view_.valuesRead(v);
    // The first values after a pause create the readout. The other replies fill it only if it
    // exists, so none of them can bring it back after idle() or linkStopped().
    if (!readout_)
        readout_.emplace();
    readout_->device = v.device;
    readout_->deviceValue = v.deviceValue;
    // Starts afresh, so a cycle whose errorsRead() did not come is dropped here. The time kept is
    // that of the values' arrival, not of the cycle's end.
    pending_ = TrendSample{};
    pending_.ms = nowMs();
    pending_.set(TrendSeries::Device, readingNumber(v.device));
    pending_.set(TrendSeries::Position, readingNumber(v.position));
    pending_.set(TrendSeries::Output, readingNumber(v.output));
    havePendingValues_ = true;
    // Begins the cycle's verdict; inputs and supply can turn it to false but not back to true.
    pendingWhole_ = v.whole;
    if (recording_)
        recording_->valuesRead(v);
}

void ReadoutTools::inputsRead(const InputsReading& inputs) {
    view_.inputsRead(inputs);
    if (readout_) {
        readout_->input1 = inputs.input1;
        readout_->input2 = inputs.input2;
    }
    pendingWhole_ = pendingWhole_ && inputs.whole;
    if (recording_)
        recording_->inputsRead(inputs);
}

void ReadoutTools::supplyRead(const SupplyReading& supply) {
    view_.supplyRead(supply);
    if (readout_)
        readout_->supplyVolts = supply.volts;
    pendingWhole_ = pendingWhole_ && supply.whole;
    if (recording_)
        recording_->supplyRead(supply);
}

// The cycle is complete: the trend takes it with its limit flags, or as a gap where its replies
// came up short; the recording writes its row.
void ReadoutTools::errorsRead(const ErrorsReading& errors) {
    view_.errorsRead(errors);
    if (readout_) {
        readout_->lowerUnderrun = errors.lowerUnderrun;
        readout_->upperExceeded = errors.upperExceeded;
        readout_->hardwareError = errors.hardwareError;
    }
    // Without values before it, an errors reply adds no sample. Clearing the flag at once keeps a
    // second one from appending the same sample again.
    if (havePendingValues_) {
        havePendingValues_ = false;
        // One short reply spoils the cycle: whole values and supply with short inputs still end in
        // repliesCameShort(), and the limit flags are then not taken over.
        if (!(pendingWhole_ && errors.whole)) {
            pending_.repliesCameShort();
        } else {
            if (errors.lowerUnderrun)
                pending_.flags |= TrendSample::kLowerUnderrun;
            if (errors.upperExceeded)
                pending_.flags |= TrendSample::kUpperExceeded;
        }
        trend_.append(pending_);
        if (trendWindow_) {
            // Asked again before each redraw, so the window shows the expert values by the lock's
            // present state.
            trendWindow_->setExpertValues(hooks_.expertMode && hooks_.expertMode());
            trendWindow_->readingsChanged();
        }
    }
    if (recording_ && !recording_->errorsRead(errors)) {
        // Copied before stopRecording() destroys the recording that holds it; the lambda below
        // then carries its own copy.
        const FileFailure failure = recording_->error();
        stopRecording();
        // Told once this event has been handled: a dialog inside it would hold up the readout.
        QTimer::singleShot(0, this, [this, failure] { warn(failure); });
    }
}

// The recorder gets the requests as well as the log, since its record draws on both along with the
// identification.
void ReadoutTools::requestServed(Request request) {
    view_.requestServed(request);
    calibration_.requestServed(request);
}

void ReadoutTools::calibrationLog(std::string_view utf8, bool ended) {
    view_.calibrationLog(utf8, ended);
    calibration_.calibrationLog(utf8, ended);
}

void ReadoutTools::linkStarted(LinkButton button) {
    view_.linkStarted(button);
}

void ReadoutTools::linkStopped(LinkStop reason) {
    view_.linkStopped(reason);
    // Clears the same state as idle(). The recording is told the reason but stays open, so it goes
    // on if the link is started again.
    readout_.reset();
    havePendingValues_ = false;
    trend_.markGap();
    if (recording_)
        recording_->linkStopped(reason);
}

} // namespace rozovuv
