// The program's run in this process, on the virtual sensor whose model the test holds: what every
// command leaves in the sensor, that every one ends with the supply off and the adapter released,
// SIGINT in the middle of a read, a range that reads back different, a silent sensor and an
// adapter pulled while it is used.

#include "cli/exit_status.h"
#include "cli/options.h"
#include "cli/run.h"
#include "link/clock.h"
#include "link/forwarding_adapter.h"
#include "sim/sensor_model.h"
#include "sim/sim_adapter.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>

using namespace rozovuv;
using namespace rozovuv::cli;
using rozovuv::sim::SensorModel;
using rozovuv::sim::SimAdapter;

namespace {

// The sensor's adapter as the run gets it: every call passes to the test's own SimAdapter, which
// outlives the run (the run destroys this one). Counts the supply switched on into `supplyOn`, and
// can make "A2" report a range code of its own (0: as the sensor sends it).
class Passthrough final : public ForwardingAdapter {
public:
    Passthrough(SimAdapter& inner, int& supplyOn, char forcedRangeCode)
        : ForwardingAdapter(inner), supplyOn_(supplyOn), forcedRangeCode_(forcedRangeCode) {}

    AdapterStatus write(AdapterHandle h, const std::uint8_t* d, std::uint32_t n,
                        std::uint32_t& w) override {
        lastCommand_.assign(reinterpret_cast<const char*>(d), n);
        return ForwardingAdapter::write(h, d, n, w);
    }
    AdapterStatus read(AdapterHandle h, std::uint8_t* b, std::uint32_t n,
                       std::uint32_t& got) override {
        const auto s = ForwardingAdapter::read(h, b, n, got);
        if (forcedRangeCode_ != 0 && lastCommand_ == "A2" && got > 0)
            b[0] = static_cast<std::uint8_t>(forcedRangeCode_);
        return s;
    }
    AdapterStatus setRts(AdapterHandle h) override {
        ++supplyOn_;
        return ForwardingAdapter::setRts(h);
    }

private:
    int& supplyOn_;
    char forcedRangeCode_;
    std::string lastCommand_;
};

struct Rig {
    SteadyClock clock;
    SensorModel model{clock};
    SimAdapter adapter{model, clock};
    int supplyOn = 0;
    int adaptersMade = 0;
    char forcedRangeCode = 0;
    QTemporaryDir dir;
    QString outputPath = dir.filePath("out");
    QString messagesPath = dir.filePath("messages");

    // The command line, read as the program reads it, then run here.
    int run(const std::vector<std::string>& words) {
        std::vector<std::string> all{"--adapter", "sim", "--output", outputPath.toStdString()};
        all.insert(all.end(), words.begin(), words.end());
        const ParseResult parsed = parseArguments(all);
        if (parsed.kind != ParseResult::Kind::Run) {
            qWarning("%s", parsed.error.c_str());
            return -1;
        }
        std::FILE* messages = std::fopen(messagesPath.toLocal8Bit().constData(), "w");
        const int status = runCli(
            parsed.options,
            [this](const AdapterOptions&) {
                ++adaptersMade;
                return AdapterChoice{
                    std::make_unique<Passthrough>(adapter, supplyOn, forcedRangeCode), {}};
            },
            messages);
        std::fclose(messages);
        return status;
    }
    QByteArray output() const { return contents(outputPath); }
    // Calls `what` once the output holds `lines` lines, from the run's own event loop.
    void once(int lines, std::function<void()> what) {
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [this, lines, poll, what] {
            if (output().count('\n') >= lines) {
                what();
                poll->deleteLater();
            }
        });
        poll->start(20);
    }
    QByteArray messages() const { return contents(messagesPath); }
    static QByteArray contents(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

} // namespace

class TestCliInProcess : public QObject {
    Q_OBJECT

private slots:
    void everyCommandLeavesTheSensorAsTheWindowWould_data();
    void everyCommandLeavesTheSensorAsTheWindowWould();
    void sigintDuringReadEndsCleanly();
    void rangeThatReadsBackDifferentFails();
    void rangeThatReadsBackAsNoRangeFails();
    void silentSensor();
    void adapterPulledDuringRead();
    void adapterDescriptionShownAsTheWindowShowsIt_data();
    void adapterDescriptionShownAsTheWindowShowsIt();
};

void TestCliInProcess::everyCommandLeavesTheSensorAsTheWindowWould_data() {
    QTest::addColumn<QStringList>("command");
    QTest::newRow("identify") << QStringList{"identify"};
    QTest::newRow("read") << QStringList{"read", "--count", "3", "--interval", "0"};
    QTest::newRow("set-lower") << QStringList{"set-lower"};
    QTest::newRow("set-upper") << QStringList{"set-upper"};
    QTest::newRow("reset-limits") << QStringList{"reset-limits"};
    QTest::newRow("clear-limits") << QStringList{"clear-limits"};
    QTest::newRow("factory-defaults") << QStringList{"factory-defaults"};
    QTest::newRow("restart") << QStringList{"restart"};
    QTest::newRow("zero-point") << QStringList{"zero-point"};
    QTest::newRow("range") << QStringList{"range", "7"};
    QTest::newRow("calibrate") << QStringList{"calibrate"};
    QTest::newRow("calibrate --zero-point") << QStringList{"calibrate", "--zero-point"};
}

void TestCliInProcess::everyCommandLeavesTheSensorAsTheWindowWould() {
    QFETCH(QStringList, command);
    Rig rig;
    // A sensor whose every setting differs from what the commands set.
    rig.model.holdDeviceValue(2500);
    rig.model.setSupply(true);
    rig.model.receive("b1"); // range code 1
    rig.model.dropArrived();
    rig.model.setSupply(false);
    QCOMPARE(rig.model.rangeCode(), 1);
    std::vector<std::string> words;
    for (const QString& w : command)
        words.push_back(w.toStdString());
    QCOMPARE(rig.run(words), 0);

    const QString c = command.first();
    const bool zeroPoint = c == "zero-point" || command.contains("--zero-point");
    QCOMPARE(rig.model.lowerLimit(), c == "set-lower" ? 2500L : 0L);
    QCOMPARE(rig.model.upperLimit(), c == "set-upper" ? 2500L : SensorModel::kFullScale);
    QCOMPARE(rig.model.zeroPoint(), zeroPoint ? 2500L : 0L);
    QCOMPARE(rig.model.rangeCode(), c == "range" ? 7 : c == "factory-defaults" ? 4 : 1);
    QCOMPARE(rig.model.restarts(), c == "restart" ? 1 : 0);
    QVERIFY(!rig.model.calibrating());

    // The supply went on once and is off again; the adapter is released, as the window's close
    // leaves it.
    QCOMPARE(rig.adaptersMade, 1);
    QCOMPARE(rig.supplyOn, 1);
    QVERIFY(!rig.adapter.rts());
    QVERIFY(!rig.model.supplied());
    QVERIFY(!rig.adapter.isOpen());

    if (c == "identify" || c == "range") {
        // CSV: the program's default away from a terminal.
        QVERIFY2(rig.output().startsWith("ident1,ident2,ident3,serial,range_code,range,line\n"),
                 rig.output().constData());
        QVERIFY(rig.output().contains(c == "range" ? ",7,\"1,0 ... 4,9 V\"," : ",1,0 ... 10 V,"));
    }
    if (c == "read")
        QCOMPARE(rig.output().count('\n'), 4);
}

void TestCliInProcess::sigintDuringReadEndsCleanly() {
    Rig rig;
    // The signal comes while the read runs, from outside its event handlers.
    rig.once(3, [] { std::raise(SIGINT); });
    QCOMPARE(rig.run({"--format", "json", "read", "--interval", "20"}), 0);
    const QList<QByteArray> lines = rig.output().split('\n');
    QVERIFY(rig.output().endsWith('\n'));
    QVERIFY(lines.size() > 2);
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        QJsonParseError error{};
        const QJsonObject o = QJsonDocument::fromJson(lines[i], &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, lines[i].constData());
        QCOMPARE(o.size(), 11);
    }
    QVERIFY(!rig.adapter.rts());
    QVERIFY(!rig.adapter.isOpen());
}

void TestCliInProcess::rangeThatReadsBackDifferentFails() {
    Rig rig;
    rig.forcedRangeCode = '4';
    QCOMPARE(rig.run({"range", "2"}), kExitSensor);
    QVERIFY2(rig.messages().contains("rozovuvivod-cli range: virtual sensor (--adapter sim): the "
                                     "sensor reports output range 4 (4 ... 20 mA), not 2 (0,5 ... "
                                     "4,5 V)"),
             rig.messages().constData());
    // The sensor did get the command; what it reports is printed as it reports it.
    QCOMPARE(rig.model.rangeCode(), 2);
    QVERIFY(rig.output().contains(",4,4 ... 20 mA,"));
    QVERIFY(!rig.adapter.rts());
    QVERIFY(!rig.adapter.isOpen());
}

void TestCliInProcess::rangeThatReadsBackAsNoRangeFails() {
    Rig rig;
    rig.forcedRangeCode = '9';
    QCOMPARE(rig.run({"range", "1"}), kExitSensor);
    QVERIFY2(rig.messages().endsWith("rozovuvivod-cli range: virtual sensor (--adapter sim): the "
                                     "sensor reports no output range (code \"9\"), not 1 (0 ... 10 "
                                     "V)\n"),
             rig.messages().constData());
    // No range text for a code outside the list.
    QVERIFY2(rig.output().contains(",9 0500mm IP67,20417734,,,"), rig.output().constData());
}

void TestCliInProcess::silentSensor() {
    Rig rig;
    rig.model.setFault(sim::Fault::Silent);
    QCOMPARE(rig.run({"read"}), kExitSensor);
    QVERIFY2(
        rig.messages().endsWith(
            "rozovuvivod-cli read: virtual sensor (--adapter sim): the sensor did not answer\n"),
        rig.messages().constData());
    QCOMPARE(rig.output(), QByteArray());
    QVERIFY(!rig.adapter.rts());
    QVERIFY(!rig.adapter.isOpen());
}

void TestCliInProcess::adapterPulledDuringRead() {
    Rig rig;
    rig.once(2, [&rig] { rig.adapter.unplug(); });
    QCOMPARE(rig.run({"read", "--interval", "10"}), kExitAdapter);
    QVERIFY2(rig.messages().contains("rozovuvivod-cli read: virtual sensor (--adapter sim): the "
                                     "adapter vanished"),
             rig.messages().constData());
    QVERIFY(rig.output().count('\n') >= 2);
    QVERIFY(!rig.adapter.rts());
}

// The description reaches the program decoded, as it reaches the window: a Windows-1252 byte of a
// listing is its character, UTF-8 stays as it is; on a terminal a control character stays visible
// as an escape.
void TestCliInProcess::adapterDescriptionShownAsTheWindowShowsIt_data() {
    QTest::addColumn<QByteArray>("description");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("Windows-1252 byte")
        << QByteArray("Veze-Kabel \xE4 \x80") << QByteArray("Veze-Kabel \xC3\xA4 \xE2\x82\xAC");
    QTest::newRow("UTF-8") << QByteArray("Veze-Kabel \xC3\xA4")
                           << QByteArray("Veze-Kabel \xC3\xA4");
    QTest::newRow("escape sequence") << QByteArray("Veze\x1B[2J") << QByteArray("Veze\\x1B[2J");
}

void TestCliInProcess::adapterDescriptionShownAsTheWindowShowsIt() {
    QFETCH(QByteArray, description);
    QFETCH(QByteArray, shown);
    Rig rig;
    rig.adapter.setDescriptionText(description.toStdString());
    QCOMPARE(rig.run({"identify"}), 0);
    const QByteArray line = "rozovuvivod-cli identify: adapter " + shown + "\n";
    QVERIFY2(rig.messages().startsWith(line), rig.messages().constData());
}

QTEST_GUILESS_MAIN(TestCliInProcess)
#include "test_cli_in_process.moc"
