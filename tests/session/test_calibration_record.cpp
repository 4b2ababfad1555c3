// The calibration record from the session's events: what it takes from the identification, the
// start, the log and the zero point, in which order the events may come, and its JSON read back by
// Python's json module with sensor text that needs escaping.

#include "poll/reading_format.h"
#include "poll/requests.h"
#include "session/calibration_record.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <vector>

using namespace rozovuv;

namespace {

Identification sensor(char rangeCode, std::string serial) {
    Identification id;
    id.serial = std::move(serial);
    id.range = RangeCode::of(rangeCode);
    id.line = "VEZE 1.2 \xC3\x84nderung " + id.serial; // the engine hands over UTF-8
    return id;
}

QJsonObject parsed(const CalibrationRecord& r) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(calibrationRecordJson(r))).object();
}

} // namespace

class TestCalibrationRecord : public QObject {
    Q_OBJECT

private slots:
    void recordOfOneCalibration();
    void zeroPointCountsOnlyAfterTheLog_data();
    void zeroPointCountsOnlyAfterTheLog();
    void aNewStartBeginsANewRecord();
    void logWithoutAStartIsRecordedFromItsFirstText();
    void jsonReadsBackInPython();
    void aLongLogIsRecordedWhole();
    void neverEndingLogKeepsItsNewestBytes_data();
    void neverEndingLogKeepsItsNewestBytes();
};

void TestCalibrationRecord::recordOfOneCalibration() {
    CalibrationRecorder c;
    QVERIFY(!c.hasCalibration());
    c.identified(sensor('4', "A10K1234"));
    c.requestServed(Request::StartCalibration);
    QVERIFY(c.hasCalibration() && !c.logEnded());
    c.calibrationLog("\r\ncal: start\r\n", false);
    c.calibrationLog("", false);
    c.calibrationLog("cal: stored\r\nA", true);
    QVERIFY(c.logEnded());
    c.requestServed(Request::SetZeroPoint);

    const CalibrationRecord r = c.record();
    QCOMPARE(r.serial, std::string("A10K1234"));
    QCOMPARE(r.identification, std::string("VEZE 1.2 \xC3\x84nderung A10K1234"));
    QCOMPARE(r.range.number(), std::optional<int>(4));
    QCOMPARE(r.range.text(), std::string_view("4 ... 20 mA"));
    QVERIFY(r.started <= r.ended && r.ended <= r.zeroPointSet && r.zeroPointSet <= r.written);

    const std::string text = calibrationRecordText(r);
    QVERIFY(text.find("serial number: A10K1234\n") != std::string::npos);
    QVERIFY(text.find("output range: 4 (4 ... 20 mA)\n") != std::string::npos);
    QVERIFY(text.find("zero point set: yes, " + isoUtc(r.zeroPointSet) + "\n") !=
            std::string::npos);
    QVERIFY(text.ends_with("calibration log:\n\ncal: start\ncal: stored\nA\n"));

    const QJsonObject o = parsed(r);
    QCOMPARE(o.value("log").toString(), QStringLiteral("\ncal: start\ncal: stored\nA"));
    QCOMPARE(o.value("zero_point_set").toBool(), true);
    QCOMPARE(o.value("range_code").toInt(), 4);
}

void TestCalibrationRecord::zeroPointCountsOnlyAfterTheLog_data() {
    QTest::addColumn<bool>("logEnds");
    QTest::addColumn<bool>("zeroPointSet");
    QTest::newRow("after the closing A") << true << true;
    QTest::newRow("while the log still runs") << false << false;
}

void TestCalibrationRecord::zeroPointCountsOnlyAfterTheLog() {
    QFETCH(bool, logEnds);
    QFETCH(bool, zeroPointSet);
    CalibrationRecorder c;
    c.identified(sensor('9', "S1"));
    c.requestServed(Request::StartCalibration);
    c.calibrationLog("cal", logEnds);
    c.requestServed(Request::SetZeroPoint);
    const CalibrationRecord r = c.record();
    QCOMPARE(r.zeroPointWasSet(), zeroPointSet);
    const QJsonObject o = parsed(r);
    QCOMPARE(o.value("zero_point_set").toBool(), zeroPointSet);
    QCOMPARE(o.value("zero_point_time").isNull(), !zeroPointSet);
    QCOMPARE(o.value("calibration_ended").isNull(), !logEnds);
    // A range code that is no range has no text either.
    QVERIFY(o.value("range_code").isNull() && o.value("range").isNull());
    QVERIFY(calibrationRecordText(r).find("output range: -\n") != std::string::npos);
}

void TestCalibrationRecord::aNewStartBeginsANewRecord() {
    CalibrationRecorder c;
    c.identified(sensor('1', "OLD"));
    c.requestServed(Request::StartCalibration);
    c.calibrationLog("first A", true);
    c.requestServed(Request::SetZeroPoint);
    c.identified(sensor('2', "NEW"));
    c.requestServed(Request::StartCalibration);
    const CalibrationRecord r = c.record();
    QVERIFY(!c.logEnded());
    QCOMPARE(r.serial, std::string("NEW"));
    QCOMPARE(r.range.text(), std::string_view("0,5 ... 4,5 V"));
    QVERIFY(r.log.empty());
    QVERIFY(!r.zeroPointWasSet());
    // Text after the closing A of a record is not part of it.
    c.calibrationLog("second A", true);
    c.calibrationLog("late", false);
    QCOMPARE(c.record().log, std::string("second A"));
}

void TestCalibrationRecord::logWithoutAStartIsRecordedFromItsFirstText() {
    CalibrationRecorder c;
    c.identified(sensor('3', "S2"));
    c.calibrationLog("cal: span A", true);
    QVERIFY(c.hasCalibration() && c.logEnded());
    QCOMPARE(c.record().serial, std::string("S2"));
    QCOMPARE(c.record().log, std::string("cal: span A"));
}

void TestCalibrationRecord::jsonReadsBackInPython() {
    CalibrationRecorder c;
    c.identified(sensor('5', "Q\"\\7"));
    c.requestServed(Request::StartCalibration);
    c.calibrationLog("tab\there \x01 \"quoted\" back\\slash \xC3\xBC\r\nA", true);
    c.requestServed(Request::SetZeroPoint);
    const CalibrationRecord r = c.record();
    QTemporaryDir dir;
    const QString path = dir.filePath("record.JSON"); // the suffix in any case
    FileFailure failure;
    QVERIFY2(writeCalibrationRecord(path, r, failure), qPrintable(failure.text()));

    const char* script = R"py(
import json, sys
r = json.load(open(sys.argv[1], encoding="utf-8"))
print(json.dumps([r["serial"], r["log"], r["range"], r["zero_point_set"],
                  r["identification"], sorted(r.keys())], ensure_ascii=True))
)py";
    const QString python3 = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python3.isEmpty())
        QSKIP("no python3 on this system's PATH to read the JSON back (the Windows build under "
              "wine has none)");
    QProcess python;
    python.start(python3, {QStringLiteral("-c"), QString::fromLatin1(script), path});
    QVERIFY(python.waitForFinished(30'000));
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    const QByteArray out = python.readAllStandardOutput().trimmed();
    const QByteArray expected =
        R"x(["Q\"\\7", "tab\there \u0001 \"quoted\" back\\slash \u00fc\nA", )x"
        R"x("0 ... 20 mA", true, "VEZE 1.2 \u00c4nderung Q\"\\7", )x"
        R"x(["calibration_ended", "calibration_started", "identification", "log", )x"
        R"x("log_bytes_dropped", "log_cut", "range", )x"
        R"x("range_code", "record_written", "serial", "zero_point_set", "zero_point_time"]])x";
    QCOMPARE(out, expected);
}

namespace {

// Temporary files cannot be made while it lives: the temporary folder named is a file.
class NoTemporaryFolder {
public:
    NoTemporaryFolder() {
        QFile file(dir_.filePath(QStringLiteral("not-a-folder")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        for (const char* name : kNames) {
            saved_.push_back(qgetenv(name));
            qputenv(name, file.fileName().toLocal8Bit());
        }
    }
    ~NoTemporaryFolder() {
        for (std::size_t i = 0; i < std::size(kNames); ++i)
            qputenv(kNames[i], saved_[i]);
    }
    NoTemporaryFolder(const NoTemporaryFolder&) = delete;
    NoTemporaryFolder& operator=(const NoTemporaryFolder&) = delete;

private:
    static constexpr const char* kNames[] = {"TMPDIR", "TMP", "TEMP"};
    QTemporaryDir dir_;
    std::vector<QByteArray> saved_;
};

// The log as the ticks bring it, about 200 bytes at a time, until `total` bytes have gone to
// the recorder; everything sent comes back in `sent`.
void sendLog(CalibrationRecorder& c, const std::string& chunk, std::size_t total,
             std::string& sent) {
    std::string piece;
    while (piece.size() < 200)
        piece += chunk;
    for (int n = 1; sent.size() < total; ++n) {
        c.calibrationLog(piece, false);
        sent += piece;
        // A record is a copy of the whole log: looked at once in a while, and it goes on after.
        if (n % 512 == 0)
            QVERIFY(c.record().log.size() <= sent.size());
    }
    c.calibrationLog("\r\nA", true);
    sent += "\r\nA";
}

} // namespace

// A log far longer than the window's log box shows, and than what the recorder holds in memory,
// is recorded whole.
void TestCalibrationRecord::aLongLogIsRecordedWhole() {
    CalibrationRecorder c;
    c.requestServed(Request::StartCalibration);
    std::string sent;
    sendLog(c, "cal: span 004711 ... again\r\n", std::size_t{3} << 20, sent);
    const CalibrationRecord r = c.record();
    QCOMPARE(r.logBytesDropped, std::size_t{0});
    QVERIFY(r.log == sent);
    QCOMPARE(parsed(r).value("log_cut").toBool(), false);
}

// A log that keeps coming: the record holds its newest bytes, at least half its bound, from a
// line's start (or, in a line longer than the log box keeps, from a character's), and says how
// much went. The same where no temporary file can be made, with the smaller bound for memory.
void TestCalibrationRecord::neverEndingLogKeepsItsNewestBytes_data() {
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<QByteArray>("keptStart"); // what the record's log starts with
    QTest::addColumn<bool>("temporaryFiles");
    const QByteArray lines("cal: span ... again\r\n");
    const QByteArray umlauts("\xC3\x84\xC3\x96\xC3\x9C");
    QTest::newRow("lines") << lines << QByteArray("cal: span") << true;
    QTest::newRow("one line without end, two-byte characters")
        << umlauts << QByteArray("\xC3") << true;
    QTest::newRow("lines, no temporary file") << lines << QByteArray("cal: span") << false;
    QTest::newRow("one line without end, no temporary file")
        << umlauts << QByteArray("\xC3") << false;
}

void TestCalibrationRecord::neverEndingLogKeepsItsNewestBytes() {
    QFETCH(QByteArray, chunk);
    QFETCH(QByteArray, keptStart);
    QFETCH(bool, temporaryFiles);
    std::optional<NoTemporaryFolder> noFiles;
    if (!temporaryFiles)
        noFiles.emplace();
    const LogSpool::Bounds bounds{64 * 1024, 2 * 1024, 16 * 1024};
    const std::size_t bound = temporaryFiles ? bounds.kept : bounds.onlyInMemory;
    CalibrationRecorder c(bounds);
    c.identified(sensor('4', "S3"));
    c.requestServed(Request::StartCalibration);
    std::string sent = "cal: the first line\r\n";
    c.calibrationLog(sent, false);
    sendLog(c, chunk.toStdString(), 5 * bound, sent);
    const CalibrationRecord r = c.record();
    QVERIFY2(r.log.size() <= bound + bound / 16 + bounds.inMemory,
             std::to_string(r.log.size()).c_str());
    QVERIFY2(r.log.size() > bound / 2 - 4096, std::to_string(r.log.size()).c_str());
    QCOMPARE(r.logBytesDropped + r.log.size(), sent.size());
    QVERIFY(sent.ends_with(r.log));
    QVERIFY2(r.log.starts_with(keptStart.toStdString()), r.log.substr(0, 20).c_str());
    // Whole characters: the JSON's log is valid UTF-8 that reads back to the same bytes.
    const QJsonObject o = parsed(r);
    QCOMPARE(o.value("log_cut").toBool(), true);
    QCOMPARE(o.value("log_bytes_dropped").toInteger(), static_cast<qint64>(r.logBytesDropped));
    QCOMPARE(o.value("log").toString().toUtf8().size(),
             static_cast<qsizetype>(logLines(r.log).size()));
    const std::string text = calibrationRecordText(r);
    QVERIFY(text.find("log cut: yes, its first " + std::to_string(r.logBytesDropped) +
                      " bytes are not recorded\n") != std::string::npos);
    QVERIFY(text.find("cal: the first line") == std::string::npos);

    // One that ends within the bound is whole, and says so; a new start begins an empty log.
    CalibrationRecorder whole(bounds);
    whole.calibrationLog("cal: the first line\r\nA", true);
    QCOMPARE(parsed(whole.record()).value("log_cut").toBool(), false);
    QVERIFY(calibrationRecordText(whole.record()).find("log cut: no\n") != std::string::npos);
    c.requestServed(Request::StartCalibration);
    c.calibrationLog("next\r\nA", true);
    QCOMPARE(c.record().log, std::string("next\r\nA"));
    QCOMPARE(c.record().logBytesDropped, std::size_t{0});
}

QTEST_APPLESS_MAIN(TestCalibrationRecord)
#include "test_calibration_record.moc"
