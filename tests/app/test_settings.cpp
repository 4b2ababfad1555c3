// The settings file on a temporary INI file: defaults, what reads as a value, what a save writes
// around the rest of the file, failed saves, odd files at the path, a folder changed between the
// steps of a save, and the fallback for a position no screen shows any more.

#include "app/settings.h"
#include "window/language_table.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <climits>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

using namespace rozovuv;

// Makes the type storable in a QVariant, which addColumn and QFETCH need for the `expected`
// columns. The macro specializes a Qt template, so it stands outside any namespace and spells the
// type out in full.
Q_DECLARE_METATYPE(rozovuv::FormSettings)
Q_DECLARE_METATYPE(rozovuv::IniSettingsStore::SaveStep)

namespace {

// A failed QVERIFY here marks the test as failed but returns from this helper alone; the calling
// test runs on with whatever is on disk.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A file that cannot be opened gives the same empty result as an empty file. Where that difference
// matters, the caller has to check the opening itself, as killAtEveryStepOfASave does.
QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Reads with QSettings instead of the store, as a second opinion on the written file. The key is
// "Section/Key"; a key that is not there gives an empty string.
QString settingsText(const QString& path, const QString& key) {
    const QSettings ini(path, QSettings::IniFormat);
    return ini.value(key).toString();
}

// Text for failure messages. A field added to FormSettings belongs here and in same(), or a
// difference in it goes unseen.
QString describe(const FormSettings& s) {
    return QString("Top %1 Left %2 Sprache %3 Exp %4 Trend %5,%6 %7x%8")
        .arg(s.Top)
        .arg(s.Left)
        .arg(s.LanguageIndex)
        .arg(s.ExpertMode)
        .arg(s.TrendLeft)
        .arg(s.TrendTop)
        .arg(s.TrendWidth)
        .arg(s.TrendHeight);
}

// Compares all eight fields, so a test that names four of them also checks that the trend window's
// place is still at its defaults.
bool same(const FormSettings& a, const FormSettings& b) {
    return a.Top == b.Top && a.Left == b.Left && a.LanguageIndex == b.LanguageIndex &&
           a.ExpertMode == b.ExpertMode && a.TrendLeft == b.TrendLeft && a.TrendTop == b.TrendTop &&
           a.TrendWidth == b.TrendWidth && a.TrendHeight == b.TrendHeight;
}

// Works on its own copy of `s`. A default QRect gives 0, 0 and a size of 0 x 0, which the tests
// use for a trend window that never had a place.
FormSettings withTrend(FormSettings s, QRect trend) {
    s.TrendLeft = trend.left();
    s.TrendTop = trend.top();
    s.TrendWidth = trend.width();
    s.TrendHeight = trend.height();
    return s;
}

// Each side once: a load may report.
#define COMPARE_SETTINGS(actual, expected)                                                         \
    do {                                                                                           \
        const FormSettings actual_ = (actual);                                                     \
        const FormSettings expected_ = (expected);                                                 \
        QVERIFY2(                                                                                  \
            same(actual_, expected_),                                                              \
            qPrintable(QString("got %1, want %2").arg(describe(actual_), describe(expected_))));   \
    } while (false)

// What a file system entry is, down to its time stamp: "left as it was" means all of it.
struct Entry {
    // Stays false when lstat fails; the other fields then keep their zeros, so two missing entries
    // count as unchanged.
    bool exists = false;
    mode_t mode = 0;
    ino_t inode = 0;
    off_t size = 0;
    uid_t owner = 0;
    // Modification time with its nanoseconds, since a rewrite can fall within the same second. The
    // access time is not recorded, because reading the file may move it.
    timespec modified{};
    QByteArray bytes; // regular files only
};

Entry entryAt(const QString& path) {
    struct stat st {};
    Entry e;
    // lstat describes a symbolic link itself and not what it points to, so replacing a link by a
    // file shows up as a change, and a link to itself can be described too.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return e;
    e.exists = true;
    e.mode = st.st_mode;
    e.inode = st.st_ino;
    e.size = st.st_size;
    e.owner = st.st_uid;
    e.modified = st.st_mtim;
    // Opening a FIFO without a writer would block and a device such as /dev/zero never ends, so
    // only regular files are read. A file above the size limit keeps empty `bytes`; its size,
    // inode and time stamp still tell whether it was touched.
    if (S_ISREG(st.st_mode) && st.st_size <= kMaxSettingsFileBytes)
        e.bytes = readFile(path);
    return e;
}

// The inode tells a replaced file from one written in place even when the bytes are equal, and the
// time stamp shows a rewrite with the same bytes.
bool unchanged(const Entry& a, const Entry& b) {
    return a.exists == b.exists && a.mode == b.mode && a.inode == b.inode && a.size == b.size &&
           a.owner == b.owner && a.modified.tv_sec == b.modified.tv_sec &&
           a.modified.tv_nsec == b.modified.tv_nsec && a.bytes == b.bytes;
}

// Prints the mode in octal but neither the time stamp nor the bytes: when a failure shows the same
// text on both sides, one of those two differs.
QString describe(const Entry& e) {
    return e.exists ? QString("mode %1 inode %2 size %3 owner %4")
                          .arg(e.mode, 0, 8)
                          .arg(e.inode)
                          .arg(e.size)
                          .arg(e.owner)
                    : QString("nothing");
}

// Unlike COMPARE_SETTINGS this names its arguments twice, so entryAt() may run again for the
// message. Pass expressions that can be repeated without an effect.
#define COMPARE_ENTRY(actual, expected)                                                            \
    QVERIFY2(unchanged(actual, expected),                                                          \
             qPrintable(QString("now %1, was %2").arg(describe(actual), describe(expected))))

// Used as the user id and as the group id, both for dropping root and for making files of another
// user.
constexpr uid_t kNobody = 65534;

// Permission checks do not apply to root. Run as root, the test becomes `nobody` (owning the test's
// folder) until the guard ends; run as anyone else it stays who it is.
class NotRoot {
public:
    explicit NotRoot(const QString& folder) {
        // Without root there is nothing to drop; `active_` stays false and the destructor does
        // nothing.
        if (::geteuid() != 0)
            return;
        // The order matters: chown needs root, and once the user id is dropped the process may no
        // longer change its group, so the group goes first. The folder changes hands so that
        // `nobody` can make files in it.
        active_ = ::chown(QFile::encodeName(folder).constData(), kNobody, kNobody) == 0 &&
                  ::setegid(kNobody) == 0 && ::seteuid(kNobody) == 0;
    }
    ~NotRoot() {
        // Reverse order of the constructor: the user id comes back first, because setting the
        // group back to 0 needs root again.
        if (active_) {
            (void)!::seteuid(0);
            (void)!::setegid(0);
        }
    }
    NotRoot(const NotRoot&) = delete;
    NotRoot& operator=(const NotRoot&) = delete;
    // Asks the process and not `active_`, so it is also true for a test started by an ordinary
    // user. A caller must check it, as a constructor that failed leaves the process root.
    bool ok() const { return ::geteuid() != 0; }

private:
    // True only when all three calls of the constructor succeeded, that is, when there is
    // something to undo.
    bool active_ = false;
};

// Every write beyond `bytes` fails with EFBIG, also for root: a disk that fills up mid-write.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // By default SIGXFSZ ends the process. It is ignored before the limit is set, so that a
        // write beyond the limit returns an error the store can handle.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit tight = previous_;
        // Only the soft limit goes down. The hard limit stays, which lets the destructor raise the
        // soft one again without root.
        tight.rlim_cur = bytes;
        // The limit holds for the whole process, a test log that goes to a file included, so a
        // guard should live no longer than the save it is meant for.
        setrlimit(RLIMIT_FSIZE, &tight);
    }
    ~FileSizeLimit() {
        // The limit is lifted before the old handler returns; the other way round, a write in
        // between could end the process.
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    // Both limits as they were, taken by the constructor before it changes anything.
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

// A save as the window sees it: true when the file was written; otherwise false, and `error` holds
// what the window shows for the failure, in the language of `settings`.
bool saveAsTheWindowSees(IniSettingsStore& store, const FormSettings& settings,
                         std::string& error) {
    // save() returns an empty optional for success and the failure otherwise, so the result is
    // turned round for the caller.
    const std::optional<SaveFailure> failure = store.save(settings);
    // `error` is set on success too, to the empty text, so a message of an earlier failed save
    // does not linger in a string used again.
    error = failure ? settingsNotSavedText(*failure, settings.LanguageIndex).toStdString() : "";
    return !failure;
}
// Lets a test pass a temporary store. Inside, `store` has a name and is therefore an lvalue, so
// the call goes to the overload above and not back to this one.
bool saveAsTheWindowSees(IniSettingsStore&& store, const FormSettings& settings,
                         std::string& error) {
    return saveAsTheWindowSees(store, settings, error);
}

} // namespace

// Qt Test runs the private slots as tests: init() before each data row, and for a test `x` the
// table from `x_data`, whose columns `x` fetches by name. Each row thus starts with an empty
// folder of its own, and tests pass state to each other through the process environment at most,
// which init() sets again.
class TestSettings : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    // Set anew by init() for each row, so a test may point it elsewhere, as oddThingsAtThePath
    // does.
    QString path_;

    // Lists the top level of the test's folder, hidden files included, so a new file that a save
    // left behind is found. Folders are not listed.
    QStringList filesInDir() const {
        return QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

private slots:
    void init() {
        // Assigning the new folder deletes the one of the row before, with what is in it. For
        // that, a test that takes write permission from the folder has to give it back.
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        // Must come before defaultSettingsPath(), which reads this variable. It also keeps the
        // tests away from the settings of whoever runs them.
        qputenv("XDG_CONFIG_HOME", dir_->path().toUtf8());
        path_ = defaultSettingsPath();
    }

    // A null byte array stands for "variable not set". The test compares paths only; /srv/cfg is
    // not made and need not exist.
    void placeOfTheFile_data() {
        QTest::addColumn<QByteArray>("xdgConfigHome");
        QTest::addColumn<QString>("expected");
        const QString home = QDir::homePath();
        QTest::newRow("XDG_CONFIG_HOME") << QByteArray("/srv/cfg") << "/srv/cfg/RozovuvIvod.ini";
        QTest::newRow("unset") << QByteArray() << home + "/.config/RozovuvIvod.ini";
        // The XDG base directory specification asks for absolute paths, so "cfg" counts as if the
        // variable were unset and the path falls back to the one below the home folder.
        QTest::newRow("relative is ignored")
            << QByteArray("cfg") << home + "/.config/RozovuvIvod.ini";
    }
    void placeOfTheFile() {
        QFETCH(QByteArray, xdgConfigHome);
        QFETCH(QString, expected);
        // isNull() and not isEmpty(): a variable set to an empty value would be a different case
        // from one that is unset.
        if (xdgConfigHome.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", xdgConfigHome);
        QCOMPARE(defaultSettingsPath(), expected);
    }

    void firstStartThenClose() {
        QVERIFY(path_.startsWith(dir_->path()));
        IniSettingsStore store(path_);
        // The four values are Top, Left, LanguageIndex and ExpertMode, in this order; 100, 100, 0,
        // 0 are the defaults.
        COMPARE_SETTINGS(store.load(), (FormSettings{100, 100, 0, 0}));
        // A load alone must not make the file.
        QVERIFY(!QFile::exists(path_));

        std::string error;
        QVERIFY(saveAsTheWindowSees(store, {321, -40, 1, 1}, error));
        QVERIFY(error.empty());
        QCOMPARE(settingsText(path_, "Form/Top"), QString("321"));
        QCOMPARE(settingsText(path_, "Form/Left"), QString("-40"));
        QCOMPARE(settingsText(path_, "App/Sprache"), QString("1"));
        QCOMPARE(settingsText(path_, "App/Exp"), QString("1"));
        // A second store on the same path has seen nothing of the save, so these values can come
        // only from the disk.
        COMPARE_SETTINGS(IniSettingsStore(path_).load(), (FormSettings{321, -40, 1, 1}));
        // The settings file is the single file in the folder, so the new file used for the save is
        // gone.
        QCOMPARE(filesInDir(), QStringList{"RozovuvIvod.ini"});
    }

    // Each of the keys falls back to its own default, 100 for Top and Left and 0 for Sprache and
    // Exp; a bad or missing one does not spoil its neighbours. An `expected` of FormSettings{}
    // therefore means that nothing in the file counted.
    void whatReadsAsAValue_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<FormSettings>("expected");
        QTest::newRow("all four") << QByteArray("[Form]\nTop=7\nLeft=8\n[App]\nSprache=1\nExp=1\n")
                                  << FormSettings{7, 8, 1, 1};
        QTest::newRow("empty file") << QByteArray() << FormSettings{};
        QTest::newRow("one key missing") << QByteArray("[Form]\nLeft=8\n[App]\nSprache=1\nExp=1\n")
                                         << FormSettings{100, 8, 1, 1};
        // The whole value has to be a number: "12abc" is not read as 12.
        QTest::newRow("not a number")
            << QByteArray("[Form]\nTop=abc\nLeft=12abc\n[App]\nSprache=eins\nExp=ja\n")
            << FormSettings{};
        QTest::newRow("empty values")
            << QByteArray("[Form]\nTop=\nLeft=\n[App]\nSprache=\nExp=\n") << FormSettings{};
        QTest::newRow("negative") << QByteArray("[Form]\nTop=-1200\nLeft=-5\n[App]\nExp=-1\n")
                                  << FormSettings{-1200, -5, 0, -1};
        // -2147483649 is one below the smallest int and 2147483648 one above the largest. Such
        // values give the default; they are neither cut to the limit nor wrapped round.
        QTest::newRow("beyond int")
            << QByteArray("[Form]\nTop=99999999999\nLeft=-2147483649\n[App]\nSprache=2147483648\n")
            << FormSettings{};
        // The last values that still fit, one step inside the row above.
        QTest::newRow("int limits") << QByteArray("[Form]\nTop=2147483647\nLeft=-2147483648\n")
                                    << FormSettings{INT_MAX, INT_MIN, 0, 0};
        // The load hands on any int as the language, here 7, and does not limit it to 0 and 1.
        QTest::newRow("Sprache 7")
            << QByteArray("[App]\nSprache=7\n") << FormSettings{100, 100, 7, 0};
        QTest::newRow("blanks around")
            << QByteArray("[Form]\n Top = 42 \nLeft=\t9\n") << FormSettings{42, 9, 0, 0};
        // Decimal digits only: neither 0x10 nor 1e3 nor 1.0 counts as a number.
        QTest::newRow("hex and float")
            << QByteArray("[Form]\nTop=0x10\nLeft=1e3\n[App]\nExp=1.0\n") << FormSettings{};
        // QSettings takes a comma as the separator of a list. Here the value is simply no number.
        QTest::newRow("a list") << QByteArray("[Form]\nTop=1,2\n") << FormSettings{};
        // Section and key names match whatever their case.
        QTest::newRow("other spelling of keys")
            << QByteArray("[form]\nTOP=5\n[APP]\nexp=1\nsprache=1\n") << FormSettings{5, 100, 1, 1};
        QTest::newRow("key in the wrong section")
            << QByteArray("[App]\nTop=5\n[Form]\nExp=1\n") << FormSettings{};
        QTest::newRow("Windows line ends")
            << QByteArray("[Form]\r\nTop=3\r\nLeft=4\r\n") << FormSettings{3, 4, 0, 0};
        // The length 7 is given because the text starts with a zero byte; without it the byte
        // array would end there and be empty.
        QTest::newRow("binary junk") << QByteArray("\x00\xff\xfe[\x01=\n", 7) << FormSettings{};
        // The slash is part of the section's name, so the Exp=1 below it does not count, while the
        // Sprache=1 below [App] does.
        QTest::newRow("[/APP] is a section of its own")
            << QByteArray("[/APP]\nExp=1\n[App]\nSprache=1\n") << FormSettings{100, 100, 1, 0};
        // Sections whose names differ only in case are searched as one, in file order. Top is
        // found as 1 in the first; Left is first found in the second, as 4.
        QTest::newRow("the first of two keys counts")
            << QByteArray("[Form]\nTop=1\nTop=2\n[form]\nTop=3\nLeft=4\n")
            << FormSettings{1, 4, 0, 0};
        // The search ends at the first Top, whatever its value. "x" is no number, so Top is the
        // default 100 and not the 2 that follows.
        QTest::newRow("the first counts even when it is no number")
            << QByteArray("[Form]\nTop=x\nTop=2\n") << FormSettings{};
        // The three bytes before the bracket must not hide the header; otherwise Top=5 would stand
        // in no section and be ignored.
        QTest::newRow("byte order mark")
            << QByteArray("\xef\xbb\xbf[Form]\nTop=5\n") << FormSettings{5, 100, 0, 0};
        QTest::newRow("key before any section") << QByteArray("Top=5\n[Form]\n") << FormSettings{};
        // A semicolon starts a comment only at the start of a line. "6 ; no comment" is therefore
        // the whole value of Top and no number, which gives 100, while "+7" reads as 7.
        QTest::newRow("comments, blanks in the header, a plus sign")
            << QByteArray("; Top=1\n[ form ]\n# x\nTop=6 ; no comment\nLeft=+7\n")
            << FormSettings{100, 7, 0, 0};
        // With the line ended by the line feed alone, the text is one line, "[Form]\rTop=5", which
        // is neither a header nor a known key.
        QTest::newRow("a carriage return alone ends no line")
            << QByteArray("[Form]\rTop=5\n") << FormSettings{};
        // The four keys may stand in any order. The QRect takes left, top, width and height.
        QTest::newRow("the trend window's place")
            << QByteArray("[trend]\nWidth=700\nHeight=420\nLeft=-900\nTop=30\n")
            << withTrend({}, QRect(-900, 30, 700, 420));
        // Width and Height count only below [Trend]; in [Form] they are someone else's keys.
        QTest::newRow("trend keys in the form's section")
            << QByteArray("[Form]\nWidth=700\nHeight=420\n") << FormSettings{};
    }
    void whatReadsAsAValue() {
        QFETCH(QByteArray, file);
        QFETCH(FormSettings, expected);
        writeFile(path_, file);
        COMPARE_SETTINGS(IniSettingsStore(path_).load(), expected);
    }

    // The same file rewritten at once with another value of the same length must not read as
    // its old self.
    void rewrittenFileReadsFresh() {
        // One store for all rounds, so anything it remembered from the load before would show.
        IniSettingsStore store(path_);
        // Both texts are 16 bytes long. A reader that goes by size and time stamp would miss the
        // change when two writes fall into the same tick of the file system's clock; many rounds
        // make that likely to happen.
        for (int i = 0; i < 50; ++i) {
            writeFile(path_, "[App]\nSprache=1\n");
            QCOMPARE(store.load().LanguageIndex, 1);
            writeFile(path_, "[App]\nSprache=7\n");
            QCOMPARE(store.load().LanguageIndex, 7);
        }
    }

    void saveKeepsWhatElseTheFileHolds() {
        writeFile(path_, "[form]\ntop=5\n[Other]\nNote=kept\n");
        std::string error;
        QVERIFY(saveAsTheWindowSees(IniSettingsStore(path_), {11, 12, 0, 1}, error));
        const QSettings ini(path_, QSettings::IniFormat);
        QCOMPARE(ini.value("Other/Note").toString(), QString("kept"));
        // QSettings tells "form/top" from "Form/Top" here. Had the old spelling stayed beside the
        // new one, the file would hold two values for one setting.
        QVERIFY(!ini.contains("form/top"));
        COMPARE_SETTINGS(IniSettingsStore(path_).load(), (FormSettings{11, 12, 0, 1}));
    }

    // Files QSettings cannot parse must not refuse every save from then on.
    void saveOverAnUnreadableFile_data() {
        QTest::addColumn<QByteArray>("file");
        // The store's own load accepts this file (see whatReadsAsAValue), so the save has to cope
        // with it as well.
        QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf[Form]\nTop=5\n");
        QTest::newRow("stray section line") << QByteArray("[Form]=\nTop=5\n");
    }
    void saveOverAnUnreadableFile() {
        QFETCH(QByteArray, file);
        writeFile(path_, file);
        std::string error;
        // The file on disk is one QSettings reports as malformed; the save must still go through
        // and leave a file that loads.
        QVERIFY2(saveAsTheWindowSees(IniSettingsStore(path_), {11, 12, 1, 1}, error),
                 error.c_str());
        COMPARE_SETTINGS(IniSettingsStore(path_).load(), (FormSettings{11, 12, 1, 1}));
        // A second save, now over what the first one wrote: the odd bytes must not block it
        // either.
        QVERIFY(saveAsTheWindowSees(IniSettingsStore(path_), {13, 14, 0, 0}, error));
        COMPARE_SETTINGS(IniSettingsStore(path_).load(), (FormSettings{13, 14, 0, 0}));
    }

    // The `fault` texts are also the switch in the test below; a new row needs its own branch
    // there, or it runs as the full disk.
    void failedSaveIsReported_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("folder cannot be made") << "parent is a file";
        QTest::newRow("place is a folder") << "target is a folder";
#ifdef Q_OS_UNIX
        QTest::newRow("disk full while writing") << "file size limit";
#endif
    }
    void failedSaveIsReported() {
        QFETCH(QString, fault);
        // `path` is where the failing save goes, `path_` the good file beside it. They are the
        // same only for the full disk, where the old content itself is at stake.
        QString path = path_;
        const QByteArray old = "[Form]\nTop=1\nLeft=2\n[App]\nSprache=0\nExp=0\n";
        writeFile(path_, old);

        std::string error;
        // Starts as true so that a branch that makes no save fails the check below instead of
        // passing for a failed save.
        bool saved = true;
        if (fault == "parent is a file") {
            // The settings file is used as if it were a folder, so the folder for the new path can
            // be neither found nor made.
            path = path_ + "/RozovuvIvod.ini";
            saved = saveAsTheWindowSees(IniSettingsStore(path), {5, 6, 1, 1}, error);
        } else if (fault == "target is a folder") {
            path = dir_->filePath("folder.ini");
            // The folder is not empty, so it could not be cleared away like an empty one to make
            // room for the file.
            QVERIFY(QDir().mkpath(path + "/inside"));
            saved = saveAsTheWindowSees(IniSettingsStore(path), {5, 6, 1, 1}, error);
        } else {
#ifdef Q_OS_UNIX
            // Eight bytes are fewer than the text to be written, so the write begins and then
            // fails. The guard ends with this branch, before the checks below read and write
            // again.
            const FileSizeLimit limit(8);
            saved = saveAsTheWindowSees(IniSettingsStore(path), {5, 6, 1, 1}, error);
#endif
        }
        QVERIFY(!saved);
        // The message has to name the path the save was meant for, not just say that something
        // failed.
        QVERIFY2(QString::fromStdString(error).contains(QDir::toNativeSeparators(path)),
                 error.c_str());
        // The old file is compared byte for byte, then loaded: the failed save has not shortened
        // it or mixed old and new values.
        QCOMPARE(readFile(path_), old);
        COMPARE_SETTINGS(IniSettingsStore(path_).load(), (FormSettings{1, 2, 0, 0}));
        QCOMPARE(filesInDir(), QStringList{"RozovuvIvod.ini"}); // no half-written file left

        // The next save, once the fault is gone, goes through.
        QVERIFY(saveAsTheWindowSees(IniSettingsStore(path_), {5, 6, 1, 1}, error));
        COMPARE_SETTINGS(IniSettingsStore(path_).load(), (FormSettings{5, 6, 1, 1}));
    }

    // The new file, byte for byte: the four keys under the first header of their section, in
    // the spelling QSettings reads, everything else as it was.
    void whatASaveWrites_data() {
        QTest::addColumn<QByteArray>("old");
        QTest::addColumn<QByteArray>("written");
        // What a save of {1, 2, 1, 0} adds to a file that has neither section: Top 1, Left 2,
        // Sprache 1, Exp 0.
        const QByteArray ours = "[Form]\nTop=1\nLeft=2\n[App]\nSprache=1\nExp=0\n";
        QTest::newRow("no file") << QByteArray() << ours;
        // Headers and keys are found whatever their case and blanks, then written in the one
        // spelling.
        QTest::newRow("other spellings made ours")
            << QByteArray("[form]\ntop=5\nLEFT=6\n[ APP ]\nexp=1\n") << ours;
        // Form is there, so its keys go right below its header, before Width. App is not, so it is
        // added at the end. The comment and the foreign section stay where they were.
        QTest::newRow("other keys and sections kept")
            << QByteArray("; mine\n[Other]\nNote=kept\n[Form]\nTop=5\nWidth=3\n")
            << QByteArray("; mine\n[Other]\nNote=kept\n[Form]\nTop=1\nLeft=2\nWidth=3\n"
                          "[App]\nSprache=1\nExp=0\n");
        // [/APP] is not taken for [App], so both sections are added after it and its Exp=1 stays.
        QTest::newRow("[/APP] kept as a section of its own")
            << QByteArray("[/APP]\nExp=1\n") << QByteArray("[/APP]\nExp=1\n") + ours;
        // The second [Form] loses Top and Left but keeps its header and X=1. Left behind, the old
        // Top=7 would be a second value for the same setting.
        QTest::newRow("the keys go out of every section of their name")
            << QByteArray("[Form]\nTop=5\n[App]\nExp=1\n[Form]\nTop=7\nLeft=8\nX=1\n")
            << QByteArray("[Form]\nTop=1\nLeft=2\n[App]\nSprache=1\nExp=0\n[Form]\nX=1\n");
        // New lines take the line end the file already uses, so the result is not a mix of both
        // kinds.
        QTest::newRow("Windows line ends")
            << QByteArray("[Form]\r\nTop=5\r\n")
            << QByteArray("[Form]\r\nTop=1\r\nLeft=2\r\n[App]\r\nSprache=1\r\nExp=0\r\n");
        // The missing line feed is added first; otherwise the new header would be glued to the
        // value, as "Note=x[Form]".
        QTest::newRow("last line without a line feed")
            << QByteArray("[Other]\nNote=x") << QByteArray("[Other]\nNote=x\n") + ours;
    }
    void whatASaveWrites() {
        QFETCH(QByteArray, old);
        QFETCH(QByteArray, written);
        // An empty `old` stands for no file at all, so none is made here.
        if (!old.isEmpty())
            writeFile(path_, old);
        std::string error;
        QVERIFY2(saveAsTheWindowSees(IniSettingsStore(path_), {1, 2, 1, 0}, error), error.c_str());
        QCOMPARE(readFile(path_), written);
        // The bytes may match the table and the table still be wrong about the spelling, so the
        // values are read with QSettings as well.
        QCOMPARE(settingsText(path_, "Form/Top"), QString("1"));
        QCOMPARE(settingsText(path_, "Form/Left"), QString("2"));
        QCOMPARE(settingsText(path_, "App/Sprache"), QString("1"));
        QCOMPARE(settingsText(path_, "App/Exp"), QString("0"));
    }

    // The trend window's section: written once it has a place, under its first header, the form's
    // sections as they were; read back as written.
    void trendPlaceInTheFile_data() {
        QTest::addColumn<QByteArray>("old");
        QTest::addColumn<QRect>("trend");
        QTest::addColumn<QByteArray>("written");
        const QByteArray ours = "[Form]\nTop=1\nLeft=2\n[App]\nSprache=1\nExp=0\n";
        // The text for `place`: left 640, top -20, width 700, height 420. A negative top is
        // written as it is.
        const QByteArray trend = "[Trend]\nLeft=640\nTop=-20\nWidth=700\nHeight=420\n";
        const QRect place(640, -20, 700, 420);
        QTest::newRow("no file") << QByteArray() << place << ours + trend;
        // An empty rectangle leaves the file without a [Trend] section, instead of one with a size
        // of zero that the next load would have to sort out.
        QTest::newRow("never placed: no section") << QByteArray() << QRect() << ours;
        // The header is respelled, width=1 goes, and the four keys take its place above the
        // comment. The section stays first in the file; it does not move behind the form's
        // sections.
        QTest::newRow("its own section, hand-edited, first")
            << QByteArray("[TREND]\nwidth=1\n; mine\n") + ours << place
            << trend + "; mine\n" + ours;
        QTest::newRow("Windows line ends")
            << QByteArray("[Form]\r\nTop=5\r\n") << place
            << QByteArray("[Form]\r\nTop=1\r\nLeft=2\r\n[App]\r\nSprache=1\r\nExp=0\r\n"
                          "[Trend]\r\nLeft=640\r\nTop=-20\r\nWidth=700\r\nHeight=420\r\n");
    }
    void trendPlaceInTheFile() {
        QFETCH(QByteArray, old);
        QFETCH(QRect, trend);
        QFETCH(QByteArray, written);
        if (!old.isEmpty())
            writeFile(path_, old);
        const FormSettings settings = withTrend({1, 2, 1, 0}, trend);
        std::string error;
        QVERIFY2(saveAsTheWindowSees(IniSettingsStore(path_), settings, error), error.c_str());
        QCOMPARE(readFile(path_), written);
        // Also covers the row without a place: no section in the file reads back as the same empty
        // place that was saved.
        COMPARE_SETTINGS(IniSettingsStore(path_).load(), settings);
        // Without a place there is no Trend/Width to read.
        if (!trend.isEmpty())
            QCOMPARE(settingsText(path_, "Trend/Width"), QString::number(trend.width()));
    }

    // A saved place of the trend window by the main window's rule; off every screen it is
    // forgotten, so the window opens beside the main window.
    void trendPlaceOnScreen_data() {
        QTest::addColumn<QRect>("saved");
        QTest::addColumn<QList<QRect>>("screens");
        QTest::addColumn<QRect>("expected");
        const QList<QRect> one{{0, 0, 1920, 1080}};
        // The second monitor starts at x 1920, where the first ends, and is 1024 pixels high
        // against 1080.
        const QList<QRect> two{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
        QTest::newRow("on the screen")
            << QRect(600, 200, 700, 420) << one << QRect(600, 200, 700, 420);
        QTest::newRow("on the second monitor")
            << QRect(2100, 300, 700, 420) << two << QRect(2100, 300, 700, 420);
        // With a top frame margin of 32 the frame starts at -100 - 32 = -132. It is moved down to
        // 0, which puts the window itself at 32; the left edge and the size stay.
        QTest::newRow("title bar above the top")
            << QRect(600, -100, 700, 420) << one << QRect(600, 32, 700, 420);
        // With a left margin of 4 the frame starts at 2100 - 4 = 2096, right of the one screen
        // that ends at 1920, so no part of it is visible and the place is dropped.
        QTest::newRow("second monitor unplugged") << QRect(2100, 300, 700, 420) << one << QRect();
        QTest::newRow("far away") << QRect(30000, 30000, 700, 420) << two << QRect();
        QTest::newRow("never placed") << QRect() << one << QRect();
    }
    void trendPlaceOnScreen() {
        QFETCH(QRect, saved);
        QFETCH(QList<QRect>, screens);
        QFETCH(QRect, expected);
        // The rectangle is the window without its frame; the margins of 4, 32, 4 and 4 for left,
        // top, right and bottom add the frame that has to be reachable.
        const FormSettings kept =
            keepTrendOnScreen(withTrend({5, 6, 1, 1}, saved), QMargins(4, 32, 4, 4), screens);
        // A forgotten place is recognised by trendPlaced() alone; the numbers are compared only
        // when there is a place.
        QCOMPARE(kept.trendPlaced(), !expected.isEmpty());
        if (!expected.isEmpty())
            QCOMPARE(QRect(kept.TrendLeft, kept.TrendTop, kept.TrendWidth, kept.TrendHeight),
                     expected);
        // The main window's place is none of its business.
        QCOMPARE(QPoint(kept.Left, kept.Top), QPoint(6, 5));
    }

    // What one start shows, the next start shows, whatever else the file holds.
    void nextStartShowsTheSame_data() {
        // Files that QSettings and a plain line reader may understand differently. The values
        // themselves are not in the table: the test asks only that a load before and after a save
        // agree.
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("[/APP] beside [App]")
            << QByteArray("[/APP]\nExp=1\n[App]\nSprache=1\n[Form]\nTop=9\n");
        QTest::newRow("[/APP] alone") << QByteArray("[/APP]\nExp=1\nSprache=1\n");
        // The first value counts, so Top is 1 here and has to be 1 again after the save has
        // cleared out the others.
        QTest::newRow("duplicate sections and keys")
            << QByteArray("[Form]\nTop=1\nTop=2\n[FORM]\nTop=3\n[App]\n[app]\nExp=1\n");
        // QSettings decodes %20 as a blank and takes a backslash as the separator of groups, so
        // some of these keys could pass for Exp or App/Exp in one reading and not in the other.
        QTest::newRow("keys with odd characters")
            << QByteArray("[App]\nExp%20=1\nApp\\Exp=1\n/Exp=1\nExp =1\n[App/]\nExp=1\n");
        // QSettings reads [General] as keys without a group, and with the backslash as separator
        // its Form\Top would be Form/Top. A save must not turn such a key into a setting that the
        // first load did not show.
        QTest::newRow("general section") << QByteArray("[General]\nApp/Exp=1\nForm\\Top=5\n");
        QTest::newRow("byte order mark, stray header line")
            << QByteArray("\xef\xbb\xbf[App]\nExp=1\n[Form]=\nTop=4\n");
        QTest::newRow("carriage returns alone") << QByteArray("[App]\rExp=1\r[App]\nExp=1\r");
    }
    void nextStartShowsTheSame() {
        QFETCH(QByteArray, file);
        writeFile(path_, file);
        const FormSettings first = IniSettingsStore(path_).load();
        std::string error;
        QVERIFY2(saveAsTheWindowSees(IniSettingsStore(path_), first, error), error.c_str());
        COMPARE_SETTINGS(IniSettingsStore(path_).load(), first);
        // A second save of the same values must give the same bytes; otherwise the file would
        // change a little with each start and close.
        const QByteArray saved = readFile(path_);
        QVERIFY(saveAsTheWindowSees(IniSettingsStore(path_), first, error));
        QCOMPARE(readFile(path_), saved);

        // Each of the four values differs from the loaded one: 1 - x turns 0 into 1 and 1 into 0.
        // The rows keep Top and Left small, so adding or subtracting 1 stays within int.
        const FormSettings changed{first.Top + 1, first.Left - 1, 1 - first.LanguageIndex,
                                   1 - first.ExpertMode};
        QVERIFY(saveAsTheWindowSees(IniSettingsStore(path_), changed, error));
        COMPARE_SETTINGS(IniSettingsStore(path_).load(), changed);
    }

    // Whoever owns the folder may swap names in it at any moment. Between every two steps of a
    // save the settings file or the new file is replaced by a symbolic link to a file of someone
    // else: that file keeps its bytes and its mode, whether the save goes through or not.
    void swapBetweenTheStepsOfASave_data() {
        QTest::addColumn<IniSettingsStore::SaveStep>("step");
        QTest::addColumn<bool>("swapTemporary"); // else the settings file
        QTest::addColumn<bool>("saved");
        using S = IniSettingsStore::SaveStep;
        // At this step the old file has not been read yet. The save then meets a link where the
        // settings file was, and has to give up.
        QTest::newRow("settings file, folder opened") << S::FolderOpened << false << false;
        // From here on the old content is known. The finished new file takes the name and replaces
        // the link itself, not the file behind it, so the save succeeds.
        QTest::newRow("settings file, old file read") << S::OldFileRead << false << true;
        QTest::newRow("settings file, new file made") << S::TemporaryCreated << false << true;
        QTest::newRow("settings file, new file written") << S::TemporaryWritten << false << true;
        // Here the new file is the one replaced. The save must notice that the name no longer
        // leads to the file it made, and must not put the link in the place of the settings.
        QTest::newRow("new file, just made") << S::TemporaryCreated << true << false;
        QTest::newRow("new file, written") << S::TemporaryWritten << true << false;
    }
    void swapBetweenTheStepsOfASave() {
        QFETCH(IniSettingsStore::SaveStep, step);
        QFETCH(bool, swapTemporary);
        QFETCH(bool, saved);
        QVERIFY(QDir().mkpath(dir_->filePath("elsewhere")));
        const QString victim = dir_->filePath("elsewhere/secret");
        writeFile(victim, "secret\n");
        // A narrow mode, readable and writable by the owner alone, so that a save that passed the
        // mode of the settings file on to this file would be noticed.
        QVERIFY(QFile::setPermissions(victim, QFile::ReadOwner | QFile::WriteOwner));
        // Taken after the mode is set, since that is part of what must not change.
        const Entry before = entryAt(victim);
        writeFile(path_, "[Form]\nTop=1\n");

        IniSettingsStore store(path_);
        int swaps = 0;
        // The store calls the hook at each step with the path of the new file. The rows use that
        // path only for the two steps at which the new file exists.
        store.setSaveHook([&](IniSettingsStore::SaveStep now, const QString& temporary) {
            if (now != step)
                return;
            const QString name = swapTemporary ? temporary : path_;
            // remove() takes away the name and link() puts a link to the victim there. Only when
            // both worked does it count as a swap.
            if (QFile::remove(name) && QFile::link(victim, name))
                ++swaps;
        });
        std::string error;
        const bool ok = saveAsTheWindowSees(store, {5, 6, 1, 1}, error);
        // Exactly one swap: with none, the step was not reached or the link not made, and the
        // checks below would prove nothing.
        QCOMPARE(swaps, 1);
        // Checked before the result of the save, because the other file has to be untouched in
        // either case.
        COMPARE_ENTRY(entryAt(victim), before);
        QCOMPARE(ok, saved);
        if (ok) {
            // A successful save leaves a real file where the link was.
            QVERIFY(!QFileInfo(path_).isSymLink());
            COMPARE_SETTINGS(IniSettingsStore(path_).load(), (FormSettings{5, 6, 1, 1}));
        } else {
            QVERIFY2(QString::fromStdString(error).contains("was replaced while"), error.c_str());
        }
    }

    // A kill -9 at any step of a save leaves the old bytes or the new ones; written in place, the
    // new ones may be followed by the line feeds that padded them to the old length.
    void killAtEveryStepOfASave_data() {
        QTest::addColumn<bool>("inPlace");
        QTest::addColumn<QByteArray>("old");
        QTest::addColumn<IniSettingsStore::SaveStep>("step");
        using S = IniSettingsStore::SaveStep;
        // The two cases differ in length. In the first the new text is longer than the old one; in
        // the second the twelve-digit numbers make the old text longer, so a write in place has
        // bytes left over that must be dealt with.
        const std::pair<const char*, QByteArray> olds[] = {
            {"grows", "[Form]\nTop=1\n"},
            {"shrinks", "; kept\n[Form]\nTop=000000000001\nLeft=000000000002\n[App]\n"
                        "Sprache=000000000001\nExp=000000000000\n; kept as well\n"},
        };
        // Steps of a save that makes a new file and renames it over the old one.
        const std::pair<const char*, S> renamed[] = {{"folder opened", S::FolderOpened},
                                                     {"old file read", S::OldFileRead},
                                                     {"new file made", S::TemporaryCreated},
                                                     {"new file written", S::TemporaryWritten}};
        // Steps of a save that writes into the existing file. The first two are shared with the
        // other way; a step of the wrong list would not be reached and would fail the test.
        const std::pair<const char*, S> inPlace[] = {{"folder opened", S::FolderOpened},
                                                     {"old file read", S::OldFileRead},
                                                     {"new bytes written", S::InPlaceWritten},
                                                     {"file cut", S::InPlaceCut}};
        // Two old texts, two ways to save and four steps each: 16 rows.
        for (const auto& [change, old] : olds) {
            for (const auto& [name, step] : renamed)
                QTest::addRow("renamed, %s, killed at %s", change, name) << false << old << step;
            for (const auto& [name, step] : inPlace)
                QTest::addRow("in place, %s, killed at %s", change, name) << true << old << step;
        }
    }
    void killAtEveryStepOfASave() {
        QFETCH(bool, inPlace);
        QFETCH(QByteArray, old);
        QFETCH(IniSettingsStore::SaveStep, step);
        std::optional<NotRoot> user;
        if (inPlace) {
            // Root could write to the folder in spite of its mode, and the save would not be made
            // in place. The guard comes before writeFile(), so that the file belongs to the same
            // user as the save.
            user.emplace(dir_->path());
            QVERIFY2(user->ok(), "could not drop root");
        }
        writeFile(path_, old);
        // Without write permission no new file can be made in the folder, which leaves the store
        // only the way in place.
        if (inPlace)
            QVERIFY(QFile::setPermissions(dir_->path(), QFile::ReadOwner | QFile::ExeOwner));
        const FormSettings settings{5, 6, 0, 1};
        // Worked out by the parent from the old bytes, so the result of the killed child has
        // something to be compared with.
        const QByteArray fresh = composeSettings(old, settings);

        // The save runs in a child process, as the kill has to end it in the middle while the test
        // lives on.
        const pid_t child = ::fork();
        if (child == 0) {
            IniSettingsStore store(path_);
            store.setSaveHook([step](IniSettingsStore::SaveStep now, const QString&) {
                // SIGKILL cannot be caught, so no destructor runs and nothing is tidied up, just
                // as with a kill from outside.
                if (now == step)
                    ::kill(::getpid(), SIGKILL);
            });
            std::string error;
            // Getting past this call means that the step was missed. The child then leaves with
            // _exit, which runs no destructors, so it does not delete the test folder under the
            // parent, and the parent sees an exit instead of a signal.
            saveAsTheWindowSees(store, settings, error);
            ::_exit(3);
        }
        QVERIFY(child > 0);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // Gives the folder its write permission back before the checks below can return; without
        // it the folder could not be emptied at the end.
        QFile::setPermissions(dir_->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, "the step was never reached");

        // Opened here and not through readFile(), since a file that cannot be read must fail the
        // test and not pass for an empty one.
        QFile f(path_);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray now = f.readAll();
        // True when everything after the new text is line feeds: their count then equals the
        // number of extra bytes. In the shrinking case four values go from twelve digits to one,
        // so the new text is 4 x 11 = 44 bytes shorter and up to 44 line feeds may follow.
        const bool padded = inPlace && now.startsWith(fresh) &&
                            now.mid(fresh.size()).count('\n') == now.size() - fresh.size();
        QVERIFY2(now == old || now == fresh || padded, now.constData());
        // Once the bytes have changed, all values must be the new ones; the line feeds at the end
        // must not disturb the reading.
        if (now != old)
            COMPARE_SETTINGS(IniSettingsStore(path_).load(), settings);
    }

    // A save that was killed leaves its new file; the next save removes such files of its own once
    // they are old, and nothing else.
    void staleTemporaryFiles_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<bool>("othersFile");
        QTest::addColumn<bool>("removed");
        // A minute beyond the limit, so the row does not depend on how long the test itself takes.
        const int stale = IniSettingsStore::kStaleTemporarySeconds + 60;
        QTest::newRow("own, old") << "RozovuvIvod.ini.1x9kq0z3ab" << stale << false << true;
        // Same name as above but young: it may belong to a save that is still running in another
        // process.
        QTest::newRow("own, just made") << "RozovuvIvod.ini.1x9kq0z3ab" << 10 << false << false;
        // Name and age fit, but the owner does not, so the file stays.
        QTest::newRow("another user's, old")
            << "RozovuvIvod.ini.1x9kq0z3ab" << stale << true << false;
        // The name starts like that of a new file, but the rest is not of the kind a save gives
        // its files. Such files are the user's own and stay at any age.
        QTest::newRow("a backup, old") << "RozovuvIvod.ini.bak~" << stale << false << false;
        QTest::newRow("upper case, old") << "RozovuvIvod.ini.OLD" << stale << false << false;
        QTest::newRow("another file's, old") << "other.ini.1x9kq0z3ab" << stale << false << false;
    }
    void staleTemporaryFiles() {
        QFETCH(QString, name);
        QFETCH(int, ageSeconds);
        QFETCH(bool, othersFile);
        QFETCH(bool, removed);
        // Giving a file to another user takes root. The skip ends this row only; the others still
        // run.
        if (othersFile && ::geteuid() != 0)
            QSKIP("only root can make a file of another user");
        const QString left = dir_->filePath(name);
        writeFile(left, "[Form]\nTop=9\n");
        if (othersFile)
            QCOMPARE(::chown(QFile::encodeName(left).constData(), kNobody, kNobody), 0);
        // Set after writing, which would otherwise stamp the file with the present time.
        const timespec then{std::time(nullptr) - ageSeconds, 0};
        // Access time first, modification time second, both set to the same moment.
        const timespec times[2] = {then, then};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(left).constData(), times, 0), 0);
        std::string error;
        QVERIFY2(saveAsTheWindowSees(IniSettingsStore(path_), {5, 6, 0, 1}, error), error.c_str());
        // `removed` is compared with the file being gone, so the rows check what is kept as
        // strictly as what is deleted.
        QCOMPARE(!QFile::exists(left), removed);
        COMPARE_SETTINGS(IniSettingsStore(path_).load(), (FormSettings{5, 6, 0, 1}));
    }

    // A close that changed nothing leaves the file alone: no new file, no write in place.
    void unchangedSettingsAreNotWritten() {
        const FormSettings settings{5, 6, 1, 0};
        // The file already holds exactly what a save of these settings would produce, foreign
        // comment included.
        writeFile(path_, composeSettings("; mine\n", settings));
        const Entry before = entryAt(path_);
        const QDateTime written = QFileInfo(path_).lastModified();
        // Lets the clock move on, so that a write during the save would show in the time stamp.
        QTest::qWait(20);
        IniSettingsStore store(path_);
        QList<IniSettingsStore::SaveStep> steps;
        store.setSaveHook([&](IniSettingsStore::SaveStep now, const QString&) { steps << now; });
        std::string error;
        QVERIFY(saveAsTheWindowSees(store, settings, error));
        // Opening the folder and reading the old file are needed to find out that nothing changed;
        // after that no step that writes may follow.
        QCOMPARE(steps, (QList{IniSettingsStore::SaveStep::FolderOpened,
                               IniSettingsStore::SaveStep::OldFileRead}));
        // The inode is compared as well, so a new file with the same bytes would fail here.
        COMPARE_ENTRY(entryAt(path_), before);
        QCOMPARE(QFileInfo(path_).lastModified(), written);
        // A change is written.
        QVERIFY(saveAsTheWindowSees(store, {5, 7, 1, 0}, error));
        // The list goes on from the first save: its two steps plus four of this one, which are
        // folder opened, old file read, new file made and new file written.
        QCOMPARE(steps.size(), 6);
        COMPARE_SETTINGS(IniSettingsStore(path_).load(), (FormSettings{5, 7, 1, 0}));
    }

    // Things at the settings path that are no settings file: read as the defaults with a word on
    // why, and never replaced.
    void oddThingsAtThePath_data() {
        QTest::addColumn<QString>("thing");
        QTest::addColumn<QString>("loadReason");
        // The save below uses language 1, so these are the English texts.
        QTest::addColumn<QString>("saveReason"); // English
        QTest::newRow("FIFO") << "fifo"
                              << "is not a regular file"
                              << "is not a regular file";
        QTest::newRow("character device like /dev/zero") << "device"
                                                         << "is not a regular file"
                                                         << "is not a regular file";
        QTest::newRow("file beyond 1 MiB") << "oversized"
                                           << "is larger than"
                                           << "is larger than 1 MiB";
        QTest::newRow("folder") << "folder"
                                << "is not a regular file"
                                << "is not a regular file";
        QTest::newRow("symbolic link to itself") << "loop"
                                                 << "too many symbolic links"
                                                 << "too many symbolic links";
        QTest::newRow("another user's link to root's file") << "foreign link"
                                                            << "symbolic link of another user"
                                                            << "symbolic link of another user";
        QTest::newRow("another user's link to root's folder") << "foreign folder link"
                                                              << "symbolic link of another user"
                                                              << "symbolic link of another user";
    }
    void oddThingsAtThePath() {
        QFETCH(QString, thing);
        QFETCH(QString, loadReason);
        QFETCH(QString, saveReason);
        // The system calls further down need the path in the file system's encoding.
        const QByteArray name = QFile::encodeName(path_);
        // The entry compared before and after. The branches with another user's link point it at
        // the file behind that link, which is what a save could damage.
        QString watched = path_; // what must stay as it is
        if (thing == "fifo") {
            // A load that simply opened the FIFO would wait for a writer and hang the test.
            QCOMPARE(::mkfifo(name.constData(), 0644), 0);
        } else if (thing == "device") {
            // Root makes its own /dev/zero here; anyone else links to the real one.
            if (::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 5)) != 0)
                QVERIFY(QFile::link("/dev/zero", path_));
        } else if (thing == "oversized") {
            writeFile(path_, "[App]\nExp=1\n");
            // One byte beyond the limit. The Exp=1 at the start is valid, so a load that read the
            // beginning of the file anyway would not give the defaults.
            QVERIFY(QFile::resize(path_, kMaxSettingsFileBytes + 1));
        } else if (thing == "folder") {
            QVERIFY(QDir().mkpath(path_));
        } else if (thing == "loop") {
            // A link that points to itself: resolving it never arrives at a file.
            QVERIFY(QFile::link(path_, path_));
        } else if (thing == "foreign folder link") {
            // The user's configuration folder is their link to a folder of root's.
            if (::geteuid() != 0)
                QSKIP("only root can make a link owned by another user");
            QVERIFY(QDir().mkpath(dir_->filePath("root")));
            watched = dir_->filePath("root/RozovuvIvod.ini");
            // A value unlike the default, so that following the link would show in the loaded
            // settings.
            writeFile(watched, "[App]\nExp=1\n");
            const QString folderLink = dir_->filePath("config");
            QVERIFY(QFile::link(dir_->filePath("root"), folderLink));
            // lchown changes the owner of the link itself; chown would follow it and give away the
            // folder.
            QCOMPARE(::lchown(QFile::encodeName(folderLink).constData(), kNobody, kNobody), 0);
            // The path now runs through the link. init() sets it back for the next row.
            path_ = folderLink + "/RozovuvIvod.ini";
        } else {
            if (::geteuid() != 0)
                QSKIP("only root can make a link owned by another user");
            QVERIFY(QDir().mkpath(dir_->filePath("root")));
            watched = dir_->filePath("root/secret");
            writeFile(watched, "[App]\nExp=1\n");
            QVERIFY(QFile::setPermissions(watched, QFile::ReadOwner | QFile::WriteOwner));
            QVERIFY(QFile::link(watched, path_));
            QCOMPARE(::lchown(name.constData(), kNobody, kNobody), 0);
        }
        const Entry before = entryAt(watched);

        QStringList reports;
        // The store calls this for each problem of a load; the path and the reason are joined into
        // one line for the check below.
        IniSettingsStore store(path_, [&](const LoadProblem& p) {
            reports << QDir::toNativeSeparators(p.path) + " " + p.reason;
        });
        const FormSettings loaded = store.load();
        COMPARE_SETTINGS(loaded, FormSettings{});
        // Exactly one report per load: neither silence nor the same problem told twice.
        QCOMPARE(reports.size(), 1);
        QVERIFY2(reports.front().contains(loadReason), qPrintable(reports.front()));

        std::string error;
        // The same store that has just reported the problem must refuse to save, and leave both
        // the entry and its time stamp alone.
        QVERIFY(!saveAsTheWindowSees(store, {5, 6, 1, 1}, error));
        QVERIFY2(QString::fromStdString(error).contains(saveReason), error.c_str());
        COMPARE_ENTRY(entryAt(watched), before);
        // The dot at the end matters: the settings file itself does not match, while a new file
        // left over from a save, with its extra ending, does.
        QVERIFY(!filesInDir().join(' ').contains("RozovuvIvod.ini."));
    }

    // Who may write what, and links: the file that is written is the one that would be read,
    // and where a save cannot be made, the reason names the folder or the file that stopped it.
    void permissionsAndLinks_data() {
        QTest::addColumn<QString>("setup");
        // Used twice: as the language of the message, 0 for German and 1 for English, and as the
        // value that is saved.
        QTest::addColumn<int>("language");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("reason"); // with %1 for the folder, %2 for the file
        QTest::newRow("symbolic link to a file") << "link" << 1 << true << "";
        QTest::newRow("file may not be written")
            << "read-only file" << 1 << false << "the file %2 may not be written";
        QTest::newRow("file may not be written, German")
            << "read-only file" << 0 << false << "die Datei %2 darf nicht geschrieben werden";
        QTest::newRow("folder may not be written: file written in place")
            << "read-only folder" << 1 << true << "";
        QTest::newRow("folder may not be written, no file")
            << "read-only folder, no file" << 1 << false << "the folder %1 cannot be written to";
        QTest::newRow("folder may not be written, no file, German")
            << "read-only folder, no file" << 0 << false
            << "in den Ordner %1 kann nicht geschrieben werden";
        QTest::newRow("root saves a user's file: it stays theirs")
            << "user's file" << 1 << true << "";
    }
    void permissionsAndLinks() {
        QFETCH(QString, setup);
        QFETCH(int, language);
        QFETCH(bool, saved);
        QFETCH(QString, reason);
        // The one setup that needs root; the others need the opposite, because file modes do not
        // stop root.
        const bool asRoot = setup == "user's file";
        if (asRoot && ::geteuid() != 0)
            QSKIP("only root can save a file of another user");
        std::optional<NotRoot> user;
        if (!asRoot) {
            // Also hands the folder to the new user, so the files made below belong to the one who
            // saves.
            user.emplace(dir_->path());
            QVERIFY2(user->ok(), "could not drop root");
        }
        const QString folder = QDir::toNativeSeparators(dir_->path());
        const QByteArray old = "[Form]\nTop=1\nLeft=2\n[Other]\nNote=kept\n";
        QString file = path_; // the file the settings are in
        if (setup == "link") {
            QVERIFY(QDir().mkpath(dir_->filePath("dotfiles")));
            file = dir_->filePath("dotfiles/RozovuvIvod.ini");
            // The target is relative, so it counts from the folder of the link and not from the
            // working directory of the test.
            QVERIFY(QFile::link("dotfiles/RozovuvIvod.ini", path_));
        }
        if (setup != "read-only folder, no file")
            writeFile(file, old);
        if (setup == "read-only file")
            QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup));
        // Covers both setups whose names start this way. It comes after the files are made, as
        // none can be added from here on.
        if (setup.startsWith("read-only folder"))
            QVERIFY(QFile::setPermissions(dir_->path(), QFile::ReadOwner | QFile::ExeOwner));
        if (asRoot) {
            QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
            // After this the file belongs to another user while the process is still root, so a
            // file newly made by the save would be root's unless its owner is set.
            QCOMPARE(::chown(QFile::encodeName(file).constData(), kNobody, kNobody), 0);
        }
        const Entry before = entryAt(file);
        const QStringList filesBefore = filesInDir();

        std::string error;
        const bool ok = saveAsTheWindowSees(IniSettingsStore(path_), {5, 6, language, 1}, error);
        // Comes before the first check, since a failing check returns at once and the folder would
        // stay locked. It does no harm to the setups that did not lock it.
        QFile::setPermissions(dir_->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(ok, saved);
        if (!saved) {
            // replace() and not arg(): a text holds either %1 or %2, and arg() would put the first
            // value given, the folder, in the place of a lone %2.
            const QString want =
                QString(reason).replace("%1", folder).replace("%2", QDir::toNativeSeparators(file));
            QVERIFY2(QString::fromStdString(error).contains(want),
                     qPrintable(QString::fromStdString(error) + " / " + want));
            // In the setup without a file both entries say "nothing", so this also checks that the
            // failed save made none.
            COMPARE_ENTRY(entryAt(file), before);
            QCOMPARE(filesInDir(), filesBefore);
            return;
        }
        QVERIFY(error.empty());
        const Entry after = entryAt(file);
        // Holds for both ways to save: a new file has to take over the mode and the owner of the
        // one it replaces.
        QCOMPARE(after.mode, before.mode);
        QCOMPARE(after.owner, before.owner);
        // The same inode shows that the bytes went into the existing file and that it was not
        // replaced.
        if (setup == "read-only folder")
            QCOMPARE(after.inode, before.inode); // in place
        QCOMPARE(settingsText(file, "Other/Note"), QString("kept"));
        COMPARE_SETTINGS(IniSettingsStore(path_).load(), (FormSettings{5, 6, language, 1}));
        // Read once through the link and once at its target: both must give the saved values, so
        // the link still leads to the written file.
        COMPARE_SETTINGS(IniSettingsStore(file).load(), (FormSettings{5, 6, language, 1}));
        // The link must survive the save. A plain rename onto its name would have put a file there
        // and left the target old.
        QCOMPARE(QFileInfo(path_).isSymLink(), setup == "link");
        QCOMPARE(filesInDir(), filesBefore);
    }

    void placeOnScreen_data() {
        QTest::addColumn<QPoint>("saved");
        QTest::addColumn<QList<QRect>>("screens");
        QTest::addColumn<QPoint>("expected");
        // The frame is 490 x 594; the title bar needs its top 24 rows and 100 pixels of its
        // width on one screen.
        const QList<QRect> one{{0, 0, 1920, 1080}};
        // From x 1920 on the screens reach down to 1024 only, 56 pixels less than on the left.
        const QList<QRect> two{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
        const QList<QRect> leftOfPrimary{{0, 0, 1920, 1080}, {-1280, 0, 1280, 1024}};
        // The panel takes the top 32 rows, so the usable area starts at y 32 and ends at 1080.
        const QList<QRect> belowAPanel{{0, 32, 1920, 1048}};
        const QList<QRect> small{{0, 0, 800, 480}};
        QTest::newRow("on the screen") << QPoint(274, 154) << one << QPoint(274, 154);
        // 1920 - 1700 leaves 220 pixels of the title bar in reach, more than the 100 needed.
        QTest::newRow("half beyond the right edge")
            << QPoint(1700, 300) << one << QPoint(1700, 300);
        // 1920 - 1820 is exactly 100, the least that still counts.
        QTest::newRow("100 pixels of title bar at the right edge")
            << QPoint(1820, 300) << one << QPoint(1820, 300);
        // The frame ends at -390 + 490 = 100, so again exactly 100 pixels are in reach.
        QTest::newRow("100 pixels of title bar at the left edge")
            << QPoint(-390, 300) << one << QPoint(-390, 300);
        // 1056 + 24 = 1080: the last row of the title bar is the last row of the screen.
        QTest::newRow("title bar at the bottom edge")
            << QPoint(600, 1056) << one << QPoint(600, 1056);
        // Out of reach: onto the screen, no further than needed.
        QTest::newRow("only the buttons of the title bar on the screen")
            << QPoint(-400, 300) << one << QPoint(0, 300);
        // Moved until the whole frame fits: x becomes 1920 - 490 = 1430 and y becomes 1080 - 594 =
        // 486.
        QTest::newRow("one corner pixel on the screen")
            << QPoint(1919, 1079) << one << QPoint(1430, 486);
        // Only y is out of reach, so only y changes.
        QTest::newRow("title bar above the top, rest visible")
            << QPoint(200, -100) << one << QPoint(200, 0);
        // The title bar would begin at 20, partly above the usable area, and is moved down to
        // where that area starts.
        QTest::newRow("title bar under the top panel")
            << QPoint(200, 20) << belowAPanel << QPoint(200, 32);
        // 1060 + 24 = 1084 is four rows too many, so the frame moves up to 1080 - 594 = 486.
        QTest::newRow("title bar cut at the bottom edge")
            << QPoint(600, 1060) << one << QPoint(600, 486);
        // Fitted to the monitor the corner lies on: its right edge is 1920 + 1280 = 3200, so x is
        // 3200 - 490 = 2710, and y is 1024 - 594 = 430.
        QTest::newRow("top left corner on the second monitor")
            << QPoint(3150, 1000) << two << QPoint(2710, 430);
        // x fits at 800 - 490 = 310. The frame is higher than the screen, and 480 - 594 would put
        // the title bar above it, so the top edge wins and y is 0.
        QTest::newRow("larger than the screen, top left kept in it")
            << QPoint(500, -50) << small << QPoint(310, 0);
        // Spread over two monitors: the title bar reached on either stays.
        QTest::newRow("across two monitors") << QPoint(1700, 200) << two << QPoint(1700, 200);
        QTest::newRow("on the second monitor") << QPoint(2500, 200) << two << QPoint(2500, 200);
        QTest::newRow("monitor left of the primary")
            << QPoint(-1000, 50) << leftOfPrimary << QPoint(-1000, 50);
        // Nowhere on a screen: the default place.
        QTest::newRow("just beyond the right edge") << QPoint(1920, 300) << one << QPoint(100, 100);
        QTest::newRow("far away") << QPoint(30000, 30000) << one << QPoint(100, 100);
        // The frame covers x from -490 to -1, so not one pixel of it is on the screen.
        QTest::newRow("left of it, frame ends at its edge")
            << QPoint(-490, 100) << one << QPoint(100, 100);
        QTest::newRow("second monitor unplugged") << QPoint(2500, 200) << one << QPoint(100, 100);
        // y 1050 would still be on the left screen but is below the 1024 rows of the right one,
        // and x 2500 is beyond the left one: the frame touches neither.
        QTest::newRow("below the shorter monitor") << QPoint(2500, 1050) << two << QPoint(100, 100);
        // Without any screen there is nothing to judge by, so the saved place is kept and not
        // replaced by the default.
        QTest::newRow("no screen known")
            << QPoint(30000, 30000) << QList<QRect>{} << QPoint(30000, 30000);
        // Hand-edited files: the window's far edges lie beyond int.
        QTest::newRow("at the int limit")
            << QPoint(2147483647, 2147483647) << one << QPoint(100, 100);
        // Written as -2147483647 - 1 because 2147483648 does not fit into an int and the minus
        // sign is applied only afterwards.
        QTest::newRow("at the negative int limit")
            << QPoint(-2147483647 - 1, -2147483647 - 1) << one << QPoint(100, 100);
        // Here the place is valid, since a screen starts at the very corner. Sums such as the
        // frame's far edge still have to come out right this close to the limit.
        QTest::newRow("corner on a screen at the negative int limit")
            << QPoint(-2147483647 - 1, -2147483647 - 1)
            << QList<QRect>{{-2147483647 - 1, -2147483647 - 1, 1000, 1000}}
            << QPoint(-2147483647 - 1, -2147483647 - 1);
    }
    void placeOnScreen() {
        QFETCH(QPoint, saved);
        QFETCH(QList<QRect>, screens);
        QFETCH(QPoint, expected);
        // The namespace is needed: inside the class the plain name means this test slot, which
        // hides the function under test.
        QCOMPARE(rozovuv::placeOnScreen(saved, QSize(490, 594), screens), expected);
    }
};

// Runs the tests with a QCoreApplication, without a display. That is enough, as the screens are
// handed over as plain rectangles.
QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
