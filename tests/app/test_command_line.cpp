// The programs' command lines, run as a shell runs them, where no window system can be reached
// (no display, and the platform plugin either left to Qt's default or one that does not exist):
// every answer to a command line comes before the window system, with the tool's own message and
// exit status. One row starts the tool with a valid command line, to show it does reach for the
// window system there.

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Runs each command line as a child process and compares exit status, output stream and message
// text with the row's expectation. The data method fills the rows; the test method runs each row
// twice, first with no platform plugin chosen and then with a plugin name that does not exist.
// Both environments lack a display and point home and configuration paths into a temporary
// directory. The value -1 in the exit code column is a marker, not a status: such a row must fail
// at the window system, so its stream and message columns go unread.
constexpr int kReachesWindowSystem = -1;

// Filled by position in start, so the order of the members must stay that of its return statement.
struct Run {
    bool normalExit = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run start(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    // Reading the null device gives end of file at once, so a program that turns to standard input
    // cannot sit waiting until the time limit.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    // A child still running after 30 seconds is killed. The second wait lets QProcess take in its
    // end, after which the run counts as a crash and normalExit is false.
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
    }
    return {p.exitStatus() == QProcess::NormalExit, p.exitCode(), p.readAllStandardOutput(),
            p.readAllStandardError()};
}

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs the two slots by name: the _data slot runs first and the other is called once
    // per row.
    void answeredWithoutWindowSystem_data();
    void answeredWithoutWindowSystem();
};

// Values are streamed into a row in the order of the columns added here, and the types must match
// those of QFETCH.
void TestCommandLine::answeredWithoutWindowSystem_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stream"); // "out" or "err"
    QTest::addColumn<QString>("message");
    const QString tool = QStringLiteral(ROZOVUV_PROGRAM);
    const QString codeTool = QStringLiteral(EXPERT_CODE_TOOL);

    QTest::newRow("stray argument") << tool << QStringList{"extra-arg"} << 2 << "err"
                                    << "rozovuvivod: unexpected argument \"extra-arg\"";
    QTest::newRow("stray argument after options")
        << tool << QStringList{"--adapter", "sim", "now"} << 2 << "err"
        << "unexpected argument \"now\"";
    QTest::newRow("unknown adapter")
        << tool << QStringList{"--adapter", "foo"} << 2 << "err"
        << "rozovuvivod: unknown adapter \"foo\" (serial, ftdi or sim)";
    QTest::newRow("port for another adapter")
        << tool << QStringList{"--adapter", "sim", "--port", "/dev/ttyUSB0"} << 2 << "err"
        << "rozovuvivod: --port applies to the serial adapter only";
#if defined(ROZOVUV_HAVE_FTDI)
    // The expectation follows the build: with FTDI support the same arguments are valid and get as
    // far as the window system, without it they are refused with status 2.
    QTest::newRow("ftdi, built in")
        << tool << QStringList{"--adapter", "ftdi"} << kReachesWindowSystem << "err"
        << "";
#else
    QTest::newRow("ftdi, not built in") << tool << QStringList{"--adapter", "ftdi"} << 2 << "err"
                                        << "the ftdi adapter is not available in this build";
#endif
    QTest::newRow("unknown option") << tool << QStringList{"--bogus"} << 2 << "err"
                                    << "rozovuvivod: Unknown option 'bogus'.";
    QTest::newRow("option without its value") << tool << QStringList{"--adapter"} << 2 << "err"
                                              << "Missing value after '--adapter'.";
    QTest::newRow("help") << tool << QStringList{"--help"} << 0 << "out"
                          << "--adapter <backend>";
    QTest::newRow("help, short") << tool << QStringList{"-h"} << 0 << "out"
                                 << "--port <path>";
    // The spelling goes into the row name so that a failure shows which one broke. The expected
    // text stops after "1." and leaves the rest of the version open.
    for (const char* spelled : {"--version", "-v", "-V"})
        QTest::addRow("version, %s", spelled) << tool << QStringList{spelled} << 0 << "out"
                                              << "rozovuvivod 1.";
    QTest::newRow("valid command line")
        << tool << QStringList{"--adapter", "sim"} << kReachesWindowSystem << "err"
        << "";

    QTest::newRow("expert code tool, help") << codeTool << QStringList{"--help"} << 0 << "out"
                                            << "usage: rozovuvivod-expert-code [--config-dir DIR]";
    for (const char* spelled : {"--version", "-v", "-V"})
        QTest::addRow("expert code tool, version, %s", spelled)
            << codeTool << QStringList{spelled} << 0 << "out"
            << "rozovuvivod-expert-code 1.";
    QTest::newRow("expert code tool, stray argument")
        << codeTool << QStringList{"Ab3x"} << 2 << "err"
        << "rozovuvivod-expert-code: unexpected argument \"Ab3x\"";
    QTest::newRow("expert code tool, directory missing")
        << codeTool << QStringList{"--config-dir"} << 2 << "err"
        << "--config-dir needs a directory";
}

void TestCommandLine::answeredWithoutWindowSystem() {
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, stream);
    QFETCH(QString, message);

    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
    // An inherited display, or a plugin such as offscreen, would let the valid command line start
    // up and run until the time limit.
    for (const char* display : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        base.remove(QString::fromLatin1(display));
    base.insert("HOME", home.path());
    base.insert("XDG_CONFIG_HOME", home.filePath("config"));
    base.insert("XDG_CONFIG_DIRS", home.filePath("xdg"));
    base.insert("XDG_RUNTIME_DIR", home.path());
    // Copied once base is complete, so the two environments differ in the platform variable alone.
    QProcessEnvironment invalid = base;
    invalid.insert("QT_QPA_PLATFORM", "no-such-platform");

    for (const auto& [platform, env] :
         {std::pair{"unset", base}, std::pair{"no-such-platform", invalid}}) {
        const Run r = start(program, args, env);
        const QByteArray all = r.out + r.err;
        const QByteArray context = QByteArray("platform ") + platform + ": " + all;
        if (exitCode == kReachesWindowSystem) {
            // Qt ends the process with a fatal error here, which can show as a crash or as a
            // nonzero status; both are accepted.
            QVERIFY2(!r.normalExit || r.exitCode != 0, context.constData());
            QVERIFY2(all.contains("no Qt platform plugin could be initialized"),
                     context.constData());
            continue;
        }
        QVERIFY2(r.normalExit, context.constData());
        QVERIFY2(r.exitCode == exitCode, context.constData());
        // Shows that the answer came before Qt looked for a plugin, even where status and message
        // are right.
        QVERIFY2(!all.contains("platform plugin"), context.constData());
        const QByteArray& shown = stream == QLatin1String("out") ? r.out : r.err;
        QVERIFY2(shown.contains(message.toUtf8()), context.constData());
        // Help and version on standard output alone; a refusal says nothing there.
        QVERIFY2((stream == QLatin1String("out") ? r.err : r.out).isEmpty(), context.constData());
    }
}

// The test itself runs on a QCoreApplication and so needs no display either.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
