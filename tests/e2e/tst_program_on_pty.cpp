// The program itself on the virtual sensor: rozovuvivod started as an operator would start it on
// a fixed serial port, with its hidden demo option pressing Connect, on the offscreen platform
// and with configuration folders of its own. What it did is read from the sensor's trace.

#include "sim_process.h"

#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using rozovuv::test::SimProcess;

class TestProgramOnPty : public QObject {
    Q_OBJECT

private slots:
    void demoConnectsIdentifiesAndPolls();
};

void TestProgramOnPty::demoConnectsIdentifiesAndPolls() {
    SimProcess sim({"--paced"});
    QVERIFY(sim.started());

    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_CONFIG_DIRS", home.filePath("xdg"));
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

QTEST_GUILESS_MAIN(TestProgramOnPty)
#include "tst_program_on_pty.moc"
