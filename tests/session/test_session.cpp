// The session as its front ends see it: the reason an adapter cannot be opened reaches them once
// when it first occurs and again only when it changes, and the session ends as the window's close
// does.

#include "poll_control_access.h"
#include "scripted_adapter.h"
#include "session/session.h"
#include "session_rig.h"
#include "window/language_table.h"
#include "window/problem_texts.h"

#include <QStringList>
#include <QTest>

using namespace rozovuv;
using rozovuv::test::RecordingControls;
using rozovuv::test::RecordingTimer;
using rozovuv::test::ScriptedAdapter;

namespace {

struct Rig {
    RecordingControls controls;
    RecordingTimer timer;
    FormView view{controls};
    QStringList reported;
    std::unique_ptr<ScriptedAdapter> owned = std::make_unique<ScriptedAdapter>();
    ScriptedAdapter& adapter = *owned;
    Session session{std::move(owned), view, options()};

    SessionOptions options() {
        SessionOptions o = test::withTimer(timer);
        o.onProblem = [this](const AdapterProblem& p) {
            reported << QString::fromStdString(adapterProblemText(p, kLanguageEnglish));
        };
        return o;
    }
};

} // namespace

class TestSession : public QObject {
    Q_OBJECT

private slots:
    void problemReportedOncePerChange();
    void sameProblemAfterAnOpenIsReportedAgain();
    void closeReleasesOnceAndStopsTicking();
    void linkClickRestartsTheTick_data();
    void linkClickRestartsTheTick();
};

void TestSession::problemReportedOncePerChange() {
    Rig rig;
    rig.adapter.openStatus = status::DeviceNotOpened;
    rig.adapter.problem = {AdapterProblemKind::PermissionDeniedNoGroup, "/dev/ttyUSB0"};
    for (int i = 0; i < 5; ++i)
        rig.session.tick();
    QCOMPARE(rig.reported, QStringList{"/dev/ttyUSB0: permission denied"});
    // The window's own text stays as it always was.
    QCOMPARE(rig.controls.text(Control::Label100), std::string("USB ERROR"));

    rig.adapter.problem = {AdapterProblemKind::InUse, "/dev/ttyUSB0"};
    rig.session.tick();
    rig.session.tick();
    QCOMPARE(rig.reported.size(), 2);
    QCOMPARE(rig.reported.last(), QString("/dev/ttyUSB0: in use by another program"));

    // Opened once, the same trouble later is news again.
    rig.adapter.openStatus = status::Ok;
    rig.session.tick();
    QVERIFY(rig.session.link().adapterOpen());
    rig.adapter.devices = 0;
    rig.adapter.problem = {AdapterProblemKind::NoSuchFile, "/dev/ttyUSB0"};
    rig.session.tick();
    rig.session.tick();
    rig.adapter.devices = 1;
    rig.adapter.openStatus = status::DeviceNotOpened;
    rig.adapter.problem = {AdapterProblemKind::InUse, "/dev/ttyUSB0"};
    rig.session.tick();
    QCOMPARE(rig.reported, (QStringList{"/dev/ttyUSB0: permission denied",
                                        "/dev/ttyUSB0: in use by another program",
                                        "/dev/ttyUSB0: no such file or directory (check --port)",
                                        "/dev/ttyUSB0: in use by another program"}));
}

// The adapter was opened in between, so the same reason is a new failure (the port taken again
// after an unplug), not the one already said.
void TestSession::sameProblemAfterAnOpenIsReportedAgain() {
    const QString inUse = "/dev/ttyUSB0: in use by another program";
    Rig rig;
    rig.adapter.openStatus = status::DeviceNotOpened;
    rig.adapter.problem = {AdapterProblemKind::InUse, "/dev/ttyUSB0"};
    rig.session.tick();
    rig.session.tick();
    QCOMPARE(rig.reported, QStringList{inUse});

    rig.adapter.openStatus = status::Ok;
    rig.adapter.problem = {};
    rig.session.tick();
    QVERIFY(rig.session.link().adapterOpen());
    // Unplugged without a word, plugged back, and taken by the other program once more.
    rig.adapter.devices = 0;
    rig.session.tick();
    QVERIFY(!rig.session.link().adapterOpen());
    rig.adapter.devices = 1;
    rig.adapter.openStatus = status::DeviceNotOpened;
    rig.adapter.problem = {AdapterProblemKind::InUse, "/dev/ttyUSB0"};
    rig.session.tick();
    rig.session.tick();
    QCOMPARE(rig.reported, (QStringList{inUse, inUse}));
}

void TestSession::closeReleasesOnceAndStopsTicking() {
    Rig rig;
    rig.session.tick();
    rig.session.connect();
    rig.adapter.log.clear();
    rig.session.close();
    rig.session.close();
    QCOMPARE(rig.adapter.log, (std::vector<std::string>{"rts off", "purge 1", "purge 2", "close"}));
    QVERIFY(!rig.timer.enabled);
    // No tick after the close reaches the adapter again.
    rig.session.tick();
    QCOMPARE(rig.adapter.log.size(), std::size_t{4});
}

void TestSession::linkClickRestartsTheTick_data() {
    QTest::addColumn<bool>("log");
    QTest::newRow("polling") << false;
    QTest::newRow("calibration log") << true;
}

// On the session's own Timer1: a link click brings a tick at once, and then the interval in
// force runs anew, in the log mode too, which leaves the timer alone.
void TestSession::linkClickRestartsTheTick() {
    QFETCH(bool, log);
    RecordingControls controls;
    FormView view{controls};
    auto owned = std::make_unique<ScriptedAdapter>();
    ScriptedAdapter& adapter = *owned;
    Session session(std::move(owned), view);
    session.tick(); // the adapter opens; the idle step sets 2000 ms
    QVERIFY(session.link().adapterOpen());
    if (log)
        PollControlTestAccess::fields(session.control()).CalibrationLog = 1;
    const long ticks = session.snapshot().ticks;

    session.toggleConnect();
    QVERIFY(adapter.rts);
    QTRY_COMPARE_WITH_TIMEOUT(session.snapshot().ticks, ticks + 1, 1000);
    const SessionSnapshot s = session.snapshot();
    QCOMPARE(s.poll.PollState, log ? int(StateIdle) : int(StateIdentify));
    QVERIFY(s.timerActive);
    QCOMPARE(s.timerInterval, kIdleIntervalMs);
    // No tick at once again: the next one is an interval away.
    QTest::qWait(100);
    QCOMPARE(session.snapshot().ticks, ticks + 1);
}

QTEST_GUILESS_MAIN(TestSession)
#include "test_session.moc"
