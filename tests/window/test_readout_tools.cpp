// The readout's tools in the built window: the context menu and its shortcuts in both languages,
// what it offers while the expert page is locked, the trend fed by the readings; a recording to
// CSV compared (by Python's csv module) with the command-line program's read of the same
// readings, and continued over a replug; the calibration record of the window and of the
// command-line program's calibrate --record, both parsed by Python's json module.

#include "cli/command_line.h"
#include "cli/options.h"
#include "form_rig.h"
#include "link/clock.h"
#include "link/forwarding_adapter.h"
#include "sim/sensor_model.h"
#include "sim/sim_adapter.h"
#include "window/history_window.h"
#include "window/readout_tools.h"
#include "window/trend_window.h"

#include <QComboBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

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

// The virtual sensor behind the window, on a clock that moves only when a tick comes.
struct ToolsRig {
    SimulatedClock clock;
    sim::SensorModel model{clock};
    sim::SimAdapter sim{model, clock};
    FormRig rig;

    explicit ToolsRig(int expertMode = 1, int language = 0)
        : rig(settings(expertMode, language), std::make_unique<TableOfReadings>(sim, model)) {
        model.setSerial("VZ-00042/7");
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

// compare_records.py on the two files; its output, or the failure it names.
bool pythonAgrees(const QString& kind, const QString& a, const QString& b, QString& said) {
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral(ROZOVUV_COMPARE_RECORDS), kind, a, b});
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
    void lockedPageKeepsItsValuesAndLogToItself();
    void trendIsFedByTheCyclesWithTheirLimitMarks();
    void recordingMatchesTheCommandLineRead();
    void recordingContinuesOverAReplugAndEndsWithTheWindow();
    void calibrationRecordMatchesTheCommandLineRecord();
    void filesThatCannotBeWrittenAreRefusedWithTheirName();
};

void TestReadoutTools::menuOnEveryReadoutControlInBothLanguages_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<QStringList>("menu");
    QTest::addColumn<QString>("hint");
    QTest::newRow("German") << 0
                            << QStringList{"Trend…", "In CSV aufzeichnen…", "Aufzeichnung beenden",
                                           "Abgleichprotokoll speichern…"}
                            << "Rechtsklick: Trend (Strg+T), in CSV aufzeichnen (Strg+R), "
                               "Abgleichprotokoll speichern (Strg+S)";
    QTest::newRow("English") << 1
                             << QStringList{"Trend…", "Record to CSV…", "Stop recording",
                                            "Save calibration record…"}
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
    QCOMPARE(actionTexts(*built).last(), QString("History…"));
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
    QString error;
    QVERIFY2(w.exportCsv(dir.filePath("t.csv"), error), qPrintable(error));
    const QByteArray csv = contents(dir.filePath("t.csv"));
    QVERIFY(csv.startsWith("time,device,lower_underrun,upper_exceeded\n"));
    QVERIFY(csv.contains(",-40,1,0\n"));
    QVERIFY(csv.contains(",5100,0,1\n"));
    QVERIFY2(w.exportPng(dir.filePath("t.png"), error), qPrintable(error));
    QCOMPARE(QImage(dir.filePath("t.png")).size(), w.plot().size());
    QVERIFY(w.defaultExportPath(QStringLiteral("png")).contains(QStringLiteral("VZ-00042_7")));
}

void TestReadoutTools::recordingMatchesTheCommandLineRead() {
    constexpr int kRows = 12;
    QTemporaryDir dir;
    const QString windowFile = dir.filePath("window.csv");
    const QString cliFile = dir.filePath("cli.csv");
    {
        ToolsRig t;
        QString error;
        QVERIFY2(t.tools().startRecording(windowFile, error), qPrintable(error));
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
    QVERIFY2(pythonAgrees(QStringLiteral("csv"), windowFile, cliFile, said), qPrintable(said));
}

void TestReadoutTools::recordingContinuesOverAReplugAndEndsWithTheWindow() {
    QTemporaryDir dir;
    const QString file = dir.filePath("replug.csv");
    ToolsRig t;
    QString error;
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
            QCOMPARE(row.count(','), 11);
    // Read back by Python: whole rows in time order, the time column showing the gap.
    QString said;
    QVERIFY2(pythonAgrees(QStringLiteral("gap"), file, QStringLiteral("1.0"), said),
             qPrintable(said));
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
        QString error;
        QVERIFY2(t.tools().saveCalibrationRecord(windowFile, error), qPrintable(error));
        QVERIFY2(t.tools().saveCalibrationRecord(windowText, error), qPrintable(error));
    }
    const QByteArray text = contents(windowText);
    QVERIFY(text.contains("serial number: VZ-00042/7\n"));
    QVERIFY(text.contains("output range: 4 (4 ... 20 mA)\n"));
    QVERIFY(text.contains("zero point set: yes, "));
    QVERIFY(text.contains("\ncalibration log:\n\ncal: start\ncal: zero search ... ok\n"));
    QVERIFY(!text.contains('\r'));

    CliRig cli;
    QCOMPARE(cli.run({"calibrate", "--zero-point", "--record", cliFile.toStdString()},
                     dir.filePath("cli-log.txt")),
             0);
    QString said;
    QVERIFY2(pythonAgrees(QStringLiteral("json"), windowFile, cliFile, said), qPrintable(said));
    const QJsonObject o = QJsonDocument::fromJson(contents(windowFile)).object();
    QCOMPARE(o.value("serial").toString(), QStringLiteral("VZ-00042/7"));
    QCOMPARE(o.value("range_code").toInt(), 4);
}

void TestReadoutTools::filesThatCannotBeWrittenAreRefusedWithTheirName() {
    QTemporaryDir dir;
    const QString missing = dir.filePath("no-such-folder/x.csv");
    ToolsRig t;
    QString error;
    QVERIFY(!t.tools().startRecording(missing, error));
    QVERIFY2(error.contains(missing), qPrintable(error));
    QVERIFY(!t.tools().recording());
    QVERIFY(!t.tools().buildMenu()->actions().at(1)->isChecked());

    error.clear();
    CalibrationRecord record;
    QVERIFY(!writeCalibrationRecord(dir.filePath("no-such-folder/r.json"), record, error));
    QVERIFY2(error.contains(QStringLiteral("r.json")), qPrintable(error));
}

QTEST_MAIN(TestReadoutTools)
#include "test_readout_tools.moc"
