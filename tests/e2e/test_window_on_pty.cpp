// The whole tool in one process, as the program builds it: the real window, its session on a
// worker thread, the serial backend from the adapter factory on a fixed port, the settings file
// and the provisioned expert code below an isolated configuration folder, and rozovuvivod-sim
// behind that port. The operator's
// part is played with real clicks and keys; what the sensor received is read from its trace.
//
// One session runs through the test functions in order, as one operator would: connect, log in,
// send every command, calibrate, pull the adapter and plug it back in, lose the link to a short
// reply and connect again, disconnect.

#include "app/expert_code.h"
#include "app/settings.h"
#include "history/history_recorder.h"
#include "history/history_store.h"
#include "observed_adapter.h"
#include "session/adapter_factory.h"
#include "session/session_host.h"
#include "sim/sensor_model.h"
#include "sim_process.h"
#include "window/Unit1.h"
#include "window/controls.h"
#include "window/widgets.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>

using namespace rozovuv;
using rozovuv::test::AdapterCalls;
using rozovuv::test::ObservedAdapter;
using rozovuv::test::SimProcess;

namespace {

// Functional waits, generous on purpose: an identification alone waits out one serial number
// read time-out, and a loaded build machine is slow.
constexpr int kIdentifyWaitMs = 20000;
constexpr int kCommandWaitMs = 10000;
constexpr int kLampWaitMs = 25000; // the sensor's inputs and its sweep take seconds to come round

constexpr auto kExpertCode = "Q7r2";
const QStringList kStatusRead{"G11", "G12", "i"};
const QStringList kIdentification{"A0", "A1", "A2", "A4"};
const QStringList kRequestCommands{"r1",     "r2",     "s11100", "s11101", "s11102",
                                   "s11103", "s11104", "b1",     "b2",     "b3",
                                   "b4",     "b5",     "b6",     "b7",     "k"};

// What a sensor with the program's defaults reports; rozovuvivod-sim serves the same model.
struct Reference {
    SimulatedClock clock;
    sim::SensorModel model{clock};
};

QString identificationLine(const sim::SensorModel& m, int rangeCode) {
    std::string ident3 = m.ident3();
    ident3[0] = static_cast<char>('0' + rangeCode);
    return QString::fromStdString(m.ident1() + "  -  " + m.ident2() + "  -  " + ident3 +
                                  "  -  SN:  " + m.serial());
}

// The port's path stands as its description, cut to what a listing holds.
QString adapterLine(const QString& description) {
    return QStringLiteral(" USB adapter device name:   ") +
           description.left(static_cast<qsizetype>(kMaxDescription)) + QLatin1Char(' ');
}

// Sensor numbers are zero-padded to six characters.
QString padded(long value) {
    return QString::asprintf("%06ld", value);
}

// The values and lamps as they stand between two ticks.
struct Readout {
    QString device, deviceExpert, position, output, flags, volts;
    QRect frame, fill;
    QColor fillColour;
    std::array<QColor, 5> lamps;
};

// Everything the operator sees of one sensor command in the trace: from a mark on, the status
// read it waited for, the command itself, and what the engine went on with.
QStringList expectedAfterClick(int stateAtClick, const QString& command,
                               const QStringList& followUp) {
    QStringList expected;
    if (stateAtClick == StateReadValues)
        expected << "z";
    expected << kStatusRead << command << followUp;
    return expected;
}

QtMessageHandler previousHandler = nullptr;
QStringList* caughtMessages = nullptr;

void catchMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (caughtMessages && type != QtDebugMsg && type != QtInfoMsg)
        caughtMessages->append(text);
    previousHandler(type, context, text);
}

// Warnings and worse while it lives.
class MessageCatcher {
public:
    MessageCatcher() {
        caughtMessages = &messages;
        previousHandler = qInstallMessageHandler(catchMessage);
    }
    ~MessageCatcher() {
        qInstallMessageHandler(previousHandler);
        caughtMessages = nullptr;
    }
    MessageCatcher(const MessageCatcher&) = delete;
    MessageCatcher& operator=(const MessageCatcher&) = delete;
    QStringList messages;
};

} // namespace

class TestWindowOnPty : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void connectIdentifiesAndShowsTheReadout();
    void lampsAndBarFollowTheSensor();
    void loginUnlocksTheExpertPage();
    void requestGoesOutAfterTheNextStatusRead_data();
    void requestGoesOutAfterTheNextStatusRead();
    void calibrationLogThenZeroPoint();
    void adapterUnpluggedAndPluggedBackIn();
    void historySharedWithTwoCommandLineRuns();
    void shortReplyResetsTheLink();
    void disconnectStopsPolling();

private:
    template <class W> W* widget(const char* name) const {
        W* const w = form_->findChild<W*>(QString::fromLatin1(name));
        if (!w)
            qFatal("no widget %s in the window", name);
        return w;
    }
    QString text(const char* name) const;
    Readout readout() const;
    // The run between two steps of the session's thread, and the window showing everything the
    // session reported up to then.
    SessionSnapshot snapshot() const {
        const SessionSnapshot s = form_->session().snapshot().value_or(SessionSnapshot{});
        QCoreApplication::sendPostedEvents(form_.get());
        return s;
    }
    int state() const { return snapshot().poll.PollState; }
    long ticks() const { return snapshot().ticks; }
    void showPage(const char* sheet);
    void click(const char* button);
    void waitForPolling();
    // The readout as the idle step and the link reset leave it.
    void verifyReadoutCleared();
    // Waits until the trace has `count` commands after `mark`.
    void waitForCommands(qsizetype mark, qsizetype count);

    Reference reference_;
    QTemporaryDir configHome_;
    QTemporaryDir configDirs_;
    std::unique_ptr<SimProcess> sim_;
    std::shared_ptr<AdapterCalls> calls_ = std::make_shared<AdapterCalls>();
    // The window's history, as the program records it.
    QTemporaryDir historyDir_;
    std::string historyPath_ = historyDir_.filePath("history.sqlite").toStdString();
    std::unique_ptr<HistoryStore> history_;
    std::unique_ptr<HistoryRecorder> recorder_;
    std::unique_ptr<TForm1> form_;
    // The newest request written, once the store has written all it got.
    std::optional<HistoryEvent> lastRequest();
};

std::optional<HistoryEvent> TestWindowOnPty::lastRequest() {
    if (!history_->flush(std::chrono::seconds(5)))
        return std::nullopt;
    std::optional<HistoryEvent> last;
    std::string error;
    readHistory(
        historyPath_, {},
        [&](const HistoryEvent& e) {
            if (e.what != HistoryWhat::Identified)
                last = e;
            return true;
        },
        error);
    return last;
}

QString TestWindowOnPty::text(const char* name) const {
    const QWidget* const w = widget<QWidget>(name);
    if (const auto* line = qobject_cast<const QLineEdit*>(w))
        return line->text();
    if (const auto* label = qobject_cast<const QLabel*>(w))
        return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(w))
        return button->text();
    if (const auto* log = qobject_cast<const QPlainTextEdit*>(w))
        return log->toPlainText();
    qFatal("%s holds no text", name);
}

Readout TestWindowOnPty::readout() const {
    Readout r;
    r.device = text("Memo1");
    r.deviceExpert = text("Memo3");
    r.position = text("Memo4");
    r.output = text("Memo5");
    r.flags = text("Memo6");
    r.volts = text("Memo9");
    r.frame = widget<QWidget>("Shape6")->geometry();
    const auto* fill = widget<ShapeWidget>("Shape7");
    r.fill = fill->geometry();
    r.fillColour = fill->brushColor();
    const std::array<const char*, 5> lamps{"Shape1", "Shape2", "Shape3", "Shape4", "Shape5"};
    for (std::size_t i = 0; i < lamps.size(); ++i)
        r.lamps[i] = widget<ShapeWidget>(lamps[i])->brushColor();
    return r;
}

// A click on the page's tab, as the operator changes pages.
void TestWindowOnPty::showPage(const char* sheet) {
    auto* const pages = widget<QTabWidget>("PageControl1");
    QWidget* const page = widget<QWidget>(sheet);
    const int index = pages->indexOf(page);
    QVERIFY2(pages->isTabVisible(index), sheet);
    QTabBar* const bar = pages->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    QCOMPARE(pages->currentWidget(), page);
}

void TestWindowOnPty::click(const char* button) {
    auto* const b = widget<QPushButton>(button);
    QVERIFY2(b->isVisible() && b->isEnabled(), button);
    QTest::mouseClick(b, Qt::LeftButton);
}

void TestWindowOnPty::waitForPolling() {
    QTRY_VERIFY_WITH_TIMEOUT(state() == StateReadValues || state() == StateReadStatus,
                             kIdentifyWaitMs);
    QCOMPARE(snapshot().poll.LinkActive, 1);
}

void TestWindowOnPty::verifyReadoutCleared() {
    const Readout r = readout();
    for (const QString& field : {r.device, r.deviceExpert, r.position, r.output, r.flags, r.volts})
        QCOMPARE(field, QString(" "));
    QCOMPARE(text("Memo10"), QString(" "));
    for (const QColor& lamp : r.lamps)
        QCOMPARE(lamp, toQColor(clGray));
}

void TestWindowOnPty::waitForCommands(qsizetype mark, qsizetype count) {
    QTRY_VERIFY_WITH_TIMEOUT(sim_->commands().size() >= mark + count, kCommandWaitMs);
}

void TestWindowOnPty::initTestCase() {
    QVERIFY(configHome_.isValid() && configDirs_.isValid());
    // The settings file and the expert code where the program looks for them, but not the
    // machine's own.
    qputenv("XDG_CONFIG_HOME", configHome_.path().toLocal8Bit());
    qputenv("XDG_CONFIG_DIRS", configDirs_.path().toLocal8Bit());
    QString error;
    QVERIFY2(writeExpertCodeFile(expertCodeFileIn(configDirs_.path()),
                                 hashExpertCode(QString::fromLatin1(kExpertCode)), error),
             qPrintable(error));

    sim_ = std::make_unique<SimProcess>(QStringList{"--paced"});
    QVERIFY(sim_->started());

    AdapterChoice choice = makeAdapter({"serial", sim_->linkPath().toStdString()});
    QVERIFY2(choice.adapter, choice.error.c_str());
    history_ = std::make_unique<HistoryStore>(historyPath_, nullptr);
    recorder_ = std::make_unique<HistoryRecorder>(*history_,
                                                  HistoryOrigin{"window", "1.01", "ana", "bench"});
    SessionOptions options;
    options.observer = recorder_.get();
    form_ = std::make_unique<TForm1>(
        makeThreadedSession(std::make_unique<ObservedAdapter>(std::move(choice.adapter), calls_),
                            options),
        std::make_unique<IniSettingsStore>(defaultSettingsPath()),
        std::make_unique<ProvisionedExpertCode>());
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

void TestWindowOnPty::cleanupTestCase() {
    if (form_)
        form_->close();
    form_.reset();
    recorder_.reset();
    history_.reset();
    sim_.reset();
}

void TestWindowOnPty::connectIdentifiesAndShowsTheReadout() {
    const QString link = sim_->linkPath();
    // A tick finds and opens the port before anyone connects; nothing goes to the sensor yet.
    QTRY_COMPARE_WITH_TIMEOUT(text("Label100"), adapterLine(link), kCommandWaitMs);
    QCOMPARE(calls_->opens, 1);
    QVERIFY(sim_->commands().isEmpty());

    showPage("TabSheet3");
    QCOMPARE(text("Button10"), QString("Connect"));
    // Right after an idle tick, when the whole idle interval is still to run: the click restarts
    // the tick, so the sensor gets the power-up wait and not that interval on top of it.
    const long ticksBefore = ticks();
    QTRY_VERIFY_WITH_TIMEOUT(ticks() > ticksBefore, kCommandWaitMs);
    QCOMPARE(sim_->control("mark"), QString("ok mark"));
    click("Button10");
    // The click reaches the session's thread, which reports the link back.
    QTRY_COMPARE_WITH_TIMEOUT(text("Button10"), QString("Disconnect"), kCommandWaitMs);
    QCOMPARE(calls_->setRts, 1);

    const sim::SensorModel& m = reference_.model;
    QTRY_COMPARE_WITH_TIMEOUT(text("Label1"), identificationLine(m, m.rangeCode()),
                              kIdentifyWaitMs);
    double markAt = -1, firstA0 = -1;
    for (const auto& [at, word] : sim_->events()) {
        if (word == "control mark")
            markAt = at;
        else if (word == "A0" && firstA0 < 0)
            firstA0 = at;
    }
    QVERIFY(markAt >= 0 && firstA0 >= 0);
    // Never sooner than the idle interval (the sensor boots meanwhile); later only by what a
    // loaded machine adds, far less than the interval left over would.
    const double clickToA0 = firstA0 - markAt;
    QVERIFY2(clickToA0 >= 1.99 && clickToA0 < 3.0, qPrintable(QString::number(clickToA0)));
    qInfo("click to the first A0 at the sensor: %.3f s", clickToA0);
    QCOMPARE(widget<QComboBox>("ComboBox2")->currentIndex(), m.rangeCode() - 1);
    QCOMPARE(widget<QComboBox>("ComboBox2")->currentText(), QString("4 ... 20 mA"));
    // The range read back from the sensor is no operator's choice: no request came of it.
    QCOMPARE(snapshot().poll.PendingRequest, 0);

    // Identified once, then values and status in turn.
    waitForCommands(0, 4 + 3 * 4);
    const QStringList sent = sim_->commands();
    QCOMPARE(sent.mid(0, 4), kIdentification);
    for (qsizetype i = 4; i + 4 <= sent.size(); i += 4)
        QCOMPARE(sent.mid(i, 4), (QStringList{"z", "G11", "G12", "i"}));

    // One snapshot, all from the same replies: the fields of "z" where they belong, the supply
    // from "G12", no error bits with the factory limits.
    const Readout r = readout();
    QVERIFY2(QRegularExpression("^[0-9]{6}$").match(r.device).hasMatch(), qPrintable(r.device));
    const long device = r.device.toLong();
    QVERIFY(device >= 0 && device <= sim::SensorModel::kFullScale);
    QCOMPARE(r.deviceExpert, r.device);
    QCOMPARE(r.position, padded(device)); // no zero point set yet
    QCOMPARE(r.output, padded(4000 + 16000 * device / sim::SensorModel::kFullScale)); // 4 ... 20 mA
    QCOMPARE(r.flags, QString("01")); // no error bit, in tolerance; the prompt is cut off
    QCOMPARE(r.volts, QString(" +24.0 V"));
    QCOMPARE(r.frame, QRect(32, 500, 413, 8));
    QCOMPARE(r.fill, QRect(33, 501, static_cast<int>(device * 411 / 5000), 6));
    QCOMPARE(r.fillColour, toQColor(clLime));
    for (std::size_t lamp = 2; lamp < 5; ++lamp)
        QCOMPARE(r.lamps[lamp], toQColor(clGray));

    // The readings are live.
    QTRY_VERIFY_WITH_TIMEOUT(text("Memo1") != r.device, kCommandWaitMs);
}

void TestWindowOnPty::lampsAndBarFollowTheSensor() {
    waitForPolling();
    // The sensor's inputs come and go on cycles of a few seconds: both lamps light and go out.
    const auto seen = [this](const char* lamp, Colour colour) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < kLampWaitMs) {
            if (widget<ShapeWidget>(lamp)->brushColor() == toQColor(colour))
                return true;
            QTest::qWait(20);
        }
        return false;
    };
    for (const char* lamp : {"Shape1", "Shape2"}) {
        QVERIFY2(seen(lamp, clLime), lamp);
        QVERIFY2(seen(lamp, clGray), lamp);
    }

    // A limit set where the device value stands now is crossed as the value sweeps on: an upper
    // limit while it rises, a lower one while it falls. The sensor's error bit lights that
    // limit's lamp and turns the bar red.
    const long d1 = text("Memo1").toLong();
    QTRY_VERIFY_WITH_TIMEOUT(text("Memo1").toLong() != d1, kCommandWaitMs);
    const bool rising = text("Memo1").toLong() > d1;
    const char* const crossed = rising ? "Shape4" : "Shape3";
    const char* const untouched = rising ? "Shape3" : "Shape4";
    showPage("TabSheet1");
    click(rising ? "Button2" : "Button1");
    QTRY_VERIFY_WITH_TIMEOUT(widget<ShapeWidget>(crossed)->brushColor() == toQColor(clRed),
                             kLampWaitMs);
    // Lamps and bar come from the same "i" reply.
    QCOMPARE(widget<ShapeWidget>("Shape7")->brushColor(), toQColor(clRed));
    QCOMPARE(widget<ShapeWidget>(untouched)->brushColor(), toQColor(clGray));
    QCOMPARE(widget<ShapeWidget>("Shape5")->brushColor(), toQColor(clGray));

    // Back to the factory limits: nothing is exceeded any more.
    click("Button3");
    QTRY_VERIFY_WITH_TIMEOUT(widget<ShapeWidget>(crossed)->brushColor() == toQColor(clGray),
                             kCommandWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(widget<ShapeWidget>("Shape7")->brushColor(), toQColor(clLime),
                              kCommandWaitMs);
}

void TestWindowOnPty::loginUnlocksTheExpertPage() {
    auto* const pages = widget<QTabWidget>("PageControl1");
    const int expert = pages->indexOf(widget<QWidget>("TabSheet2"));
    QVERIFY(!pages->isTabVisible(expert));
    showPage("TabSheet3");
    auto* const code = widget<QLineEdit>("Edit1");
    const auto login = [&](const QString& typed) {
        QTest::mouseClick(code, Qt::LeftButton);
        QTest::keyClick(code, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(code, Qt::Key_Delete);
        QTest::keyClicks(code, typed);
        QSignalSpy checked(form_.get(), &TForm1::loginChecked);
        QTest::mouseClick(widget<QPushButton>("Button9"), Qt::LeftButton);
        QVERIFY(checked.wait(10000));
    };
    login(QString::fromLatin1(kExpertCode).toLower());
    QVERIFY(!pages->isTabVisible(expert));
    login(QString::fromLatin1(kExpertCode));
    QVERIFY(pages->isTabVisible(expert));
    QCOMPARE(form_->expertMode(), 1);
}

void TestWindowOnPty::requestGoesOutAfterTheNextStatusRead_data() {
    QTest::addColumn<QString>("page");
    // Buttons clicked in this order, or "ComboBox2" with the key that picks a range.
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("followUp");
    // The range the window shows afterwards, read back from the sensor; -1 when not checked.
    QTest::addColumn<int>("rangeIndex");

    const QStringList poll{"z"};
    const QStringList identify = kIdentification + poll;
    // Rows run in this order on one link, as one operator's session.
    QTest::newRow("Button1 lower limit")
        << "TabSheet1" << QStringList{"Button1"} << "r1" << poll << -1;
    QTest::newRow("Button2 upper limit")
        << "TabSheet1" << QStringList{"Button2"} << "r2" << poll << -1;
    QTest::newRow("Button3 reset limits")
        << "TabSheet1" << QStringList{"Button3"} << "s11100" << poll << -1;
    QTest::newRow("two clicks before the status read: the later one")
        << "TabSheet1" << QStringList{"Button1", "Button3"} << "s11100" << poll << -1;
    QTest::newRow("ComboBox2 last range")
        << "TabSheet1" << QStringList{"ComboBox2:End"} << "b7" << identify << 6;
    QTest::newRow("ComboBox2 first range")
        << "TabSheet1" << QStringList{"ComboBox2:Home"} << "b1" << identify << 0;
    QTest::newRow("Button5 clear limits and shift")
        << "TabSheet2" << QStringList{"Button5"} << "s11101" << poll << -1;
    QTest::newRow("Button6 factory defaults")
        << "TabSheet2" << QStringList{"Button6"} << "s11102" << poll << -1;
    // The factory defaults of the row before chose 4 ... 20 mA; the restart reads it back.
    QTest::newRow("Button4 restart")
        << "TabSheet2" << QStringList{"Button4"} << "k" << identify << 3;
}

void TestWindowOnPty::requestGoesOutAfterTheNextStatusRead() {
    QFETCH(QString, page);
    QFETCH(QStringList, clicks);
    QFETCH(QString, command);
    QFETCH(QStringList, followUp);
    QFETCH(int, rangeIndex);

    waitForPolling();
    showPage(qPrintable(page));
    // Clicked before the values are read, so the status read that serves the request is one
    // tick further away than the next one.
    QTRY_COMPARE_WITH_TIMEOUT(state(), int{StateReadValues}, kCommandWaitMs);
    // Between two ticks: nothing is on its way to the sensor while the operator clicks.
    const qsizetype mark = sim_->commands().size();
    const int stateAtClick = state();
    for (const QString& c : clicks) {
        if (c.startsWith("ComboBox2:")) {
            auto* const box = widget<QComboBox>("ComboBox2");
            box->setFocus();
            QTest::keyClick(box, c.endsWith("End") ? Qt::Key_End : Qt::Key_Home);
        } else {
            click(qPrintable(c));
        }
    }
    QCOMPARE(sim_->commands().size(), mark); // a click sends nothing itself

    const QStringList expected = expectedAfterClick(stateAtClick, command, followUp);
    // One more status read after it, so a second request command would have shown up.
    waitForCommands(mark, expected.size() + 4);
    const QStringList sent = sim_->commands().mid(mark);
    QCOMPARE(sent.mid(0, expected.size()), expected);
    QStringList requests;
    for (const QString& s : sent)
        if (kRequestCommands.contains(s))
            requests << s;
    QCOMPARE(requests, QStringList{command});
    QCOMPARE(snapshot().poll.PendingRequest, 0);

    if (rangeIndex >= 0) {
        waitForPolling();
        QCOMPARE(widget<QComboBox>("ComboBox2")->currentIndex(), rangeIndex);
        const sim::SensorModel& m = reference_.model;
        QCOMPARE(text("Label1"), identificationLine(m, rangeIndex + 1));
    }

    // The request's row in the history, with its outcome; a range's with what was read back.
    static const QMap<QString, HistoryWhat> kWhat{
        {"r1", historyWhatOf(Request::SetLowerLimit)},
        {"r2", historyWhatOf(Request::SetUpperLimit)},
        {"s11100", historyWhatOf(Request::ResetLimits)},
        {"k", historyWhatOf(Request::Restart)},
        {"s11101", historyWhatOf(Request::ClearLimitsAndShift)},
        {"s11102", historyWhatOf(Request::FactoryDefaults)},
        {"s11103", historyWhatOf(Request::StartCalibration)},
        {"s11104", historyWhatOf(Request::SetZeroPoint)}};
    const std::optional<HistoryEvent> row = lastRequest();
    QVERIFY(row);
    QCOMPARE(row->what, command.startsWith('b') ? historyWhatOf(Request::SetOutputRange)
                                                : kWhat.value(command, HistoryWhat::Identified));
    QCOMPARE(row->origin.frontEnd, std::string("window"));
    QCOMPARE(row->serial, reference_.model.serial());
    if (command.startsWith('b')) {
        QTRY_VERIFY_WITH_TIMEOUT(lastRequest()->rangeRead.has_value(), kCommandWaitMs);
        QCOMPARE(lastRequest()->outcome, HistoryOutcome::Served);
        QCOMPARE(lastRequest()->rangeRead, std::optional<int>(rangeIndex + 1));
    } else {
        QCOMPARE(row->outcome, HistoryOutcome::Served);
    }
}

void TestWindowOnPty::calibrationLogThenZeroPoint() {
    waitForPolling();
    showPage("TabSheet2");
    auto* const zeroButton = widget<QPushButton>("Button8");
    QVERIFY(!zeroButton->isEnabled());
    const QString logBefore = text("Memo10");

    qsizetype mark = sim_->commands().size();
    int stateAtClick = state();
    click("Button7");
    QTRY_VERIFY_WITH_TIMEOUT(zeroButton->isEnabled(), kIdentifyWaitMs);

    // The log as the sensor sent it, each carriage return a line break, ending with the "A".
    QString log;
    for (const std::string& line : sim::SensorModel::calibrationLog())
        log += QString::fromStdString(line);
    log.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // The box in view shows it a moment after it arrived.
    QTRY_COMPARE(text("Memo10"), logBefore + log);
    QVERIFY(text("Memo10").endsWith(QLatin1Char('A')));

    // Nothing was polled while the log ran (it takes seconds); polling resumes with the values.
    const QStringList start = expectedAfterClick(stateAtClick, "s11103", {});
    waitForCommands(mark, start.size() + 1);
    QCOMPARE(sim_->commands().mid(mark, start.size() + 1), start + QStringList{"z"});

    waitForPolling();
    mark = sim_->commands().size();
    stateAtClick = state();
    click("Button8");
    QVERIFY(!zeroButton->isEnabled()); // greyed at once, before the command has gone out
    const QStringList expected = expectedAfterClick(stateAtClick, "s11104", {"z"});
    waitForCommands(mark, expected.size());
    QCOMPARE(sim_->commands().mid(mark, expected.size()), expected);
    QVERIFY(!zeroButton->isEnabled());

    // The sensor took the zero point: from now on position = device value - a fixed offset.
    QTRY_VERIFY_WITH_TIMEOUT(text("Memo4") != text("Memo1"), kCommandWaitMs);
    const Readout first = readout();
    QTRY_VERIFY_WITH_TIMEOUT(text("Memo1") != first.device, kCommandWaitMs);
    const Readout later = readout();
    const long offset = first.device.toLong() - first.position.toLong();
    QVERIFY(offset > 0);
    QCOMPARE(later.device.toLong() - later.position.toLong(), offset);
}

void TestWindowOnPty::adapterUnpluggedAndPluggedBackIn() {
    waitForPolling();
    const QString identification = text("Label1");
    const AdapterCalls before = *calls_;
    const int stateAtUnplug = state();
    MessageCatcher caught;
    QCOMPARE(sim_->control("unplug"), QString("ok unplug"));
    const qsizetype mark = sim_->commands().size();
    QTRY_COMPARE_WITH_TIMEOUT(text("Label100"), QString(" >>>  NO USB ADAPTER FOUND <<<"),
                              kCommandWaitMs);
    QCOMPARE(calls_->closes, before.closes + 1);

    // The tool waits for the adapter: the timer ticks on at the polling interval, each tick ends
    // at the adapter check, and the link stays where it stood.
    const long ticksAtLoss = ticks();
    QTRY_VERIFY_WITH_TIMEOUT(ticks() >= ticksAtLoss + 10, kCommandWaitMs);
    QVERIFY(snapshot().timerActive);
    QCOMPARE(snapshot().timerInterval, 100);
    QCOMPARE(text("Label100"), QString(" >>>  NO USB ADAPTER FOUND <<<"));
    QCOMPARE(sim_->commands().size(), mark);
    QCOMPARE(snapshot().poll.LinkActive, 1);
    QCOMPARE(state(), stateAtUnplug);
    QCOMPARE(text("Button10"), QString("Disconnect"));
    QCOMPARE(text("Label1"), identification);
    QCOMPARE(calls_->closes, before.closes + 1); // closed once, not at every tick
    // Reported in the label only: no dialog, and nothing logged tick after tick.
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    for (const QWidget* w : QApplication::topLevelWidgets())
        QVERIFY2(w == form_.get() || !w->isVisible(), qPrintable(w->objectName()));
    QVERIFY2(caught.messages.isEmpty(), qPrintable(caught.messages.join('\n')));

    QVERIFY(sim_->control("plug").startsWith("/dev/pts/"));
    QTRY_COMPARE_WITH_TIMEOUT(text("Label100"), adapterLine(sim_->linkPath()), kCommandWaitMs);
    QCOMPARE(calls_->opens, before.opens + 1);
    // Polling goes on where it stood: no identification, no Connect needed.
    waitForCommands(mark, 4);
    const QStringList resumed = sim_->commands().mid(mark, 4);
    const QStringList fromValues{"z", "G11", "G12", "i"};
    const QStringList fromStatus{"G11", "G12", "i", "z"};
    QCOMPARE(resumed, stateAtUnplug == StateReadValues ? fromValues : fromStatus);
    // Reopening did not switch the supply on again.
    QCOMPARE(calls_->setRts, before.setRts);
    QCOMPARE(snapshot().poll.LinkActive, 1);
    QCOMPARE(text("Button10"), QString("Disconnect"));
}

void TestWindowOnPty::shortReplyResetsTheLink() {
    waitForPolling();
    const AdapterCalls before = *calls_;
    QCOMPARE(sim_->control("short"), QString("ok short"));
    const qsizetype mark = sim_->commands().size();

    // The first reply one byte short: supply off, the link stopped, the readout cleared.
    QTRY_COMPARE_WITH_TIMEOUT(text("Button10"), QString("Connect"), kCommandWaitMs);

    QCOMPARE(calls_->clrRts, before.clrRts + 1);
    QCOMPARE(snapshot().poll.LinkActive, 0);
    QCOMPARE(text("Label1"), QString(" "));
    verifyReadoutCleared();
    // The step was abandoned at that exchange, and the idle ticks after it send nothing.
    const long ticksAtReset = ticks();
    QTRY_VERIFY_WITH_TIMEOUT(ticks() >= ticksAtReset + 2, kCommandWaitMs);
    QCOMPARE(sim_->commands().size(), mark + 1);
    QCOMPARE(state(), int{StateIdle});
    QVERIFY(snapshot().adapterOpen); // the adapter itself stays open

    // The operator connects again once the sensor answers properly.
    QCOMPARE(sim_->control("normal"), QString("ok normal"));
    showPage("TabSheet3");
    click("Button10");
    QTRY_COMPARE_WITH_TIMEOUT(calls_->setRts, before.setRts + 1, kCommandWaitMs);
    waitForPolling();
    QCOMPARE(sim_->commands().mid(mark + 1, 4), kIdentification);
    const sim::SensorModel& m = reference_.model;
    QCOMPARE(text("Label1"), identificationLine(m, m.rangeCode()));
}

// The window and two command-line runs write into one history at once: every event there, none
// twice.
void TestWindowOnPty::historySharedWithTwoCommandLineRuns() {
    waitForPolling();
    QVERIFY(history_->flush(std::chrono::seconds(5)));
    std::set<std::string> earlier;
    std::string error;
    readHistory(
        historyPath_, {},
        [&](const HistoryEvent& e) {
            earlier.insert(e.uid);
            return true;
        },
        error);

    std::array<QProcess, 2> runs;
    for (QProcess& run : runs) {
        run.start(QStringLiteral(ROZOVUV_CLI_PROGRAM),
                  {"--adapter", "sim", "--history", QString::fromStdString(historyPath_),
                   "--format", "json", "session"});
        QVERIFY(run.waitForStarted(5000));
        run.write("set-lower\nset-upper\nreset-limits\nclear-limits\nfactory-defaults\n");
        run.closeWriteChannel();
    }
    showPage("TabSheet1");
    for (const char* button : {"Button1", "Button2", "Button3"}) {
        const qsizetype mark = sim_->commands().size();
        click(button);
        waitForCommands(mark, 8);
    }
    for (QProcess& run : runs) {
        QVERIFY(run.waitForFinished(60000));
        QVERIFY2(run.exitCode() == 0, run.readAllStandardError().constData());
    }

    QVERIFY(history_->flush(std::chrono::seconds(5)));
    std::set<std::string> uids;
    std::vector<std::string> twice;
    std::map<std::string, std::vector<HistoryEvent>> byRun; // the uid's part before its number
    QVERIFY(readHistory(
        historyPath_, {},
        [&](const HistoryEvent& e) {
            if (!uids.insert(e.uid).second)
                twice.push_back(e.uid);
            if (!earlier.count(e.uid))
                byRun[e.uid.substr(0, e.uid.rfind('-'))].push_back(e);
            return true;
        },
        error));
    QVERIFY(twice.empty());
    QCOMPARE(byRun.size(), std::size_t(3));
    int windows = 0;
    for (const auto& [run, events] : byRun) {
        const bool window = events.front().origin.frontEnd == "window";
        windows += window ? 1 : 0;
        QStringList whats;
        for (const HistoryEvent& e : events) {
            whats << QString::fromLatin1(historyWord(e.what).data());
            QCOMPARE(e.outcome, HistoryOutcome::Served);
        }
        const QStringList expected =
            window ? QStringList{"set lower limit", "set upper limit", "reset limits"}
                   : QStringList{"identified",   "set lower limit",        "set upper limit",
                                 "reset limits", "clear limits and shift", "factory defaults"};
        QCOMPARE(whats, expected);
    }
    QCOMPARE(windows, 1);
}

void TestWindowOnPty::disconnectStopsPolling() {
    waitForPolling();
    const AdapterCalls before = *calls_;
    showPage("TabSheet3");
    click("Button10");
    QTRY_COMPARE_WITH_TIMEOUT(text("Button10"), QString("Connect"), kCommandWaitMs);
    QCOMPARE(calls_->clrRts, before.clrRts + 1);
    const qsizetype mark = sim_->commands().size();

    // The click restarts the tick: the idle step comes at once and clears the readout and the
    // line the link stop had left at " ", and no tick after it sends anything.
    QTRY_COMPARE_WITH_TIMEOUT(text("Label1"), QString(), kCommandWaitMs);
    verifyReadoutCleared();
    const long ticksAtStop = ticks();
    QTRY_VERIFY_WITH_TIMEOUT(ticks() >= ticksAtStop + 2, kCommandWaitMs);
    verifyReadoutCleared();
    QCOMPARE(sim_->commands().size(), mark);
    QCOMPARE(snapshot().timerInterval, 2000);
}

QTEST_MAIN(TestWindowOnPty)
#include "test_window_on_pty.moc"
