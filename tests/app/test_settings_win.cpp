// The settings file's store on Windows: saved through a new file moved over the old one, a
// read-only file kept and reported, nothing left behind.

#include "app/settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace rozovuv;

namespace {

// Runs the settings store against real files in a temporary folder made afresh by each test that
// writes, so no saved state passes between tests. Each of these tests prepares a path, calls save
// or load, then checks both the returned result and what is on disk. save hands back an optional
// failure, so an empty result means success. This helper gives empty bytes when the file can't be
// opened, which then fails the content checks.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

FormSettings someSettings() {
    FormSettings s = kDefaultSettings;
    s.Top = 120;
    s.Left = 340;
    s.LanguageIndex = 1;
    return s;
}

} // namespace

class TestSettingsWin : public QObject {
    Q_OBJECT

private slots:
    void defaultPathIsThePublicFolder() {
        QCOMPARE(defaultSettingsPath(), QStringLiteral("c:/users/public/RozovuvIvod.ini"));
    }

    void savedValuesComeBack() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("sub/RozovuvIvod.ini");
        IniSettingsStore store(path);
        // The "sub" folder doesn't exist yet, so this save also has to create it.
        QVERIFY(!store.save(someSettings()));
        // A new store object reads the path, so the values must come from the file and not from
        // the first store's memory.
        const FormSettings back = IniSettingsStore(path).load();
        QCOMPARE(back.Top, 120);
        QCOMPARE(back.Left, 340);
        QCOMPARE(back.LanguageIndex, 1);
        // A second save replaces the file and keeps lines that are not the store's.
        QFile f(path);
        QVERIFY(f.open(QIODevice::Append));
        f.write("; a note\r\n");
        f.close();
        FormSettings moved = someSettings();
        moved.Top = 7;
        QVERIFY(!store.save(moved));
        QVERIFY(readAll(path).contains("; a note"));
        QCOMPARE(IniSettingsStore(path).load().Top, 7);
        // Hidden files are listed too, so a leftover temporary file would show up as a second
        // entry.
        QCOMPARE(QDir(dir.filePath("sub")).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"RozovuvIvod.ini"});
    }

    void readOnlyFileIsKept() {
        QTemporaryDir dir;
        const QString path = dir.filePath("RozovuvIvod.ini");
        const QByteArray old = "[Form]\r\nTop=5\r\n";
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(old);
        }
        // With no write flag given, Qt sets the read-only attribute on Windows. The block above
        // has already closed the file.
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadUser |
                                                QFileDevice::ReadOther));
        IniSettingsStore store(path);
        const auto failure = store.save(someSettings());
        QVERIFY(failure.has_value());
        QCOMPARE(failure->problem, SaveFailure::Problem::NotWritable);
        QCOMPARE(failure->path, path);
        QCOMPARE(readAll(path), old);
        // Top is still 5 from the old file, not the 120 that the refused save carried.
        QCOMPARE(store.load().Top, 5);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"RozovuvIvod.ini"});
        // Windows won't delete a read-only file, so write permission comes back before dir removes
        // the folder.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    void folderInItsPlace() {
        QTemporaryDir dir;
        const QString path = dir.filePath("RozovuvIvod.ini");
        // Makes a directory under the settings file's own name, so the path exists but can't be
        // read or replaced as a file.
        QVERIFY(QDir().mkpath(path));
        QString reported;
        // The callback writes to a local by reference, so reported must outlive the store's calls.
        IniSettingsStore store(path, [&](const LoadProblem& p) { reported = p.reason; });
        QCOMPARE(store.load().Top, kDefaultSettings.Top);
        QCOMPARE(reported, QStringLiteral("is not a regular file"));
        const auto failure = store.save(someSettings());
        QVERIFY(failure.has_value());
        QCOMPARE(failure->problem, SaveFailure::Problem::NotRegular);
    }
};

QTEST_GUILESS_MAIN(TestSettingsWin)
#include "test_settings_win.moc"
