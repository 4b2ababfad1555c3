// The expert code: provisioned with the real rozovuvivod-expert-code tool fed on standard input,
// checked by the login's ProvisionedExpertCode.

#include "app/expert_code.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace rozovuv;

namespace {

// Provisions codes by running the built tool as a child process on temporary configuration
// directories, then asks a ProvisionedExpertCode in this process whether an entry matches. The two
// sides meet through XDG_CONFIG_DIRS, which init sets for this process and runTool passes to the
// child, and through the hash file in those directories. Since init makes new directories before
// each row, no row sees a file left by another. Some tests call the key derivation, the directory
// search or the file parser directly; others damage the file, change its mode or type the code at
// a pseudo-terminal.
struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// An exit code of -1 stands for a tool that did not start, did not end within a minute or crashed.
// Callers therefore test for 0 or for a positive status, and -1 passes neither.
ToolRun runTool(const QByteArray& input, const QStringList& args, const QString& xdgConfigDirs) {
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_DIRS", xdgConfigDirs);
    p.setProcessEnvironment(env);
    p.start(EXPERT_CODE_TOOL, args);
    if (!p.waitForStarted())
        return {};
    p.write(input);
    // Closing the channel gives the tool its end of file once the input is written. Without it the
    // row with no input would wait until the time limit.
    p.closeWriteChannel();
    if (!p.waitForFinished(60000))
        return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

// A file that cannot be opened reads as empty, so a caller that needs the file has to check for
// content itself.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QVERIFY returns from the function it stands in. A failure here marks the test as failed, but the
// caller goes on with its next line.
void writeFile(const QString& path, const QByteArray& bytes) {
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The view is built with an explicit size, so zero bytes inside the entry reach the check instead
// of ending it early.
bool login(const ExpertCodeCheck& check, const QByteArray& entered) {
    return check.matches(std::string_view(entered.constData(), entered.size()));
}

} // namespace

class TestExpertCode : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> tmp_;
    QString first_;  // first of the system configuration directories
    QString second_; // the one after it
    // Joined with the colon that XDG_CONFIG_DIRS uses between entries; the order decides which
    // directory is searched first.
    QString dirs() const { return first_ + ':' + second_; }

    // Supplies the line end itself, so callers pass the bare code. With no arguments the tool
    // picks its directory from the search path; {"--config-dir", second_} sends the file
    // elsewhere.
    void provision(const QByteArray& code, const QStringList& args = {}) {
        const ToolRun r = runTool(code + '\n', args, dirs());
        QVERIFY2(r.exitCode == 0, r.err.constData());
    }

private slots:
    // Called by Qt Test before each test function and each data row. Replacing tmp_ deletes the
    // previous directory tree. The two paths are only named here, not created, so the tool has to
    // make the folders.
    void init() {
        tmp_ = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp_->isValid());
        first_ = tmp_->filePath("etc-xdg");
        second_ = tmp_->filePath("usr-etc-xdg");
        qputenv("XDG_CONFIG_DIRS", dirs().toUtf8());
    }

    // The published PBKDF2-HMAC-SHA256 vectors (RFC 7914, section 11): one block and two, one
    // iteration and many.
    void pbkdf2Vectors_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<int>("iterations");
        QTest::addColumn<QByteArray>("expected");
        // SHA-256 yields 32 bytes a block, so the 64 bytes expected here need a second block with
        // its own block number.
        QTest::newRow("one iteration, two blocks")
            << QByteArray("passwd") << QByteArray("salt") << 1
            << QByteArray::fromHex(
                   "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                   "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
        QTest::newRow("80000 iterations, two blocks")
            << QByteArray("Password") << QByteArray("NaCl") << 80000
            << QByteArray::fromHex(
                   "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
                   "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
        // The 8 bytes are the start of the first row's result: a shorter request cuts the block
        // off and does not change it.
        QTest::newRow("part of a block") << QByteArray("passwd") << QByteArray("salt") << 1
                                         << QByteArray::fromHex("55ac046e56e3089f");
    }
    void pbkdf2Vectors() {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, salt);
        QFETCH(int, iterations);
        QFETCH(QByteArray, expected);
        // The length of the expected value is also the length asked for, so a row sets its output
        // size by its data alone.
        QCOMPARE(pbkdf2Sha256(key, salt, iterations, expected.size()).toHex(), expected.toHex());
    }

    void searchedDirectories_data() {
        QTest::addColumn<QByteArray>("xdgConfigDirs");
        QTest::addColumn<QStringList>("expected");
        // A default-made QByteArray is null, which the test reads as "remove the variable".
        QTest::newRow("unset") << QByteArray() << QStringList{"/etc/xdg"};
        QTest::newRow("two") << QByteArray("/a:/b") << QStringList{"/a", "/b"};
        // Splits into "", "rel", "/b" and ""; only "/b" is an absolute path and stays.
        QTest::newRow("empty and relative entries skipped")
            << QByteArray(":rel:/b:") << QStringList{"/b"};
        // With no usable entry left, the result is the same default as for an unset variable.
        QTest::newRow("only relative") << QByteArray("rel") << QStringList{"/etc/xdg"};
    }
    void searchedDirectories() {
        QFETCH(QByteArray, xdgConfigDirs);
        QFETCH(QStringList, expected);
        if (xdgConfigDirs.isNull())
            qunsetenv("XDG_CONFIG_DIRS");
        else
            qputenv("XDG_CONFIG_DIRS", xdgConfigDirs);
        QCOMPARE(systemConfigDirs(), expected);
    }

    // Exactly the provisioned code unlocks: case and length count, and so does every character.
    void login_data() {
        QTest::addColumn<QByteArray>("entered");
        QTest::addColumn<bool>("unlocks");
        QTest::newRow("the code") << QByteArray("Ab3x") << true;
        QTest::newRow("lower case") << QByteArray("ab3x") << false;
        QTest::newRow("upper case") << QByteArray("AB3X") << false;
        QTest::newRow("one short") << QByteArray("Ab3") << false;
        QTest::newRow("one more") << QByteArray("Ab3xx") << false;
        QTest::newRow("empty") << QByteArray("") << false;
        QTest::newRow("the field's start text") << QByteArray("0000") << false;
        QTest::newRow("last character differs") << QByteArray("Ab3y") << false;
        QTest::newRow("with the line end") << QByteArray("Ab3x\n") << false;
        // HMAC pads its key with zero bytes, so PBKDF2 alone cannot tell these from the code.
        QTest::newRow("trailing zero byte") << QByteArray("Ab3x\0", 5) << false;
        // The explicit length of 7, four characters and three zero bytes, is needed because the
        // constructor would otherwise stop at the first zero.
        QTest::newRow("trailing zero bytes") << QByteArray("Ab3x\0\0\0", 7) << false;
    }
    void login() {
        QFETCH(QByteArray, entered);
        QFETCH(bool, unlocks);
        provision("Ab3x");
        const ProvisionedExpertCode check;
        // Confirms that the tool and the login agree on the first directory, before the entry is
        // tried.
        QCOMPARE(check.provisionedFile(), expertCodeFileIn(first_));
        // The leading :: picks the helper; inside the class the plain name means this test slot.
        QCOMPARE(::login(check, entered), unlocks);
    }

    void noCodeProvisionedUnlocksNothing() {
        // Neither directory exists yet at this point, so the search finds no file and the path
        // stays empty.
        const ProvisionedExpertCode check;
        QVERIFY(check.provisionedFile().isEmpty());
        for (const QByteArray& guess : {QByteArray("0000"), QByteArray(), QByteArray("Ab3x")})
            QVERIFY(!::login(check, guess));
    }

    void nonAsciiCode() {
        // Four characters in 7 bytes (2 + 2 + 2 + 1), so the tool's length rule has to count
        // characters. The literal is split because "\x9F1" would be read as a single hex escape.
        provision("\xC3\xA4\xC3\xB6\xC3\x9F"
                  "1"); // "äöß1"
        const ProvisionedExpertCode check;
        QVERIFY(::login(check, "\xC3\xA4\xC3\xB6\xC3\x9F"
                               "1"));
        // Differs from the code in one byte, 84 for A4, which is the upper case of its first
        // letter.
        QVERIFY(!::login(check, "\xC3\x84\xC3\xB6\xC3\x9F"
                                "1")); // "Äöß1"
    }

    void hashFileHoldsNoClearText() {
        provision("Qz7w");
        const QString path = expertCodeFileIn(first_);
        const QByteArray text = readFile(path);
        QVERIFY(!text.isEmpty());
        QVERIFY(!text.contains("Qz7w"));
        // Compares in lower case, so the code would also be found if it had been written with its
        // case changed.
        QVERIFY(!text.toLower().contains("qz7w"));
        QVERIFY(!text.contains(QByteArray("Qz7w").toBase64()));
        QVERIFY(!text.contains(QByteArray("Qz7w").toHex()));

        // Parsed with the same function the login side offers, which also pins the sizes and the
        // iteration count the tool writes.
        const auto record = parseExpertCodeFile(text);
        QVERIFY(record.has_value());
        QCOMPARE(record->salt.size(), kExpertCodeSaltBytes);
        QCOMPARE(record->hash.size(), kExpertCodeHashBytes);
        QCOMPARE(record->iterations, kExpertCodeIterations);

#ifdef Q_OS_UNIX
        const auto perms = QFileInfo(path).permissions();
        // The User flags stand for the current user, who owns the file here, so they repeat the
        // owner's rights. QCOMPARE needs the full set, and an extra right fails as well as a
        // missing one.
        const auto rw_r__r__ = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                               QFileDevice::ReadUser | QFileDevice::WriteUser |
                               QFileDevice::ReadGroup | QFileDevice::ReadOther;
        QCOMPARE(perms, rw_r__r__);
#endif

        // The same code again: a new salt, so a new hash; the new file replaces the old.
        provision("Qz7w");
        const auto again = parseExpertCodeFile(readFile(path));
        QVERIFY(again.has_value());
        QVERIFY(again->salt != record->salt);
        QVERIFY(again->hash != record->hash);
        // Hidden files are listed too, so a temporary file left over from the replacement would
        // show up here.
        QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"expert.ini"});
    }

    void newCodeReplacesTheOld() {
        provision("AAAA");
        provision("BBBB");
        const ProvisionedExpertCode check;
        QVERIFY(::login(check, "BBBB"));
        QVERIFY(!::login(check, "AAAA"));
    }

    // The first directory holding a file is the one in force, even when its file is damaged.
    void firstDirectoryWins() {
        // Only the second directory gets a file, which shows that the search passes over a
        // directory without one.
        provision("AAAA", {"--config-dir", second_});
        QVERIFY(QFile::exists(expertCodeFileIn(second_)));
        QVERIFY(::login(ProvisionedExpertCode(), "AAAA"));

        provision("BBBB");
        QVERIFY(::login(ProvisionedExpertCode(), "BBBB"));
        QVERIFY(!::login(ProvisionedExpertCode(), "AAAA"));

        // Section and algorithm are valid, but salt, hash and iterations are missing. The second
        // directory still holds a good file for "AAAA", so the next check would fail if the login
        // fell back to it.
        writeFile(expertCodeFileIn(first_), "[ExpertCode]\nAlgorithm=PBKDF2-SHA256\n");
        QVERIFY(!::login(ProvisionedExpertCode(), "AAAA"));
        QVERIFY(!::login(ProvisionedExpertCode(), "BBBB"));
    }

    void toolRefuses_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("args");
        // A piece of text that must appear in the tool's error output, so that a refusal for a
        // different cause does not pass unnoticed.
        QTest::addColumn<QByteArray>("reason");
        QTest::newRow("three characters")
            << QByteArray("abc\n") << QStringList{} << QByteArray("4");
        QTest::newRow("five characters")
            << QByteArray("abcde\n") << QStringList{} << QByteArray("4");
        QTest::newRow("empty line") << QByteArray("\n") << QStringList{} << QByteArray("4");
        // End of file before any line, unlike the row above, where a line arrives and is empty.
        QTest::newRow("no input") << QByteArray() << QStringList{} << QByteArray("standard input");
        // Four characters with the blank counted, so the length is right and the blank itself must
        // be the reason.
        QTest::newRow("blank inside")
            << QByteArray("a b1\n") << QStringList{} << QByteArray("blank");
        // Were trailing blanks trimmed, this would be a three-character code; the expected reason
        // shows that the blank is seen as typed.
        QTest::newRow("trailing blank")
            << QByteArray("abc \n") << QStringList{} << QByteArray("blank");
        QTest::newRow("tab") << QByteArray("ab\tc\n") << QStringList{} << QByteArray("blank");
        // Split literal again: "\x01c" would be one escape, as c is a hex digit. The input is a,
        // b, the control byte and c.
        QTest::newRow("control character") << QByteArray("ab\x01"
                                                         "c\n")
                                           << QStringList{} << QByteArray("control");
        // The byte FF occurs in no valid UTF-8 text.
        QTest::newRow("not UTF-8") << QByteArray("ab\xFF"
                                                 "c\n")
                                   << QStringList{} << QByteArray("UTF-8");
        // The last four bytes are one character beyond the 16-bit range. It takes two UTF-16
        // units, so the input has three characters but four units.
        QTest::newRow("beyond the code field's characters")
            << QByteArray("ab\xF0\x9F\x98\x80\n") << QStringList{} << QByteArray("character");
        // The input line alone would be accepted; the argument is what gets the call refused.
        QTest::newRow("code on the command line")
            << QByteArray("abcd\n") << QStringList{"abcd"} << QByteArray("usage");
        QTest::newRow("option without directory")
            << QByteArray("abcd\n") << QStringList{"--config-dir"} << QByteArray("usage");
    }
    void toolRefuses() {
        QFETCH(QByteArray, input);
        QFETCH(QStringList, args);
        QFETCH(QByteArray, reason);
        const ToolRun r = runTool(input, args, dirs());
        // Greater than zero rather than nonzero, because runTool reports a crash or a hang as -1.
        QVERIFY2(r.exitCode > 0, r.err.constData());
        QVERIFY2(r.err.contains(reason), r.err.constData());
        // A refusal must leave nothing behind in either directory.
        QVERIFY(!QFile::exists(expertCodeFileIn(first_)));
        QVERIFY(!QFile::exists(expertCodeFileIn(second_)));
    }

#ifdef Q_OS_UNIX
    // Whatever umask the installer's shell has: every folder the tool makes 0755, the file 0644.
    void toolSetsItsOwnModes_data() {
        QTest::addColumn<int>("mask");
        QTest::newRow("umask 000") << 0000;
        QTest::newRow("umask 077") << 0077;
    }
    void toolSetsItsOwnModes() {
        QFETCH(int, mask);
        // The umask belongs to the whole process and is inherited by the child. It is put back
        // right after the run, before a failing check could return and leave it changed for later
        // tests.
        const mode_t before = ::umask(static_cast<mode_t>(mask));
        const ToolRun r = runTool("Ab3x\n", {}, dirs());
        ::umask(before);
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const QString file = expertCodeFileIn(first_);
        // Returns the permission bits, or on failure 01000000, a value outside the 07777 mask that
        // cannot equal an expected mode.
        const auto mode = [](const QString& path) {
            struct stat st {};
            return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777
                                                                         : 01000000;
        };
        // Checks all three levels the tool had to create: the configuration directory, the folder
        // inside it and the file.
        QCOMPARE(mode(first_), mode_t(0755));
        QCOMPARE(mode(QFileInfo(file).absolutePath()), mode_t(0755));
        QCOMPARE(mode(file), mode_t(0644));
        QVERIFY(::login(ProvisionedExpertCode(), "Ab3x"));
    }

    // A hash file or folder that other users can write would let them put in a code of theirs:
    // it unlocks nothing and the login says why; the tool will not write into such a folder.
    void hashOthersCanWriteCountsForNothing_data() {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<int>("mode");
        QTest::newRow("folder 0777") << true << 0777;
        // Here the group has no write permission and others do, so the bit for others has to count
        // by itself.
        QTest::newRow("folder 0757") << true << 0757;
        QTest::newRow("file 0666") << false << 0666;
    }
    void hashOthersCanWriteCountsForNothing() {
        QFETCH(bool, folder);
        QFETCH(int, mode);
        provision("Ab3x");
        const QString file = expertCodeFileIn(first_);
        const QString opened = folder ? QFileInfo(file).absolutePath() : file;
        // Kept to prove later that a refused run left the old file untouched.
        const QByteArray written = readFile(file);
        // chmod sets the mode exactly, whatever the umask.
        QVERIFY(::chmod(QFile::encodeName(opened).constData(), static_cast<mode_t>(mode)) == 0);

        const ProvisionedExpertCode check;
        QVERIFY(!::login(check, "Ab3x"));
        const ExpertCodeProblem problem = check.problem();
        QCOMPARE(problem.kind, ExpertCodeProblem::OpenToOthers);
        // The mode is printed in octal, padded to four places: 0777 is 511 as an int and comes out
        // as "0777".
        const QString because = QStringLiteral("%1 (mode %2) can be written by other users")
                                    .arg(opened)
                                    .arg(mode, 4, 8, QLatin1Char('0'));
        QCOMPARE(QString::fromStdString(problem.file), because);

        // A different code from the first, so the logins below tell which of the two is in force.
        const ToolRun r = runTool("Q9z?\n", {}, dirs());
        if (folder) {
            // With the folder open the tool stops, gives the same explanation as the login and
            // leaves the file as it was.
            QCOMPARE(r.exitCode, 1);
            QVERIFY2(r.err.contains(because.toUtf8()), r.err.constData());
            QCOMPARE(readFile(file), written);
        } else {
            // A new file of the tool's own replaces it, 0644.
            QVERIFY2(r.exitCode == 0, r.err.constData());
            QVERIFY(::login(ProvisionedExpertCode(), "Q9z?"));
        }
        // Closed again, the hash counts.
        QVERIFY(::chmod(QFile::encodeName(opened).constData(), folder ? 0755 : 0644) == 0);
        // In the folder case the first code is still in force, as the second was refused; in the
        // file case the second replaced it.
        QVERIFY(::login(ProvisionedExpertCode(), folder ? "Ab3x" : "Q9z?"));
    }
#endif

    // Digits only is taken, with a warning; a single letter among them is no such code.
    void toolWarnsOfDigitsOnly_data() {
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<bool>("warned");
        QTest::newRow("four digits") << QByteArray("4711") << true;
        // The login field's start text is accepted as a code as well, with the same warning as
        // other digits.
        QTest::newRow("zeros") << QByteArray("0000") << true;
        QTest::newRow("a letter at the end") << QByteArray("471x") << false;
        QTest::newRow("a letter at the start") << QByteArray("a711") << false;
        QTest::newRow("letters and digits") << QByteArray("Ab3x") << false;
    }
    void toolWarnsOfDigitsOnly() {
        QFETCH(QByteArray, code);
        QFETCH(bool, warned);
        const ToolRun r = runTool(code + '\n', {}, dirs());
        QCOMPARE(r.exitCode, 0);
        // Compared with the flag in both directions: the warning must appear for digits and be
        // absent otherwise.
        QCOMPARE(r.err.contains("warning: a code of digits only"), warned);
        QVERIFY(::login(ProvisionedExpertCode(), code));
    }

    void toolAcceptsWindowsLineEnd() {
        // provision adds the newline, so the tool reads "Zz9z" followed by CR and LF. The CR has
        // to go before the length is counted, or the code would have five characters.
        provision("Zz9z\r");
        QVERIFY(::login(ProvisionedExpertCode(), "Zz9z"));
        QVERIFY(!::login(ProvisionedExpertCode(), "Zz9z\r"));
    }

    // A damaged or foreign file unlocks nothing, whatever is typed. Each row replaces the line
    // starting with `key` by `line` in a good file.
    void damagedFileUnlocksNothing_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("other algorithm") << QByteArray("Algorithm=") << QByteArray("Algorithm=MD5");
        QTest::newRow("iterations zero") << QByteArray("Iterations=") << QByteArray("Iterations=0");
        // Still fits a signed 32-bit integer, so the number can be read and has to be refused for
        // its size.
        QTest::newRow("iterations far too many")
            << QByteArray("Iterations=") << QByteArray("Iterations=2000000000");
        QTest::newRow("iterations not a number")
            << QByteArray("Iterations=") << QByteArray("Iterations=many");
        QTest::newRow("hash not base64") << QByteArray("Hash=") << QByteArray("Hash=*");
        // Valid base64, but only three bytes once decoded, so the length check has to catch it.
        QTest::newRow("hash cut short") << QByteArray("Hash=") << QByteArray("Hash=AAAA");
        // An empty replacement leaves a blank line where the salt was.
        QTest::newRow("no salt") << QByteArray("Salt=") << QByteArray();
        QTest::newRow("other section") << QByteArray("[ExpertCode]") << QByteArray("[Other]");
        // An empty key skips the line replacement below, and the file is written with no bytes.
        QTest::newRow("empty file") << QByteArray() << QByteArray();
    }
    void damagedFileUnlocksNothing() {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, line);
        provision("Ab3x");
        const QString path = expertCodeFileIn(first_);
        // Shows that the file was good beforehand, so the failed login at the end is due to the
        // damage.
        QVERIFY(::login(ProvisionedExpertCode(), "Ab3x"));

        QByteArray damaged;
        if (!key.isEmpty()) {
            // Splitting text that ends in a newline gives a last, empty piece, and the loop adds a
            // newline to that one too: "a\n" becomes "a\n\n".
            for (const QByteArray& l : readFile(path).split('\n'))
                damaged += (l.startsWith(key) ? line : l) + '\n';
            // The appended newline matches the extra one from the loop. Equality would mean that
            // no line started with the key and the row tested an undamaged file.
            QVERIFY(damaged != readFile(path) + '\n');
        }
        writeFile(path, damaged);
        QVERIFY(!::login(ProvisionedExpertCode(), "Ab3x"));
    }

#ifdef Q_OS_UNIX
    // At a terminal the code is asked twice and never echoed.
    void terminalInputIsNotEchoed() {
        // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test
        // process.
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(master >= 0);
        QVERIFY(grantpt(master) == 0 && unlockpt(master) == 0);
        // ptsname returns a pointer to storage that a later call may overwrite, so the name is
        // copied. All strings are made ready before the fork, so the child needs only their
        // pointers.
        const QByteArray slaveName = ptsname(master);
        const QByteArray tool = EXPERT_CODE_TOOL;
        const QByteArray dir = first_.toUtf8();

        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // Puts the child in a new session without a controlling terminal, so that it is no
            // longer tied to the one the test was started from.
            setsid();
            const int slave = open(slaveName.constData(), O_RDWR);
            if (slave < 0)
                _exit(127);
            // Input, output and errors all go to the terminal, so the tool finds a terminal on
            // each and whatever it prints arrives at the master.
            dup2(slave, 0);
            dup2(slave, 1);
            dup2(slave, 2);
            execl(tool.constData(), tool.constData(), "--config-dir", dir.constData(),
                  static_cast<char*>(nullptr));
            // Reached only if execl fails. _exit skips the exit handlers and buffered output
            // copied from the test process, which exit would run a second time.
            _exit(127);
        }

        // Collects the output over all the calls below and is not cleared between them, so the
        // last check covers the whole session.
        QByteArray seen;
        const auto readUntil = [&](const QByteArray& what) {
            QDeadlineTimer hangGuard(30000);
            while (!seen.contains(what) && !hangGuard.hasExpired()) {
                // Waits at most 100 ms at a time, so that the 30-second limit is looked at even
                // when the tool prints nothing.
                pollfd p{master, POLLIN, 0};
                if (poll(&p, 1, 100) <= 0)
                    continue;
                char buf[256];
                const ssize_t n = read(master, buf, sizeof buf);
                // Once the child has closed its side, read gives an error or zero depending on the
                // platform; both end the loop.
                if (n <= 0)
                    break;
                seen.append(buf, n);
            }
            return seen.contains(what);
        };

        QVERIFY2(readUntil("Expert code"), seen.constData());
        // Typed only after the prompt has appeared. Input that arrives while the terminal still
        // echoes would show up in seen and fail the test.
        QCOMPARE(write(master, "Kp4r\n", 5), ssize_t{5});
        QVERIFY2(readUntil("Once more"), seen.constData());
        QCOMPARE(write(master, "Kp4r\n", 5), ssize_t{5});
        // The result is left unchecked, as the exit status below decides; the call keeps reading
        // so that the closing message is in seen too.
        readUntil("written to");

        int status = 0;
        // Waiting comes before closing the master: closing it hangs up the terminal, which could
        // end the child before it is done.
        waitpid(child, &status, 0);
        close(master);
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, seen.constData());
        // A terminal with echo on sends typed characters back to the master, so the code would be
        // found here.
        QVERIFY2(!seen.contains("Kp4r"), seen.constData());
        QVERIFY(::login(ProvisionedExpertCode(), "Kp4r"));
    }
#endif
};

QTEST_GUILESS_MAIN(TestExpertCode)
#include "test_expert_code.moc"
