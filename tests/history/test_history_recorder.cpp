// The recorder: what a session reports becomes rows, each request's with the outcome it had.

#include "history/history_recorder.h"

#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <vector>

using namespace rozovuv;
using namespace std::chrono_literals;

namespace {

// The index counts from 0 and the range code from '1', so sensor(3) has the code '4' and its rows
// show range 4, while sensor(1) gives '2' and range 2.
Identification sensor(int rangeIndex) {
    Identification id;
    id.serial = "S77";
    id.line = "Veze S77";
    id.range = RangeCode::of(static_cast<char>('1' + rangeIndex));
    return id;
}

// What a case expects of one stored event. An empty optional is a demand too: that range must be
// missing from the row, not merely left unchecked.
struct Row {
    HistoryWhat what;
    HistoryOutcome outcome;
    std::optional<int> before, asked, read;
};

} // namespace

// Both column types travel from the _data function to QFETCH inside a QVariant, so Qt's meta-type
// system has to know them.
Q_DECLARE_METATYPE(std::function<void(HistoryRecorder&)>)
Q_DECLARE_METATYPE(std::vector<Row>)

class TestHistoryRecorder : public QObject {
    Q_OBJECT

private slots:
    // Each case pairs a script of calls on the recorder with the complete list of rows it must
    // leave, in order. run() has already reported the adapter before the script starts and closes
    // the recorder after it.
    void requestsLeaveTheirOutcome_data() {
        using Script = std::function<void(HistoryRecorder&)>;
        QTest::addColumn<Script>("script");
        QTest::addColumn<std::vector<Row>>("rows");
        // Builds the script of a plain request that succeeds. The inner lambda takes r by value
        // because it runs long after this call has returned.
        const auto served = [](Request r) {
            return [r](HistoryRecorder& h) {
                h.identified(sensor(3));
                h.requestSending(r, std::nullopt);
                h.requestServed(r);
            };
        };
        // The row left by the first identified(sensor(3)): no range was known before, 4 was read.
        // Scripts that begin with that call expect it first.
        const Row seen{HistoryWhat::Identified, HistoryOutcome::Served, std::nullopt, std::nullopt,
                       4};
        QTest::newRow("served")
            << Script(served(Request::SetLowerLimit))
            << std::vector<Row>{
                   seen,
                   {historyWhatOf(Request::SetLowerLimit), HistoryOutcome::Served, 4, {}, {}}};
        // A range request is judged by the identification that follows it. Index 1 is asked for,
        // stored as 2; the sensor then reports 2, so the request counts as served with 2 read. The
        // new identification leaves a row of its own, going from 4 to 2.
        QTest::newRow("range taken")
            << Script([](HistoryRecorder& h) {
                   h.identified(sensor(3));
                   h.requestSending(Request::SetOutputRange, 1);
                   h.requestServed(Request::SetOutputRange);
                   h.identified(sensor(1));
               })
            << std::vector<Row>{
                   seen,
                   {historyWhatOf(Request::SetOutputRange), HistoryOutcome::Served, 4, 2, 2},
                   {HistoryWhat::Identified, HistoryOutcome::Served, 4, {}, 2}};
        // The same calls as above except the last: the sensor still reports 4 after 2 was asked.
        // The request ends as refused even though requestServed was called for it.
        QTest::newRow("range refused")
            << Script([](HistoryRecorder& h) {
                   h.identified(sensor(3));
                   h.requestSending(Request::SetOutputRange, 1);
                   h.requestServed(Request::SetOutputRange);
                   h.identified(sensor(3));
               })
            << std::vector<Row>{
                   seen,
                   {historyWhatOf(Request::SetOutputRange), HistoryOutcome::Refused, 4, 2, 4},
                   {HistoryWhat::Identified, HistoryOutcome::Served, 4, {}, 4}};
        // No requestServed comes here, so the reason the link stopped decides the outcome of the
        // request still open.
        QTest::newRow("short reply") << Script([](HistoryRecorder& h) {
            h.identified(sensor(3));
            h.requestSending(Request::FactoryDefaults, std::nullopt);
            h.linkStopped(LinkStop::ShortReply);
        })
                                     << std::vector<Row>{seen,
                                                         {historyWhatOf(Request::FactoryDefaults),
                                                          HistoryOutcome::ShortReply,
                                                          4,
                                                          {},
                                                          {}}};
        QTest::newRow("interrupted by the button")
            << Script([](HistoryRecorder& h) {
                   h.identified(sensor(3));
                   h.requestSending(Request::Restart, std::nullopt);
                   h.linkStopped(LinkStop::ConnectButton);
               })
            << std::vector<Row>{
                   seen, {historyWhatOf(Request::Restart), HistoryOutcome::Interrupted, 4, {}, {}}};
        // The script closes the recorder itself and run() closes it again, so a second close must
        // not add a row or change the outcome.
        QTest::newRow("interrupted by the end")
            << Script([](HistoryRecorder& h) {
                   h.identified(sensor(3));
                   h.requestSending(Request::SetZeroPoint, std::nullopt);
                   h.close();
               })
            << std::vector<Row>{
                   seen,
                   {historyWhatOf(Request::SetZeroPoint), HistoryOutcome::Interrupted, 4, {}, {}}};
        // Without an identification or a request nothing is stored, not even for a link being
        // started; the expected list is empty.
        QTest::newRow("polling leaves nothing") << Script([](HistoryRecorder& h) {
            h.idle();
            h.valuesRead({});
            h.inputsRead({});
            h.supplyRead({});
            h.errorsRead({});
            h.linkStarted(LinkButton::Connect);
        }) << std::vector<Row>{};
    }

    // The sizes are compared first because the loop indexes both lists by the expected one. A
    // failed QCOMPARE returns from the function, so a missing row is never read.
    void requestsLeaveTheirOutcome() {
        QFETCH(std::function<void(HistoryRecorder&)>, script);
        QFETCH(std::vector<Row>, rows);
        const auto stored = run(script);
        QCOMPARE(stored.size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const QByteArray at = "row " + QByteArray::number(qsizetype(i));
            QVERIFY2(stored[i].what == rows[i].what, at);
            QVERIFY2(stored[i].outcome == rows[i].outcome,
                     at + ": " + QByteArray(historyWord(stored[i].outcome).data()));
            QVERIFY2(stored[i].rangeBefore == rows[i].before, at);
            QVERIFY2(stored[i].rangeAsked == rows[i].asked, at);
            QVERIFY2(stored[i].rangeRead == rows[i].read, at);
            // These three are the same in every row: the serial comes from sensor(), the front end
            // and the adapter from what run() sets up.
            QCOMPARE(stored[i].serial, std::string("S77"));
            QCOMPARE(stored[i].origin.frontEnd, std::string("window"));
            QCOMPARE(stored[i].adapter, std::string("FT232R USB UART"));
        }
    }

    // The log arrives in pieces and is kept whole with its row; an interrupted one keeps what came.
    void calibrationKeepsItsLog() {
        // Two calibrations give five rows: the identification, then a request and its log for
        // each. The empty piece in the first neither ends the log nor leaves a trace; only the
        // piece with true completes it. The second log is cut off by the link stopping and keeps
        // "P1 ".
        const auto rows = run([](HistoryRecorder& h) {
            h.identified(sensor(3));
            h.requestSending(Request::StartCalibration, std::nullopt);
            h.requestServed(Request::StartCalibration);
            h.calibrationLog("P1 0\r\n", false);
            h.calibrationLog("", false);
            h.calibrationLog("P2 100\r\n", true);
            h.requestSending(Request::StartCalibration, std::nullopt);
            h.requestServed(Request::StartCalibration);
            h.calibrationLog("P1 ", false);
            h.linkStopped(LinkStop::PowerButton);
        });
        QCOMPARE(rows.size(), std::size_t(5));
        QCOMPARE(rows[1].what, historyWhatOf(Request::StartCalibration));
        QCOMPARE(rows[1].outcome, HistoryOutcome::Served);
        QCOMPARE(rows[2].what, HistoryWhat::CalibrationLog);
        QCOMPARE(rows[2].outcome, HistoryOutcome::Served);
        QCOMPARE(rows[2].detail, std::string("P1 0\r\nP2 100\r\n"));
        QCOMPARE(rows[4].outcome, HistoryOutcome::Interrupted);
        QCOMPARE(rows[4].detail, std::string("P1 "));
    }

    // Most of a long log waits in a temporary file, not in memory; the row gets all of it.
    void aLongLogIsKeptWhole() {
        // Filled by the script while run() plays it, so that the stored text can be compared with
        // what was really handed over.
        std::string sent;
        const auto rows = run([&sent](HistoryRecorder& h) {
            h.identified(sensor(3));
            h.requestSending(Request::StartCalibration, std::nullopt);
            h.requestServed(Request::StartCalibration);
            // Twenty times the bound for memory, so the log has to pass through the file many
            // times over. The numbered lines differ, which makes a lost, repeated or swapped piece
            // show.
            for (int i = 0; sent.size() < kCalibrationLogBounds.inMemory * 20; ++i) {
                const std::string line = "P" + std::to_string(i) + " 004711 ... 012000\r\n";
                h.calibrationLog(line, false);
                sent += line;
            }
            // The closing piece is a single character, so the end of the log must be added to what
            // already waits.
            h.calibrationLog("A", true);
            sent += "A";
        });
        QCOMPARE(rows.size(), std::size_t(3));
        QCOMPARE(rows[2].what, HistoryWhat::CalibrationLog);
        QCOMPARE(rows[2].detail.size(), sent.size());
        QVERIFY(rows[2].detail == sent);
    }

private:
    // Plays a script against a real store and returns what a fresh read of the file finds. Each
    // call has its own folder, so cases share no rows; the rows are in memory before the folder is
    // removed.
    std::vector<HistoryEvent> run(const std::function<void(HistoryRecorder&)>& script) {
        QTemporaryDir dir;
        const std::string path = dir.filePath("h.sqlite").toStdString();
        {
            // The block ends the recorder and then the store before the file is read. The recorder
            // is declared after the store and the clock it uses, and so is destroyed before them.
            HistoryStore store(path, {});
            // Every call moves the time on by 1 ms, starting at 1 800 000 000 001, so no two
            // readings are equal and the order of the rows does not hang on the machine's clock.
            std::int64_t clock = 1'800'000'000'000;
            HistoryRecorder recorder(store, {"window", "1.01", "ana", "bench"},
                                     [&clock] { return ++clock; });
            recorder.adapterState({AdapterState::Opened, "FT232R USB UART", {}});
            script(recorder);
            // Closing comes before the flush, so that what the script left open is handed to the
            // store in time to be waited for.
            recorder.close();
            // QVERIFY returns without a value when it fails, which a function returning a vector
            // does not allow; the lambda gives it a void function to leave. The failure is still
            // recorded and the reading below goes on.
            [&] { QVERIFY(store.flush(5s)); }();
        }
        std::vector<HistoryEvent> rows;
        std::string error;
        readHistory(
            path, {},
            [&](const HistoryEvent& e) {
                rows.push_back(e);
                return true;
            },
            error);
        return rows;
    }
};

QTEST_GUILESS_MAIN(TestHistoryRecorder)
#include "test_history_recorder.moc"
