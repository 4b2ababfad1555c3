// The program's run in this process, on the virtual sensor whose model the test holds: what every
// command leaves in the sensor on a sensor that needs 1.5 s to start, the time it is given after
// the supply and after "b" and "k", that every one ends with the supply off and the adapter
// released, a session of commands on one power-up, signals before and after a command is
// complete, a silent calibration log, a range that reads back different, a silent sensor and an
// adapter pulled while it is used.

#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/options.h"
#include "cli/session_feed.h"
#include "forwarding_adapter.h"
#include "history/history_store.h"
#include "link/clock.h"
#include "poll/poll_engine.h"
#include "poll/reading_format.h"
#include "sim/sensor_model.h"
#include "sim/sim_adapter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>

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
        const qint64 now = clock_.elapsed();
        if (lastCommand_ == "A0" && supplyAt_ >= 0 && firstA0AfterSupplyMs < 0)
            firstA0AfterSupplyMs = now - supplyAt_;
        if (lastCommand_ == "A0" && changedAt_ >= 0) {
            a0AfterChangeMs.push_back(now - changedAt_);
            changedAt_ = -1;
        }
        if (lastCommand_ == "k" || (lastCommand_.size() == 2 && lastCommand_[0] == 'b'))
            changedAt_ = now;
        if (onWrite)
            onWrite(lastCommand_);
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
        supplyAt_ = clock_.elapsed();
        return ForwardingAdapter::setRts(h);
    }

    // Called with every command before it goes out.
    std::function<void(const std::string&)> onWrite;
    // Milliseconds from the supply coming on to the first "A0"; -1 while there was none.
    qint64 firstA0AfterSupplyMs = -1;
    // Milliseconds from each "b..." or "k" to the "A0" that follows it.
    std::vector<qint64> a0AfterChangeMs;

private:
    int& supplyOn_;
    char forcedRangeCode_;
    std::string lastCommand_;
    QElapsedTimer clock_ = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    qint64 supplyAt_ = -1;
    qint64 changedAt_ = -1;
};

// Hands the Passthrough back to the rig when the run lets go of its adapter.
class Keeper final : public ForwardingAdapter {
public:
    Keeper(Adapter& inner, std::unique_ptr<Passthrough>& slot, std::unique_ptr<Passthrough> owned)
        : ForwardingAdapter(inner), slot_(slot), owned_(std::move(owned)) {}
    ~Keeper() override { slot_ = std::move(owned_); }

private:
    std::unique_ptr<Passthrough>& slot_;
    std::unique_ptr<Passthrough> owned_;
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

    std::function<void(const std::string&)> onWrite;
    Passthrough* passthrough = nullptr; // the run's, while it runs and after
    std::unique_ptr<Passthrough> keep;

    // The command line, read as the program reads it, then run here; a session reads `input`.
    int run(const std::vector<std::string>& words, const QByteArray& input = {}) {
        std::vector<std::string> all{"--adapter", "sim", "--output", outputPath.toStdString()};
        all.insert(all.end(), words.begin(), words.end());
        const ParseResult parsed = parseArguments(all);
        if (parsed.kind != ParseResult::Kind::Run) {
            qWarning("%s", parsed.error.c_str());
            return -1;
        }
        int pipe[2] = {-1, -1};
        if (::pipe(pipe) != 0)
            return -1;
        [[maybe_unused]] const auto n = ::write(pipe[1], input.constData(), input.size());
        ::close(pipe[1]);
        std::FILE* messages = std::fopen(messagesPath.toLocal8Bit().constData(), "w");
        const int status = executeCommandLine(
            parsed.options,
            [this](const AdapterOptions&) {
                ++adaptersMade;
                auto made = std::make_unique<Passthrough>(adapter, supplyOn, forcedRangeCode);
                made->onWrite = onWrite;
                passthrough = made.get();
                // The run destroys its adapter; the test reads the timing afterwards.
                Passthrough& inner = *made;
                return AdapterChoice{std::make_unique<Keeper>(inner, keep, std::move(made)), {}};
            },
            messages, pipe[0]);
        std::fclose(messages);
        ::close(pipe[0]);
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

    // The runs keep their service history here, not in the user's own.
    QTemporaryDir dataHome_;

private slots:
    void initTestCase() { qputenv("XDG_DATA_HOME", dataHome_.path().toLocal8Bit()); }
    void everyCommandLeavesTheSensorAsTheWindowWould_data();
    void everyCommandLeavesTheSensorAsTheWindowWould();
    void sessionOfCommandsOnOnePowerUp();
    void zeroPointOnlyAfterACalibrationInASession();
    void signalBeforeTheCommandIsComplete_data();
    void signalBeforeTheCommandIsComplete();
    void silentCalibrationLogTimesOut();
    void calibrationLogLongerThanItsTimeOut();
    void neverEndingCalibrationLogEndsAtItsLongestDuration();
    void sessionLineBeyondItsBoundRefusedOnce();
    void historyKeepsEachRequestWithItsOutcome_data();
    void historyKeepsEachRequestWithItsOutcome();
    void failedRunLeavesTheOutputFileAsItWas();
    void outputAndLogFileByAnyNameRefused();
    void filesNamedTwiceByAnySpellingRefused_data();
    void filesNamedTwiceByAnySpellingRefused();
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
    // A sensor that ignores everything for 1.5 s after its supply comes on.
    rig.model.setStartupMs(1500);
    std::vector<std::string> words;
    for (const QString& w : command)
        words.push_back(w.toStdString());
    QCOMPARE(rig.run(words), 0);
    QCOMPARE(rig.model.ignoredWhileStarting(), 0);

    // The window's pauses: 2 s of supply before the first "A0", a poll interval after "b" and
    // "k" before the next (a timer fires late, never early).
    QVERIFY(rig.keep);
    QVERIFY2(rig.keep->firstA0AfterSupplyMs >= kIdleIntervalMs,
             qPrintable(QString::number(rig.keep->firstA0AfterSupplyMs)));
    for (const qint64 ms : rig.keep->a0AfterChangeMs)
        QVERIFY2(ms >= kPollIntervalMs, qPrintable(QString::number(ms)));
    const QString c = command.first();
    QCOMPARE(rig.keep->a0AfterChangeMs.size(), std::size_t(c == "range" || c == "restart" ? 1 : 0));
    const bool zeroPoint = command.contains("--zero-point");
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

// One JSON Lines document read with Qt's parser; the status records apart.
struct SessionOutput {
    QList<QJsonObject> data;
    QList<QJsonObject> records;
};

SessionOutput sessionOutput(const QByteArray& text) {
    SessionOutput out;
    for (const QByteArray& line : text.split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError error{};
        const QJsonObject o = QJsonDocument::fromJson(line, &error).object();
        if (error.error != QJsonParseError::NoError)
            qWarning("not JSON: %s", line.constData());
        (o.contains("status") ? out.records : out.data).push_back(o);
    }
    return out;
}

void TestCliInProcess::sessionOfCommandsOnOnePowerUp() {
    Rig rig;
    rig.model.holdDeviceValue(1200);
    rig.model.setStartupMs(1500);
    const int status = rig.run({"--format", "json", "session"}, "identify\n"
                                                                "read --count 3\n"
                                                                "range '0 ... 5 V'\n"
                                                                "\n"
                                                                "set-lower\n"
                                                                "calibrate --zero-point\n"
                                                                "restart\n"
                                                                "read --count 1\n");
    QCOMPARE(status, 0);
    const SessionOutput out = sessionOutput(rig.output());
    QCOMPARE(out.records.size(), 7);
    const QStringList commands{"identify",      "read --count 3",         "range '0 ... 5 V'",
                               "set-lower",     "calibrate --zero-point", "restart",
                               "read --count 1"};
    for (int i = 0; i < out.records.size(); ++i) {
        QCOMPARE(out.records[i].value("command").toString(), commands[i]);
        QCOMPARE(out.records[i].value("status").toInt(-1), 0);
    }
    // Identified once at the start, again only after the range and the restart.
    int identifications = 0, rows = 0, logLines = 0;
    for (const QJsonObject& o : out.data) {
        identifications += o.contains("ident1") ? 1 : 0;
        rows += o.contains("device") ? 1 : 0;
        logLines += o.contains("log") ? 1 : 0;
    }
    QCOMPARE(identifications, 2); // identify, and the range's read back
    QCOMPARE(rows, 4);
    QVERIFY(logLines >= 6);
    QCOMPARE(rig.model.rangeCode(), 3);
    QCOMPARE(rig.model.lowerLimit(), 1200L);
    QCOMPARE(rig.model.zeroPoint(), 1200L);
    QCOMPARE(rig.model.restarts(), 1);
    // On once, off at the end.
    QCOMPARE(rig.supplyOn, 1);
    QCOMPARE(rig.adaptersMade, 1);
    QVERIFY(!rig.adapter.rts());
    QVERIFY(!rig.adapter.isOpen());
    QCOMPARE(rig.model.ignoredWhileStarting(), 0);
    QVERIFY(rig.keep->firstA0AfterSupplyMs >= kIdleIntervalMs);
    QCOMPARE(rig.keep->a0AfterChangeMs.size(), std::size_t(2));
    for (const qint64 ms : rig.keep->a0AfterChangeMs)
        QVERIFY(ms >= kPollIntervalMs);
}

void TestCliInProcess::zeroPointOnlyAfterACalibrationInASession() {
    Rig rig;
    rig.model.holdDeviceValue(900);
    const int status = rig.run({"--format", "json", "session"},
                               "zero-point\nread --count 1 --no-header\ncalibrate\nzero-point\n"
                               "zero-point\nquit\nidentify\n");
    // The last command that failed says how the session went.
    QCOMPARE(status, kExitUsage);
    const SessionOutput out = sessionOutput(rig.output());
    QCOMPARE(out.records.size(), 5); // nothing after quit
    QCOMPARE(out.records[0].value("status").toInt(), kExitUsage);
    QVERIFY(out.records[0].value("message").toString().contains("calibrate first"));
    QCOMPARE(out.records[1].value("status").toInt(), 0);
    QCOMPARE(out.records[2].value("status").toInt(), 0);
    QCOMPARE(out.records[3].value("status").toInt(), 0);
    // As the window's button: once per calibration.
    QCOMPARE(out.records[4].value("status").toInt(), kExitUsage);
    QCOMPARE(rig.model.zeroPoint(), 900L);
    QCOMPARE(rig.supplyOn, 1);
}

void TestCliInProcess::signalBeforeTheCommandIsComplete_data() {
    QTest::addColumn<QStringList>("command");
    // The command on whose way out the signal comes; its read ends at once, and so does the step.
    // Empty: 300 ms after the start, long before the sensor is identified.
    QTest::addColumn<QString>("at");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    QTest::newRow("before the identification") << QStringList{"set-lower"} << "" << kExitInterrupted
                                               << "interrupted before the sensor was identified";
    QTest::newRow("set-lower before it was served")
        << QStringList{"set-lower"} << "z" << kExitInterrupted
        << "interrupted before the request was served; nothing was sent";
    // Its command went out, its reply was cut short: the sensor may have acted on it.
    QTest::newRow("set-lower while its reply was awaited")
        << QStringList{"set-lower"} << "r1" << kExitInterrupted
        << "interrupted after the request was sent, before the sensor answered it";
    QTest::newRow("range before it was read back")
        << QStringList{"range", "2"} << "b2" << kExitInterrupted
        << "interrupted after the range was sent, before it was read back";
    QTest::newRow("calibrate during the log")
        << QStringList{"calibrate", "--zero-point"} << "s11103" << kExitInterrupted
        << "interrupted during the calibration";
    // The cycle under way ends at its "G12" read, and a cycle cut short gives no row.
    QTest::newRow("read: its rows are whole")
        << QStringList{"read"} << "G12" << 0 << "0 rows, every one whole";
}

void TestCliInProcess::signalBeforeTheCommandIsComplete() {
    QFETCH(QStringList, command);
    QFETCH(QString, at);
    QFETCH(int, status);
    QFETCH(QString, message);
    Rig rig;
    bool raised = false;
    rig.onWrite = [&](const std::string& c) {
        if (!raised && c == at.toStdString()) {
            raised = true;
            std::raise(SIGTERM);
        }
    };
    if (at.isEmpty())
        QTimer::singleShot(300, [&] {
            raised = true;
            std::raise(SIGTERM);
        });
    std::vector<std::string> words;
    for (const QString& w : command)
        words.push_back(w.toStdString());
    QCOMPARE(rig.run(words), status);
    QVERIFY(raised);
    QVERIFY2(rig.messages().contains(message.toUtf8()), rig.messages().constData());
    if (message.endsWith("nothing was sent"))
        QCOMPARE(rig.model.lowerLimit(), 0L);
    if (command.first() == "calibrate")
        QCOMPARE(rig.model.zeroPoint(), 0L);
    QVERIFY(!rig.adapter.rts());
    QVERIFY(!rig.adapter.isOpen());
}

void TestCliInProcess::historyKeepsEachRequestWithItsOutcome_data() {
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("at"); // the command on whose way out the fault comes
    // silent: no reply; signal: SIGTERM as it goes out, which cuts the read of its reply short
    // (the sensor may have taken it, nobody knows); signal later: SIGTERM 150 ms after
    QTest::addColumn<QString>("fault");
    QTest::addColumn<char>("rangeCode"); // what "A2" reports; 0: the sensor's own
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("outcome");
    const auto row = [](const char* name, QStringList command, const char* at, const char* fault,
                        char code, const char* what, const char* outcome) {
        QTest::newRow(name) << command << at << fault << code << what << outcome;
    };
    row("set-lower", {"set-lower"}, "", "", 0, "set lower limit", "served");
    row("set-upper, no reply", {"set-upper"}, "r2", "silent", 0, "set upper limit", "short reply");
    row("reset-limits", {"reset-limits"}, "", "", 0, "reset limits", "served");
    row("clear-limits", {"clear-limits"}, "", "", 0, "clear limits and shift", "served");
    row("factory-defaults, no reply", {"factory-defaults"}, "s11102", "silent", 0,
        "factory defaults", "short reply");
    row("restart, a signal as it goes out", {"restart"}, "k", "signal", 0, "restart",
        "interrupted");
    row("range, a signal as it goes out", {"range", "2"}, "b2", "signal", 0, "output range",
        "interrupted");
    row("range", {"range", "2"}, "", "", 0, "output range", "served");
    row("range not taken", {"range", "2"}, "", "", '4', "output range", "refused");
    row("calibration and zero point", {"calibrate", "--zero-point"}, "", "", 0, "zero point",
        "served");
    row("calibration log, a signal", {"calibrate"}, "s11103", "signal later", 0, "calibration log",
        "interrupted");
}

// Each request's row, with its outcome, the range before, asked and read back, and who.
void TestCliInProcess::historyKeepsEachRequestWithItsOutcome() {
    QFETCH(QStringList, command);
    QFETCH(QString, at);
    QFETCH(QString, fault);
    QFETCH(char, rangeCode);
    QFETCH(QString, what);
    QFETCH(QString, outcome);
    Rig rig;
    rig.forcedRangeCode = rangeCode;
    bool done = false;
    rig.onWrite = [&](const std::string& c) {
        if (done || c != at.toStdString())
            return;
        if (fault == "silent") {
            done = true;
            rig.model.setFault(sim::Fault::Silent);
        } else if (fault == "signal") {
            done = true;
            std::raise(SIGTERM);
        } else if (fault == "signal later") {
            // The log is captured without commands: the signal comes while it runs.
            QTimer::singleShot(150, [&] {
                done = true;
                std::raise(SIGTERM);
            });
        }
    };
    const QString history = rig.dir.filePath("h.sqlite");
    std::vector<std::string> words{"--history", history.toStdString()};
    for (const QString& w : command)
        words.push_back(w.toStdString());
    rig.run(words);
    QVERIFY(fault.isEmpty() || done);

    std::vector<HistoryEvent> rows;
    std::string error;
    QVERIFY(readHistory(
        history.toStdString(), {},
        [&](const HistoryEvent& e) {
            rows.push_back(e);
            return true;
        },
        error));
    QVERIFY(!rows.empty());
    QCOMPARE(rows.front().what, HistoryWhat::Identified);
    const auto it = std::find_if(rows.begin(), rows.end(), [&](const HistoryEvent& e) {
        return historyWord(e.what) == what.toStdString();
    });
    QVERIFY2(it != rows.end(), qPrintable(what));
    QCOMPARE(QString::fromLatin1(historyWord(it->outcome).data()), outcome);
    QCOMPARE(it->serial, rows.front().serial);
    QVERIFY(!it->serial.empty());
    QCOMPARE(it->origin.frontEnd, std::string("command line"));
    QCOMPARE(it->adapter, rows.front().adapter);
    QVERIFY(!it->origin.user.empty());
    if (what == "output range") {
        QCOMPARE(it->rangeBefore, std::optional<int>(rangeCode ? rangeCode - '0' : 4));
        QCOMPARE(it->rangeAsked, std::optional<int>(2));
        // Ended before the identification that reads it back: none.
        const std::optional<int> read =
            fault == "signal" ? std::nullopt : std::optional<int>(rangeCode ? rangeCode - '0' : 2);
        QCOMPARE(it->rangeRead, read);
    }
    // Nothing of the polling: identifications and requests only.
    for (const HistoryEvent& e : rows)
        QVERIFY(e.what != HistoryWhat::Identified || e.outcome == HistoryOutcome::Served);
    QVERIFY(rows.size() <= 6);
}

void TestCliInProcess::silentCalibrationLogTimesOut() {
    Rig rig;
    // The sensor takes the calibration's start and then never sends a byte.
    rig.onWrite = [&](const std::string& c) {
        if (c == "s11103")
            rig.model.setFault(sim::Fault::Silent);
    };
    QCOMPARE(rig.run({"calibrate", "--timeout", "0.5"}), kExitSensor);
    QVERIFY2(rig.messages().contains("no calibration log for 0.5 s: the calibration did not end"),
             rig.messages().constData());
    QVERIFY(!rig.adapter.rts());
}

// The time-out counts the silence since the log's last text: the sensor's log takes 3.2 s, a line
// every 0.4 s, and ends within a time-out of 1 s.
void TestCliInProcess::calibrationLogLongerThanItsTimeOut() {
    Rig rig;
    QCOMPARE(rig.run({"calibrate", "--timeout", "1"}), kExitDone);
    QVERIFY2(rig.messages().contains("calibration ended"), rig.messages().constData());
    QVERIFY2(rig.output().contains("cal: stored"), rig.output().constData());
    QVERIFY(!rig.model.calibrating());
    QVERIFY(!rig.adapter.rts());
}

void TestCliInProcess::neverEndingCalibrationLogEndsAtItsLongestDuration() {
    Rig rig;
    // The sensor takes the calibration's start, then sends log lines without end and never its
    // closing "A": the time-out, which counts silence only, never comes.
    QTimer feed;
    QObject::connect(&feed, &QTimer::timeout,
                     [&] { rig.model.arriveAt(rig.clock.nowMs(), "cal: span ... again\r"); });
    rig.onWrite = [&](const std::string& c) {
        if (c == "s11103") {
            rig.model.setFault(sim::Fault::Silent);
            feed.start(20);
        }
    };
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(rig.run({"--format", "json", "calibrate", "--timeout", "0.5", "--max-duration", "1.5",
                      "--record", rig.dir.filePath("record.json").toStdString()}),
             kExitSensor);
    QVERIFY2(rig.messages().contains("the calibration log did not end within 1.5 s"),
             rig.messages().constData());
    QVERIFY2(clock.elapsed() >= 1500, qPrintable(QString::number(clock.elapsed())));
    // The log came the whole time: many lines, each a record of its own.
    const QList<QByteArray> lines = rig.output().trimmed().split('\n');
    QVERIFY(lines.size() > 20);
    for (const QByteArray& line : lines)
        QCOMPARE(QJsonDocument::fromJson(line).object().value("log").toString(),
                 QString("cal: span ... again"));
    QVERIFY(!QFile::exists(rig.dir.filePath("record.json")));
    QVERIFY(!rig.adapter.rts());
    QVERIFY(!rig.adapter.isOpen());
}

// A line over the bound is one refused command, quoted by its first bytes; the session goes on
// with the next line. A line just within it is read as any other.
void TestCliInProcess::sessionLineBeyondItsBoundRefusedOnce() {
    Rig rig;
    const QByteArray withinBound = "identify" + QByteArray(kMaxSessionLine - 8, ' ');
    // The input goes into a pipe before the run: within a pipe's buffer.
    const QByteArray beyondBound = "read --count " + QByteArray(32 * 1024, '7');
    const int status =
        rig.run({"--format", "json", "session"},
                withinBound + "\n" + beyondBound + "\nidentify\n" + withinBound + "x\nidentify");
    QCOMPARE(status, kExitUsage);
    const SessionOutput out = sessionOutput(rig.output());
    QCOMPARE(out.records.size(), 5);
    QCOMPARE(out.records[0].value("status").toInt(-1), 0);
    QCOMPARE(out.records[0].value("command").toString(), QString("identify"));
    QCOMPARE(out.records[1].value("status").toInt(-1), kExitUsage);
    QCOMPARE(out.records[1].value("command").toString(),
             QString("read --count 777777777777777777777777777..."));
    QCOMPARE(out.records[1].value("message").toString(),
             QString("a line of %1 bytes; a session line may have %2")
                 .arg(beyondBound.size())
                 .arg(kMaxSessionLine));
    QCOMPARE(out.records[2].value("status").toInt(-1), 0);
    QCOMPARE(out.records[3].value("status").toInt(-1), kExitUsage);
    QVERIFY(out.records[3].value("command").toString().startsWith("identify   "));
    QCOMPARE(out.records[4].value("status").toInt(-1), 0);
    QCOMPARE(out.data.size(), 3); // the identifications
    // The refused line is in neither the output nor the messages beyond its start.
    QVERIFY(rig.output().size() < 4096);
    QVERIFY(rig.messages().size() < 4096);
    QCOMPARE(rig.supplyOn, 1);
}

void TestCliInProcess::failedRunLeavesTheOutputFileAsItWas() {
    Rig rig;
    const QByteArray yesterday = "time,device\n2026-12-20T10:00:00.000Z,17\n";
    const auto writeOld = [&] {
        QFile f(rig.outputPath);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(yesterday);
    };
    writeOld();
    rig.model.setFault(sim::Fault::Silent);
    QCOMPARE(rig.run({"read", "--count", "2"}), kExitSensor);
    QCOMPARE(rig.output(), yesterday);
    QCOMPARE(rig.run({"read", "--count", "2", "--append"}), kExitSensor);
    QCOMPARE(rig.output(), yesterday);
    // No temporary file stays behind.
    QCOMPARE(QDir(rig.dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);

    // Appended once under way: the rows after the old ones, no second header.
    rig.model.setFault(sim::Fault::None);
    QCOMPARE(rig.run({"read", "--count", "2", "--append"}), 0);
    QVERIFY(rig.output().startsWith(yesterday));
    QCOMPARE(rig.output().count("time,"), 1);
    QCOMPARE(rig.output().count('\n'), 4);
    // Replaced: the new rows only.
    QCOMPARE(rig.run({"read", "--count", "1"}), 0);
    QVERIFY(rig.output().startsWith("time,elapsed_s,device,"));
    QCOMPARE(rig.output().count('\n'), 2);
}

void TestCliInProcess::outputAndLogFileByAnyNameRefused() {
    Rig rig;
    const QByteArray yesterday = "rows of yesterday\n";
    {
        QFile f(rig.outputPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(yesterday);
    }
    QVERIFY(QFile::link(rig.outputPath, rig.dir.filePath("another-name")));
    for (const QString& log :
         {rig.outputPath, rig.dir.filePath("another-name"), rig.dir.path() + "/./out"}) {
        QCOMPARE(rig.run({"--log-file", log.toStdString(), "read", "--count", "1"}), kExitUsage);
        QVERIFY2(rig.messages().contains("--output and --log-file name the same file"),
                 rig.messages().constData());
        QCOMPARE(rig.output(), yesterday);
    }
    QCOMPARE(rig.adaptersMade, 0);
}

// Files that do not exist yet, named twice in two spellings: relative and absolute, with "." and
// "..", for each pair of --output, --log-file and --record, on the command line and on a session
// line.
void TestCliInProcess::filesNamedTwiceByAnySpellingRefused_data() {
    QTest::addColumn<QStringList>("words"); // "@" stands for the test's folder
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("message");
    const QStringList read{"read", "--count", "1"};
    QTest::newRow("output, ./log")
        << QStringList{"--output", "new.csv", "--log-file", "./new.csv"} + read << QByteArray()
        << "--output and --log-file name the same file (./new.csv)";
    QTest::newRow("absolute output, relative log")
        << QStringList{"--output", "@/new.csv", "--log-file", "new.csv"} + read << QByteArray()
        << "--output and --log-file name the same file (new.csv)";
    QTest::newRow("output through a folder that is not there")
        << QStringList{"--output", "gone/../new.csv", "--log-file", "@/./new.csv"} + read
        << QByteArray() << "--output and --log-file name the same file (@/./new.csv)";
    QTest::newRow("record over the output")
        << QStringList{"--output", "new.txt", "calibrate", "--record", "@/new.txt"} << QByteArray()
        << "--output and --record name the same file (@/new.txt)";
    QTest::newRow("record over the log")
        << QStringList{"--output", "-", "--log-file", "@/x/../log", "calibrate", "--record", "log"}
        << QByteArray() << "--log-file and --record name the same file (log)";
    QTest::newRow("record over the output, in a session")
        << QStringList{"--output", "new.txt", "session"}
        << QByteArray("calibrate --record ./new.txt\n")
        << "--output and --record name the same file (./new.txt)";
}

void TestCliInProcess::filesNamedTwiceByAnySpellingRefused() {
    QFETCH(QStringList, words);
    QFETCH(QByteArray, input);
    QFETCH(QString, message);
    Rig rig;
    bool calibrationStarted = false;
    rig.onWrite = [&](const std::string& c) { calibrationStarted |= c == "s11103"; };
    const QString here = QDir::currentPath();
    QVERIFY(QDir::setCurrent(rig.dir.path()));
    std::vector<std::string> all;
    for (const QString& w : words)
        all.push_back(QString(w).replace("@", rig.dir.path()).toStdString());
    const int status = rig.run(all, input);
    QDir::setCurrent(here);
    QCOMPARE(status, kExitUsage);
    QVERIFY2(rig.messages().contains(message.replace("@", rig.dir.path()).toUtf8()),
             rig.messages().constData());
    QVERIFY(!calibrationStarted);
    if (!input.isEmpty())
        return;
    // Nothing was written in either spelling, and no adapter was opened.
    for (const char* name : {"new.csv", "new.txt", "log"})
        QVERIFY2(!QFile::exists(rig.dir.filePath(name)), name);
    QCOMPARE(rig.adaptersMade, 0);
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
        QCOMPARE(o.size(), qsizetype(rozovuv::kRowColumns.size()));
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
