// The program closed by a signal while its settings file cannot be written: nobody is there to
// answer a dialog, so the reason goes to standard error and the program ends, non-zero, at once.
// And a signal that comes while the operator's close shows its dialog ends the program there; and
// a program whose standard error has nobody reading it still runs and closes as usual.
// The real program on the virtual sensor and the offscreen platform; run as an ordinary user
// (root writes through read-only bits), a test run by root drops to "nobody" for the program.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The window starts in German, and the message speaks the window's language.
const QString kNotSaved = QStringLiteral("Die Einstellungen konnten nicht gespeichert werden: ");

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

bool ownAs(const QString& path, mode_t mode) {
    const QByteArray p = QFile::encodeName(path);
    if (::geteuid() == 0 && ::chown(p.constData(), kNobody, kNogroup) != 0)
        return false;
    return ::chmod(p.constData(), mode) == 0;
}

// Until `file` holds something (the diagnostics log's first line: the window is up and its
// first tick has run), at most `ms`.
bool waitForContent(const QString& file, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        if (QFileInfo(file).size() > 0)
            return true;
        QTest::qWait(20);
    }
    return false;
}

} // namespace

class TestSignalClose : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> tmp_;
    QString config_; // XDG_CONFIG_HOME of the program

    // `errorFd`: the program's standard error instead of a pipe to the test; kClosedOutputs: its
    // standard output and error closed.
    static constexpr int kClosedOutputs = -2;
    std::unique_ptr<QProcess> start(const QStringList& extraEnv = {}, int errorFd = -1) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_CONFIG_HOME", config_);
        env.insert("HOME", tmp_->path());
        env.insert("XDG_CONFIG_DIRS", tmp_->filePath("no-system-config"));
        for (const QString& entry : extraEnv)
            env.insert(entry.section('=', 0, 0), entry.section('=', 1));
        p->setProcessEnvironment(env);
        p->setStandardInputFile(QProcess::nullDevice());
        p->setChildProcessModifier([errorFd] {
            if (errorFd >= 0)
                ::dup2(errorFd, STDERR_FILENO);
            if (errorFd == kClosedOutputs) {
                ::close(STDOUT_FILENO);
                ::close(STDERR_FILENO);
            }
            if (::geteuid() != 0)
                return;
            // Best effort in the child: a failure shows as a save that works.
            [[maybe_unused]] const int g = ::setgid(kNogroup);
            [[maybe_unused]] const int u = ::setuid(kNobody);
        });
        p->start(QStringLiteral(ROZOVUV_PROGRAM),
                 {"--adapter", "sim", "--log-file", tmp_->filePath("log/diagnostics.log")});
        return p;
    }

private slots:
    void init() {
        tmp_ = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp_->isValid());
        QVERIFY(ownAs(tmp_->path(), 0755));
        QVERIFY(QDir(tmp_->path()).mkpath("log"));
        QVERIFY(ownAs(tmp_->filePath("log"), 0755));
        config_ = tmp_->filePath("config");
        QVERIFY(QDir().mkpath(config_));
        QVERIFY(ownAs(config_, 0755));
    }

    void cleanup() {
        // The test's own cleanup may need to write where the program could not.
        ::chmod(QFile::encodeName(config_).constData(), 0755);
        tmp_.reset();
    }

    void failedSaveOnASignalGoesToStandardError_data() {
        QTest::addColumn<QString>("setting");
        QTest::newRow("read-only file") << "read-only file";
        QTest::newRow("a folder in its place") << "folder";
        QTest::newRow("unwritable config folder") << "unwritable folder";
    }

    void failedSaveOnASignalGoesToStandardError() {
        QFETCH(QString, setting);
        const QString ini = config_ + "/RozovuvIvod.ini";
        if (setting == QLatin1String("read-only file")) {
            QFile f(ini);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[Form]\nTop=300\nLeft=400\n");
            f.close();
            QVERIFY(ownAs(ini, 0444));
        } else if (setting == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(ini));
            QVERIFY(ownAs(ini, 0755));
        } else {
            QVERIFY(ownAs(config_, 0555));
        }

        const auto program = start();
        QVERIFY(program->waitForStarted());
        QVERIFY2(waitForContent(tmp_->filePath("log/diagnostics.log"), 10000),
                 program->readAllStandardError().constData());
        QElapsedTimer clock;
        clock.start();
        ::kill(static_cast<pid_t>(program->processId()), SIGTERM);
        const bool ended = program->waitForFinished(2000);
        const qint64 took = clock.elapsed();
        if (!ended)
            program->kill();
        const QString err = QString::fromLocal8Bit(program->readAllStandardError());

        QVERIFY2(ended, qPrintable(QString("still running after 2 s; stderr: %1").arg(err)));
        QCOMPARE(program->exitStatus(), QProcess::NormalExit);
        QVERIFY2(program->exitCode() != 0, qPrintable(err));
        QVERIFY2(err.contains(kNotSaved) && err.contains(ini), qPrintable(err));
        qInfo("ended %lld ms after SIGTERM, status %d", took, program->exitCode());
    }

    // The operator's close (here the probe's, once its lag window has passed) shows the dialog
    // that the save failed; a SIGTERM then ends the program at once, the supply already off.
    void signalDuringTheCloseDialogEndsAtOnce() {
        const QString ini = config_ + "/RozovuvIvod.ini";
        QVERIFY(QDir().mkpath(ini));
        QVERIFY(ownAs(ini, 0755));
        const auto program = start({"LD_PRELOAD=" ROZOVUV_PROBE, "ROZOVUV_PROBE_CLICK=Button10",
                                    "ROZOVUV_PROBE_CLICK_MS=700", "ROZOVUV_PROBE_LAG_S=0.3"});
        QVERIFY(program->waitForStarted());
        QByteArray err;
        QElapsedTimer clock;
        clock.start();
        while (!err.contains("probe lag") && clock.elapsed() < 10000) {
            program->waitForReadyRead(100);
            err += program->readAllStandardError();
        }
        QVERIFY2(err.contains("probe lag"), err.constData());
        // The dialog is up now and would wait for ever.
        QVERIFY(!program->waitForFinished(500));

        clock.restart();
        ::kill(static_cast<pid_t>(program->processId()), SIGTERM);
        const bool ended = program->waitForFinished(2000);
        if (!ended)
            program->kill();
        err += program->readAllStandardError();
        QVERIFY2(ended, err.constData());
        QCOMPARE(program->exitCode(), 128 + SIGTERM);
        QVERIFY2(err.contains(kNotSaved.toLocal8Bit()) && err.contains(QFile::encodeName(ini)),
                 err.constData());
        QVERIFY2(err.contains("ended by signal 15 during the close"), err.constData());
        qInfo("ended %lld ms after SIGTERM", clock.elapsed());
        // The sensor's supply went off before the save was tried.
        QFile log(tmp_->filePath("log/diagnostics.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray trace = log.readAll();
        QVERIFY2(trace.contains("close"), trace.right(2000).constData());
    }

    // Standard error on a pipe whose reader has gone (a launcher that ended, `| head`): the
    // probe's lines and the reason Login gives with no code provisioned meet a broken pipe while
    // the sensor is polled. The window goes on, and a SIGTERM then closes it as ever.
    void closedStandardErrorLosesOnlyTheMessages() {
        int pipe[2];
        QVERIFY(::pipe2(pipe, O_CLOEXEC) == 0);
        ::close(pipe[0]);
        const auto program = start({"LD_PRELOAD=" ROZOVUV_PROBE, "ROZOVUV_PROBE_CLICK=Button10",
                                    "ROZOVUV_PROBE_CLICK_MS=300", "ROZOVUV_PROBE_THEN=Button9",
                                    "ROZOVUV_PROBE_THEN_MS=600"},
                                   pipe[1]);
        ::close(pipe[1]);
        QVERIFY(program->waitForStarted());
        const QString logPath = tmp_->filePath("log/diagnostics.log");
        const auto log = [&logPath] {
            QFile f(logPath);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        QElapsedTimer clock;
        clock.start();
        while (!log().contains("exchange \"z\"") && clock.elapsed() < 10000 &&
               program->state() == QProcess::Running)
            QTest::qWait(50);
        QVERIFY2(log().contains("exchange \"z\""), log().right(1000).constData());
        // Past the Login click, still polling.
        QVERIFY2(
            !program->waitForFinished(int(std::max<qint64>(0, 1500 - clock.elapsed()))),
            qPrintable(QString("ended by itself, %1 %2")
                           .arg(program->exitStatus() == QProcess::CrashExit ? "killed by a signal"
                                                                             : "exit status")
                           .arg(program->exitCode())));
        // And the polling goes on.
        const qsizetype polled = log().count("exchange \"z\"");
        QTRY_VERIFY(log().count("exchange \"z\"") > polled);

        ::kill(static_cast<pid_t>(program->processId()), SIGTERM);
        const bool ended = program->waitForFinished(5000);
        if (!ended)
            program->kill();
        QVERIFY(ended);
        QCOMPARE(program->exitStatus(), QProcess::NormalExit);
        QCOMPARE(program->exitCode(), 0);
        const QByteArray trace = log();
        QVERIFY2(trace.contains("released: supply off"), trace.right(1000).constData());
        QVERIFY(QFileInfo(config_ + "/RozovuvIvod.ini").size() > 0);
    }

    // Started with standard output and error closed (`2>&-`): a file the program opens would take
    // their numbers and get its messages, the adapter's tty among them. The null device does.
    void closedStandardStreamsGetTheNullDevice() {
        const auto program = start({}, kClosedOutputs);
        QVERIFY(program->waitForStarted());
        QVERIFY(waitForContent(tmp_->filePath("log/diagnostics.log"), 10000));
        const QString fds = QString("/proc/%1/fd/").arg(program->processId());
        for (const char* stream : {"1", "2"})
            QCOMPARE(QFileInfo(fds + stream).symLinkTarget(), QString("/dev/null"));
        ::kill(static_cast<pid_t>(program->processId()), SIGTERM);
        QVERIFY(program->waitForFinished(5000));
        QCOMPARE(program->exitStatus(), QProcess::NormalExit);
        QCOMPARE(program->exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSignalClose)
#include "test_signal_close.moc"
