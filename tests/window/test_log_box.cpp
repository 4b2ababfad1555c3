// The calibration log box on the offscreen platform: text appended as it arrives, the scroll to
// the start of the last line, and the bounds that keep a log streaming for hours from eating the
// window: the oldest whole lines go beyond the box's size, the oldest characters of a line that
// never breaks beyond the line's.

#include "window/widgets.h"

#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextLayout>

using rozovuv::LogBox;

namespace {

// Lines of a calibration log as the log capture hands them over (CR with its added LF), each
// `width` characters before the break and numbered, so a run of them shows where it came from.
QString logLines(int first, int count, int width) {
    QString text;
    for (int i = first; i < first + count; ++i) {
        QString line = QStringLiteral("Schritt %1 ").arg(i, 6, 10, QLatin1Char('0'));
        line = line.leftJustified(width, QLatin1Char('.'));
        text += line + QStringLiteral("\r\n");
    }
    return text;
}

QString lineless(int from, int count) {
    QString text;
    for (int i = from; i < from + count; ++i)
        text += QChar(u'a' + i % 26);
    return text;
}

} // namespace

class TestLogBox : public QObject {
    Q_OBJECT

private slots:
    void appendsAsItArrives_data();
    void appendsAsItArrives();
    void scrollsToTheStartOfTheLastLine();
    void aBoxAtTheBackShowsTheLastLineWhenItComesForward();
    void aBoxHiddenWhileTextArrivesShowsTheLastLineWhenSeenAgain_data();
    void aBoxHiddenWhileTextArrivesShowsTheLastLineWhenSeenAgain();
    void textInSightWaitsAMomentAndKeepsItsOrder();
    void keepsTheNewestWholeLines();
    void aLineWithoutBreaksKeepsItsNewestCharacters();
    void keepsNoUndoHistory();
    void readsRightToLeftWhereTheLocaleDoes_data();
    void readsRightToLeftWhereTheLocaleDoes();
};

void TestLogBox::appendsAsItArrives_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<QString>("shown");
    QTest::newRow("CR LF is one line break") << "" << QStringList{"ab\r\n", "cd"} << "ab\ncd";
    QTest::newRow("a line feed alone is copied") << "" << QStringList{"ab\ncd"} << "ab\ncd";
    QTest::newRow("no break of its own between pieces")
        << "" << QStringList{"ab", "cd", "A"} << "abcdA";
    QTest::newRow("after the cleared readout's space")
        << " " << QStringList{"Start\r\n"} << " Start\n";
    QTest::newRow("markup stays text") << "" << QStringList{"<b>x</b>\r\n"} << "<b>x</b>\n";
    QTest::newRow("empty piece") << "x" << QStringList{""} << "x";
}

void TestLogBox::appendsAsItArrives() {
    QFETCH(QString, before);
    QFETCH(QStringList, pieces);
    QFETCH(QString, shown);
    LogBox box;
    box.setPlainText(before);
    for (const QString& piece : pieces)
        box.appendRaw(piece);
    QCOMPARE(box.toPlainText(), shown);
}

void TestLogBox::scrollsToTheStartOfTheLastLine() {
    LogBox box;
    box.resize(412, 130);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.appendRaw(logLines(0, 200, 40) + QStringLiteral("last line"));
    box.scrollToLastLine();
    // In sight, the text and the scroll come together a moment later.
    QTRY_VERIFY(box.textCursor().position() > 0);
    // Lines share paragraphs: the last line is what follows the caret.
    QTextCursor rest = box.textCursor();
    rest.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    QCOMPARE(rest.selection().toPlainText(), QStringLiteral("last line"));
    QCOMPARE(box.toPlainText().mid(box.textCursor().position() - 1, 1), QStringLiteral("\n"));
    QVERIFY(box.viewport()->rect().contains(box.cursorRect()));
    QVERIFY(box.verticalScrollBar()->value() > 0);
}

void TestLogBox::aBoxAtTheBackShowsTheLastLineWhenItComesForward() {
    // The log streams on while another page of the window is shown; the box on it is scrolled on
    // every piece as one in view is, paragraph after paragraph.
    QTabWidget pages;
    pages.resize(470, 200);
    pages.addTab(new QWidget, QStringLiteral("front"));
    auto* page = new QWidget;
    pages.addTab(page, QStringLiteral("log"));
    LogBox& behind = *new LogBox(page);
    behind.setGeometry(10, 10, 412, 130);
    pages.show();
    LogBox seen;
    seen.resize(412, 130);
    seen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&seen));
    for (int piece = 0; piece < 60; ++piece) {
        for (LogBox* box : {&behind, &seen}) {
            box->appendRaw(logLines(piece * 5, 5, 40));
            box->scrollToLastLine();
        }
        QCoreApplication::processEvents();
    }
    QVERIFY(behind.document()->blockCount() > 3);
    QTRY_COMPARE(seen.document()->characterCount(), behind.document()->characterCount());
    pages.setCurrentIndex(1);
    QVERIFY(QTest::qWaitForWindowExposed(&pages));
    QCoreApplication::processEvents();
    QCOMPARE(behind.textCursor().position(), seen.textCursor().position());
    QVERIFY(behind.viewport()->rect().contains(behind.cursorRect()));
    QVERIFY(behind.verticalScrollBar()->value() > 0);
}

void TestLogBox::aBoxHiddenWhileTextArrivesShowsTheLastLineWhenSeenAgain_data() {
    QTest::addColumn<bool>("byPage");
    QTest::newRow("its page turned away and back") << true;
    QTest::newRow("its window hidden and shown") << false;
}

void TestLogBox::aBoxHiddenWhileTextArrivesShowsTheLastLineWhenSeenAgain() {
    // Seen first, scrolled as the log comes; then out of sight while most of the log arrives.
    QFETCH(bool, byPage);
    QTabWidget pages;
    pages.resize(470, 200);
    auto* page = new QWidget;
    pages.addTab(page, QStringLiteral("log"));
    pages.addTab(new QWidget, QStringLiteral("other"));
    LogBox& box = *new LogBox(page);
    box.setGeometry(10, 10, 412, 130);
    pages.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pages));
    box.appendRaw(logLines(0, 20, 40));
    box.scrollToLastLine();
    QCoreApplication::processEvents();
    const int earlier = box.textCursor().position();
    if (byPage)
        pages.setCurrentIndex(1);
    else
        pages.hide();
    for (int piece = 0; piece < 40; ++piece) {
        box.appendRaw(logLines(20 + piece * 5, 5, 40));
        box.scrollToLastLine();
        QCoreApplication::processEvents();
    }
    box.appendRaw(QStringLiteral("last line"));
    box.scrollToLastLine();
    if (byPage) {
        pages.setCurrentIndex(0);
    } else {
        pages.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pages));
    }
    QCoreApplication::processEvents();
    QVERIFY(box.textCursor().position() > earlier);
    QTextCursor rest = box.textCursor();
    rest.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    QCOMPARE(rest.selection().toPlainText(), QStringLiteral("last line"));
    QVERIFY(box.viewport()->rect().contains(box.cursorRect()));
    QVERIFY(box.verticalScrollBar()->value() > 0);
}

void TestLogBox::textInSightWaitsAMomentAndKeepsItsOrder() {
    // The log arrives every 100 ms; a box in view gathers it and shows it a few times a second.
    QTabWidget pages;
    pages.resize(470, 200);
    auto* page = new QWidget;
    pages.addTab(page, QStringLiteral("log"));
    pages.addTab(new QWidget, QStringLiteral("other"));
    LogBox& box = *new LogBox(page);
    box.setGeometry(10, 10, 412, 130);
    pages.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pages));
    box.appendRaw(QStringLiteral("one\r\n"));
    box.appendRaw(QStringLiteral("two\r"));
    box.scrollToLastLine();
    QCOMPARE(box.toPlainText(), QString());
    QTRY_COMPARE(box.toPlainText(), QStringLiteral("one\ntwo\n"));
    QCOMPARE(box.textCursor().position(), 8);
    // Turned away, what waited goes in at once, and what follows too.
    box.appendRaw(QStringLiteral("three"));
    pages.setCurrentIndex(1);
    QCOMPARE(box.toPlainText(), QStringLiteral("one\ntwo\nthree"));
    box.appendRaw(QStringLiteral(" four\r\n"));
    QCOMPARE(box.toPlainText(), QStringLiteral("one\ntwo\nthree four\n"));
    // Back in view; the readout cleared while text waits: that text was before the clear.
    pages.setCurrentIndex(0);
    box.appendRaw(QStringLiteral("five"));
    box.setLogText(QStringLiteral(" "));
    box.settle();
    QCOMPARE(box.toPlainText(), QStringLiteral(" "));
    box.appendRaw(QStringLiteral("six"));
    box.settle();
    QCOMPARE(box.toPlainText(), QStringLiteral(" six"));
}

void TestLogBox::keepsTheNewestWholeLines() {
    LogBox box;
    constexpr int kWidth = 98; // 100 characters with the break, as the box shows it: 99
    QString sent;
    int lines = 0;
    // Well past the bound, in pieces of the size a log tick brings.
    while (sent.size() < LogBox::kMaxCharacters + 100'000) {
        const QString piece = logLines(lines, 50, kWidth);
        lines += 50;
        box.appendRaw(piece);
        sent += QString(piece).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    }
    const QString kept = box.toPlainText();
    QVERIFY(kept.size() <= LogBox::kMaxCharacters);
    // Only as much as the bound asks for is gone, and only whole lines.
    QVERIFY(kept.size() > LogBox::kMaxCharacters - (kWidth + 1));
    QVERIFY(sent.endsWith(kept));
    QCOMPARE(sent.at(sent.size() - kept.size() - 1), QLatin1Char('\n'));
    QVERIFY(kept.startsWith(QStringLiteral("Schritt ")));

    // Lines keep coming after the bound is reached; the newest is always there.
    box.appendRaw(logLines(lines, 1, kWidth) + QStringLiteral("and more"));
    QVERIFY(box.toPlainText().size() <= LogBox::kMaxCharacters);
    QVERIFY(box.toPlainText().endsWith(QStringLiteral("Schritt %1 ")
                                           .arg(lines, 6, 10, QLatin1Char('0'))
                                           .leftJustified(kWidth, QLatin1Char('.')) +
                                       QStringLiteral("\nand more")));
}

void TestLogBox::aLineWithoutBreaksKeepsItsNewestCharacters() {
    LogBox box;
    box.appendRaw(QStringLiteral("header\r\n"));
    QString sent;
    for (int i = 0; i < 20; ++i) {
        const QString piece = lineless(static_cast<int>(sent.size()), 500);
        sent += piece;
        box.appendRaw(piece);
    }
    QVERIFY(sent.size() > LogBox::kMaxLineCharacters);
    // The earlier line is left whole; only the endless one loses its oldest characters.
    QCOMPARE(box.toPlainText(), "header\n" + sent.right(LogBox::kMaxLineCharacters));

    // A break ends it: the next line starts afresh, and the capped one stays as it was.
    box.appendRaw(QStringLiteral("\r\nnext"));
    QCOMPARE(box.toPlainText(),
             "header\n" + sent.right(LogBox::kMaxLineCharacters) + QStringLiteral("\nnext"));

    // A line near its bound that a piece takes past it before breaking is cut as well.
    LogBox nearly;
    const QString start = lineless(0, LogBox::kMaxLineCharacters - 100);
    nearly.appendRaw(start);
    const QString over = lineless(static_cast<int>(start.size()), 300);
    nearly.appendRaw(over + QStringLiteral("\r\nnext"));
    QCOMPARE(nearly.toPlainText(),
             (start + over).right(LogBox::kMaxLineCharacters) + QStringLiteral("\nnext"));

    // Without any break at all from the start, too.
    LogBox flood;
    const QString lots = lineless(0, 3 * LogBox::kMaxLineCharacters + 7);
    flood.appendRaw(lots);
    QCOMPARE(flood.toPlainText(), lots.right(LogBox::kMaxLineCharacters));
}

void TestLogBox::keepsNoUndoHistory() {
    LogBox box;
    box.appendRaw(logLines(0, 100, 40));
    box.setPlainText(QStringLiteral(" ")); // the readout cleared, as the window does it
    box.appendRaw(logLines(100, 100, 40));
    QVERIFY(!box.document()->isUndoRedoEnabled());
    QCOMPARE(box.document()->availableUndoSteps(), 0);
}

void TestLogBox::readsRightToLeftWhereTheLocaleDoes_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<int>("direction");
    QTest::newRow("German") << QLocale(QLocale::German) << int(Qt::LeftToRight);
    QTest::newRow("English") << QLocale(QLocale::English) << int(Qt::LeftToRight);
    QTest::newRow("Arabic") << QLocale(QLocale::Arabic) << int(Qt::RightToLeft);
    QTest::newRow("Hebrew") << QLocale(QLocale::Hebrew) << int(Qt::RightToLeft);
}

// The reading order follows the locale; the text stays at the left edge all the same, through
// the readout's clearing and the log that follows.
void TestLogBox::readsRightToLeftWhereTheLocaleDoes() {
    QFETCH(QLocale, locale);
    QFETCH(int, direction);
    LogBox box;
    box.resize(412, 130);
    box.followReadingOrder(locale);
    box.setPlainText(QStringLiteral(" "));
    box.appendRaw(QStringLiteral("Abgleich 1 (ok)\r\n"));
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    const QTextBlock first = box.document()->firstBlock();
    QCOMPARE(int(first.textDirection()), direction);
    const QTextLine line = first.layout()->lineAt(0);
    QVERIFY(line.isValid());
    QVERIFY2(line.naturalTextRect().left() < 10, qPrintable(QString::number(line.x())));
}

QTEST_MAIN(TestLogBox)
#include "test_log_box.moc"
