// The program itself on the virtual sensor: rozovuvivod started as an operator would start it on
// a fixed serial port, on the offscreen platform and with configuration folders of its own, with
// its hidden demo option pressing Connect or ended by a signal. What it did is read from the
// sensor's trace and from its diagnostics log.

#include "sim_process.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

using rozovuv::test::SimProcess;

namespace {

QProcessEnvironment isolated(const QTemporaryDir& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_CONFIG_DIRS", home.filePath("xdg"));
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    return env;
}

QStringList linesOf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

class TestProgramOnPty : public QObject {
    Q_OBJECT

private slots:
    void demoConnectsIdentifiesAndPolls();
    void logFileHoldsEveryExchange();
    void signalEndsItAsTheOperatorsClose_data();
    void signalEndsItAsTheOperatorsClose();
    void whyThePortCannotBeOpenedIsSaidOnce();
};

void TestProgramOnPty::demoConnectsIdentifiesAndPolls() {
    SimProcess sim({"--paced"});
    QVERIFY(sim.started());

    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QProcessEnvironment env = isolated(home);
    const QString screenshot = home.filePath("user-mode.png");

    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(ROZOVUV_PROGRAM), {"--adapter", "serial", "--port", sim.linkPath(),
                                                    "--demo-screenshot", screenshot});
    // The demo gives up by itself after 20 s without an identification.
    QVERIFY(program.waitForFinished(90000));
    const QByteArray errors = program.readAllStandardError();
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == 0, errors.constData());
    QCOMPARE(QString::fromLocal8Bit(program.readAllStandardOutput()).trimmed(), screenshot);
    QCOMPARE(QImage(screenshot).size(), QSize(474, 555));

    // Identified once, then values and status in turn until the window closed.
    const QStringList sent = sim.commands();
    QVERIFY2(sent.size() >= 4 + 3 * 4, qPrintable(sent.join(' ')));
    QCOMPARE(sent.mid(0, 4), (QStringList{"A0", "A1", "A2", "A4"}));
    const QStringList cycle{"z", "G11", "G12", "i"};
    for (qsizetype i = 4; i < sent.size(); ++i)
        QVERIFY2(sent[i] == cycle[(i - 4) % 4], qPrintable(sent.mid(i - 4, 8).join(' ')));

    // The demo leaves the operator's settings alone: none were written.
    QVERIFY(!QFileInfo::exists(home.filePath("config/RozovuvIvod.ini")));
}

void TestProgramOnPty::logFileHoldsEveryExchange() {
    SimProcess sim({"--paced"});
    QVERIFY(sim.started());
    QTemporaryDir home;
    const QString log = home.filePath("exchanges.log");
    QProcess program;
    program.setProcessEnvironment(isolated(home));
    program.start(QStringLiteral(ROZOVUV_PROGRAM),
                  {"--adapter", "serial", "--port", sim.linkPath(), "--log-file", log,
                   "--demo-screenshot", home.filePath("shot.png")});
    QVERIFY(program.waitForFinished(90000));
    QCOMPARE(program.exitCode(), 0);

    // One time-stamped line per exchange, in the order the sensor received the commands.
    const QRegularExpression exchange(
        R"re(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z rozovuv\.link: exchange "([^"]*)" awaited )re"
        R"re((\d+) received (\d+) in \d+ us; status purge tx 0 rx 0, write 0 \(\d+ bytes\), read 0$)re");
    QStringList logged;
    const QStringList lines = linesOf(log);
    for (const QString& line : lines)
        if (const auto m = exchange.match(line); m.hasMatch())
            logged << m.captured(1);
    QVERIFY2(!logged.isEmpty(), qPrintable(lines.mid(0, 10).join('\n')));
    QCOMPARE(logged, sim.commands());
    // The opening and the release at the end are there as well.
    QVERIFY(lines.first().contains("rozovuv.link: opened"));
    QVERIFY(lines.last().contains("rozovuv.link: released: supply off"));
}

void TestProgramOnPty::signalEndsItAsTheOperatorsClose_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
    QTest::newRow("SIGQUIT") << SIGQUIT;
}

void TestProgramOnPty::signalEndsItAsTheOperatorsClose() {
    QFETCH(int, signal);
    SimProcess sim;
    QVERIFY(sim.started());
    QTemporaryDir home;
    const QString log = home.filePath("run.log");
    QProcess program;
    program.setProcessEnvironment(isolated(home));
    program.start(QStringLiteral(ROZOVUV_PROGRAM),
                  {"--adapter", "serial", "--port", sim.linkPath(), "--log-file", log});
    QVERIFY(program.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(linesOf(log).join('\n').contains("rozovuv.link: opened"), 20000);

    ::kill(static_cast<pid_t>(program.processId()), signal);
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    // Supply off and the adapter released, then the settings written.
    QVERIFY(linesOf(log).last().contains("rozovuv.link: released: supply off"));
    const QString settings = home.filePath("config/RozovuvIvod.ini");
    QVERIFY(QFileInfo::exists(settings));
    QSettings written(settings, QSettings::IniFormat);
    QCOMPARE(written.value("Form/Top").toString(), QStringLiteral("100"));
    QCOMPARE(written.value("App/Exp").toString(), QStringLiteral("0"));
}

// A mistyped --port: the window says what it always said, standard error says why, once, though
// every tick finds the same.
void TestProgramOnPty::whyThePortCannotBeOpenedIsSaidOnce() {
    QTemporaryDir home;
    const QString missing = home.filePath("ttyUSB7");
    QProcess program;
    program.setProcessEnvironment(isolated(home));
    program.start(QStringLiteral(ROZOVUV_PROGRAM), {"--adapter", "serial", "--port", missing});
    QVERIFY(program.waitForStarted());
    QByteArray errors;
    QTRY_VERIFY_WITH_TIMEOUT((errors += program.readAllStandardError()).contains(missing.toUtf8()),
                             20000);
    // Several more ticks of 500 ms find the same.
    QTest::qWait(2000);
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(20000));
    errors += program.readAllStandardError();
    const QString text = QString::fromLocal8Bit(errors);
    QCOMPARE(text.count(missing), 1);
    QVERIFY2(text.contains("no such file or directory"), qPrintable(text));
    QVERIFY2(text.contains("--port"), qPrintable(text));
}

QTEST_GUILESS_MAIN(TestProgramOnPty)
#include "test_program_on_pty.moc"
