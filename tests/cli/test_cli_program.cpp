// rozovuvivod-cli as a script runs it, on two sensors: rozovuvivod-sim behind a pseudo-terminal
// (the serial backend on a fixed port; the sim's trace tells what was sent) and the virtual sensor
// built into the program (--adapter sim). Every command; the CSV and JSON read back with python's
// csv and json modules; a silent sensor, a missing port, an unplugged one and a port without
// permission; SIGINT in the middle of a read, and each termination signal in the middle of the
// identification.

#include "cli_process.h"
#include "sim_process.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

using rozovuv::test::CliProcess;
using rozovuv::test::CliResult;
using rozovuv::test::runCli;
using rozovuv::test::SimProcess;

namespace {

const QStringList kColumns{"time",   "elapsed_s",      "device",         "position",
                           "output", "flags",          "supply_v",       "input1",
                           "input2", "lower_underrun", "upper_exceeded", "hardware_error",
                           "replies"};

// What the virtual sensor says about itself until told otherwise.
const QString kIdent1 = "VZ-40", kIdent2 = "V1.07", kIdent3 = "4 0500mm IP67", kSerial = "20417734";
const QString kLine = "VZ-40  -  V1.07  -  4 0500mm IP67  -  SN:  20417734";

const QStringList kIdentify{"A0", "A1", "A2", "A4"};
const QStringList kCycle{"z", "G11", "G12", "i"};

QJsonArray parsedArray(const QByteArray& json) {
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    return doc.array();
}

// A time stamp of a row: ISO 8601, UTC, milliseconds.
bool isRowTime(const QString& s) {
    static const QRegularExpression re(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"));
    return re.match(s).hasMatch();
}

// Whether every folder above `path` lets others through, so another user can run it.
bool reachableByOthers(std::string path) {
    for (auto slash = path.rfind('/'); slash != std::string::npos && slash > 0;
         slash = path.rfind('/')) {
        path.resize(slash);
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0)
            return false;
    }
    return true;
}

// The commands of a run, after the identification: whole cycles, then `tail`.
QString checkTrace(const QStringList& sent, const QStringList& tail) {
    if (sent.mid(0, 4) != kIdentify)
        return "no identification first: " + sent.join(' ');
    const QStringList rest = sent.mid(4, sent.size() - 4 - tail.size());
    if (sent.mid(sent.size() - tail.size()) != tail)
        return "does not end in " + tail.join(' ') + ": " + sent.join(' ');
    for (qsizetype i = 0; i < rest.size(); ++i)
        if (rest[i] != kCycle[i % 4])
            return "not in cycles: " + sent.join(' ');
    if (rest.size() % 4 != 0)
        return "a cycle cut short: " + sent.join(' ');
    return {};
}

} // namespace

class TestCliProgram : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void identify_data();
    void identify();
    void readRowsReadBackWithRealParsers_data();
    void readRowsReadBackWithRealParsers();
    void readForADuration();
    void readIntoAFileQuietly();
    void outputIntoAFifoLeavesItThere();
    void requests_data();
    void requests();
    void rangeSetAndReadBack_data();
    void rangeSetAndReadBack();
    void calibrate_data();
    void calibrate();
    void calibrationLogAsRecords();
    void everyCommandOnASensorThatStartsSlowly_data();
    void everyCommandOnASensorThatStartsSlowly();
    void sessionDrivenThroughAPipe();
    void scan_data();
    void scan();

    void silentSensor_data();
    void silentSensor();
    void noUsableAdapter_data();
    void noUsableAdapter();
    void portWithoutPermission();
    void portInUse();
    void adapterVanishesDuringRead();
    void sigintDuringReadLeavesWholeRows_data();
    void sigintDuringReadLeavesWholeRows();
    void signalCutsTheIdentificationShort();
    void logThatCannotBeWrittenIsSaidOnce();
    void usageErrors_data();
    void usageErrors();
    void historyReadBackWithRealParsers();

    void doctorPowersNothing();
    void doctorTimesTheSensor();
    void doctorEndsWithTheSupplyOff_data();
    void doctorEndsWithTheSupplyOff();

private:
    // The runs keep their service history here, not in the user's own.
    QTemporaryDir dataHome_;
    // The adapter options for a sensor: the pty's link, or the built-in one.
    static QStringList on(const SimProcess* sim) {
        return sim ? QStringList{"--port", sim->linkPath()} : QStringList{"--adapter", "sim"};
    }
};

// Every format, on the pty and on the built-in sensor.
static void sensorAndFormatRows() {
    QTest::addColumn<bool>("pty");
    QTest::addColumn<QString>("format");
    for (const bool pty : {true, false})
        for (const char* f : {"json", "csv", "text"})
            QTest::newRow(qPrintable(QString(pty ? "pty, " : "sim, ") + f)) << pty << f;
}

void TestCliProgram::initTestCase() {
    qputenv("XDG_DATA_HOME", dataHome_.path().toLocal8Bit());
    QVERIFY2(!rozovuv::test::python("print(1)", {}).isNull(),
             "python3 is needed to read the output back (tools/deps/test-cli.txt)");
}

void TestCliProgram::identify_data() {
    sensorAndFormatRows();
}

void TestCliProgram::identify() {
    QFETCH(bool, pty);
    QFETCH(QString, format);
    std::optional<SimProcess> sim;
    if (pty) {
        sim.emplace(QStringList{"--paced"});
        QVERIFY(sim->started());
    }
    const CliResult r =
        runCli(on(sim ? &*sim : nullptr) + QStringList{"--format", format, "identify"});
    QVERIFY2(r.finished && r.status == 0, r.err.constData());

    QJsonObject o;
    if (format == "json") {
        QVERIFY(r.out.endsWith("}\n") && r.out.count('\n') == 1);
        o = QJsonDocument::fromJson(r.out).object();
    } else if (format == "csv") {
        const QJsonArray rows = parsedArray(rozovuv::test::csvAsJson(r.out));
        QCOMPARE(rows.size(), 2);
        const QJsonArray keys = rows[0].toArray(), values = rows[1].toArray();
        QCOMPARE(keys.size(), 7);
        for (qsizetype i = 0; i < keys.size(); ++i)
            o.insert(keys[i].toString(), values[i]);
        o.insert("range_code", o.value("range_code").toString().toInt());
    } else {
        for (const QByteArray& line : r.out.split('\n')) {
            const qsizetype gap = line.indexOf("  ");
            if (gap > 0)
                o.insert(QString::fromUtf8(line.left(gap)),
                         QString::fromUtf8(line.mid(gap).trimmed()));
        }
        o.insert("range_code", o.value("range_code").toString().toInt());
    }
    QCOMPARE(o.value("ident1").toString(), kIdent1);
    QCOMPARE(o.value("ident2").toString(), kIdent2);
    QCOMPARE(o.value("ident3").toString(), kIdent3);
    QCOMPARE(o.value("serial").toString(), kSerial);
    QCOMPARE(o.value("range_code").toInt(), 4);
    QCOMPARE(o.value("range").toString(), "4 ... 20 mA");
    QCOMPARE(o.value("line").toString(), kLine);
    if (sim)
        QCOMPARE(sim->commands(), kIdentify);
}

void TestCliProgram::readRowsReadBackWithRealParsers_data() {
    QTest::addColumn<bool>("pty");
    QTest::addColumn<QString>("format");
    for (const bool pty : {true, false})
        for (const char* f : {"csv", "json"})
            QTest::newRow(qPrintable(QString(pty ? "pty, " : "sim, ") + f)) << pty << f;
}

void TestCliProgram::readRowsReadBackWithRealParsers() {
    QFETCH(bool, pty);
    QFETCH(QString, format);
    std::optional<SimProcess> sim;
    if (pty) {
        sim.emplace();
        QVERIFY(sim->started());
    }
    const int count = 5;
    const CliResult r =
        runCli(on(sim ? &*sim : nullptr) + QStringList{"--format", format, "read", "--count",
                                                       QString::number(count), "--interval", "10"});
    QVERIFY2(r.finished && r.status == 0, r.err.constData());

    // Every row as an object of texts, keys in the order the output had them.
    QList<QJsonObject> rows;
    QList<QStringList> keyOrders;
    if (format == "csv") {
        const QJsonArray table = parsedArray(rozovuv::test::csvAsJson(r.out));
        QCOMPARE(table.size(), count + 1);
        QStringList header;
        for (const auto& k : table[0].toArray())
            header << k.toString();
        QCOMPARE(header, kColumns);
        for (qsizetype i = 1; i < table.size(); ++i) {
            const QJsonArray cells = table[i].toArray();
            QCOMPARE(cells.size(), kColumns.size());
            QJsonObject o;
            for (qsizetype c = 0; c < cells.size(); ++c)
                o.insert(kColumns[c], cells[c]);
            rows << o;
            keyOrders << kColumns;
        }
    } else {
        QCOMPARE(r.out.count('\n'), count);
        const QJsonArray objects = parsedArray(rozovuv::test::jsonLinesAsJson(r.out));
        QCOMPARE(objects.size(), count);
        for (const auto& v : objects) {
            QJsonObject o = v.toObject();
            QStringList keys;
            for (const auto& k : o.take("_keys").toArray())
                keys << k.toString();
            // Numbers as numbers; the time, the flags and the replies as text.
            for (const QString& c : kColumns)
                QVERIFY2(c == "time" || c == "flags" || c == "replies" ? o.value(c).isString()
                                                                       : o.value(c).isDouble(),
                         qPrintable(c));
            for (const QString& c : kColumns)
                o.insert(c, o.value(c).isString() ? o.value(c).toString()
                            : c == "supply_v"     ? QString::number(o.value(c).toDouble(), 'f', 1)
                                                  : QString::number(o.value(c).toInteger()));
            rows << o;
            keyOrders << keys;
        }
    }

    QString lastTime;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QJsonObject& o = rows[i];
        QCOMPARE(keyOrders[i], kColumns);
        const QString time = o.value("time").toString();
        QVERIFY2(isRowTime(time), qPrintable(time));
        QVERIFY(time >= lastTime);
        lastTime = time;
        bool ok = false;
        const long device = o.value("device").toString().toLong(&ok);
        QVERIFY(ok && device >= 0 && device <= 5000);
        o.value("position").toString().toLong(&ok);
        QVERIFY(ok);
        o.value("output").toString().toLong(&ok);
        QVERIFY(ok);
        // The sensor's own flags field: the error bits, then tolerance.
        QCOMPARE(o.value("flags").toString(), "01");
        // 637 raw, 24.0 V, as the virtual sensor is supplied.
        QCOMPARE(o.value("supply_v").toString(), "24.0");
        for (const char* bit :
             {"input1", "input2", "lower_underrun", "upper_exceeded", "hardware_error"})
            QVERIFY2(QStringList({"0", "1"}).contains(o.value(bit).toString()), bit);
        QCOMPARE(o.value("hardware_error").toString(), "0");
        // A short reply ends the program's link: every row it writes is whole.
        QCOMPARE(o.value("replies").toString(), "whole");
    }
    if (sim) {
        const QString problem = checkTrace(sim->commands(), {});
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // One row a cycle, and no cycle begun after the last row.
        QCOMPARE(sim->commands().size(), 4 + 4 * count);
    }
}

void TestCliProgram::readForADuration() {
    QElapsedTimer t;
    t.start();
    const CliResult r = runCli(
        {"--adapter", "sim", "--format", "csv", "read", "--duration", "1.5", "--interval", "0"});
    QVERIFY2(r.finished && r.status == 0, r.err.constData());
    const QJsonArray table = parsedArray(rozovuv::test::csvAsJson(r.out));
    QVERIFY2(table.size() > 5, r.out.constData());
    QVERIFY(t.elapsed() >= 1500);
    const QString first = table[1].toArray()[0].toString();
    const QString last = table.last().toArray()[0].toString();
    const qint64 spanMs = QDateTime::fromString(first, Qt::ISODateWithMs)
                              .msecsTo(QDateTime::fromString(last, Qt::ISODateWithMs));
    QVERIFY2(spanMs <= 1500, qPrintable(first + " " + last));
}

void TestCliProgram::readIntoAFileQuietly() {
    QTemporaryDir dir;
    const QString file = dir.filePath("rows.jsonl");
    const CliResult r = runCli({"--adapter", "sim", "--quiet", "--format", "json", "--output", file,
                                "read", "--count", "3"});
    QVERIFY2(r.finished && r.status == 0, r.err.constData());
    QCOMPARE(r.out, QByteArray());
    QCOMPARE(r.err, QByteArray());
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(parsedArray(rozovuv::test::jsonLinesAsJson(f.readAll())).size(), 3);

    // Without --quiet, a person is told what happens, on standard error only.
    const CliResult told =
        runCli({"--adapter", "sim", "--format", "json", "--output", file, "read", "--count", "1"});
    QCOMPARE(told.status, 0);
    QCOMPARE(told.out, QByteArray());
    QVERIFY2(told.err.contains("rozovuvivod-cli read: sensor " + kLine.toUtf8()),
             told.err.constData());
}

// An output that is no regular file (a FIFO here; /dev/null as root alike) is written where it is:
// the file that replaces a regular one when the first row is written would take its place.
void TestCliProgram::outputIntoAFifoLeavesItThere() {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("rows");
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    QProcess reader;
    reader.start("cat", {fifo});
    QVERIFY(reader.waitForStarted());
    const CliResult r = runCli({"--adapter", "sim", "--quiet", "--format", "csv", "--output", fifo,
                                "read", "--count", "2"});
    QVERIFY2(r.finished && r.status == 0, r.err.constData());
    const bool read = reader.waitForFinished(5000);
    if (!read)
        reader.kill();
    QVERIFY2(read, "nothing was written into the FIFO");
    QCOMPARE(reader.readAllStandardOutput().count('\n'), 3); // the header and two rows
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(fifo).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
}

void TestCliProgram::requests_data() {
    QTest::addColumn<bool>("pty");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("sent"); // after the status read that serves it
    const QList<std::pair<const char*, QStringList>> requests{
        {"set-lower", {"r1"}},
        {"set-upper", {"r2"}},
        {"reset-limits", {"s11100"}},
        {"clear-limits", {"s11101"}},
        {"factory-defaults", {"s11102"}},
        // A restart is done once the sensor has been identified again.
        {"restart", QStringList{"k"} + kIdentify},
    };
    for (const bool pty : {true, false})
        for (const auto& [command, sent] : requests)
            QTest::newRow(qPrintable(QString(pty ? "pty, " : "sim, ") + command))
                << pty << command << sent;
}

void TestCliProgram::requests() {
    QFETCH(bool, pty);
    QFETCH(QString, command);
    QFETCH(QStringList, sent);
    std::optional<SimProcess> sim;
    if (pty) {
        sim.emplace(QStringList{"--paced"});
        QVERIFY(sim->started());
    }
    const CliResult r = runCli(on(sim ? &*sim : nullptr) + QStringList{command});
    QVERIFY2(r.finished && r.status == 0, r.err.constData());
    QCOMPARE(r.out, QByteArray());
    QVERIFY2(r.err.startsWith("rozovuvivod-cli " + command.toUtf8() + ": "), r.err.constData());
    if (sim) {
        // Served as the window serves it: after a values read and a status read.
        const QString problem = checkTrace(sim->commands(), kCycle + sent);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
}

void TestCliProgram::rangeSetAndReadBack_data() {
    QTest::addColumn<bool>("pty");
    QTest::addColumn<QString>("range");
    QTest::addColumn<int>("code");
    for (const bool pty : {true, false}) {
        const QString where = pty ? "pty, " : "sim, ";
        QTest::newRow(qPrintable(where + "by code")) << pty << "2" << 2;
        QTest::newRow(qPrintable(where + "by text")) << pty << "0,25 ... 4,75 V" << 6;
        QTest::newRow(qPrintable(where + "by text without spaces")) << pty << "0...10V" << 1;
    }
}

void TestCliProgram::rangeSetAndReadBack() {
    QFETCH(bool, pty);
    QFETCH(QString, range);
    QFETCH(int, code);
    std::optional<SimProcess> sim;
    if (pty) {
        sim.emplace(QStringList{"--paced"});
        QVERIFY(sim->started());
    }
    const QStringList adapter = on(sim ? &*sim : nullptr);
    const CliResult r = runCli(adapter + QStringList{"--format", "json", "range", range});
    QVERIFY2(r.finished && r.status == 0, r.err.constData());
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(o.value("range_code").toInt(), code);
    QVERIFY(o.value("ident3").toString().startsWith(QString::number(code)));
    if (!sim)
        return;
    // The range command after a status read, then the identification that reads it back.
    const QString digit = QString::number(code);
    const QString problem =
        checkTrace(sim->commands(), kCycle + QStringList{"b" + digit} + kIdentify);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // The sensor keeps it: another run reads the same.
    const CliResult again = runCli(adapter + QStringList{"--format", "json", "identify"});
    QCOMPARE(QJsonDocument::fromJson(again.out).object().value("range_code").toInt(), code);
}

void TestCliProgram::calibrate_data() {
    QTest::addColumn<bool>("pty");
    QTest::addColumn<bool>("zeroPoint");
    for (const bool pty : {true, false}) {
        QTest::newRow(pty ? "pty" : "sim") << pty << false;
        QTest::newRow(pty ? "pty, then zero point" : "sim, then zero point") << pty << true;
    }
}

void TestCliProgram::calibrate() {
    QFETCH(bool, pty);
    QFETCH(bool, zeroPoint);
    std::optional<SimProcess> sim;
    if (pty) {
        sim.emplace();
        QVERIFY(sim->started());
    }
    QStringList args = on(sim ? &*sim : nullptr) + QStringList{"calibrate"};
    if (zeroPoint)
        args << "--zero-point";
    const CliResult r = runCli(args, 60000);
    QVERIFY2(r.finished && r.status == 0, r.err.constData());
    // The sensor's log as text, line feeds for its carriage returns, with its closing "A" as the
    // window's log box shows it, the last line ended.
    QCOMPARE(r.out, QByteArray("\ncal: start\ncal: zero search ... ok\ncal: span 1/3 ... ok\n"
                               "cal: span 2/3 ... ok\ncal: span 3/3 ... ok\ncal: linearity 0.02 "
                               "%\ncal: stored\nA\n"));
    if (sim) {
        const QStringList sent = sim->commands();
        QStringList tail = kCycle + QStringList{"s11103"};
        if (zeroPoint)
            tail << "z"
                 << "G11"
                 << "G12"
                 << "i"
                 << "s11104";
        QCOMPARE(sent.mid(sent.size() - tail.size()), tail);
    }
    QCOMPARE(r.err.contains("zero point set"), zeroPoint);
}

// The log's lines as CSV rows and JSON objects, read back with python's csv and json modules.
void TestCliProgram::calibrationLogAsRecords() {
    const QStringList lines{"",
                            "cal: start",
                            "cal: zero search ... ok",
                            "cal: span 1/3 ... ok",
                            "cal: span 2/3 ... ok",
                            "cal: span 3/3 ... ok",
                            "cal: linearity 0.02 %",
                            "cal: stored",
                            "A"};
    const CliResult csv = runCli({"--adapter", "sim", "--format", "csv", "calibrate"}, 60000);
    QVERIFY2(csv.finished && csv.status == 0, csv.err.constData());
    const QJsonArray table = parsedArray(rozovuv::test::csvAsJson(csv.out));
    QCOMPARE(table.size(), lines.size() + 1);
    QCOMPARE(table[0].toArray(), QJsonArray{"log"});
    for (qsizetype i = 0; i < lines.size(); ++i)
        QCOMPARE(table[i + 1].toArray(), QJsonArray{lines[i]});

    const CliResult json = runCli({"--adapter", "sim", "--format", "json", "calibrate"}, 60000);
    QVERIFY2(json.finished && json.status == 0, json.err.constData());
    const QJsonArray objects = parsedArray(rozovuv::test::jsonLinesAsJson(json.out));
    QCOMPARE(objects.size(), lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        QCOMPARE(objects[i].toObject().value("log").toString(), lines[i]);
}

void TestCliProgram::everyCommandOnASensorThatStartsSlowly_data() {
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QByteArray>("input"); // for a session
    for (const char* c : {"identify", "set-lower", "set-upper", "reset-limits", "clear-limits",
                          "factory-defaults", "restart", "calibrate"})
        QTest::newRow(c) << QStringList{c} << QByteArray();
    QTest::newRow("read") << QStringList{"read", "--count", "2", "--interval", "0"} << QByteArray();
    QTest::newRow("range") << QStringList{"range", "5"} << QByteArray();
    QTest::newRow("calibrate --zero-point")
        << QStringList{"calibrate", "--zero-point"} << QByteArray();
    QTest::newRow("zero-point in a session")
        << QStringList{"session"} << QByteArray("calibrate\nzero-point\n");
}

void TestCliProgram::everyCommandOnASensorThatStartsSlowly() {
    QFETCH(QStringList, command);
    QFETCH(QByteArray, input);
    // Deaf for 1.5 s after the port is opened, which is when a real adapter powers it.
    SimProcess sim({"--paced", "--startup-ms", "1500"});
    QVERIFY(sim.started());
    CliProcess cli(QStringList{"--port", sim.linkPath()} + command);
    QVERIFY(cli.start());
    cli.process().write(input);
    cli.process().closeWriteChannel();
    const CliResult r = cli.finish(60000);
    QVERIFY2(r.finished && r.status == 0, r.err.constData());
    // Measured at the sensor: at least the window's 2 s from power-up to the first "A0", and a
    // poll interval from "b" or "k" to the next "A0".
    const auto events = sim.events();
    double poweredAt = -1, firstA0 = -1, changedAt = -1;
    int powerUps = 0;
    for (const auto& [at, word] : events) {
        if (word == "power on") {
            ++powerUps;
            poweredAt = at;
        } else if (word == "A0" && firstA0 < 0) {
            firstA0 = at;
        } else if (word == "A0" && changedAt >= 0) {
            QVERIFY2(at - changedAt >= 0.099, qPrintable(QString::number(at - changedAt)));
            changedAt = -1;
        } else if (word == "k" || (word.size() == 2 && word[0] == 'b')) {
            changedAt = at;
        }
    }
    QCOMPARE(powerUps, 1);
    QVERIFY(firstA0 >= 0);
    // The sim stamps in milliseconds and learns of the opening a moment after it happened.
    QVERIFY2(firstA0 - poweredAt >= 1.99, qPrintable(QString::number(firstA0 - poweredAt)));
    qInfo("power on to the first A0 at the sensor: %.3f s", firstA0 - poweredAt);
}

// A bench's script holding a conversation: python writes one line, waits for its status record,
// checks it and only then writes the next.
void TestCliProgram::sessionDrivenThroughAPipe() {
    SimProcess sim({"--paced", "--startup-ms", "1500"});
    QVERIFY(sim.started());
    const QString script = QStringLiteral(R"(
import json, subprocess, sys
cli = subprocess.Popen(sys.argv[1:], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, text=True, bufsize=1)
steps = [("identify", 1), ("range 4", 1), ("set-lower", 0), ("set-upper", 0),
         ("read --count 3", 3), ("zero-point", 0), ("calibrate", 8), ("zero-point", 0)]
out = []
for line, data in steps:
    cli.stdin.write(line + "\n")
    cli.stdin.flush()
    got = []
    while True:
        o = json.loads(cli.stdout.readline())
        if "status" in o:
            break
        got.append(o)
    out.append({"command": o["command"], "status": o["status"], "message": o["message"],
                "data": len(got), "keys": sorted(got[0].keys()) if got else []})
cli.stdin.close()
rest = cli.stdout.read()
out.append({"rest": rest, "exit": cli.wait()})
print(json.dumps(out))
)");
    QProcess p;
    p.start("python3", QStringList{"-c", script, ROZOVUV_CLI_PROGRAM, "--port", sim.linkPath(),
                                   "--format", "json", "session"});
    QVERIFY(p.waitForStarted(5000));
    QVERIFY(p.waitForFinished(60000));
    const QJsonArray out = parsedArray(p.readAllStandardOutput());
    QVERIFY2(out.size() == 9, p.readAllStandardError().constData());
    const QList<std::pair<QString, int>> expected{
        {"identify", 0},       {"range 4", 0},    {"set-lower", 0}, {"set-upper", 0},
        {"read --count 3", 0}, {"zero-point", 2}, {"calibrate", 0}, {"zero-point", 0}};
    for (int i = 0; i < expected.size(); ++i) {
        const QJsonObject o = out[i].toObject();
        QCOMPARE(o.value("command").toString(), expected[i].first);
        QVERIFY2(o.value("status").toInt() == expected[i].second,
                 qPrintable(o.value("message").toString()));
    }
    QCOMPARE(out[0].toObject().value("data").toInt(), 1);
    QVERIFY(out[0].toObject().value("keys").toArray().contains("ident1"));
    QCOMPARE(out[4].toObject().value("data").toInt(), 3);
    QVERIFY(out[4].toObject().value("keys").toArray().contains("elapsed_s"));
    QVERIFY(out[6].toObject().value("keys").toArray().contains("log"));
    // Standard input ended: the session ends, nothing more is written; the last failure (the
    // refused zero point) is the exit status.
    QCOMPARE(out[8].toObject().value("rest").toString(), QString());
    QCOMPARE(out[8].toObject().value("exit").toInt(), 2);

    // One power-up for all of it, identified once at the start and once after the range.
    int powerUps = 0;
    for (const auto& [at, word] : sim.events())
        powerUps += word == "power on" ? 1 : 0;
    QCOMPARE(powerUps, 1);
    QCOMPARE(sim.commands().count("A0"), 2);
    QCOMPARE(sim.commands().count("s11104"), 1);
}

void TestCliProgram::scan_data() {
    sensorAndFormatRows();
}

void TestCliProgram::scan() {
    QFETCH(bool, pty);
    QFETCH(QString, format);
    std::optional<SimProcess> sim;
    if (pty) {
        sim.emplace();
        QVERIFY(sim->started());
    }
    const CliResult r = runCli(on(sim ? &*sim : nullptr) + QStringList{"--format", format, "scan"});
    QVERIFY2(r.finished && r.status == 0, r.err.constData());
    // A fixed port that is no USB device is described by its path.
    const QString description = sim ? sim->linkPath() : QString("FT232R USB UART");
    const QString port = sim ? sim->linkPath() : QString();
    if (format == "json") {
        const QJsonArray list = QJsonDocument::fromJson(r.out).array();
        QCOMPARE(list.size(), 1);
        const QJsonObject o = list[0].toObject();
        QCOMPARE(o.value("index").toInt(-1), 0);
        QCOMPARE(o.value("description").toString(), description);
        QCOMPARE(o.contains("port"), pty);
        QCOMPARE(o.value("port").toString(), port);
    } else if (format == "csv") {
        const QJsonArray table = parsedArray(rozovuv::test::csvAsJson(r.out));
        QCOMPARE(table.size(), 2);
        QJsonArray header{"index", "serial_number", "description"}, row{"0", "", description};
        if (pty) {
            header.append("port");
            row.append(port);
        }
        QCOMPARE(table[0].toArray(), header);
        QCOMPARE(table[1].toArray(), row);
    } else {
        QCOMPARE(QString::fromUtf8(r.out),
                 "0  -  " + description + (pty ? "  " + port : QString()) + "\n");
    }
    if (sim)
        QVERIFY(sim->commands().isEmpty()); // a scan sends nothing
}

void TestCliProgram::silentSensor_data() {
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QStringList>("sent"); // what the sensor heard before the link was dropped
    QTest::newRow("identify") << QStringList{"identify"} << QStringList{"A0"};
    QTest::newRow("read") << QStringList{"read"} << QStringList{"A0"};
    QTest::newRow("set-lower") << QStringList{"set-lower"} << QStringList{"A0"};
    QTest::newRow("range") << QStringList{"range", "3"} << QStringList{"A0"};
    QTest::newRow("calibrate") << QStringList{"calibrate"} << QStringList{"A0"};
}

void TestCliProgram::silentSensor() {
    QFETCH(QStringList, command);
    QFETCH(QStringList, sent);
    SimProcess sim({"--silent"});
    QVERIFY(sim.started());
    const CliResult r = runCli(QStringList{"--quiet", "--port", sim.linkPath()} + command);
    QVERIFY(r.finished);
    QCOMPARE(r.status, 1);
    QCOMPARE(r.out, QByteArray());
    // The command, the adapter and the reason.
    QCOMPARE(QString::fromUtf8(r.err), "rozovuvivod-cli " + command.first() + ": serial adapter " +
                                           sim.linkPath() + ": the sensor did not answer\n");
    QCOMPARE(sim.commands(), sent);
}

void TestCliProgram::noUsableAdapter_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("a port that never was") << "missing";
    QTest::newRow("an adapter unplugged before the start") << "unplugged";
}

void TestCliProgram::noUsableAdapter() {
    QFETCH(QString, how);
    QTemporaryDir dir;
    SimProcess sim;
    QVERIFY(sim.started());
    QString port = dir.filePath("ttyUSB9");
    if (how == "unplugged") {
        QCOMPARE(sim.control("unplug"), QString("ok unplug"));
        port = sim.linkPath();
    }
    for (const char* command : {"identify", "read", "scan"}) {
        const CliResult r = runCli({"--port", port, command});
        QVERIFY(r.finished);
        QCOMPARE(r.status, 3);
        QCOMPARE(r.out, QByteArray());
        const QString err = QString::fromUtf8(r.err);
        QVERIFY2(err.startsWith(QString("rozovuvivod-cli ") + command + ": serial adapter " + port +
                                ": "),
                 qPrintable(err));
        // The backend's words for it, or the program's own.
        QVERIFY2(err.contains(": serial adapter " + port + ": no such "), qPrintable(err));
        QVERIFY2(!err.contains(port + ": " + port), qPrintable(err));
    }
}

void TestCliProgram::portWithoutPermission() {
    SimProcess sim;
    QVERIFY(sim.started());
    const QString port = sim.slave();
    const QByteArray path = port.toLocal8Bit();
    struct stat before {};
    QVERIFY(::stat(path.constData(), &before) == 0);
    // Its group may read and write it, the owner (this user) not: a group is worth joining.
    QVERIFY(::chmod(path.constData(), 0060) == 0);
    CliProcess cli({"--port", port, "identify"});
    // Root may open anything: the program then runs as nobody, as a user outside dialout would.
    // Nobody may not enter the build tree (a checkout in a folder of mode 0700), so it runs a
    // copy of the program in a folder of its own below the temporary folder.
    QTemporaryDir copyDir(QDir::tempPath() + "/rozovuvivod-cli-XXXXXX");
    if (::geteuid() == 0) {
        const QString copy = copyDir.filePath("rozovuvivod-cli");
        if (!copyDir.isValid() || !QFile::copy(ROZOVUV_CLI_PROGRAM, copy) ||
            ::chmod(QFile::encodeName(copyDir.path()).constData(), 0755) != 0 ||
            ::chmod(QFile::encodeName(copy).constData(), 0755) != 0 ||
            !reachableByOthers(QFile::encodeName(copy).toStdString())) {
            ::chmod(path.constData(), before.st_mode & 07777);
            QSKIP("running as root, and no copy of the program that uid 65534 may run could be "
                  "made below the temporary folder");
        }
        cli.process().setProgram(copy);
        cli.setChildModifier([] {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(125);
        });
    }
    QVERIFY(cli.start());
    const CliResult r = cli.finish();
    ::chmod(path.constData(), before.st_mode & 07777);
    QVERIFY(r.finished);
    QCOMPARE(r.status, 3);
    const QString err = QString::fromUtf8(r.err);
    QVERIFY2(err.startsWith("rozovuvivod-cli identify: serial adapter " + port + ": "),
             qPrintable(err));
    QVERIFY2(err.contains("permission denied", Qt::CaseInsensitive), qPrintable(err));
    // A real ttyUSB belongs to dialout; this pty to another group, which the hint names.
    const QRegularExpression hint(QStringLiteral("join the group [a-z]+"));
    QVERIFY2(hint.match(err).hasMatch(), qPrintable(err));
    QCOMPARE(err.count("join the group"), 1);
    QVERIFY(sim.commands().isEmpty());
}

void TestCliProgram::portInUse() {
    SimProcess sim;
    QVERIFY(sim.started());
    CliProcess holder({"--port", sim.linkPath(), "read", "--interval", "20"});
    QVERIFY(holder.start());
    QVERIFY(holder.waitForLines(2, 10000));
    const qint64 pid = holder.process().processId();
    const CliResult r = runCli({"--port", sim.linkPath(), "identify"});
    ::kill(static_cast<pid_t>(pid), SIGINT);
    QCOMPARE(holder.finish().status, 0);
    QCOMPARE(r.status, 3);
    const QString expected =
        QString("rozovuvivod-cli identify: serial adapter %1: in use by another "
                "program (rozovuvivod-cli, pid %2)\n")
            .arg(sim.linkPath())
            .arg(pid);
    QCOMPARE(QString::fromUtf8(r.err), expected);
}

void TestCliProgram::adapterVanishesDuringRead() {
    SimProcess sim;
    QVERIFY(sim.started());
    CliProcess cli({"--format", "csv", "--port", sim.linkPath(), "read", "--interval", "20"});
    QVERIFY(cli.start());
    QVERIFY(cli.waitForLines(3, 10000));
    QCOMPARE(sim.control("unplug"), QString("ok unplug"));
    const CliResult r = cli.finish();
    QVERIFY(r.finished);
    QCOMPARE(r.status, 3);
    QVERIFY2(r.err.contains(": serial adapter " + sim.linkPath().toUtf8() + ": "),
             r.err.constData());
    // The rows up to the unplug are all there and whole.
    QVERIFY(r.out.endsWith('\n'));
    const QJsonArray table = parsedArray(rozovuv::test::csvAsJson(r.out));
    QVERIFY(table.size() >= 3);
    for (const auto& row : table)
        QCOMPARE(row.toArray().size(), kColumns.size());
}

void TestCliProgram::sigintDuringReadLeavesWholeRows_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("format");
    QTest::newRow("SIGINT, csv") << SIGINT << "csv";
    QTest::newRow("SIGTERM, json") << SIGTERM << "json";
    QTest::newRow("SIGINT, text") << SIGINT << "text";
    QTest::newRow("SIGQUIT, csv") << SIGQUIT << "csv";
}

void TestCliProgram::sigintDuringReadLeavesWholeRows() {
    QFETCH(int, signal);
    QFETCH(QString, format);
    SimProcess sim({"--paced"});
    QVERIFY(sim.started());
    QTemporaryDir dir;
    const QString log = dir.filePath("link.log");
    CliProcess cli({"--format", format, "--log-file", log, "--port", sim.linkPath(), "read",
                    "--interval", "0"});
    QVERIFY(cli.start());
    QVERIFY(cli.waitForLines(4, 10000));
    ::kill(static_cast<pid_t>(cli.process().processId()), signal);
    const CliResult r = cli.finish();
    QVERIFY(r.finished);
    QCOMPARE(r.status, 0);
    QVERIFY(r.out.endsWith('\n'));
    if (format == "csv") {
        const QJsonArray table = parsedArray(rozovuv::test::csvAsJson(r.out));
        QVERIFY(table.size() >= 4);
        for (const auto& row : table)
            QCOMPARE(row.toArray().size(), kColumns.size());
    } else if (format == "json") {
        const QJsonArray rows = parsedArray(rozovuv::test::jsonLinesAsJson(r.out));
        QCOMPARE(rows.size(), r.out.count('\n'));
    } else {
        // A header and whole rows of ten columns, within a terminal's 80.
        for (const QByteArray& line : r.out.trimmed().split('\n')) {
            QVERIFY(line.size() <= 80);
            QCOMPARE(line.simplified().split(' ').size(), 10);
        }
    }
    // The sensor's cycles end whole or at the values read whose row was never completed.
    QStringList sent = sim.commands();
    if (sent.size() % 4 == 1)
        sent.removeLast();
    const QString problem = checkTrace(sent, {});
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // The pty carries no RTS, so the supply is read from the link's log.
    QFile f(log);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    QVERIFY2(text.contains(ROZOVUV_SUPPLY_OFF_LOG), text.right(400).constData());
}

// Whether this machine has an FTDI device on USB, which the doctor would then find.
static bool ftdiOnThisMachine() {
    const QDir devices("/sys/bus/usb/devices");
    for (const QString& d : devices.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile vendor(devices.filePath(d + "/idVendor"));
        if (vendor.open(QIODevice::ReadOnly) && vendor.readAll().trimmed() == "0403")
            return true;
    }
    return false;
}

void TestCliProgram::doctorPowersNothing() {
    // The checklist opens nothing: the virtual sensor sees no peer, so no power-up, no command.
    SimProcess sim;
    QVERIFY(sim.started());
    const CliResult r = runCli({"--port", sim.linkPath(), "doctor"});
    QVERIFY2(r.finished && r.status == 0, r.out + r.err);
    QVERIFY2(r.out.contains("tty access") && r.out.contains(" faults, "), r.out.constData());
    QVERIFY2(sim.commands().isEmpty(), qPrintable(sim.commands().join(' ')));
    QFile trace(sim.tracePath());
    QVERIFY(!trace.open(QIODevice::ReadOnly) || !trace.readAll().contains("power on"));

    if (ftdiOnThisMachine())
        QSKIP("an FTDI adapter is on USB here: \"no USB adapter\" cannot be seen");
    // Without a port and without an adapter: a fault, said as one line with its remedy.
    const CliResult none = runCli({"doctor", "--format", "json"});
    QVERIFY(none.finished);
    QCOMPARE(none.status, 3);
    const QByteArray verdicts = rozovuv::test::python(
        "import json, sys\n"
        "d = json.load(sys.stdin)\n"
        "a = [c for c in d['checks'] if c['check'] == 'adapter'][0]\n"
        "print(a['verdict'] + '|' + a['found'] + '|' + str(bool(a['remedy'])))\n",
        none.out);
    QCOMPARE(verdicts.trimmed(),
             QByteArray("fault|no USB adapter: no FTDI device (USB vendor 0403) on USB|True"));
}

void TestCliProgram::doctorTimesTheSensor() {
    SimProcess sim;
    QVERIFY(sim.started());
    QTemporaryDir dir;
    const QString report = dir.filePath("doctor.json"), log = dir.filePath("log");
    const CliResult r = runCli({"--port", sim.linkPath(), "--log-file", log, "doctor", "--sensor",
                                "--format", "json", "-o", report},
                               60000);
    QVERIFY2(r.finished && r.status == 0, r.err.constData());
    QFile file(report);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // python's json reads the report; what it prints back is checked here.
    const QByteArray figures = rozovuv::test::python(
        "import json, sys\n"
        "s = json.load(sys.stdin)['sensor']\n"
        "print(s['identified'], s['identification'], s['supply_v'], s['supply_off_at_end'])\n"
        "for c in s['commands']:\n"
        "    ok = c['min_ms'] <= c['median_ms'] <= c['max_ms'] and c['wire_ms'] > 0\n"
        "    print(c['command'], c['awaited'], c['exchanges'], c['short_replies'], ok)\n"
        "print(s['cycle_ideal_ms'] > 200, s['power_up_wait_ms'] >= 2000)\n",
        file.readAll());
    QCOMPARE(QString::fromUtf8(figures),
             "1 " + kLine +
                 " 24.0 1\n"
                 "z 25 50 0 True\nG11 8 50 0 True\nG12 8 50 0 True\ni 3 50 0 True\nTrue True\n");
    // Identified once, then 50 cycles' worth of each polling command, nothing else.
    const QStringList sent = sim.commands();
    QCOMPARE(sent.size(), 4 + 200);
    QVERIFY2(checkTrace(sent, {}).isEmpty(), qPrintable(checkTrace(sent, {})));
    QFile logFile(log);
    QVERIFY(logFile.open(QIODevice::ReadOnly));
    QVERIFY2(logFile.readAll().contains(ROZOVUV_SUPPLY_OFF_LOG), "no supply off in the log");
}

void TestCliProgram::doctorEndsWithTheSupplyOff_data() {
    QTest::addColumn<QString>("how"); // "silent": a sensor that never answers; "sigint"
    QTest::addColumn<int>("status");
    QTest::newRow("a silent sensor") << "silent" << 1;
    QTest::newRow("SIGINT while the replies are timed") << "sigint" << 4;
}

void TestCliProgram::doctorEndsWithTheSupplyOff() {
    QFETCH(QString, how);
    QFETCH(int, status);
    // Paced, the 200 exchanges take some 4 s: time enough for the signal to land among them.
    SimProcess sim(how == "silent" ? QStringList{"--silent"} : QStringList{"--paced"});
    QVERIFY(sim.started());
    QTemporaryDir dir;
    const QString log = dir.filePath("log");
    CliProcess p(
        {"--port", sim.linkPath(), "--log-file", log, "doctor", "--sensor", "--format", "json"});
    QVERIFY(p.start());
    if (how == "sigint") {
        QByteArray err;
        QElapsedTimer t;
        t.start();
        while (!err.contains("identified") && t.elapsed() < 10000) {
            p.process().waitForReadyRead(50);
            err += p.process().readAllStandardError();
        }
        QVERIFY2(err.contains("identified"), err.constData());
        QTest::qWait(500);
        ::kill(static_cast<pid_t>(p.process().processId()), SIGINT);
    }
    const CliResult r = p.finish(30000);
    QVERIFY(r.finished);
    QCOMPARE(r.status, status);
    const QByteArray figures = rozovuv::test::python(
        "import json, sys\n"
        "d = json.load(sys.stdin)\n"
        "s = d['sensor']\n"
        "n = sum(c['exchanges'] for c in s['commands'])\n"
        "v = {c['check']: c['verdict'] for c in d['checks']}\n"
        "print(s['identified'], s['interrupted'], s['supply_off_at_end'], 0 < n < 200, "
        "v['identify'], v['supply off'])\n",
        r.out);
    if (how == "silent")
        QCOMPARE(figures, QByteArray("0 0 1 False fault ok\n"));
    else
        QCOMPARE(figures, QByteArray("1 1 1 True ok ok\n"));
    QFile logFile(log);
    QVERIFY(logFile.open(QIODevice::ReadOnly));
    QVERIFY2(logFile.readAll().contains(ROZOVUV_SUPPLY_OFF_LOG), "no supply off in the log");
    // A sensor that does not answer is asked once, not two hundred times.
    if (how == "silent")
        QCOMPARE(sim.commands(), QStringList{"A0"});
}

// Each termination signal while the sensor is being identified, once on a silent sensor and once
// on one that answers 1.25 s late: the read under way ends then, not when the reply or the read's
// time-out comes, the supply goes off and the command ends as not done. All eight runs at once,
// as each waits out the idle interval before its first "A0".
void TestCliProgram::signalCutsTheIdentificationShort() {
    constexpr int kLateMs = 1250;
    constexpr int kIntoTheReadMs = 100;
    struct Run {
        QString name;
        int signal = 0;
        std::unique_ptr<SimProcess> sim;
        std::unique_ptr<QTemporaryDir> dir;
        std::unique_ptr<CliProcess> cli;
        QElapsedTimer sinceA0;
        QDateTime signalledAt;
    };
    std::vector<Run> runs;
    for (const bool silent : {true, false}) {
        for (const auto& [signal, name] : {std::pair{SIGTERM, "SIGTERM"},
                                           {SIGINT, "SIGINT"},
                                           {SIGHUP, "SIGHUP"},
                                           {SIGQUIT, "SIGQUIT"}}) {
            Run run;
            run.name = QString(name) + (silent ? ", silent sensor" : ", late sensor");
            run.signal = signal;
            run.sim = std::make_unique<SimProcess>(
                silent ? QStringList{"--silent"}
                       : QStringList{"--think-ms", QString::number(kLateMs)});
            QVERIFY(run.sim->started());
            run.dir = std::make_unique<QTemporaryDir>();
            run.cli = std::make_unique<CliProcess>(
                QStringList{"--log-file", run.dir->filePath("link.log"), "--port",
                            run.sim->linkPath(), "identify"});
            runs.push_back(std::move(run));
        }
    }
    for (Run& run : runs)
        QVERIFY(run.cli->start());
    // The signal comes well into the "A0" read: the command is in the sensor's trace before its
    // reply is due.
    QElapsedTimer clock;
    clock.start();
    for (int pending = int(runs.size()); pending > 0 && clock.elapsed() < 10000;) {
        pending = 0;
        for (Run& run : runs) {
            if (run.signalledAt.isValid())
                continue;
            ++pending;
            if (!run.sinceA0.isValid() && run.sim->commands().contains("A0"))
                run.sinceA0.start();
            if (run.sinceA0.isValid() && run.sinceA0.elapsed() >= kIntoTheReadMs) {
                run.signalledAt = QDateTime::currentDateTimeUtc();
                ::kill(static_cast<pid_t>(run.cli->process().processId()), run.signal);
            }
        }
        QTest::qSleep(5);
    }
    static const QRegularExpression exchange(
        QStringLiteral("exchange \"A0\" awaited 7 received (\\d+) in (\\d+) us"));
    for (Run& run : runs) {
        const QByteArray name = run.name.toUtf8();
        QVERIFY2(run.signalledAt.isValid(), name.constData());
        const CliResult r = run.cli->finish(5000);
        QVERIFY2(r.finished, name.constData());
        QCOMPARE(r.status, 4);
        QVERIFY2(r.err.contains("interrupted before the sensor was identified"), r.err.constData());
        QCOMPARE(r.out, QByteArray());
        // Nothing more was asked of the sensor.
        QCOMPARE(run.sim->commands(), QStringList{"A0"});
        QFile f(run.dir->filePath("link.log"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString log = QString::fromUtf8(f.readAll());
        const QRegularExpressionMatch m = exchange.match(log);
        QVERIFY2(m.hasMatch(), qPrintable(log.right(600)));
        QCOMPARE(m.captured(1), QString("0"));
        // Cut short: neither the late reply nor the read's time-out ended it.
        const double readMs = m.captured(2).toDouble() / 1000.0;
        QVERIFY2(readMs < kLateMs,
                 qPrintable(run.name + ": the read took " + QString::number(readMs) + " ms"));
        const qsizetype off = log.indexOf(ROZOVUV_SUPPLY_OFF_LOG);
        QVERIFY2(off > 0, qPrintable(log.right(600)));
        const QDateTime offAt =
            QDateTime::fromString(log.mid(log.lastIndexOf('\n', off) + 1, 24), Qt::ISODateWithMs);
        QVERIFY2(offAt.isValid(), qPrintable(log.right(600)));
        qInfo("%s: read cut after %.1f ms, supply off %lld ms after the signal", name.constData(),
              readMs, static_cast<long long>(run.signalledAt.msecsTo(offAt)));
    }
}

void TestCliProgram::logThatCannotBeWrittenIsSaidOnce() {
    if (!QFile::exists("/dev/full"))
        QSKIP("no /dev/full here to stand for a full disk");
    const CliResult r =
        runCli({"--adapter", "sim", "--log-file", "/dev/full", "read", "--count", "3"});
    QVERIFY(r.finished);
    QCOMPARE(r.status, 0);
    QCOMPARE(r.err.count("the log cannot be written"), 1);
    QCOMPARE(r.out.count('\n'), 4);
}

void TestCliProgram::usageErrors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("no command") << QStringList{} << "rozovuvivod-cli: no command given";
    QTest::newRow("bad count") << QStringList{"read", "--count", "x"}
                               << "rozovuvivod-cli read: --count needs";
    QTest::newRow("bad range") << QStringList{"range", "9"} << "rozovuvivod-cli range: \"9\" is no";
    QTest::newRow("output not creatable")
        << QStringList{"--adapter", "sim", "--output", "/nonexistent/dir/rows.csv", "read"}
        << "rozovuvivod-cli read: cannot write /nonexistent/dir/rows.csv: No such file";
    QTest::newRow("zero-point on its own")
        << QStringList{"--adapter", "sim", "zero-point"}
        << "rozovuvivod-cli zero-point: zero-point is served only after a calibration's log has "
           "ended: use calibrate --zero-point, or calibrate then zero-point in a session";
    QTest::newRow("output and log in one file")
        << QStringList{"--adapter", "sim", "-o", "/dev/null", "--log-file", "/dev/./null", "read"}
        << "rozovuvivod-cli read: --output and --log-file name the same file";
}

void TestCliProgram::usageErrors() {
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    const CliResult r = runCli(args);
    QVERIFY(r.finished);
    QCOMPARE(r.status, 2);
    QCOMPARE(r.out, QByteArray());
    QVERIFY2(QString::fromUtf8(r.err).startsWith(message), r.err.constData());
}

// Two runs leave their rows; history prints them without an adapter, filtered, and CSV and JSON
// Lines read back with python's parsers; a history that cannot be written never holds up a run.
void TestCliProgram::historyReadBackWithRealParsers() {
    QTemporaryDir dir;
    const QString file = dir.filePath("h.sqlite");
    QVERIFY(runCli({"--adapter", "sim", "--history", file, "--no-user", "range", "2"}).status == 0);
    QVERIFY(runCli({"--adapter", "sim", "--history", file, "restart"}).status == 0);

    const CliResult csv = runCli({"--history", file, "--format", "csv", "history"});
    QVERIFY2(csv.status == 0, csv.err.constData());
    const QJsonArray rows = parsedArray(rozovuv::test::csvAsJson(csv.out));
    QCOMPARE(rows.size(),
             1 + 6); // header; identified, range, identified, identified, restart, identified
    const QJsonArray header = rows[0].toArray();
    QCOMPARE(header[2].toString(), QString("what"));
    QCOMPARE(header[6].toString(), QString("outcome"));
    const QJsonArray range = rows[2].toArray();
    QCOMPARE(range[2].toString(), QString("output range"));
    QCOMPARE(range[3].toString(), QString("4"));
    QCOMPARE(range[4].toString(), QString("2"));
    QCOMPARE(range[5].toString(), QString("2"));
    QCOMPARE(range[6].toString(), QString("served"));
    QCOMPARE(range[10].toString(), QString()); // --no-user: no user
    QVERIFY(!rows[5].toArray()[10].toString().isEmpty());

    // JSON Lines, only the events since the second run began: the restart's.
    const QString since = rows[4].toArray()[0].toString().left(19);
    const CliResult json = runCli({"--history", file, "-f", "json", "history", "--since", since});
    QVERIFY2(json.status == 0, json.err.constData());
    const QJsonArray objects = parsedArray(rozovuv::test::jsonLinesAsJson(json.out));
    QVERIFY(objects.size() >= 3);
    QCOMPARE(objects.last().toObject().value("what").toString(), QString("identified"));
    QCOMPARE(objects[objects.size() - 2].toObject().value("what").toString(), QString("restart"));
    QVERIFY(objects[0].toObject().value("range_asked").isNull());
    const CliResult none = runCli({"--history", file, "history", "--serial", "nobody"});
    QCOMPARE(none.status, 0);
    QVERIFY(none.out.isEmpty());

    // Read-only, as a user who may not write it: the run goes on and says it once.
    QFile::setPermissions(file,
                          QFileDevice::ReadOwner | QFileDevice::ReadOther | QFileDevice::ReadGroup);
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                          QFileDevice::WriteOwner | QFileDevice::ReadOther |
                                          QFileDevice::ExeOther);
    CliProcess run({"--adapter", "sim", "--history", file, "identify"});
    run.setChildModifier([] {
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
    });
    QVERIFY(run.start());
    const CliResult r = run.finish();
    QVERIFY2(r.status == 0, r.err.constData());
    QCOMPARE(r.err.count("history"), 1);
    QVERIFY2(r.err.contains("is read-only"), r.err.constData());
}

QTEST_GUILESS_MAIN(TestCliProgram)
#include "test_cli_program.moc"
