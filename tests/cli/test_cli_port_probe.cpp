// Why a serial port cannot be opened, found without opening it: a missing path, and Qt Serial
// Port's lock file naming a program that still runs, through a symbolic link as well.

#include "cli/messages.h"
#include "cli/port_probe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

using rozovuv::AdapterProblem;
using rozovuv::AdapterProblemKind;
using rozovuv::cli::portProblem;
using rozovuv::cli::problemText;

// Checks what portProblem says about a port path, using temporary folders in place of real devices
// and lock folders. One data-driven test builds a device file, a symbolic link to it and, where a
// row needs one, a lock file, then compares the text that problemText makes of the finding. The
// rows vary who holds the lock and which of the two paths the holder and the asker use. A separate
// test covers paths that lead to nothing and the empty path.
class TestCliPortProbe : public QObject {
    Q_OBJECT

private slots:
    void locks_data();
    void locks();
    void missingPort();
};

void TestCliPortProbe::locks_data() {
    QTest::addColumn<QString>("holder");   // "live", "gone", "self", "none"
    QTest::addColumn<QString>("given");    // the path this program is given: "device" or "link"
    QTest::addColumn<QString>("locked");   // the path the holder gave: "device" or "link"
    QTest::addColumn<QString>("expected"); // %1: the holder's pid
    // The name comes from the lock file's second line; %1 stays open until locks() knows the pid.
    const QString held = "in use by another program (holder, pid %1)";
    QTest::newRow("held by a program that runs") << "live"
                                                 << "device"
                                                 << "device" << held;
    // Lookup runs one way: from a link the device's lock is found too, but from the device nothing
    // leads back to a link's lock, so no problem is expected.
    QTest::newRow("held under the link, asked by the device") << "live"
                                                              << "device"
                                                              << "link"
                                                              << "";
    QTest::newRow("held under the device, asked by the link") << "live"
                                                              << "link"
                                                              << "device" << held;
    QTest::newRow("held and asked by the link") << "live"
                                                << "link"
                                                << "link" << held;
    QTest::newRow("left by a program that is gone") << "gone"
                                                    << "device"
                                                    << "device"
                                                    << "";
    // A lock carrying the asking program's own pid must not be reported as another program's.
    QTest::newRow("held by this program itself") << "self"
                                                 << "device"
                                                 << "device"
                                                 << "";
    QTest::newRow("no lock") << "none"
                             << "device"
                             << "device"
                             << "";
}

void TestCliPortProbe::locks() {
    QFETCH(QString, holder);
    QFETCH(QString, given);
    QFETCH(QString, locked);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString port = dir.filePath("ttyUSB7");
    // An empty ordinary file is enough, but it must exist, or the answer would be about a missing
    // port instead.
    QFile device(port);
    QVERIFY(device.open(QIODevice::WriteOnly));
    device.close();
    const QString link = dir.filePath("by-id");
    QVERIFY(QFile::link(port, link));
    QVERIFY(QDir(dir.path()).mkdir("lock"));
    // Qt names the lock after the path it was given, '/' made '_' (outside /dev: all of it).
    const QString lockName = "LCK.." + QString(locked == "link" ? link : port).replace('/', '_');

    qint64 pid = 0;
    QProcess live;
    if (holder == "live") {
        // The sleep only has to outlive the probe; its pid can be read once it has started.
        live.start("sleep", {"30"});
        QVERIFY(live.waitForStarted());
        pid = live.processId();
    } else if (holder == "gone") {
        QProcess gone;
        gone.start("true", {});
        QVERIFY(gone.waitForFinished());
        pid = gone.processId();
    } else if (holder == "self") {
        pid = QCoreApplication::applicationPid();
    }
    // With pid 0 no lock is written and the folder stays empty, as in the "none" row.
    if (pid > 0) {
        // For a port /tmp/x/ttyUSB7 this is lock/LCK.._tmp_x_ttyUSB7. The block's end closes the
        // file, so its text is on disk before the probe reads it.
        QFile lock(dir.filePath("lock/" + lockName));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(pid) + "\nholder\nhost\n");
    }
    const QString path = given == "link" ? link : port;
    const std::string got =
        problemText("serial", path.toStdString(),
                    portProblem(path.toStdString(), {dir.filePath("lock").toStdString()}));
    // An empty expectation has no %1, and arg() would print a warning about it.
    QCOMPARE(QString::fromStdString(got), expected.isEmpty() ? expected : expected.arg(pid));
    if (live.state() != QProcess::NotRunning) {
        live.kill();
        live.waitForFinished();
    }
}

void TestCliPortProbe::missingPort() {
    QTemporaryDir dir;
    const QString missing = dir.filePath("ttyUSB0");
    QCOMPARE(portProblem(missing.toStdString()),
             AdapterProblem(AdapterProblemKind::NoSuchPort, missing.toStdString()));
    // An empty path is no problem at all, unlike a path that does not exist.
    QVERIFY(portProblem("").empty());
    // A link whose device has gone is no port either.
    QVERIFY(QFile::link(dir.filePath("gone"), dir.filePath("link")));
    QCOMPARE(portProblem(dir.filePath("link").toStdString()).kind, AdapterProblemKind::NoSuchPort);
}

QTEST_GUILESS_MAIN(TestCliPortProbe)
#include "test_cli_port_probe.moc"
