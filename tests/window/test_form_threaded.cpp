// The window as the program runs it: its session on a worker thread of its own, over the virtual
// sensor on the real clock, every exchange traced. A click during a blocking step is served after
// that step, and a close during a long step ends the step at its read, then releases the adapter
// and saves the settings, in that order.

#include "link/clock.h"
#include "session/session_host.h"
#include "sim/sim_adapter.h"
#include "tracing_adapter.h"
#include "window/Unit1.h"
#include "window/form_defaults.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <memory>

using namespace rozovuv;
using rozovuv::test::Trace;
using rozovuv::test::TracingAdapter;

namespace {

constexpr int kWaitMs = 15000;

// Settings whose save lands in the sensor's trace, so the order against the release shows.
class TracedSettings final : public SettingsStore {
public:
    explicit TracedSettings(std::shared_ptr<Trace> trace) : trace_(std::move(trace)) {}
    FormSettings load() override { return {}; }
    std::optional<SaveFailure> save(const FormSettings&) override {
        trace_->add("save");
        return std::nullopt;
    }

private:
    std::shared_ptr<Trace> trace_;
};

struct ThreadedRig {
    explicit ThreadedRig(sim::Fault fault, sim::Pacing pacing = {}) {
        auto sensor = std::make_unique<sim::SimAdapter>(std::make_unique<SteadyClock>());
        // Set before the session's thread exists; from then on only that thread touches it.
        sensor->model().setFault(fault);
        sensor->model().setPacing(pacing);
        form = std::make_unique<TForm1>(
            makeThreadedSession(std::make_unique<TracingAdapter>(std::move(sensor), trace)),
            std::make_unique<TracedSettings>(trace), std::make_unique<NoExpertCode>());
    }

    void click(const char* name) {
        form->findChild<QPushButton*>(QString::fromLatin1(name))->click();
    }
    // The trace from the first entry equal to `from` on.
    QStringList from(const QString& entry) const {
        const QStringList all = trace->entries();
        const qsizetype at = all.indexOf(entry);
        return at < 0 ? QStringList{} : all.mid(at);
    }
    static QStringList writes(const QStringList& entries) {
        QStringList out;
        for (const QString& e : entries)
            if (e.startsWith("write "))
                out << e.mid(6);
        return out;
    }

    std::shared_ptr<Trace> trace = std::make_shared<Trace>();
    std::unique_ptr<TForm1> form;
};

} // namespace

class TestFormThreaded : public QObject {
    Q_OBJECT

private slots:
    void clickDuringAStepIsServedAfterIt();
    void closeDuringASilentPowerOnIdentification();
    void twoQuickDisconnectClicksStopThenStart();
    void powerOffDuringASilentIdentification();
};

void TestFormThreaded::clickDuringAStepIsServedAfterIt() {
    // A sensor that takes its time over every answer keeps each read waiting.
    ThreadedRig rig(sim::Fault::None, {.wire = true, .thinkMs = 400});
    QTRY_VERIFY_WITH_TIMEOUT(rig.trace->contains("open"), kWaitMs);
    rig.click("Button10");
    QTRY_VERIFY_WITH_TIMEOUT(rig.trace->contains("write A4"), kWaitMs);
    rig.click("Button1");
    // The click came back at once, while the session's thread still waits for the read.
    QVERIFY(!rig.trace->entries().last().startsWith("read"));

    QTRY_VERIFY_WITH_TIMEOUT(rig.trace->contains("write r1"), kWaitMs);
    // The identification ran to its end, then the values and the status read: the request went
    // out where the window has always served it.
    QCOMPARE(ThreadedRig::writes(rig.from("write A4")).mid(0, 6),
             (QStringList{"A4", "z", "G11", "G12", "i", "r1"}));
    QTRY_COMPARE_WITH_TIMEOUT(rig.form->findChild<QPushButton*>(QStringLiteral("Button10"))->text(),
                              QStringLiteral("Disconnect"), kWaitMs);
    rig.form->close();
}

void TestFormThreaded::closeDuringASilentPowerOnIdentification() {
    ThreadedRig rig(sim::Fault::Silent);
    QTRY_VERIFY_WITH_TIMEOUT(rig.trace->contains("open"), kWaitMs);
    rig.click("Button11");
    // The power-on mode takes short replies: the identification goes on through four reads of
    // 1.5 s each. Close while the second one waits.
    QTRY_VERIFY_WITH_TIMEOUT(rig.trace->contains("write A1"), kWaitMs);

    QElapsedTimer closing;
    closing.start();
    QVERIFY(rig.form->close());
    qInfo("close took %lld ms during a read with a time-out of 1500 ms", closing.elapsed());

    // The read under way ended the step: nothing more went to the sensor, then the supply went
    // off, the adapter was released, and only then were the settings written.
    QCOMPARE(rig.from("write A1"), (QStringList{"write A1", "read 0/7", "rts off", "purge 1",
                                                "purge 2", "close", "save"}));
    QVERIFY(!rig.trace->contains("write A2"));
}

// The operator clicks Disconnect, and again because nothing seemed to happen: each click is its own
// toggle, applied in the order clicked, each as soon as the read under way has ended.
void TestFormThreaded::twoQuickDisconnectClicksStopThenStart() {
    ThreadedRig rig(sim::Fault::None, {.wire = true, .thinkMs = 400});
    QTRY_VERIFY_WITH_TIMEOUT(rig.trace->contains("open"), kWaitMs);
    rig.click("Button10");
    QTRY_VERIFY_WITH_TIMEOUT(rig.trace->contains("write z"), kWaitMs);
    const qsizetype before = rig.trace->entries().size();
    rig.click("Button10");
    rig.click("Button10");

    // Stopped, then started: supply off, then on, with no exchange between them; the step that
    // was waiting for its reply ended there, and no link reset of its own followed.
    QTRY_VERIFY_WITH_TIMEOUT(rig.trace->entries().mid(before).contains("rts on"), kWaitMs);
    const QStringList after = rig.trace->entries().mid(before);
    const qsizetype off = after.indexOf("rts off");
    QVERIFY2(off >= 0, qPrintable(after.join(", ")));
    QCOMPARE(after.mid(off, 2), (QStringList{"rts off", "rts on"}));
    QCOMPARE(after.count("rts off"), 1);
    QTRY_COMPARE_WITH_TIMEOUT(rig.form->findChild<QPushButton*>(QStringLiteral("Button10"))->text(),
                              QStringLiteral("Disconnect"), kWaitMs);
    // The link that runs now identifies the sensor again from its start.
    QTRY_VERIFY_WITH_TIMEOUT(rig.trace->entries().mid(before + off).contains("write A0"), kWaitMs);
    rig.form->close();
}

// "Power Veze off" while a silent sensor keeps the identification waiting: the read under way
// ends, the supply goes off, and nothing more is sent.
void TestFormThreaded::powerOffDuringASilentIdentification() {
    ThreadedRig rig(sim::Fault::Silent);
    QTRY_VERIFY_WITH_TIMEOUT(rig.trace->contains("open"), kWaitMs);
    rig.click("Button11");
    QTRY_VERIFY_WITH_TIMEOUT(rig.trace->contains("write A1"), kWaitMs);
    rig.click("Button11");
    QTRY_VERIFY_WITH_TIMEOUT(rig.from("write A1").contains("rts off"), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(rig.form->findChild<QPushButton*>(QStringLiteral("Button11"))->text(),
                              QStringLiteral("Power Veze on"), kWaitMs);
    // Two idle ticks later still nothing but the read that was cut short and the supply off.
    QTest::qWait(4500);
    QCOMPARE(rig.from("write A1"), (QStringList{"write A1", "read 0/7", "rts off"}));
    rig.form->close();
}

QTEST_MAIN(TestFormThreaded)
#include "test_form_threaded.moc"
