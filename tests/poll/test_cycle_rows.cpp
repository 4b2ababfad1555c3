// The rows of refresh cycles as both front ends record them, from a scripted sensor whose replies
// come cut at every length in the power-on mode: a field is in its row only when its bytes came in
// its own cycle, whatever earlier replies left in the receive buffer.

#include "poll/reading_format.h"
#include "poll_rig.h"

#include <QTest>
#include <vector>

using namespace rozovuv;
using namespace rozovuv::test;

namespace {

// Feeds the engine's readings to CycleRows. The values, inputs and supply only add to the open
// row; the errors reading may complete it, and the finished row is then kept. Going idle or
// stopping the link resets the collector, so a half-read cycle cannot leak into the next link's
// row.
class RowEvents final : public PollEvents {
public:
    std::vector<Row> rows;

    void adapterState(const AdapterReport&) override {}
    void idle() override { cycle_.reset(); }
    void identified(const Identification&) override {}
    void valuesRead(const ValuesReading& v) override { cycle_.valuesRead(v, {}); }
    void inputsRead(const InputsReading& r) override { cycle_.inputsRead(r); }
    void supplyRead(const SupplyReading& r) override { cycle_.supplyRead(r); }
    void errorsRead(const ErrorsReading& r) override {
        if (auto row = cycle_.errorsRead(r))
            rows.push_back(*row);
    }
    void requestServed(Request) override {}
    void calibrationLog(std::string_view, bool) override {}
    void linkStarted(LinkButton) override {}
    void linkStopped(LinkStop) override { cycle_.reset(); }

private:
    CycleRows cycle_;
};

// Member order matters: adapter is bound while owned still holds the object, and session then
// takes the pointer over. The object itself does not move, so the reference stays good while owned
// is left empty. The timer and events come before session, so they outlive it.
struct RowRig {
    RecordingTimer timer;
    std::unique_ptr<ScriptedAdapter> owned = std::make_unique<ScriptedAdapter>();
    ScriptedAdapter& adapter = *owned;
    RowEvents events;
    Session session{std::move(owned), events, withTimer(timer)};

    RowRig() { answerEverything(adapter); }

    // Runs one timer step directly, so the test needs neither an event loop nor real time.
    void tick() { session.engine().Timer1Timer(); }

    // "Power Veze on" as the poll control applies it, identified, one whole cycle read.
    void powerOnAndPoll() {
        // The first tick finds and opens the adapter, which has to happen before the link is
        // switched on.
        tick();
        session.link().PowerOn();
        // In this mode a short reply is taken as an answer; on a Connect link it would stop the
        // link, and the cut replies would leave no row to compare.
        session.link().PowerOnMode = true;
        PollFields& state = PollControlTestAccess::fields(session.control());
        state.LinkActive = 1;
        state.PollState = StateIdle;
        // Four ticks lead from idle through identifying to the end of the first cycle; after that
        // a cycle takes two.
        for (int i = 0; i < 4; ++i)
            tick();
    }

    // The newest row after its time and elapsed_s, as CSV.
    QByteArray lastRow() const {
        // Cuts after the second comma, since the two leading fields change with time. The caller
        // must have checked that a row exists; the line feed at the end stays in.
        const std::string line = csvRow(events.rows.back());
        return QByteArray::fromStdString(line.substr(line.find(',', line.find(',') + 1) + 1));
    }
};

} // namespace

class CycleRowsTest : public QObject {
    Q_OBJECT

private slots:
    void replyCutShort_data();
    void replyCutShort();
};

// Each row replaces the reply to one command in the second cycle. In the expected text z fills the
// first four fields, G12 the fifth, G11 the next two and i the three before the last word. That
// word is "whole" only when no reply was cut.
void CycleRowsTest::replyCutShort_data() {
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("row");
    // The whole replies: "001234 002345 003456 012\r", "0000016\r", "0000637\r", "0\r\n".
    const QByteArray z("001234 002345 003456 012\r");
    QTest::newRow("whole") << QByteArray("z") << z
                           << QByteArray("1234,2345,3456,012,24.0,1,0,0,0,0,whole\n");
    // The first cycle's numbers are still in the receive buffer, so a 1234 here would be a stale
    // one.
    QTest::newRow("z silent") << QByteArray("z") << QByteArray()
                              << QByteArray(",,,,24.0,1,0,0,0,0,short\n");
    QTest::newRow("z 6 bytes") << QByteArray("z") << z.left(6)
                               << QByteArray("1234,,,,24.0,1,0,0,0,0,short\n");
    // The second number has five of its six digits; read as it stands, "00234" would pass for 234,
    // so the field stays empty.
    QTest::newRow("z 12 bytes") << QByteArray("z") << z.left(12)
                                << QByteArray("1234,,,,24.0,1,0,0,0,0,short\n");
    QTest::newRow("z 13 bytes") << QByteArray("z") << z.left(13)
                                << QByteArray("1234,2345,,,24.0,1,0,0,0,0,short\n");
    QTest::newRow("z 20 bytes") << QByteArray("z") << z.left(20)
                                << QByteArray("1234,2345,3456,,24.0,1,0,0,0,0,short\n");
    QTest::newRow("z 23 bytes: the flags' last place unknown")
        << QByteArray("z") << z.left(23) << QByteArray("1234,2345,3456,,24.0,1,0,0,0,0,short\n");
    // All four fields are there, yet the row is short because the closing carriage return is
    // missing.
    QTest::newRow("z 24 bytes") << QByteArray("z") << z.left(24)
                                << QByteArray("1234,2345,3456,012,24.0,1,0,0,0,0,short\n");
    // Unlike a cut, a zero byte that arrived ends the number, so four digits are enough for 47.
    QTest::newRow("z: a zero byte ends the device value")
        << QByteArray("z") << QByteArray("0047\0", 5) << QByteArray("47,,,,24.0,1,0,0,0,0,short\n");
    // The seventh digit is missing, so neither flag is known and both stay empty instead of
    // showing 0. With it, 16 gives 1,0 and 32 gives 0,1.
    QTest::newRow("G11 6 bytes") << QByteArray("G11") << QByteArray("000001")
                                 << QByteArray("1234,2345,3456,012,24.0,,,0,0,0,short\n");
    QTest::newRow("G11 7 bytes") << QByteArray("G11") << QByteArray("0000032")
                                 << QByteArray("1234,2345,3456,012,24.0,0,1,0,0,0,short\n");
    QTest::newRow("G12 silent") << QByteArray("G12") << QByteArray()
                                << QByteArray("1234,2345,3456,012,,1,0,0,0,0,short\n");
    // Differs from the first cycle's 24.0, so a leftover value cannot pass for the new one.
    QTest::newRow("G12 7 bytes") << QByteArray("G12") << QByteArray("0000321")
                                 << QByteArray("1234,2345,3456,012,12.2,1,0,0,0,0,short\n");
    QTest::newRow("i silent") << QByteArray("i") << QByteArray()
                              << QByteArray("1234,2345,3456,012,24.0,1,0,,,,short\n");
    // One digit settles all three fields: 5 is 101 in binary and gives 1,0,1. The row is short
    // because CR LF did not come.
    QTest::newRow("i 1 byte") << QByteArray("i") << QByteArray("5")
                              << QByteArray("1234,2345,3456,012,24.0,1,0,1,0,1,short\n");
}

void CycleRowsTest::replyCutShort() {
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, row);

    RowRig r;
    r.powerOnAndPoll();
    QCOMPARE(r.events.rows.size(), std::size_t(1));
    // The first cycle must be whole, so that the buffer holds a complete old reply for each
    // command and any reuse of it shows in the second row.
    QCOMPARE(r.lastRow(), QByteArray("1234,2345,3456,012,24.0,1,0,0,0,0,whole\n"));

    // The second cycle's reply comes as given; the buffer still holds the first cycle's bytes.
    r.adapter.replies[command.toStdString()] = reply.toStdString();
    r.tick();
    r.tick();
    QCOMPARE(r.events.rows.size(), std::size_t(2));
    QCOMPARE(r.lastRow(), row);
    // The cut reply must not have ended the link.
    QCOMPARE(PollControlTestAccess::fields(r.session.control()).LinkActive, 1);
}

QTEST_GUILESS_MAIN(CycleRowsTest)
#include "test_cycle_rows.moc"
