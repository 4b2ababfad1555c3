#include "window/readout_tools.h"

#include "link/commands.h"
#include "window/Unit1.h"
#include "window/csv_recording.h"
#include "window/history_texts.h"
#include "window/history_window.h"
#include "window/trend_window.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QShortcut>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>
#include <chrono>

namespace rozovuv {

namespace {

std::int64_t nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

ReadoutTools::ReadoutTools(QWidget& form, PollEvents& view, std::vector<QWidget*> menuControls,
                           Hooks hooks)
    : form_(form), view_(view), menuControls_(std::move(menuControls)), hooks_(std::move(hooks)) {
    // The menu replaces each control's own: a value field's would offer copy and select, nothing
    // a technician needs, and it stays the only menu the readout has.
    for (QWidget* w : menuControls_) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this,
                [this, w](const QPoint& at) { showMenu(w, at); });
    }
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
    updateTooltips();
}

ReadoutTools::~ReadoutTools() = default;

QString ReadoutTools::text(const ToolText& t) const {
    const std::string_view s = t.in(hooks_.language ? hooks_.language() : 0);
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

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

void ReadoutTools::retranslate() {
    if (trendWindow_)
        trendWindow_->setLanguage(hooks_.language ? hooks_.language() : 0);
    if (historyWindow_)
        historyWindow_->setLanguage(hooks_.language ? hooks_.language() : 0);
    updateTooltips();
}

void ReadoutTools::updateTooltips() {
    QString tip = text(tooltext::kMenuHint);
    if (!historyFile_.empty())
        tip += QStringLiteral(", ") + text(historytext::kHint);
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

std::unique_ptr<QMenu> ReadoutTools::buildMenu() {
    auto menu = std::make_unique<QMenu>(&form_);
    menu->addAction(text(tooltext::kTrend), QKeySequence(Qt::CTRL | Qt::Key_T), this,
                    [this] { openTrend(); });
    QAction* record = menu->addAction(text(tooltext::kRecord), QKeySequence(Qt::CTRL | Qt::Key_R),
                                      this, [this] { toggleRecording(); });
    record->setCheckable(true);
    record->setChecked(recording());
    QAction* stop =
        menu->addAction(text(tooltext::kStopRecording), this, [this] { stopRecording(); });
    stop->setEnabled(recording());
    menu->addSeparator();
    QAction* save =
        menu->addAction(text(tooltext::kSaveCalibration), QKeySequence(Qt::CTRL | Qt::Key_S), this,
                        [this] { askAndSaveCalibration(); });
    save->setEnabled(calibrationRecordAvailable());
    if (!historyFile_.empty()) {
        menu->addSeparator();
        menu->addAction(text(historytext::kMenu), QKeySequence(Qt::CTRL | Qt::Key_H), this,
                        [this] { openHistory(); });
    }
    return menu;
}

void ReadoutTools::showMenu(QWidget* control, QPoint at) {
    const auto menu = buildMenu();
    menu->exec(control->mapToGlobal(at));
}

void ReadoutTools::openTrend() {
    const int language = hooks_.language ? hooks_.language() : 0;
    if (!trendWindow_) {
        trendWindow_ = std::make_unique<TrendWindow>(trend_, [this] { return serial_; });
        trendWindow_->setWindowIcon(form_.windowIcon());
    }
    trendWindow_->setLanguage(language);
    trendWindow_->setExpertValues(hooks_.expertMode && hooks_.expertMode());
    trendWindow_->show();
    trendWindow_->raise();
    trendWindow_->activateWindow();
}

void ReadoutTools::setHistoryFile(std::string path) {
    historyFile_ = std::move(path);
    historyWindow_.reset();
    updateTooltips();
}

void ReadoutTools::setHistoryProblem(const HistoryProblem& problem) {
    historyProblem_ = problem;
    updateTooltips();
}

void ReadoutTools::openHistory() {
    if (historyFile_.empty())
        return;
    if (!historyWindow_) {
        historyWindow_ = std::make_unique<HistoryWindow>(historyFile_);
        historyWindow_->setWindowIcon(form_.windowIcon());
    }
    historyWindow_->show(serial_, hooks_.language ? hooks_.language() : 0);
}

bool ReadoutTools::recording() const {
    return recording_ != nullptr;
}

QString ReadoutTools::recordingPath() const {
    return recording_ ? recording_->path() : QString();
}

QString ReadoutTools::defaultRecordingPath() const {
    const QString serial = fileNamePart(serial_);
    const QString stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HHmmss"));
    const QString name = (serial.isEmpty() ? QStringLiteral("veze") : serial) + u'_' + stamp +
                         QStringLiteral(".csv");
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath(name);
}

bool ReadoutTools::startRecording(const QString& path, QString& error) {
    stopRecording();
    recording_ = CsvRecording::open(path, error);
    updateTooltips();
    return recording_ != nullptr;
}

void ReadoutTools::stopRecording() {
    if (!recording_)
        return;
    recording_.reset();
    updateTooltips();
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
    QString error;
    if (!startRecording(path, error))
        warn(error);
}

bool ReadoutTools::calibrationRecordAvailable() const {
    // The log is the expert page's; with that page locked its record is not handed out either.
    return calibration_.logEnded() && hooks_.expertMode && hooks_.expertMode();
}

bool ReadoutTools::saveCalibrationRecord(const QString& path, QString& error) {
    return writeCalibrationRecord(path, calibration_.record(), error);
}

void ReadoutTools::askAndSaveCalibration() {
    if (!calibrationRecordAvailable())
        return;
    const QString serial = fileNamePart(serial_);
    const QString name =
        QStringLiteral("calibration-") + (serial.isEmpty() ? QString() : serial + u'-') +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HHmmss")) +
        QStringLiteral(".txt");
    QString filter;
    const QString path = QFileDialog::getSaveFileName(
        &form_, text(tooltext::kSaveCalibration),
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath(name),
        text(tooltext::kCalibrationFilter), &filter);
    if (path.isEmpty())
        return;
    // The JSON filter chosen with a name without its suffix still gives JSON.
    QString target = path;
    if (filter.contains(QStringLiteral("json")) && !target.endsWith(QStringLiteral(".json")) &&
        QFileInfo(target).suffix().isEmpty())
        target += QStringLiteral(".json");
    QString error;
    if (!saveCalibrationRecord(target, error))
        warn(error);
}

void ReadoutTools::warn(const QString& error) {
    QMessageBox box(QMessageBox::Warning, form_.windowTitle(),
                    text(tooltext::kCannotWrite) + u'\n' + error, QMessageBox::Ok, &form_);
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
    havePendingValues_ = false;
    trend_.markGap();
    if (recording_)
        recording_->idle();
}

void ReadoutTools::identified(const Identification& id) {
    view_.identified(id);
    serial_ = id.serial;
    calibration_.identified(id);
    if (recording_)
        recording_->identified(id);
}

void ReadoutTools::valuesRead(const ValuesReading& v) {
    view_.valuesRead(v);
    pending_ = TrendSample{};
    pending_.ms = nowMs();
    pending_.set(TrendSeries::Device, readingNumber(v.device));
    pending_.set(TrendSeries::Position, readingNumber(v.position));
    pending_.set(TrendSeries::Output, readingNumber(v.output));
    havePendingValues_ = true;
    if (recording_)
        recording_->valuesRead(v);
}

void ReadoutTools::inputsRead(const InputsReading& inputs) {
    view_.inputsRead(inputs);
    if (recording_)
        recording_->inputsRead(inputs);
}

void ReadoutTools::supplyRead(const SupplyReading& supply) {
    view_.supplyRead(supply);
    if (recording_)
        recording_->supplyRead(supply);
}

// The cycle is whole: the trend takes it with its limit flags, the recording writes its row.
void ReadoutTools::errorsRead(const ErrorsReading& errors) {
    view_.errorsRead(errors);
    if (havePendingValues_) {
        havePendingValues_ = false;
        if (errors.lowerUnderrun)
            pending_.flags |= TrendSample::kLowerUnderrun;
        if (errors.upperExceeded)
            pending_.flags |= TrendSample::kUpperExceeded;
        trend_.append(pending_);
        if (trendWindow_) {
            trendWindow_->setExpertValues(hooks_.expertMode && hooks_.expertMode());
            trendWindow_->readingsChanged();
        }
    }
    if (recording_ && !recording_->errorsRead(errors)) {
        const QString error = recording_->error();
        stopRecording();
        // Told once this event has been handled: a dialog inside it would hold up the readout.
        QTimer::singleShot(0, this, [this, error] { warn(error); });
    }
}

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
    havePendingValues_ = false;
    trend_.markGap();
    if (recording_)
        recording_->linkStopped(reason);
}

std::unique_ptr<ReadoutTools> attachReadoutTools(TForm1& form) {
    std::vector<QWidget*> controls;
    for (const Control c :
         {Control::Memo1, Control::Memo9, Control::Memo3, Control::Memo4, Control::Memo5,
          Control::Memo6, Control::Shape6, Control::Shape7, Control::Label1, Control::Panel1})
        controls.push_back(form.control(c));
    auto tools = std::make_unique<ReadoutTools>(
        form, form.view(), std::move(controls),
        ReadoutTools::Hooks{[&form] { return form.languageIndex(); },
                            [&form] { return form.expertMode() == 1; }});
    // Connected after the form's own handler, so the language has changed when this runs.
    auto* box = qobject_cast<QComboBox*>(form.control(Control::ComboBox4));
    QObject::connect(box, &QComboBox::currentIndexChanged, tools.get(),
                     [t = tools.get()] { t->retranslate(); });
    return tools;
}

} // namespace rozovuv
