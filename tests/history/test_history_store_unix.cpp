// The history's store without the right to write: a writer process of a user who may not write
// the file (root's test drops to nobody) says so once and exits 1, and the file keeps what it had.

#include "history/history_store.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

using namespace rozovuv;
using namespace std::chrono_literals;

// One event goes into a fresh database through HistoryStore, the permissions then shut out
// writing, and a separate writer process is started on the same path. The parent judges the child
// by its exit code and its standard error, then reads the database back itself. The order matters:
// the event has to be flushed and the store gone before the permissions change, or the test's own
// store would meet the obstacle meant for the child.
class TestHistoryStoreUnix : public QObject {
    Q_OBJECT

private slots:
    void readOnlyIsSaidOnce() {
        QTemporaryDir dir;
        const std::string path = dir.filePath("ro.sqlite").toStdString();
        {
            HistoryStore store(path, {});
            HistoryEvent e;
            e.uid = "r";
            e.serial = "S1";
            store.add(e);
            QVERIFY(store.flush(5s));
        }
        QFile::setPermissions(QString::fromStdString(path), QFileDevice::ReadOwner |
                                                                QFileDevice::ReadOther |
                                                                QFileDevice::ReadGroup);
        // Others get read and search rights because a child that dropped to uid 65534 must still
        // reach the file. The owner keeps write so the temporary directory can be removed.
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                              QFileDevice::ReadOther | QFileDevice::ExeOther |
                                              QFileDevice::WriteOwner);
        QProcess writer;
        writer.setChildProcessModifier([] {
            // Root ignores permission bits, so it is given up first. The group goes before the
            // user, since setgid would fail once root is gone. Exit code 3 keeps a failed drop
            // apart from the expected 1.
            if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(3);
        });
        writer.start(QStringLiteral(ROZOVUV_HISTORY_WRITER),
                     {QString::fromStdString(path), QStringLiteral("5"), QStringLiteral("ro"),
                      QStringLiteral("0")});
        QVERIFY(writer.waitForFinished(20000));
        QCOMPARE(writer.exitCode(), 1);
        // Splitting empty output still gives one empty line, so silence passes the size check and
        // is caught by the prefix check after it.
        const QList<QByteArray> lines = writer.readAllStandardError().trimmed().split('\n');
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith("problem " +
                                     QByteArray::number(int(HistoryProblem::Kind::ReadOnly))),
                 lines[0].constData());
        int rows = 0;
        std::string error;
        QVERIFY(readHistory(
            path, {},
            [&](const HistoryEvent&) {
                ++rows;
                return true;
            },
            error));
        QCOMPARE(rows, 1);
    }
};

QTEST_GUILESS_MAIN(TestHistoryStoreUnix)
#include "test_history_store_unix.moc"
