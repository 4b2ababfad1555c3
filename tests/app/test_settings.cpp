// The settings file on a temporary INI file: defaults, what reads as a value, saving, failed
// saves, and the fallback for a position no screen shows any more.

#include "app/settings.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <climits>
#include <memory>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

using namespace rozovuv;

Q_DECLARE_METATYPE(rozovuv::FormSettings)

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QString settingsText(const QString& path, const QString& key) {
    const QSettings ini(path, QSettings::IniFormat);
    return ini.value(key).toString();
}

QString describe(const FormSettings& s) {
    return QString("Top %1 Left %2 Sprache %3 Exp %4")
        .arg(s.Top)
        .arg(s.Left)
        .arg(s.LanguageIndex)
        .arg(s.ExpertMode);
}

bool same(const FormSettings& a, const FormSettings& b) {
    return a.Top == b.Top && a.Left == b.Left && a.LanguageIndex == b.LanguageIndex &&
           a.ExpertMode == b.ExpertMode;
}

#define COMPARE_SETTINGS(actual, expected)                                                         \
    QVERIFY2(same(actual, expected),                                                               \
             qPrintable(QString("got %1, want %2").arg(describe(actual), describe(expected))))

#ifdef Q_OS_UNIX
// Every write beyond `bytes` fails with EFBIG, also for root: a disk that fills up mid-write.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit tight = previous_;
        tight.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &tight);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};
#endif

} // namespace

class TestSettings : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    QString path_;

    QStringList filesInDir() const {
        return QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        qputenv("XDG_CONFIG_HOME", dir_->path().toUtf8());
        path_ = defaultSettingsPath();
    }

    void placeOfTheFile_data() {
        QTest::addColumn<QByteArray>("xdgConfigHome");
        QTest::addColumn<QString>("expected");
        const QString home = QDir::homePath();
        QTest::newRow("XDG_CONFIG_HOME") << QByteArray("/srv/cfg") << "/srv/cfg/RozovuvIvod.ini";
        QTest::newRow("unset") << QByteArray() << home + "/.config/RozovuvIvod.ini";
        QTest::newRow("relative is ignored")
            << QByteArray("cfg") << home + "/.config/RozovuvIvod.ini";
    }
    void placeOfTheFile() {
        QFETCH(QByteArray, xdgConfigHome);
        QFETCH(QString, expected);
        if (xdgConfigHome.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", xdgConfigHome);
        QCOMPARE(defaultSettingsPath(), expected);
    }

    void firstStartThenClose() {
        QVERIFY(path_.startsWith(dir_->path()));
        IniSettingsStore store(path_);
        COMPARE_SETTINGS(store.load(), (FormSettings{100, 100, 0, 0}));
        QVERIFY(!QFile::exists(path_));

        std::string error;
        QVERIFY(store.save({321, -40, 1, 1}, error));
        QVERIFY(error.empty());
        QCOMPARE(settingsText(path_, "Form/Top"), QString("321"));
        QCOMPARE(settingsText(path_, "Form/Left"), QString("-40"));
        QCOMPARE(settingsText(path_, "App/Sprache"), QString("1"));
        QCOMPARE(settingsText(path_, "App/Exp"), QString("1"));
        COMPARE_SETTINGS(IniSettingsStore(path_).load(), (FormSettings{321, -40, 1, 1}));
        QCOMPARE(filesInDir(), QStringList{"RozovuvIvod.ini"});
    }

    void whatReadsAsAValue_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<FormSettings>("expected");
        QTest::newRow("all four") << QByteArray("[Form]\nTop=7\nLeft=8\n[App]\nSprache=1\nExp=1\n")
                                  << FormSettings{7, 8, 1, 1};
        QTest::newRow("empty file") << QByteArray() << FormSettings{};
        QTest::newRow("one key missing") << QByteArray("[Form]\nLeft=8\n[App]\nSprache=1\nExp=1\n")
                                         << FormSettings{100, 8, 1, 1};
        QTest::newRow("not a number")
            << QByteArray("[Form]\nTop=abc\nLeft=12abc\n[App]\nSprache=eins\nExp=ja\n")
            << FormSettings{};
        QTest::newRow("empty values")
            << QByteArray("[Form]\nTop=\nLeft=\n[App]\nSprache=\nExp=\n") << FormSettings{};
        QTest::newRow("negative") << QByteArray("[Form]\nTop=-1200\nLeft=-5\n[App]\nExp=-1\n")
                                  << FormSettings{-1200, -5, 0, -1};
        QTest::newRow("beyond int")
            << QByteArray("[Form]\nTop=99999999999\nLeft=-2147483649\n[App]\nSprache=2147483648\n")
            << FormSettings{};
        QTest::newRow("int limits") << QByteArray("[Form]\nTop=2147483647\nLeft=-2147483648\n")
                                    << FormSettings{INT_MAX, INT_MIN, 0, 0};
        QTest::newRow("Sprache 7")
            << QByteArray("[App]\nSprache=7\n") << FormSettings{100, 100, 7, 0};
        QTest::newRow("blanks around")
            << QByteArray("[Form]\n Top = 42 \nLeft=\t9\n") << FormSettings{42, 9, 0, 0};
        QTest::newRow("hex and float")
            << QByteArray("[Form]\nTop=0x10\nLeft=1e3\n[App]\nExp=1.0\n") << FormSettings{};
        QTest::newRow("a list") << QByteArray("[Form]\nTop=1,2\n") << FormSettings{};
        QTest::newRow("other spelling of keys")
            << QByteArray("[form]\nTOP=5\n[APP]\nexp=1\nsprache=1\n") << FormSettings{5, 100, 1, 1};
        QTest::newRow("key in the wrong section")
            << QByteArray("[App]\nTop=5\n[Form]\nExp=1\n") << FormSettings{};
        QTest::newRow("Windows line ends")
            << QByteArray("[Form]\r\nTop=3\r\nLeft=4\r\n") << FormSettings{3, 4, 0, 0};
        QTest::newRow("binary junk") << QByteArray("\x00\xff\xfe[\x01=\n", 7) << FormSettings{};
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
        IniSettingsStore store(path_);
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
        QVERIFY(IniSettingsStore(path_).save({11, 12, 0, 1}, error));
        const QSettings ini(path_, QSettings::IniFormat);
        QCOMPARE(ini.value("Other/Note").toString(), QString("kept"));
        QVERIFY(!ini.contains("form/top"));
        COMPARE_SETTINGS(IniSettingsStore(path_).load(), (FormSettings{11, 12, 0, 1}));
    }

    // Files QSettings cannot parse must not refuse every save from then on.
    void saveOverAnUnreadableFile_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf[Form]\nTop=5\n");
        QTest::newRow("stray section line") << QByteArray("[Form]=\nTop=5\n");
    }
    void saveOverAnUnreadableFile() {
        QFETCH(QByteArray, file);
        writeFile(path_, file);
        std::string error;
        QVERIFY2(IniSettingsStore(path_).save({11, 12, 1, 1}, error), error.c_str());
        COMPARE_SETTINGS(IniSettingsStore(path_).load(), (FormSettings{11, 12, 1, 1}));
        QVERIFY(IniSettingsStore(path_).save({13, 14, 0, 0}, error));
        COMPARE_SETTINGS(IniSettingsStore(path_).load(), (FormSettings{13, 14, 0, 0}));
    }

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
        QString path = path_;
        const QByteArray old = "[Form]\nTop=1\nLeft=2\n[App]\nSprache=0\nExp=0\n";
        writeFile(path_, old);

        std::string error;
        bool saved = true;
        if (fault == "parent is a file") {
            path = path_ + "/RozovuvIvod.ini";
            saved = IniSettingsStore(path).save({5, 6, 1, 1}, error);
        } else if (fault == "target is a folder") {
            path = dir_->filePath("folder.ini");
            QVERIFY(QDir().mkpath(path + "/inside"));
            saved = IniSettingsStore(path).save({5, 6, 1, 1}, error);
        } else {
#ifdef Q_OS_UNIX
            const FileSizeLimit limit(8);
            saved = IniSettingsStore(path).save({5, 6, 1, 1}, error);
#endif
        }
        QVERIFY(!saved);
        QVERIFY2(QString::fromStdString(error).contains(QDir::toNativeSeparators(path)),
                 error.c_str());
        QCOMPARE(readFile(path_), old);
        COMPARE_SETTINGS(IniSettingsStore(path_).load(), (FormSettings{1, 2, 0, 0}));
        QCOMPARE(filesInDir(), QStringList{"RozovuvIvod.ini"}); // no half-written file left

        // The next save, once the fault is gone, goes through.
        QVERIFY(IniSettingsStore(path_).save({5, 6, 1, 1}, error));
        COMPARE_SETTINGS(IniSettingsStore(path_).load(), (FormSettings{5, 6, 1, 1}));
    }

    void placeOnScreen_data() {
        QTest::addColumn<QPoint>("saved");
        QTest::addColumn<QList<QRect>>("screens");
        QTest::addColumn<QPoint>("expected");
        // The frame is 490 x 594; the title bar needs its top 24 rows and 100 pixels of its
        // width on one screen.
        const QList<QRect> one{{0, 0, 1920, 1080}};
        const QList<QRect> two{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
        const QList<QRect> leftOfPrimary{{0, 0, 1920, 1080}, {-1280, 0, 1280, 1024}};
        const QList<QRect> belowAPanel{{0, 32, 1920, 1048}};
        const QList<QRect> small{{0, 0, 800, 480}};
        QTest::newRow("on the screen") << QPoint(274, 154) << one << QPoint(274, 154);
        QTest::newRow("half beyond the right edge")
            << QPoint(1700, 300) << one << QPoint(1700, 300);
        QTest::newRow("100 pixels of title bar at the right edge")
            << QPoint(1820, 300) << one << QPoint(1820, 300);
        QTest::newRow("100 pixels of title bar at the left edge")
            << QPoint(-390, 300) << one << QPoint(-390, 300);
        QTest::newRow("title bar at the bottom edge")
            << QPoint(600, 1056) << one << QPoint(600, 1056);
        // Out of reach: onto the screen, no further than needed.
        QTest::newRow("only the buttons of the title bar on the screen")
            << QPoint(-400, 300) << one << QPoint(0, 300);
        QTest::newRow("one corner pixel on the screen")
            << QPoint(1919, 1079) << one << QPoint(1430, 486);
        QTest::newRow("title bar above the top, rest visible")
            << QPoint(200, -100) << one << QPoint(200, 0);
        QTest::newRow("title bar under the top panel")
            << QPoint(200, 20) << belowAPanel << QPoint(200, 32);
        QTest::newRow("title bar cut at the bottom edge")
            << QPoint(600, 1060) << one << QPoint(600, 486);
        QTest::newRow("top left corner on the second monitor")
            << QPoint(3150, 1000) << two << QPoint(2710, 430);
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
        QTest::newRow("left of it, frame ends at its edge")
            << QPoint(-490, 100) << one << QPoint(100, 100);
        QTest::newRow("second monitor unplugged") << QPoint(2500, 200) << one << QPoint(100, 100);
        QTest::newRow("below the shorter monitor") << QPoint(2500, 1050) << two << QPoint(100, 100);
        QTest::newRow("no screen known")
            << QPoint(30000, 30000) << QList<QRect>{} << QPoint(30000, 30000);
        // Hand-edited files: the window's far edges lie beyond int.
        QTest::newRow("at the int limit")
            << QPoint(2147483647, 2147483647) << one << QPoint(100, 100);
        QTest::newRow("at the negative int limit")
            << QPoint(-2147483647 - 1, -2147483647 - 1) << one << QPoint(100, 100);
        QTest::newRow("corner on a screen at the negative int limit")
            << QPoint(-2147483647 - 1, -2147483647 - 1)
            << QList<QRect>{{-2147483647 - 1, -2147483647 - 1, 1000, 1000}}
            << QPoint(-2147483647 - 1, -2147483647 - 1);
    }
    void placeOnScreen() {
        QFETCH(QPoint, saved);
        QFETCH(QList<QRect>, screens);
        QFETCH(QPoint, expected);
        QCOMPARE(rozovuv::placeOnScreen(saved, QSize(490, 594), screens), expected);
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
