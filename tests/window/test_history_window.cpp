// The history window on the offscreen platform: the connected sensor's events by default, every
// sensor's on the switch, the text filter, the window's language, the CSV export read back by
// python's csv module, sensor text shown as plain text, and the keyboard alone reaching it all.

#include "history/history_store.h"
#include "window/history_texts.h"
#include "window/history_window.h"
#include "window/readout_texts.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace rozovuv;
using namespace std::chrono_literals;

namespace {

HistoryEvent sample(int i, std::string serial, HistoryWhat what, HistoryOutcome outcome) {
    HistoryEvent e;
    e.uid = "t-" + std::to_string(i);
    e.timeMs = 1'800'000'000'000 + i * 60'000LL;
    e.what = what;
    e.outcome = outcome;
    e.serial = std::move(serial);
    e.identification = "VZ-40 \x1b[2J" + e.serial;
    e.origin = {"window", "1.01", "ana", "bench"};
    e.rangeBefore = 4;
    e.rangeAsked =
        what == historyWhatOf(Request::SetOutputRange) ? std::optional<int>(2) : std::nullopt;
    e.rangeRead = e.rangeAsked ? std::optional<int>(4) : std::nullopt;
    return e;
}

QStringList column(const HistoryWindow& w, int c) {
    QStringList out;
    const QAbstractItemModel* m = w.table()->model();
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->index(r, c).data().toString();
    return out;
}

} // namespace

class TestHistoryWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        HistoryStore store(path_, {});
        store.add(sample(1, "S1", HistoryWhat::Identified, HistoryOutcome::Served));
        store.add(sample(2, "S1", historyWhatOf(Request::SetOutputRange), HistoryOutcome::Refused));
        store.add(
            sample(3, "S2\n", historyWhatOf(Request::FactoryDefaults), HistoryOutcome::ShortReply));
        store.add(sample(4, "S1", historyWhatOf(Request::Restart), HistoryOutcome::Sent));
        QVERIFY(store.flush(5s));
    }

    void connectedSensorAllAndFilter() {
        HistoryWindow w(path_);
        w.show("S1", 1);
        QCOMPARE(column(w, HistoryTableModel::Serial), (QStringList{"S1", "S1", "S1"}));
        QCOMPARE(column(w, HistoryTableModel::What),
                 (QStringList{"Identified", "Output range", "Restart"}));
        QCOMPARE(column(w, HistoryTableModel::Change)[1],
                 QString("4 ... 20 mA → 0,5 ... 4,5 V (4 ... 20 mA)"));
        QCOMPARE(column(w, HistoryTableModel::Outcome),
                 (QStringList{"served", "refused", "sent, outcome unknown"}));
        QCOMPARE(column(w, HistoryTableModel::Who)[0], QString("window, ana@bench"));

        w.allSensors()->setChecked(true);
        QCOMPARE(w.table()->model()->rowCount(), 4);
        // The sensor's line break is no line break on screen.
        QVERIFY(!column(w, HistoryTableModel::Serial)[2].contains(u'\n'));
        w.filter()->setText("short");
        QCOMPARE(column(w, HistoryTableModel::What), QStringList{"Factory defaults"});

        // German, as the window switches.
        w.filter()->clear();
        w.setLanguage(0);
        QCOMPARE(w.table()->model()->headerData(0, Qt::Horizontal).toString(), QString("Zeit"));
        QCOMPARE(column(w, HistoryTableModel::Outcome)[2], QString("Antwort zu kurz"));
        QCOMPARE(w.windowTitle(), QString("Rozovuv Ivod – Verlauf"));
    }

    void exportedCsvReadsBack() {
        HistoryWindow w(path_);
        w.show("S1", 1);
        w.filter()->setText("range");
        const QString out = dir_.filePath("export.csv");
        FileFailure failure;
        QVERIFY2(w.exportCsv(out, failure), qPrintable(failure.text()));
        QProcess python;
        python.start("python3", {"-c",
                                 "import csv,sys,json; print(json.dumps(list(csv.reader("
                                 "open(sys.argv[1], encoding='utf-8')))))",
                                 out});
        QVERIFY(python.waitForFinished(10000));
        const QByteArray rows = python.readAllStandardOutput().trimmed();
        // JSON escapes the arrow: "\u2192". Local time: the test runs in UTC unless TZ says.
        const QString time = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000 + 2 * 60'000LL)
                                 .toString("yyyy-MM-dd HH:mm:ss");
        const QString expected =
            QStringLiteral(R"j([["Time", "Serial number", "What", "From \u2192 to", "Outcome", )j"
                           R"j("Who"], ["%1", "S1", "Output range", "4 ... 20 mA \u2192 )j"
                           R"j(0,5 ... 4,5 V (4 ... 20 mA)", "refused", "window, ana@bench"]])j")
                .arg(time);
        QCOMPARE(QString::fromUtf8(rows), expected);
    }

    // The export's dialog starts in the documents folder, else in the home folder, never where the
    // program was started; a file that cannot be written is refused in the window's language.
    void exportStartsInDocumentsOrHome() {
        HistoryWindow w(path_);
        w.show("S1", 0);
#ifndef Q_OS_WIN // the documents folder is the system's own on Windows
        QTemporaryDir home;
        const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit());
        const QString first = QFileInfo(w.defaultExportPath()).absolutePath();
        QVERIFY(QDir(home.path()).mkpath("Documents"));
        const QString second = QFileInfo(w.defaultExportPath()).absolutePath();
        qputenv("HOME", oldHome);
        if (oldConfig.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldConfig);
        QCOMPARE(first, home.path());
        QCOMPARE(second, QDir(home.path()).filePath("Documents"));
#endif
        QVERIFY(w.defaultExportPath().endsWith(".csv"));

        const QString missing = dir_.filePath("no-such-folder/h.csv");
        FileFailure failure;
        QVERIFY(!w.exportCsv(missing, failure));
        QCOMPARE(failure.path, missing);
        QVERIFY2(cannotWriteText(failure, 0)
                     .startsWith("Die Datei kann nicht geschrieben werden.\n" +
                                 QDir::toNativeSeparators(missing)),
                 qPrintable(cannotWriteText(failure, 0)));
    }

    // More events than a page holds, in a folder whose name is no ASCII: every row is its own
    // event in time order, the filter finds one deep in the history, and a window closed
    // meanwhile (the file let go of) still reads the pages it has not shown yet.
    void largeHistoryReadsEveryPage() {
        const std::string path = dir_.filePath("Prüfstand 1/Verlauf.sqlite").toStdString();
        QStringList times;
        {
            HistoryStore store(path, {});
            for (int i = 0; i < 600; ++i) {
                store.add(sample(100 + i, "S9",
                                 i == 400 ? historyWhatOf(Request::FactoryDefaults)
                                          : historyWhatOf(Request::Restart),
                                 HistoryOutcome::Served));
                times << QDateTime::fromMSecsSinceEpoch(1'800'000'000'000 + (100 + i) * 60'000LL)
                             .toString("yyyy-MM-dd HH:mm:ss");
            }
            QVERIFY(store.flush(5s));
        }
        HistoryWindow w(path);
        w.show("S9", 1);
        w.hide();
        QCOMPARE(column(w, HistoryTableModel::Time), times);
        w.filter()->setText("Factory");
        QCOMPARE(column(w, HistoryTableModel::Time), QStringList{times[400]});
    }

    // Each kind of event has its stored word, read back as itself, and its own row of the
    // window's texts: the English one is the stored word with a capital.
    void everyKindIsWordedInItsOwnRow() {
        for (std::size_t i = 0; i < kHistoryWhatCount; ++i) {
            const auto what = static_cast<HistoryWhat>(i);
            const QString word = QString::fromUtf8(historyWord(what).data());
            QVERIFY2(!word.isEmpty(), qPrintable(QString::number(i)));
            QCOMPARE(historyWhat(historyWord(what)), std::optional<HistoryWhat>(what));
            QCOMPARE(QString::fromUtf8(historytext::kWhat[i].in(1).data()).toLower(), word);
        }
    }

    // Tab from the switch reaches the filter and the table; Esc closes.
    void keyboardAlone() {
        HistoryWindow w(path_);
        w.show("S1", 1);
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.allSensors()->setFocus();
        QTest::keyClick(w.allSensors(), Qt::Key_Space);
        QCOMPARE(w.table()->model()->rowCount(), 4);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w.filter());
        QTest::keyClicks(w.filter(), "Restart");
        QCOMPARE(w.table()->model()->rowCount(), 1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w.table());
        QTest::keyClick(w.table(), Qt::Key_Escape);
        QVERIFY(!w.isVisible());
    }

private:
    QTemporaryDir dir_;
    std::string path_ = dir_.filePath("history.sqlite").toStdString();
};

QTEST_MAIN(TestHistoryWindow)
#include "test_history_window.moc"
