// The calibration log: while it runs, each tick moves the sensor's free-running text into the log
// box instead of polling, until the sensor's closing "A".

#include "poll_rig.h"

#include <QTest>

using namespace rozovuv;
using namespace rozovuv::test;

class CalibrationLogTest : public QObject {
    Q_OBJECT

private slots:
    void oneRead_data();
    void oneRead();
    void moreThanOneTickTakes_data();
    void moreThanOneTickTakes();
    void shortReadShowsOnlyWhatArrived();
    void crLfSplitAcrossReads();
    void unpluggedAdapterKeepsTheLog();

private:
    // Polling, then "s11103" went out: the next tick captures the log.
    static void startLog(PollRig& r) {
        r.runToPolling();
        r.state.PollState = StateStartCalibration;
        r.tick();
        QCOMPARE(r.state.CalibrationLog, 1);
        r.forget();
    }
    // The text of every log tick since the log started, joined.
    static QByteArray logged(const PollRig& r) {
        return QByteArray::fromStdString(r.events.logText);
    }
    static void queue(PollRig& r, const QByteArray& bytes) {
        r.adapter.queue.insert(r.adapter.queue.end(), bytes.begin(), bytes.end());
    }
};

void CalibrationLogTest::oneRead_data() {
    QTest::addColumn<QByteArray>("arrived");
    QTest::addColumn<QByteArray>("appended"); // UTF-8; empty: nothing appended
    QTest::addColumn<bool>("logEnds");

    QTest::newRow("A, B and a carriage return")
        << QByteArray("AB\r") << QByteArray("AB\r\n") << true;
    QTest::newRow("text without A keeps the log")
        << QByteArray("Stufe 1: ok\r\n") << QByteArray("Stufe 1: ok\r\n\n") << false;
    QTest::newRow("a lone line feed") << QByteArray("\n") << QByteArray("\n") << false;
    QTest::newRow("two carriage returns")
        << QByteArray("\r\rx") << QByteArray("\r\n\r\nx") << false;
    QTest::newRow("bytes after the A are still copied")
        << QByteArray("ok A rest\r") << QByteArray("ok A rest\r\n") << true;
    QTest::newRow("lower-case a is text") << QByteArray("aaa") << QByteArray("aaa") << false;
    QTest::newRow("nothing waiting") << QByteArray() << QByteArray() << false;
    QTest::newRow("zero bytes are dropped") << QByteArray("x\0y\0", 4) << QByteArray("xy") << false;
    QTest::newRow("Windows-1252 bytes") << QByteArray("25\xB0"
                                                      "C \x80")
                                        << QByteArray("25\xC2\xB0"
                                                      "C \xE2\x82\xAC")
                                        << false;
}

void CalibrationLogTest::oneRead() {
    QFETCH(QByteArray, arrived);
    QFETCH(QByteArray, appended);
    QFETCH(bool, logEnds);

    PollRig r;
    startLog(r);
    queue(r, arrived);
    r.tick();
    QCOMPARE(r.takeWritten(), QByteArray()); // no command, no purge of the waiting text
    QCOMPARE(logged(r), appended);
    QCOMPARE(r.events.logTicks, 1);
    QCOMPARE(r.state.CalibrationLog, logEnds ? 0 : 1);
    QCOMPARE(r.events.logEnded, logEnds);
    QVERIFY(r.adapter.queue.empty());
    QVERIFY(r.enables().isEmpty());
    QVERIFY(r.intervals().isEmpty());
    // The log tick is the tick's only event: no reading, no request served.
    QCOMPARE(r.events.order, std::vector<std::string>{logEnds ? "log end" : "log"});
    QCOMPARE(r.state.PollState, int(StateReadValues));
}

// More than a tick takes: at most 500 bytes a tick, the rest left waiting, nothing lost or cut
// however many line feeds the carriage returns add.
void CalibrationLogTest::moreThanOneTickTakes_data() {
    QTest::addColumn<QByteArray>("arrived");
    QTest::addColumn<QByteArray>("shown");
    QTest::addColumn<int>("ticks");

    QByteArray lines, linesShown;
    for (int i = 0; i < 100; ++i) {
        const QByteArray line = "Messpunkt " + QByteArray::number(i).rightJustified(3, '0');
        lines += line + "\r";
        linesShown += line + "\r\n";
    }
    QTest::newRow("1400 bytes of lines") << lines << linesShown << 3;
    QTest::newRow("exactly 500") << QByteArray(500, 'x') << QByteArray(500, 'x') << 1;
    QTest::newRow("501") << QByteArray(501, 'x') << QByteArray(501, 'x') << 2;
    QTest::newRow("1000 carriage returns")
        << QByteArray(1000, '\r') << QByteArray("\r\n").repeated(1000) << 2;
}

void CalibrationLogTest::moreThanOneTickTakes() {
    QFETCH(QByteArray, arrived);
    QFETCH(QByteArray, shown);
    QFETCH(int, ticks);

    PollRig r;
    startLog(r);
    queue(r, arrived);
    int taken = 0;
    while (!r.adapter.queue.empty() && taken < 10) {
        r.tick();
        ++taken;
    }
    QCOMPARE(taken, ticks);
    QCOMPARE(logged(r), shown);
    for (const auto& entry : r.adapter.log)
        if (entry.rfind("read ", 0) == 0)
            QVERIFY2(std::stoul(entry.substr(5)) <= kLogRawSize, entry.c_str());
    QCOMPARE(r.state.CalibrationLog, 1);
}

// A read that delivers fewer bytes than the queue promised: only those are shown, not what an
// earlier tick left in the buffer, and the rest comes with later ticks.
void CalibrationLogTest::shortReadShowsOnlyWhatArrived() {
    PollRig r;
    startLog(r);
    queue(r, "HELLO, ");
    r.tick();
    QCOMPARE(logged(r), QByteArray("HELLO, "));

    r.adapter.readCap = 3;
    queue(r, "world");
    r.tick();
    QCOMPARE(logged(r), QByteArray("HELLO, wor"));
    r.tick();
    QCOMPARE(logged(r), QByteArray("HELLO, world"));
    QVERIFY(r.adapter.queue.empty());
}

// A carriage return at the end of one read gets its line feed at once; a line feed the sensor
// sends next is copied as it is.
void CalibrationLogTest::crLfSplitAcrossReads() {
    PollRig r;
    startLog(r);
    queue(r, "x\r");
    r.tick();
    queue(r, "\ny");
    r.tick();
    QCOMPARE(logged(r), QByteArray("x\r\n\ny"));
    QCOMPARE(r.events.logTicks, 2);
}

// The adapter check runs first: while the adapter is gone nothing is read, and the log goes on
// once it is back.
void CalibrationLogTest::unpluggedAdapterKeepsTheLog() {
    PollRig r;
    startLog(r);
    queue(r, "x");
    r.adapter.devices = 0;
    r.tick();
    QCOMPARE(r.state.CalibrationLog, 1);
    QCOMPARE(logged(r), QByteArray());
    QCOMPARE(r.events.logTicks, 0);

    r.adapter.devices = 1;
    queue(r, "yA");
    r.tick();
    QCOMPARE(logged(r), QByteArray("xyA"));
    QVERIFY(r.events.logEnded);
    QCOMPARE(r.state.CalibrationLog, 0);
}

QTEST_GUILESS_MAIN(CalibrationLogTest)
#include "test_calibration_log.moc"
