// The service report from a history: which events make the visit and which calibration is the
// last, then the PDF the command-line program makes without a display, read back with
// pdftotext in both languages: the sensor, the range change, the outcomes, the technician; the
// sensor's own text drawn as it came, never read as markup; the fonts embedded; and the command's
// refusals with their exit statuses.

#include "history/history_store.h"
#include "pdf_text.h"
#include "report/service_report.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

using namespace rozovuv;
using namespace rozovuv::test;

namespace {

// A status of -1 stands for a program that did not start, ran out of time or crashed. No test row
// expects -1, so a hang or crash can't pass for a refusal.
struct CliResult {
    int status = -1;
    QByteArray out, err;
};

// The command-line program as a script runs it, in `env` where given.
CliResult runCli(const QStringList& args,
                 const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ROZOVUV_CLI_PROGRAM), args);
    CliResult r;
    // Five seconds to start and a minute to finish. After that the process is killed and waited
    // for, so it is gone before `p` is destroyed, and the caller gets status -1 with both outputs
    // empty.
    if (!p.waitForStarted(5000) || !p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    // QProcess gives a meaningful exit code only after a normal exit, so a crash is mapped to -1
    // here.
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// In milliseconds, like every time in these events.
constexpr std::int64_t kHour = 3600'000;
// 2026-12-21 09:00 UTC
constexpr std::int64_t kMorning = 1'797'843'600'000;

HistoryEvent event(std::int64_t ms, HistoryWhat what, HistoryOutcome outcome,
                   std::string serial = "SN-1") {
    // The counter runs on over the whole process, so calling twoVisits() again gives events with
    // new uids, never repeated ones.
    static int n = 0;
    HistoryEvent e;
    e.uid = "test-" + std::to_string(++n);
    e.timeMs = ms;
    e.what = what;
    e.outcome = outcome;
    e.serial = std::move(serial);
    e.identification = "VZ-40 - V1.07 - SN: " + e.serial;
    e.origin = {"command line", "1.01", "jana", "bench"};
    return e;
}

HistoryEvent identified(std::int64_t ms, int range, std::string serial = "SN-1") {
    HistoryEvent e = event(ms, HistoryWhat::Identified, HistoryOutcome::Served, std::move(serial));
    e.rangeRead = range;
    return e;
}

// The outcome follows from what was read back: 4, 1, 1 is served because the sensor reads the
// range asked for; 1, 7, 1 is refused because it still reads 1.
HistoryEvent rangeChange(std::int64_t ms, int before, int asked, int read) {
    HistoryEvent e = event(ms, historyWhatOf(Request::SetOutputRange),
                           read == asked ? HistoryOutcome::Served : HistoryOutcome::Refused);
    e.rangeBefore = before;
    e.rangeAsked = asked;
    e.rangeRead = read;
    return e;
}

HistoryEvent calibrationLog(std::int64_t ms, std::string log) {
    HistoryEvent e = event(ms, HistoryWhat::CalibrationLog, HistoryOutcome::Served);
    e.detail = std::move(log);
    return e;
}

// The service of one morning, a calibration the evening before, and another sensor between.
std::vector<HistoryEvent> twoVisits() {
    // In order of time. For SN-1 that is 19:00, 19:01 and 19:01:30 on the evening before, then
    // 09:00, 09:01, 09:02 and 12:00. The night leaves a gap of nearly 14 hours, the morning one of
    // nearly three, and only the first may part two visits. SN-2 at 08:00 falls into the long gap
    // and must neither join the visit nor show up in its changes.
    return {
        identified(kMorning - 14 * kHour, 4),
        calibrationLog(kMorning - 14 * kHour + 60'000, "cal: start\r\ncal: stored\r\nA"),
        event(kMorning - 14 * kHour + 90'000, historyWhatOf(Request::SetZeroPoint),
              HistoryOutcome::Served),
        identified(kMorning - kHour, 4, "SN-2"),
        identified(kMorning, 4),
        rangeChange(kMorning + 60'000, 4, 1, 1),
        rangeChange(kMorning + 120'000, 1, 7, 1),
        event(kMorning + 3 * kHour, historyWhatOf(Request::Restart), HistoryOutcome::ShortReply),
    };
}

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

// Qt Test runs the private slots and calls each `_data` slot first, to fill the rows for the slot
// it is named after. The first test calls fillFromHistory directly on events in memory; the other
// two write them to a file with historyOf and run the command-line program on it.
class TestServiceReport : public QObject {
    Q_OBJECT
private slots:
    void visitAndLastCalibration_data();
    void visitAndLastCalibration();
    void reportReadBackInBothLanguages_data();
    void reportReadBackInBothLanguages();
    void refusalsWithTheirExitStatus_data();
    void refusalsWithTheirExitStatus();

private:
    // A history file of the events, written by the store as the programs write it.
    QString historyOf(const std::vector<HistoryEvent>& events);
    // Holds the histories and PDFs of all rows, and is removed with the test object.
    QTemporaryDir dir_;
};

QString TestServiceReport::historyOf(const std::vector<HistoryEvent>& events) {
    // The clock in the name gives each row a history of its own, so events from an earlier row
    // don't add up in it.
    const QString path =
        dir_.filePath(QStringLiteral("h%1.sqlite").arg(QDateTime::currentMSecsSinceEpoch()));
    HistoryStore store(path.toStdString(),
                       [](const HistoryProblem& p) { qWarning("history: %s", p.detail.c_str()); });
    for (const HistoryEvent& e : events)
        store.add(e);
    // The events count as written only once flush says so within ten seconds; otherwise the empty
    // path tells the caller that there is no history. The store is closed on return, before the
    // program opens the file.
    if (!store.flush(std::chrono::seconds(10)))
        return {};
    return path;
}

void TestServiceReport::visitAndLastCalibration_data() {
    QTest::addColumn<std::optional<std::int64_t>>("since");
    QTest::addColumn<QStringList>("changes");
    // Back to the 13-hour pause: this morning's two ranges and the restart three hours on; the
    // identifications are no changes, the other sensor is not in it.
    QTest::newRow("the visit after the last pause")
        << std::optional<std::int64_t>() << QStringList{"output range", "output range", "restart"};
    // The bound is inclusive: the refused change is at exactly this time and still counts, while
    // the one a minute earlier drops out.
    QTest::newRow("--since the second range") << std::optional<std::int64_t>(kMorning + 120'000)
                                              << QStringList{"output range", "restart"};
    // 18:00, an hour before the first event, so both visits of SN-1 count as one. The
    // identifications still don't appear as changes.
    QTest::newRow("--since the evening before")
        << std::optional<std::int64_t>(kMorning - 15 * kHour)
        << QStringList{"calibration log", "zero point", "output range", "output range", "restart"};
}

void TestServiceReport::visitAndLastCalibration() {
    QFETCH(std::optional<std::int64_t>, since);
    QFETCH(QStringList, changes);
    ServiceReport r;
    QVERIFY(fillFromHistory(r, twoVisits(), "SN-1", since));
    QStringList what;
    for (const HistoryEvent& e : r.changes)
        what << qs(std::string(historyWord(e.what)));
    QCOMPARE(what, changes);
    // The visit ends with its last event, here the restart, though its reply was too short.
    QCOMPARE(r.visitToMs, kMorning + 3 * kHour);
    // The range as last read back: the refused change left 1, not the 7 asked for.
    QCOMPARE(r.rangeCode, std::optional<int>(1));
    // The last calibration is the evening's, with its zero point, whatever the visit.
    QVERIFY(r.calibration);
    QCOMPARE(r.calibration->timeMs, kMorning - 14 * kHour + 60'000);
    QCOMPARE(r.zeroPointMs, std::optional<std::int64_t>(kMorning - 14 * kHour + 90'000));
    // A serial without events gives false, with or without a `since`.
    ServiceReport none;
    QVERIFY(!fillFromHistory(none, twoVisits(), "SN-3", since));
}

void TestServiceReport::reportReadBackInBothLanguages_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("expected");
    // Range codes appear as their texts: 4 is "4 ... 20 mA", 1 is "0 ... 10 V" and 7 is "1,0 ...
    // 4,9 V", with a decimal comma in English too.
    QTest::newRow("en") << "en"
                        << QStringList{"Service report",
                                       "Serial number SN-1",
                                       "Output range (read back) 0 ... 10 V",
                                       "4 ... 20 mA → 0 ... 10 V served",
                                       "0 ... 10 V → 1,0 ... 4,9 V refused",
                                       "(read back 0 ... 10 V)",
                                       "Restart short reply",
                                       "Zero point set yes",
                                       "Technician Jana Müller",
                                       "Made from the history alone: no readings, no trend."};
    QTest::newRow("de") << "de"
                        << QStringList{"Servicebericht",
                                       "Seriennummer SN-1",
                                       "Ausgangsbereich (zurückgelesen) 0 ... 10 V",
                                       "4 ... 20 mA → 0 ... 10 V ausgeführt",
                                       "0 ... 10 V → 1,0 ... 4,9 V abgelehnt",
                                       "(zurückgelesen 0 ... 10 V)",
                                       "Neustart Antwort zu kurz",
                                       "Nullpunkt gesetzt ja",
                                       "Techniker Jana Müller",
                                       "Unterschrift (Jana Müller)"};
}

void TestServiceReport::reportReadBackInBothLanguages() {
    QFETCH(QString, language);
    QFETCH(QStringList, expected);
    std::vector<HistoryEvent> events = twoVisits();
    // Sensor text is the sensor's: markup and a line break in it are shown, not obeyed.
    for (HistoryEvent& e : events)
        e.identification = "VZ-40 <b>bold</b> &amp;\nSN: SN-1";
    const QString history = historyOf(events);
    QVERIFY(!history.isEmpty());
    const QString pdf = dir_.filePath("report-" + language + ".pdf");

    // No display: a platform that needs one is named and no display is there.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A program that took its platform from this environment would fail in xcb for want of a
    // display, so status 0 below shows that the report doesn't depend on it.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("QT_QPA_PLATFORM", "xcb");
    const CliResult r =
        runCli({"--history", history, "report", "--serial", "SN-1", "--technician", "Jana Müller",
                "--remark", "Range moved to 0 ... 10 V.", "--language", language, "-o", pdf},
               env);
    QVERIFY2(r.status == 0, r.err.constData());
    QVERIFY(r.out.isEmpty());

    const QString text = pdfText(pdf);
    for (const QString& line : expected)
        QVERIFY2(text.contains(line), qPrintable(line + "\nnot in:\n" + text));
    // Read as rich text, the tags would vanish and `&amp;` would shrink to `&`. The line break
    // comes out as a visible square, U+25A1, so the text stays on one line.
    QVERIFY2(text.contains("VZ-40 <b>bold</b> &amp;\u25A1SN: SN-1"), qPrintable(text));
    QVERIFY(text.contains("Range moved to 0 ... 10 V."));
    QVERIFY(text.contains("cal: stored"));
    // 210 x 297 mm at 72 points to the inch, rounded.
    QCOMPARE(pdfPageSize(pdf), QString("595 x 842 pts (A4)"));
    const QStringList fonts = pdfFonts(pdf);
    // Without this check an empty font list would pass the loop below unseen.
    QVERIFY(!fonts.isEmpty());
    for (const QString& f : fonts)
        QVERIFY2(f.endsWith(" yes"), qPrintable(f));
}

void TestServiceReport::refusalsWithTheirExitStatus_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    // An argument starting with `@` is a placeholder for a path in the temporary folder, filled in
    // by the test. The statuses tell the refusals apart: 2 for a wrong command line, 5 for a
    // sensor the history doesn't have, 1 for a file that can't be written.
    QTest::newRow("no such sensor") << QStringList{"report", "--serial", "SN-9", "-o", "@pdf"} << 5
                                    << "has no event of the sensor SN-9";
    QTest::newRow("no serial") << QStringList{"report", "-o", "@pdf"} << 2 << "needs --serial";
    QTest::newRow("no file") << QStringList{"report", "--serial", "SN-1"} << 2
                             << "needs --output FILE.pdf";
    QTest::newRow("an adapter") << QStringList{"--adapter", "sim", "report", "--serial",
                                               "SN-1",      "-o",  "@pdf"}
                                << 2 << "takes no adapter";
    QTest::newRow("a folder that is not there")
        << QStringList{"report", "--serial", "SN-1", "-o", "@missing/r.pdf"} << 1 << "cannot write";
    QTest::newRow("a language it has not")
        << QStringList{"report", "--serial", "SN-1", "--language", "fr", "-o", "@pdf"} << 2
        << "--language needs de or en";
}

void TestServiceReport::refusalsWithTheirExitStatus() {
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, message);
    const QString history = historyOf(twoVisits());
    const QString pdf = dir_.filePath("refused.pdf");
    // All rows share this name, so a leftover must go first for the last check to speak for this
    // row alone.
    QFile::remove(pdf);
    // "@pdf" becomes the path of refused.pdf; "@missing/r.pdf" loses its `@` and points into a
    // folder that nobody creates.
    for (QString& a : args)
        if (a.startsWith(u'@'))
            a = a == "@pdf" ? pdf : dir_.filePath(a.mid(1));
    const CliResult r = runCli(QStringList{"--history", history} + args);
    QCOMPARE(r.status, status);
    // The reason belongs on standard error; standard output stays empty, so a script reading it
    // gets nothing on a refusal.
    QVERIFY2(QString::fromUtf8(r.err).contains(message), r.err.constData());
    QVERIFY(r.out.isEmpty());
    QVERIFY(!QFile::exists(pdf));
}

// A QCoreApplication is enough for QProcess and the event loop, so the test itself needs no
// display either.
QTEST_GUILESS_MAIN(TestServiceReport)
#include "test_service_report.moc"
