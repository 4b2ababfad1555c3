// The readout's tools in the built window: the context menu and its shortcuts in both languages,
// what it offers while the expert page is locked, the trend fed by the readings; a recording to
// CSV compared (by Python's csv module) with the command-line program's read of the same
// readings, and continued over a replug; a recording and the trend's export over a sensor that
// falls silent in the power-on mode, checked against the bytes it sent; the calibration record of
// the window and of the command-line program's calibrate --record, both parsed by Python's json
// module.

#include "cli/command_line.h"
#include "cli/options.h"
#include "form_rig.h"
#include "forwarding_adapter.h"
#include "history/history_store.h"
#include "link/clock.h"
#include "pdf_text.h"
#include "poll/reading_format.h"
#include "sim/sensor_model.h"
#include "sim/sim_adapter.h"
#include "window/history_window.h"
#include "window/readout_texts.h"
#include "window/readout_tools.h"
#include "window/report_dialog.h"
#include "window/trend_window.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTemporaryDir>
#include <QToolTip>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace rozovuv;
using namespace rozovuv::test;

namespace {

// The same readings for any run: the n-th "z" finds the sensor at the n-th device value of the
// table, with the n-th input bits; beyond the table it starts over.
class TableOfReadings final : public ForwardingAdapter {
public:
    TableOfReadings(Adapter& inner, sim::SensorModel& model)
        : ForwardingAdapter(inner), model_(model) {}

    static constexpr std::array<long, 8> kDevice{1200, 0, -40, 2500, 5100, 4999, 3333, 17};
    static constexpr std::array<long, 8> kInputs{0x00, 0x10, 0x20, 0x30, 0x00, 0x10, 0x00, 0x30};

    AdapterStatus write(AdapterHandle h, const std::uint8_t* d, std::uint32_t n,
                        std::uint32_t& w) override {
        if (std::string_view(reinterpret_cast<const char*>(d), n) == "z") {
            model_.holdDeviceValue(kDevice[next_ % kDevice.size()]);
            model_.setInputBits(kInputs[next_ % kInputs.size()]);
            ++next_;
        }
        return ForwardingAdapter::write(h, d, n, w);
    }

private:
    sim::SensorModel& model_;
    std::size_t next_ = 0;
};

// What the sensor was sent and what it answered, exchange by exchange from the first "z" on,
// with its faults switched on a schedule of refresh cycles (the n-th "z" begins cycle n): the
// reference a recording is checked against, taken from the wire and not from the tool.
class PeerReplies final : public ForwardingAdapter {
public:
    using Schedule = std::function<sim::Fault(int cycle, std::string_view command)>;

    PeerReplies(std::unique_ptr<Adapter> inner, sim::SensorModel& model, Schedule schedule)
        : ForwardingAdapter(*inner), own_(std::move(inner)), model_(model),
          schedule_(std::move(schedule)) {}

    AdapterStatus write(AdapterHandle h, const std::uint8_t* d, std::uint32_t n,
                        std::uint32_t& w) override {
        const std::string command(reinterpret_cast<const char*>(d), n);
        if (command == "z")
            ++cycle_;
        model_.setFault(cycle_ >= 0 ? schedule_(cycle_, command) : sim::Fault::None);
        command_ = command;
        return ForwardingAdapter::write(h, d, n, w);
    }
    AdapterStatus read(AdapterHandle h, std::uint8_t* buffer, std::uint32_t count,
                       std::uint32_t& received) override {
        const AdapterStatus s = ForwardingAdapter::read(h, buffer, count, received);
        if (cycle_ >= 0) {
            while (cycles_.size() <= cycle_)
                cycles_.append(QJsonObject{});
            QJsonObject c = cycles_.at(cycle_).toObject();
            c.insert(QString::fromStdString(command_),
                     QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(buffer),
                                                    static_cast<qsizetype>(received))
                                             .toHex()));
            cycles_.replace(cycle_, c);
        }
        return s;
    }

    int cycle() const { return cycle_; }
    bool save(const QString& path) const {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) &&
               f.write(QJsonDocument(QJsonObject{{"cycles", cycles_}}).toJson()) > 0;
    }

private:
    std::unique_ptr<Adapter> own_;
    sim::SensorModel& model_;
    Schedule schedule_;
    int cycle_ = -1;
    std::string command_;
    QJsonArray cycles_;
};

// The virtual sensor behind the window, on a clock that moves only when a tick comes.
struct ToolsRig {
    SimulatedClock clock;
    sim::SensorModel model{clock};
    sim::SimAdapter sim{model, clock};
    PeerReplies* peer = nullptr; // with a schedule of faults
    FormRig rig;

    explicit ToolsRig(int expertMode = 1, int language = 0, PeerReplies::Schedule faults = {})
        : rig(settings(expertMode, language), adapter(std::move(faults))) {
        model.setSerial("VZ-00042/7");
    }
    std::unique_ptr<Adapter> adapter(PeerReplies::Schedule faults) {
        auto table = std::make_unique<TableOfReadings>(sim, model);
        if (!faults)
            return table;
        auto observed = std::make_unique<PeerReplies>(std::move(table), model, std::move(faults));
        peer = observed.get();
        return observed;
    }
    static FormSettings settings(int expertMode, int language) {
        FormSettings s;
        s.ExpertMode = expertMode;
        s.LanguageIndex = language;
        return s;
    }
    ReadoutTools& tools() { return rig.form->tools(); }
    void tick() {
        clock.advance(rig.timer1().interval());
        rig.tick();
    }
    void tickUntil(const std::function<bool()>& done, int limit = 400) {
        for (int i = 0; i < limit && !done(); ++i)
            tick();
    }
    void connect() {
        tick();
        rig.click("Button10");
        tickUntil([&] { return rig.state().PollState == StateReadValues; });
    }
};

QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int lines(const QString& path) {
    return static_cast<int>(contents(path).count('\n'));
}

// The command-line program run here on a sensor of its own with the same table of readings.
struct CliRig {
    SteadyClock clock;
    sim::SensorModel model{clock};
    sim::SimAdapter sim{model, clock};
    TableOfReadings table{sim, model};

    CliRig() { model.setSerial("VZ-00042/7"); }

    int run(const std::vector<std::string>& words, const QString& output) {
        std::vector<std::string> all{"--adapter", "sim", "--quiet", "--output",
                                     output.toStdString()};
        all.insert(all.end(), words.begin(), words.end());
        const cli::ParseResult parsed = cli::parseArguments(all);
        if (parsed.kind != cli::ParseResult::Kind::Run)
            qFatal("%s", parsed.error.c_str());
        return cli::executeCommandLine(
            parsed.options,
            [this](const AdapterOptions&) {
                // As an Adapter: a TableOfReadings would pick the copy constructor and lose the
                // table.
                return AdapterChoice{
                    std::make_unique<ForwardingAdapter>(static_cast<Adapter&>(table)), {}};
            },
            stderr);
    }
};

// compare_records.py on the files; its output, or the failure it names.
bool pythonAgrees(const QString& kind, const QStringList& files, QString& said) {
    QProcess python;
    python.start(QStringLiteral("python3"),
                 QStringList{QStringLiteral(ROZOVUV_COMPARE_RECORDS), kind} + files);
    if (!python.waitForFinished(30'000)) {
        said = QStringLiteral("python3 did not run: ") + python.errorString();
        return false;
    }
    said = QString::fromUtf8(python.readAllStandardOutput() + python.readAllStandardError());
    return python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
}

QStringList actionTexts(QMenu& menu) {
    QStringList out;
    for (const QAction* a : menu.actions())
        if (!a->isSeparator())
            out << a->text();
    return out;
}

} // namespace

class TestReadoutTools : public QObject {
    Q_OBJECT

private slots:
    void menuOnEveryReadoutControlInBothLanguages_data();
    void menuOnEveryReadoutControlInBothLanguages();
    void historyEntryAndItsProblemInBothLanguages();
    void serviceReportOfTheWindowInBothLanguages_data();
    void serviceReportOfTheWindowInBothLanguages();
    void reportDialogByKeyboardAlone();
    void lockedPageKeepsItsValuesAndLogToItself();
    void trendIsFedByTheCyclesWithTheirLimitMarks();
    void recordingMatchesTheCommandLineRead();
    void recordingContinuesOverAReplugAndEndsWithTheWindow();
    void silenceInThePowerOnModeIsRecordedAsGaps();
    void recordingShowsOnTheIdentificationLine();
    void trendOpensBesideTheMainWindow_data();
    void trendOpensBesideTheMainWindow();
    void trendWindowKeys();
    void trendPlaceIsKeptForTheNextRun();
    void trendValuesLockWithTheExpertPage();
    void exportedPictureExplainsItself();
    void saveDialogsStartInDocumentsOrHome();
    void calibrationRecordMatchesTheCommandLineRecord();
    void filesThatCannotBeWrittenAreRefusedWithTheirName_data();
    void filesThatCannotBeWrittenAreRefusedWithTheirName();
    void recordIntoAFifoLeavesItThere();
    void calibrationRecordTextInTheWindowsLanguage();
};

void TestReadoutTools::menuOnEveryReadoutControlInBothLanguages_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<QStringList>("menu");
    QTest::addColumn<QString>("hint");
    QTest::newRow("German") << 0
                            << QStringList{"Trend…\tStrg+T", "In CSV aufzeichnen…\tStrg+R",
                                           "Aufzeichnung beenden",
                                           "Abgleichprotokoll speichern…\tStrg+S"}
                            << "Rechtsklick: Trend (Strg+T), in CSV aufzeichnen (Strg+R), "
                               "Abgleichprotokoll speichern (Strg+S)";
    QTest::newRow("English") << 1
                             << QStringList{"Trend…\tCtrl+T", "Record to CSV…\tCtrl+R",
                                            "Stop recording", "Save calibration record…\tCtrl+S"}
                             << "Right click: trend (Ctrl+T), record to CSV (Ctrl+R), save "
                                "calibration record (Ctrl+S)";
}

void TestReadoutTools::menuOnEveryReadoutControlInBothLanguages() {
    QFETCH(int, language);
    QFETCH(QStringList, menu);
    QFETCH(QString, hint);
    ToolsRig t(1, language);
    QVERIFY(t.rig.showActive());
    for (const char* name :
         {"Memo1", "Memo9", "Memo3", "Memo4", "Memo5", "Memo6", "Shape6", "Shape7", "Label1"}) {
        QWidget* w = t.rig.w(name);
        QCOMPARE(w->contextMenuPolicy(), Qt::CustomContextMenu);
        QCOMPARE(w->toolTip(), hint);
    }
    const auto built = t.tools().buildMenu();
    QCOMPARE(actionTexts(*built), menu);
    // Nothing to stop and no calibration yet.
    QVERIFY(!built->actions().at(2)->isEnabled());
    QVERIFY(!built->actions().at(4)->isEnabled());
    // The window's own texts stay the table's, the caption the form's.
    QCOMPARE(t.rig.form->windowTitle(), QStringLiteral("    Rozovuv Ivod        V 1.01"));

    // The language box turns the tools' texts too.
    t.rig.showPage("TabSheet3");
    t.rig.w<QComboBox>("ComboBox4")->setCurrentIndex(1 - language);
    QVERIFY(t.rig.w("Memo1")->toolTip() != hint);

    // Ctrl+T opens the trend, in the language now chosen, and sends nothing.
    t.tick();
    const auto pending = t.rig.state().PendingRequest;
    QTest::keyClick(t.rig.form.get(), Qt::Key_T, Qt::ControlModifier);
    QVERIFY(t.tools().trendWindow() && t.tools().trendWindow()->isVisible());
    QCOMPARE(t.tools().trendWindow()->findChild<QPushButton*>()->text(),
             1 - language == 0 ? QStringLiteral("PNG exportieren…")
                               : QStringLiteral("Export PNG…"));
    QCOMPARE(t.rig.state().PendingRequest, pending);
}

// With a history: "History…" last in the menu, its key in the tooltip, Ctrl+H opens it, and a
// history that cannot be written said in the tooltip in the window's language.
void TestReadoutTools::historyEntryAndItsProblemInBothLanguages() {
    ToolsRig t(1, 1);
    QVERIFY(t.rig.showActive());
    QTemporaryDir dir;
    const std::string path = dir.filePath("history.sqlite").toStdString();
    t.tools().setHistoryFile(path);
    const auto built = t.tools().buildMenu();
    QCOMPARE(actionTexts(*built).sliced(actionTexts(*built).size() - 2),
             QStringList({"History…", "Service report…"}));
    QVERIFY(t.rig.w("Label1")->toolTip().endsWith(", history (Ctrl+H)"));

    t.tools().setHistoryProblem({HistoryProblem::Kind::ReadOnly, path, "read-only", {}});
    const QString english = t.rig.w("Memo1")->toolTip();
    QVERIFY2(english.endsWith(QString("\nThe history %1 is read-only; its events wait in memory.")
                                  .arg(QString::fromStdString(path))),
             qPrintable(english));
    t.rig.showPage("TabSheet3");
    t.rig.w<QComboBox>("ComboBox4")->setCurrentIndex(0);
    const QString german = t.rig.w("Memo1")->toolTip();
    QVERIFY2(german.contains("Verlauf (Strg+H)") && german.contains("ist schreibgeschützt"),
             qPrintable(german));

    QTest::keyClick(t.rig.form.get(), Qt::Key_H, Qt::ControlModifier);
    QVERIFY(t.tools().historyWindow());
    QTRY_VERIFY(t.tools().historyWindow()->isVisible());
    QCOMPARE(t.tools().historyWindow()->windowTitle(), QString("Rozovuv Ivod – Verlauf"));
}

void TestReadoutTools::serviceReportOfTheWindowInBothLanguages_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("German") << 0 << QStringList{"Servicebericht",
                                                "Seriennummer VZ-00042/7",
                                                "4 ... 20 mA → 0 ... 10 V ausgeführt",
                                                "Trend des Geberwerts",
                                                "Techniker Jana Müller",
                                                "Bemerkung Ausgang geprüft"};
    QTest::newRow("English") << 1
                             << QStringList{"Service report",
                                            "Serial number VZ-00042/7",
                                            "4 ... 20 mA → 0 ... 10 V served",
                                            "Trend of the device value",
                                            "Technician Jana Müller",
                                            "Remark Ausgang geprüft"};
}

// "Service report…" beside "History…", offered once a sensor is identified; the report the
// window makes holds the readout as the window shows it, the trend, this visit's changes from
// the history and the technician, in the window's language.
void TestReadoutTools::serviceReportOfTheWindowInBothLanguages() {
    QFETCH(int, language);
    QFETCH(QStringList, expected);
    ToolsRig t(1, language);
    QVERIFY(t.rig.showActive());
    QTemporaryDir dir;
    const std::string history = dir.filePath("history.sqlite").toStdString();
    {
        HistoryStore store(history, [](const HistoryProblem&) {});
        HistoryEvent e;
        e.uid = "earlier-range";
        e.timeMs = QDateTime::currentMSecsSinceEpoch() - 60'000;
        e.what = historyWhatOf(Request::SetOutputRange);
        e.outcome = HistoryOutcome::Served;
        e.serial = "VZ-00042/7";
        e.rangeBefore = 4;
        e.rangeAsked = e.rangeRead = 1;
        store.add(e);
        QVERIFY(store.flush(std::chrono::seconds(5)));
    }
    t.tools().setHistoryFile(history);
    const QString entry = language == 1 ? "Service report…" : "Servicebericht…";
    const auto before = t.tools().buildMenu();
    QCOMPARE(before->actions().last()->text(), entry);
    QVERIFY(!before->actions().last()->isEnabled());

    t.connect();
    t.tickUntil([&] { return t.tools().trend().size() >= 4; });
    QVERIFY(t.tools().buildMenu()->actions().last()->isEnabled());
    const ServiceReport now = t.tools().reportNow({}, {});
    QVERIFY(now.readings && now.trend);
    QCOMPARE(QString::fromStdString(now.readings->device), t.rig.w<QLineEdit>("Memo1")->text());

    const QString pdf = dir.filePath("report.pdf");
    QString error;
    QVERIFY2(t.tools().saveReport(pdf, "Jana Müller", "Ausgang geprüft", error), qPrintable(error));
    const QString text = pdfText(pdf);
    for (const QString& line : expected)
        QVERIFY2(text.contains(line), qPrintable(line + "\nnot in:\n" + text));
    QVERIFY2(text.contains(t.rig.w<QLineEdit>("Memo1")->text().trimmed()), qPrintable(text));
    QVERIFY(text.contains(QString::number(double(*now.readings->supplyVolts), 'f', 1) + " V"));
    QVERIFY(text.contains(
        QRegularExpression(language == 1 ? "input 1: (on|off)" : "Eingang 1: (an|aus)")));
    for (const QString& f : pdfFonts(pdf))
        QVERIFY2(f.endsWith(" yes"), qPrintable(f));
}

// The technician's dialog by the keyboard: the name given last selected, so typing replaces it;
// Tab to the remark and on to OK (Tab never goes into the remark), Enter there accepts; Esc
// cancels.
void TestReadoutTools::reportDialogByKeyboardAlone() {
    ReportDialog dialog("Jana", 1);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QCOMPARE(QApplication::focusWidget(), dialog.technicianField());
    QTest::keyClicks(QApplication::focusWidget(), "Petra");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), dialog.remarkField());
    QTest::keyClicks(QApplication::focusWidget(), "checked");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    auto* ok = qobject_cast<QPushButton*>(QApplication::focusWidget());
    QVERIFY(ok);
    QCOMPARE(ok->text(), QString("OK"));
    QTest::keyClick(ok, Qt::Key_Return);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.technician(), QString("Petra"));
    QCOMPARE(dialog.remark(), QString("checked"));

    ReportDialog cancelled("Jana", 0);
    cancelled.show();
    QVERIFY(QTest::qWaitForWindowActive(&cancelled));
    QTest::keyClick(&cancelled, Qt::Key_Escape);
    QCOMPARE(cancelled.result(), int(QDialog::Rejected));
}

void TestReadoutTools::lockedPageKeepsItsValuesAndLogToItself() {
    ToolsRig t(0);
    t.connect();
    t.tools().openTrend();
    // Position and output belong to the expert page.
    QCOMPARE(t.tools().trendWindow()->seriesBox().count(), 1);
    t.tickUntil([&] { return t.tools().trend().size() >= 2; });
    QCOMPARE(t.tools().trendWindow()->seriesBox().count(), 1);

    ToolsRig expert(1);
    expert.connect();
    expert.tools().openTrend();
    QCOMPARE(expert.tools().trendWindow()->seriesBox().count(), 3);
    expert.rig.showPage("TabSheet2");
    expert.rig.click("Button7");
    expert.tickUntil([&] { return expert.rig.w("Button8")->isEnabled(); });
    QVERIFY(expert.tools().calibrationRecordAvailable());
    // A wrong code locks the page again, and the record with it.
    expert.rig.showPage("TabSheet3");
    expert.rig.w<QLineEdit>("Edit1")->setText(QStringLiteral("nope"));
    expert.rig.click("Button9");
    // The code is checked off the window's thread.
    QTRY_VERIFY(!expert.tools().calibrationRecordAvailable());
    const auto menu = expert.tools().buildMenu();
    QVERIFY(!menu->actions().at(4)->isEnabled());
}

void TestReadoutTools::trendIsFedByTheCyclesWithTheirLimitMarks() {
    ToolsRig t;
    t.connect();
    t.tickUntil([&] { return t.tools().trend().size() >= 8; });
    const TrendBuffer& b = t.tools().trend();
    QVERIFY(b.size() >= 8);
    for (std::size_t i = 0; i < 8; ++i) {
        const long expected = TableOfReadings::kDevice[i];
        QCOMPARE(b.at(i).of(TrendSeries::Device), expected);
        QCOMPARE((b.at(i).flags & TrendSample::kLowerUnderrun) != 0, expected < 0);
        QCOMPARE((b.at(i).flags & TrendSample::kUpperExceeded) != 0, expected > 5000);
        QVERIFY(b.at(i).has(TrendSeries::Position) && b.at(i).has(TrendSeries::Output));
    }

    // Shown, with the cursor on the newest sample, and exported.
    t.tools().openTrend();
    TrendWindow& w = *t.tools().trendWindow();
    w.resize(700, 380);
    w.spanBox().setCurrentIndex(0);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.plot().repaint();
    const int x = static_cast<int>(w.plot().scale().x(b.newest().ms));
    w.plot().setCursorAt(x);
    QVERIFY2(w.plot().cursorText().endsWith(QStringLiteral("   17")),
             qPrintable(w.plot().cursorText()));
    QTemporaryDir dir;
    FileFailure error;
    QVERIFY2(w.exportCsv(dir.filePath("t.csv"), error), qPrintable(error.text()));
    const QByteArray csv = contents(dir.filePath("t.csv"));
    QVERIFY(csv.startsWith("time,device,lower_underrun,upper_exceeded\n"));
    QVERIFY(csv.contains(",-40,1,0\n"));
    QVERIFY(csv.contains(",5100,0,1\n"));
    QVERIFY2(w.exportPng(dir.filePath("t.png"), error), qPrintable(error.text()));
    // The plot under its heading.
    const QImage png(dir.filePath("t.png"));
    QCOMPARE(png.width(), w.plot().width());
    QVERIFY(png.height() > w.plot().height());
    QVERIFY(w.defaultExportPath(QStringLiteral("png")).contains(QStringLiteral("VZ-00042_7")));
}

void TestReadoutTools::recordingMatchesTheCommandLineRead() {
    constexpr int kRows = 12;
    QTemporaryDir dir;
    const QString windowFile = dir.filePath("window.csv");
    const QString cliFile = dir.filePath("cli.csv");
    {
        ToolsRig t;
        FileFailure error;
        QVERIFY2(t.tools().startRecording(windowFile, error), qPrintable(error.text()));
        QVERIFY(t.tools().buildMenu()->actions().at(1)->isChecked());
        QVERIFY(t.rig.w("Memo1")->toolTip().contains(QStringLiteral("window.csv")));
        t.connect();
        t.tickUntil([&] { return lines(windowFile) > kRows; });
        t.tools().stopRecording();
        QVERIFY(!t.tools().buildMenu()->actions().at(1)->isChecked());
    }
    QCOMPARE(lines(windowFile), kRows + 1);

    CliRig cli;
    QCOMPARE(
        cli.run({"read", "--count", std::to_string(kRows), "--format", "csv", "--interval", "0"},
                cliFile),
        0);
    QString said;
    QVERIFY2(pythonAgrees(QStringLiteral("csv"), {windowFile, cliFile}, said), qPrintable(said));
}

void TestReadoutTools::trendOpensBesideTheMainWindow_data() {
    QTest::addColumn<QRect>("main");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("expected");
    // The main window's frame at 100,100 on 1280×1024 with a panel of 30 pixels at the bottom.
    const QRect screen(0, 0, 1280, 994);
    QTest::newRow("room on the right")
        << QRect(100, 100, 480, 590) << QSize(700, 420) << screen << QRect(580, 100, 700, 420);
    QTest::newRow("room on the left only")
        << QRect(700, 100, 480, 590) << QSize(600, 420) << screen << QRect(100, 100, 600, 420);
    QTest::newRow("no room: the right edge, the bottom kept on screen")
        << QRect(400, 700, 480, 590) << QSize(766, 450) << screen << QRect(514, 544, 766, 450);
    QTest::newRow("larger than the screen")
        << QRect(0, 0, 480, 590) << QSize(2000, 1200) << screen << QRect(0, 0, 1280, 994);
    QTest::newRow("a second screen to the right")
        << QRect(1400, 50, 480, 590) << QSize(700, 420) << QRect(1280, 0, 1920, 1080)
        << QRect(1880, 50, 700, 420);
}

void TestReadoutTools::trendOpensBesideTheMainWindow() {
    QFETCH(QRect, main);
    QFETCH(QSize, size);
    QFETCH(QRect, available);
    QFETCH(QRect, expected);
    const QRect placed = trendPlacement(main, size, available);
    QCOMPARE(placed, expected);
    QVERIFY(available.contains(placed));
}

// Escape closes it, the arrow keys read the samples, Ctrl+S is no key of its own here (it saves
// the calibration record in the main window); opened on the real screen, it stands inside the
// screen's available area, and opened again where it was left.
void TestReadoutTools::trendWindowKeys() {
    ToolsRig t;
    QVERIFY(t.rig.showActive());
    t.connect();
    t.tickUntil([&] { return t.tools().trend().size() >= 8; });
    QTest::keyClick(t.rig.form.get(), Qt::Key_T, Qt::ControlModifier);
    TrendWindow* const w = t.tools().trendWindow();
    QVERIFY(w && w->isVisible());
    QVERIFY(QTest::qWaitForWindowActive(w));
    QVERIFY(w->screen()->availableGeometry().contains(w->frameGeometry()));

    TrendPlot& plot = w->plot();
    plot.setFocus();
    w->spanBox().setCurrentIndex(0);
    plot.repaint();
    const TrendBuffer& b = t.tools().trend();
    QTest::keyClick(&plot, Qt::Key_Left);
    QCOMPARE(plot.cursorSample(), std::optional<std::size_t>(b.size() - 1));
    QTest::keyClick(&plot, Qt::Key_Left);
    QCOMPARE(plot.cursorSample(), std::optional<std::size_t>(b.size() - 2));
    QTest::keyClick(&plot, Qt::Key_Right);
    QCOMPARE(plot.cursorSample(), std::optional<std::size_t>(b.size() - 1));
    QTest::keyClick(&plot, Qt::Key_Home);
    QCOMPARE(plot.cursorSample(), std::optional<std::size_t>(plot.shownRange().first));
    QVERIFY(!plot.cursorText().isEmpty());

    // The plot's tip stands under the plot, clear of the point being read.
    const QPoint over = plot.rect().center();
    QHelpEvent help(QEvent::ToolTip, over, plot.mapToGlobal(over));
    QCoreApplication::sendEvent(&plot, &help);
    QWidget* tip = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->inherits("QTipLabel") && top->isVisible())
            tip = top;
    QVERIFY(tip);
    QVERIFY2(tip->geometry().top() >= plot.mapToGlobal(QPoint(0, plot.height())).y(),
             qPrintable(QStringLiteral("%1 %2")
                            .arg(tip->geometry().top())
                            .arg(plot.mapToGlobal(QPoint(0, plot.height())).y())));
    QToolTip::hideText();

    QList<QKeySequence> keys;
    for (const QShortcut* s : w->findChildren<QShortcut*>())
        keys << s->key();
    QVERIFY(!keys.contains(QKeySequence(Qt::CTRL | Qt::Key_S)));
    QVERIFY(keys.contains(QKeySequence(Qt::CTRL | Qt::Key_P)));

    w->move(w->pos() + QPoint(-20, 10));
    w->resize(640, 400);
    const QRect left = w->geometry();
    QTest::keyClick(w, Qt::Key_Escape);
    QVERIFY(!w->isVisible());
    QVERIFY(t.rig.showActive());
    QTest::keyClick(t.rig.form.get(), Qt::Key_T, Qt::ControlModifier);
    QVERIFY(w->isVisible());
    QCOMPARE(w->size(), left.size());
}

// The trend window's place and size go into the settings at the close and come back at the next
// run's first open; never opened, the settings keep what they had. Where the window system keeps
// places to itself, only the size is learnt.
void TestReadoutTools::trendPlaceIsKeptForTheNextRun() {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect saved(available.left() + 40, available.top() + 60, 720, 430);
    const auto placeIn = [](const FormSettings& s) {
        return QRect(s.TrendLeft, s.TrendTop, s.TrendWidth, s.TrendHeight);
    };
    FormSettings withPlace;
    withPlace.TrendLeft = saved.left();
    withPlace.TrendTop = saved.top();
    withPlace.TrendWidth = saved.width();
    withPlace.TrendHeight = saved.height();
    const QRect moved = saved.translated(25, 15).adjusted(0, 0, 60, 30);
    {
        FormRig rig(withPlace);
        QVERIFY(rig.showActive());
        rig.form->tools().openTrend();
        TrendWindow* const w = rig.form->tools().trendWindow();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCOMPARE(w->geometry(), saved);
        w->setGeometry(moved);
        QTest::keyClick(w, Qt::Key_Escape); // closed, it still has its place
        QVERIFY(rig.form->close());
        QCOMPARE(placeIn(rig.settings->stored()), moved);
    }
    {
        // Not opened in this run: the saved place stays.
        FormRig rig(withPlace);
        QVERIFY(rig.showActive());
        QVERIFY(rig.form->close());
        QCOMPARE(placeIn(rig.settings->stored()), saved);
    }
    {
        // No place yet: it opens beside the main window, and that is kept.
        FormRig rig;
        QVERIFY(rig.showActive());
        rig.form->tools().openTrend();
        TrendWindow* const w = rig.form->tools().trendWindow();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const QRect beside = w->geometry();
        QVERIFY(!beside.isEmpty());
        QVERIFY(rig.form->close());
        QCOMPARE(placeIn(rig.settings->stored()), beside);
    }
    {
        FormRig rig(withPlace);
        rig.form->setPositionKnown(false);
        QVERIFY(rig.showActive());
        rig.form->tools().openTrend();
        rig.form->tools().trendWindow()->setGeometry(moved);
        QVERIFY(rig.form->close());
        QCOMPARE(placeIn(rig.settings->stored()), QRect(saved.topLeft(), moved.size()));
    }
}

// A wrong code locks the expert page, and the trend's position and output values go with it at
// once, with no link running: the list shrinks and Ctrl+3 no longer switches.
void TestReadoutTools::trendValuesLockWithTheExpertPage() {
    ToolsRig t(1, 1);
    QVERIFY(t.rig.showActive());
    t.tools().openTrend();
    TrendWindow* const w = t.tools().trendWindow();
    QCOMPARE(w->seriesBox().count(), 3);
    t.rig.showPage("TabSheet3");
    t.rig.w<QLineEdit>("Edit1")->setText(QStringLiteral("nope"));
    QVERIFY(t.rig.login());
    QCOMPARE(t.rig.form->expertMode(), 0);
    QCOMPARE(w->seriesBox().count(), 1);
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    QTest::keyClick(w, Qt::Key_3, Qt::ControlModifier);
    QCOMPARE(w->plot().series(), TrendSeries::Device);
}

// The picture says what it shows: a heading with the value, its output range, the serial number and
// the time shown above the plot as drawn, and the time label at the right edge whole.
void TestReadoutTools::exportedPictureExplainsItself() {
    TrendBuffer buffer;
    // A known series: a ramp over four minutes ending on a whole minute, so a time label falls
    // on the plot's right edge.
    const std::int64_t end = (QDateTime::currentMSecsSinceEpoch() / 60'000) * 60'000;
    for (std::int64_t ms = end - 240'000; ms <= end; ms += 1000) {
        TrendSample s;
        s.ms = ms;
        s.set(TrendSeries::Device, (ms - end + 240'000) / 100);
        s.set(TrendSeries::Output, 4000 + (ms - end + 240'000) / 20);
        buffer.append(s);
    }
    for (const int language : {0, 1}) {
        TrendWindow w(buffer, [] { return std::string("VZ-00042/7"); });
        w.setRangeSource([] { return std::optional<int>(3); }); // 4 ... 20 mA
        w.setLanguage(language);
        w.setExpertValues(true);
        w.seriesBox().setCurrentIndex(2);
        w.resize(700, 380);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.plot().repaint();

        const QStringList heading = w.exportHeading();
        QCOMPARE(heading.size(), 2);
        QVERIFY2(heading[0].endsWith(language == 0 ? QStringLiteral("Ausgangswert (4 ... 20 mA)")
                                                   : QStringLiteral("Output value (4 ... 20 mA)")),
                 qPrintable(heading[0]));
        QVERIFY2(heading[1].startsWith(QStringLiteral("SN: VZ-00042/7  –  ") +
                                       QDateTime::fromMSecsSinceEpoch(end - 300'000)
                                           .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))),
                 qPrintable(heading[1]));

        QTemporaryDir dir;
        FileFailure failure;
        QVERIFY2(w.exportPng(dir.filePath("t.png"), failure), qPrintable(failure.text()));
        const QImage png(dir.filePath("t.png"));
        const QImage plot = w.plot().grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QFontMetrics fm(w.font());
        const int headingHeight = 6 + 2 * fm.height();
        QCOMPARE(png.size(), QSize(plot.width(), plot.height() + headingHeight));
        // The plot as drawn, under the heading.
        QCOMPARE(png.convertToFormat(QImage::Format_RGB32)
                     .copy(0, headingHeight, plot.width(), plot.height()),
                 plot);
        // Ink in the heading, as wide as its longer line.
        int inkRight = -1;
        for (int y = 0; y < headingHeight; ++y)
            for (int x = 0; x < png.width(); ++x)
                if (qGray(png.pixel(x, y)) < 128)
                    inkRight = std::max(inkRight, x);
        const int longest =
            std::max(fm.horizontalAdvance(heading[0]), fm.horizontalAdvance(heading[1]));
        QVERIFY2(std::abs(inkRight - (6 + longest)) < 8,
                 qPrintable(QStringLiteral("%1 %2").arg(inkRight).arg(6 + longest)));
        // The right-most time label ends inside the picture, not at its edge.
        const int labelTop = plot.height() - 24 + 4;
        bool edgeInk = false, nearEdgeInk = false;
        for (int y = labelTop; y < std::min(plot.height(), labelTop + fm.height()); ++y) {
            edgeInk = edgeInk || qGray(plot.pixel(plot.width() - 1, y)) < 160;
            for (int x = plot.width() - 40; x < plot.width(); ++x)
                nearEdgeInk = nearEdgeInk || qGray(plot.pixel(x, y)) < 160;
        }
        QVERIFY(nearEdgeInk); // a label is there
        QVERIFY(!edgeInk);    // and whole
    }
}

// Where the documents folder is missing, the home folder; never the working directory, where Enter
// in a dialog would otherwise write.
void TestReadoutTools::saveDialogsStartInDocumentsOrHome() {
#ifdef Q_OS_WIN
    QSKIP("the documents folder is the system's own on Windows");
#else
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit());
    ToolsRig t;
    t.tools().openTrend();
    const QString documents = QDir(home.path()).filePath(QStringLiteral("Documents"));
    QCOMPARE(saveFolder(), home.path());
    QCOMPARE(QFileInfo(t.tools().defaultRecordingPath()).absolutePath(), home.path());
    QCOMPARE(
        QFileInfo(t.tools().trendWindow()->defaultExportPath(QStringLiteral("png"))).absolutePath(),
        home.path());
    QVERIFY(QDir().mkpath(documents));
    QCOMPARE(saveFolder(), documents);
    QCOMPARE(QFileInfo(t.tools().defaultRecordingPath()).absolutePath(), documents);
    QVERIFY(saveFolder() != QDir::currentPath());
    qputenv("HOME", oldHome);
    if (oldConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);
#endif
}

// A red mark at the right end of the identification line while a recording runs, clear of the
// longest line the sensor can give, and no obstacle to the panel's own menu.
void TestReadoutTools::recordingShowsOnTheIdentificationLine() {
    QTemporaryDir dir;
    ToolsRig t;
    QVERIFY(t.rig.showActive());
    t.connect();
    QWidget* const mark = t.tools().recordingMark();
    QVERIFY(mark);
    QWidget* const panel = t.rig.w("Panel1");
    QCOMPARE(mark->parentWidget(), panel);
    QVERIFY(!mark->isVisible());
    FileFailure error;
    QVERIFY2(t.tools().startRecording(dir.filePath("mark.csv"), error), qPrintable(error.text()));
    QVERIFY(mark->isVisible());
    QVERIFY(panel->contentsRect().contains(mark->geometry()));
    QVERIFY(mark->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The sensor's line with the longest serial number there is room for: 55 characters.
    auto* const line = t.rig.w<QLabel>("Label1");
    QCOMPARE(line->text(), QStringLiteral("VZ-40  -  V1.07  -  4 0500mm IP67  -  SN:  VZ-00042/7"));
    line->setText(line->text() + QStringLiteral("89"));
    QCOMPARE(line->text().size(), qsizetype(kMaxStatusText));
    line->adjustSize();
    const QRect inked = line->fontMetrics().boundingRect(line->text()).translated(line->pos());
    QVERIFY2(inked.right() < mark->x(),
             qPrintable(QStringLiteral("%1 %2").arg(inked.right()).arg(mark->x())));
    const QImage shot = panel->grab().toImage();
    const QColor dot = shot.pixelColor(mark->geometry().topLeft() + QPoint(6, 7));
    QVERIFY2(dot.red() > 180 && dot.green() < 60 && dot.blue() < 60, qPrintable(dot.name()));
    t.tools().stopRecording();
    QVERIFY(!mark->isVisible());
}

void TestReadoutTools::recordingContinuesOverAReplugAndEndsWithTheWindow() {
    QTemporaryDir dir;
    const QString file = dir.filePath("replug.csv");
    ToolsRig t;
    FileFailure error;
    QVERIFY(t.tools().startRecording(file, error));
    t.connect();
    t.tickUntil([&] { return lines(file) > 3; });
    const int before = lines(file);

    t.sim.unplug();
    for (int i = 0; i < 5; ++i)
        t.tick();
    // The rows carry the wall clock: the sensor stays away for a second of it.
    QTest::qWait(1100);
    t.sim.plug();
    t.tickUntil([&] { return t.rig.form->view().adapterOpen(); });
    t.rig.click("Button10"); // the link reset left Connect
    t.tickUntil([&] { return lines(file) > before + 3; });
    QVERIFY(lines(file) > before + 3);

    t.rig.form->close();
    QVERIFY(!t.tools().recording());
    const QByteArray text = contents(file);
    QVERIFY(text.endsWith('\n'));
    // Whole rows, every one with all the columns.
    for (const QByteArray& row : text.split('\n'))
        if (!row.isEmpty())
            QCOMPARE(row.count(','), qsizetype(kRowColumns.size() - 1));
    // Read back by Python: whole rows in time order, the time column showing the gap.
    QString said;
    QVERIFY2(pythonAgrees(QStringLiteral("gap"), {file, QStringLiteral("1.0")}, said),
             qPrintable(said));
}

void TestReadoutTools::silenceInThePowerOnModeIsRecordedAsGaps() {
    // Whole cycles, one with every reply a byte short, four silent ones, one falling silent after
    // its inputs, then whole ones again.
    const auto faults = [](int cycle, std::string_view command) {
        if (cycle == 3)
            return sim::Fault::Short;
        if ((cycle >= 4 && cycle <= 7) || (cycle == 8 && (command == "G12" || command == "i")))
            return sim::Fault::Silent;
        return sim::Fault::None;
    };
    constexpr int kRows = 13;
    QTemporaryDir dir;
    const QString recording = dir.filePath("power.csv");
    ToolsRig t(1, 0, faults);
    FileFailure failure;
    QVERIFY2(t.tools().startRecording(recording, failure), qPrintable(failure.text()));
    t.tick();
    t.rig.click("Button11"); // "Power Veze on": short replies are taken
    t.tickUntil([&] { return t.peer->cycle() == 5 && t.rig.state().PollState == StateReadValues; });
    // The window shows what the receive buffer holds, for a sensor gone silent too.
    const std::string held = field(t.rig.session().link().Reply(), 0, 6);
    QVERIFY(!held.empty());
    QCOMPARE(shownText(*t.rig.form, t.rig.w("Memo3")), QString::fromLatin1(held));
    t.tickUntil([&] { return lines(recording) > kRows; });
    QVERIFY(t.rig.state().LinkActive);
    t.tools().stopRecording();

    t.tools().openTrend();
    TrendWindow& w = *t.tools().trendWindow();
    w.resize(700, 380);
    w.spanBox().setCurrentIndex(0);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.plot().repaint(); // what is shown is what is exported
    const QString trend = dir.filePath("trend.csv");
    QVERIFY2(w.exportCsv(trend, failure), qPrintable(failure.text()));
    const QString peer = dir.filePath("peer.json");
    QVERIFY(t.peer->save(peer));
    QString said;
    QVERIFY2(pythonAgrees(QStringLiteral("sent"), {recording, peer, trend}, said),
             qPrintable(said));
    qInfo("%s", qPrintable(said.trimmed()));
}

void TestReadoutTools::calibrationRecordMatchesTheCommandLineRecord() {
    QTemporaryDir dir;
    const QString windowFile = dir.filePath("window.json");
    const QString windowText = dir.filePath("window.txt");
    const QString cliFile = dir.filePath("cli.json");
    {
        ToolsRig t;
        t.connect();
        t.rig.showPage("TabSheet2");
        t.rig.click("Button7");
        t.tickUntil([&] { return t.rig.w("Button8")->isEnabled(); });
        QVERIFY(t.tools().calibrationRecordAvailable());
        t.rig.click("Button8");
        t.tickUntil([&] { return t.tools().calibration().record().zeroPointWasSet(); });
        FileFailure error;
        QVERIFY2(t.tools().saveCalibrationRecord(windowFile, error), qPrintable(error.text()));
        QVERIFY2(t.tools().saveCalibrationRecord(windowText, error), qPrintable(error.text()));
    }
    // The German window writes the text form in German.
    const QByteArray text = contents(windowText);
    QVERIFY(text.contains("Seriennummer: VZ-00042/7\n"));
    QVERIFY(text.contains("Ausgangsbereich: 4 (4 ... 20 mA)\n"));
    QVERIFY(text.contains("Nullpunkt gesetzt: ja, "));
    QVERIFY(text.contains("\nAbgleichprotokoll:\n\ncal: start\ncal: zero search ... ok\n"));
    QVERIFY(!text.contains('\r'));

    CliRig cli;
    QCOMPARE(cli.run({"calibrate", "--zero-point", "--record", cliFile.toStdString()},
                     dir.filePath("cli-log.txt")),
             0);
    QString said;
    QVERIFY2(pythonAgrees(QStringLiteral("json"), {windowFile, cliFile}, said), qPrintable(said));
    const QJsonObject o = QJsonDocument::fromJson(contents(windowFile)).object();
    QCOMPARE(o.value("serial").toString(), QStringLiteral("VZ-00042/7"));
    QCOMPARE(o.value("range_code").toInt(), 4);
}

void TestReadoutTools::filesThatCannotBeWrittenAreRefusedWithTheirName_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("head");
    QTest::addColumn<QString>("kind"); // how the missing folder is told, before the system's words
    QTest::newRow("German") << 0 << "Die Datei kann nicht geschrieben werden."
                            << "nicht vorhanden (%1)";
    QTest::newRow("English") << 1 << "The file cannot be written."
                             << "%1";
}

// Each failure in the window's language, the path in the platform's separators and the system's
// reason: in German Qt's German words, or its kind translated with the system's own words kept in
// parentheses.
void TestReadoutTools::filesThatCannotBeWrittenAreRefusedWithTheirName() {
    QFETCH(int, language);
    QFETCH(QString, head);
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString missing = dir.filePath("no-such-folder/x.csv");
    ToolsRig t(1, language);
    FileFailure failure;
    QVERIFY(!t.tools().startRecording(missing, failure));
    QCOMPARE(failure.path, missing);
    QVERIFY(!t.tools().recording());
    QVERIFY(!t.tools().buildMenu()->actions().at(1)->isChecked());
    const QString system = QString::fromLocal8Bit(std::strerror(ENOENT));
#ifndef Q_OS_WIN
    // Windows words its reasons itself, in its own language. Here Qt gives the C library's
    // English, or its own German where its translation is installed (the window follows the
    // language with it): then the reason is German already and stays as it is.
    const QString qtGerman = QCoreApplication::translate("QIODevice", "No such file or directory");
    const bool german = language == 0 && qtGerman != system;
    QCOMPARE(failure.reason, german ? qtGerman : system);
    QCOMPARE(cannotWriteText(failure, language), head + u'\n' + QDir::toNativeSeparators(missing) +
                                                     QStringLiteral(": ") +
                                                     (german ? qtGerman : kind.arg(system)));
#endif
    QCOMPARE(failure.text(), QStringLiteral("cannot write %1: %2").arg(missing, failure.reason));

    failure = {};
    CalibrationRecord record;
    QVERIFY(!writeCalibrationRecord(dir.filePath("no-such-folder/r.json"), record, failure));
    QCOMPARE(failure.path, dir.filePath("no-such-folder/r.json"));
    QVERIFY(cannotWriteText(failure, language).startsWith(head + u'\n'));
    // A reason the table does not name stays as the system gave it.
    QCOMPARE(systemReasonText(QStringLiteral("Zugriffsfehler 0x1f"), language),
             QStringLiteral("Zugriffsfehler 0x1f"));
}

// The text form of the calibration record in the window's language; its JSON, for programs, has
// the same keys in both.
void TestReadoutTools::calibrationRecordTextInTheWindowsLanguage() {
    CalibrationRecord r;
    r.serial = "VZ-00042/7";
    r.range = RangeCode::of('4');
    const std::string german = calibrationRecordText(r, recordWords(0));
    const std::string english = calibrationRecordText(r, recordWords(1));
    for (const char* word : {"Seriennummer: VZ-00042/7\n", "Ausgangsbereich: 4 (4 ... 20 mA)\n",
                             "Nullpunkt gesetzt: nein\n", "\nAbgleichprotokoll:\n"})
        QVERIFY2(german.find(word) != std::string::npos, word);
    QVERIFY(german.find("serial") == std::string::npos);
    QCOMPARE(english, calibrationRecordText(r));
    QVERIFY(english.find("serial number: VZ-00042/7\n") != std::string::npos);

    QTemporaryDir dir;
    for (const int language : {0, 1}) {
        ToolsRig t(1, language);
        FileFailure failure;
        const QString path = dir.filePath(QStringLiteral("r%1.txt").arg(language));
        QVERIFY(writeCalibrationRecord(path, r, failure, recordWords(language)));
        QVERIFY(contents(path).contains(language == 0 ? "Seriennummer: " : "serial number: "));
    }
}

// A record file that is no regular file (a FIFO here; /dev/null as root alike) is written where it
// is, not replaced by the file saved beside it.
void TestReadoutTools::recordIntoAFifoLeavesItThere() {
    QTemporaryDir dir;
    const QByteArray fifo = QFile::encodeName(dir.filePath("record"));
    QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
    const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    CalibrationRecord record;
    record.serial = "20417734";
    FileFailure failure;
    const bool written = writeCalibrationRecord(dir.filePath("record"), record, failure, {});
    char buffer[4096];
    const ssize_t n = ::read(reader, buffer, sizeof buffer);
    ::close(reader);
    QVERIFY2(written, qPrintable(failure.text()));
    QVERIFY(n > 0 && QByteArray(buffer, int(n)).contains("20417734"));
    struct stat st {};
    QVERIFY(::stat(fifo.constData(), &st) == 0 && S_ISFIFO(st.st_mode));
}

QTEST_MAIN(TestReadoutTools)
#include "test_readout_tools.moc"
