// The window as built: every control of the form with its kind, parent, place, size, visibility,
// enabled state and text, the frame, fonts and colours, the pages, the keyboard order and the
// fields that must not take typing.

#include "form_rig.h"
#include "ui_Unit1.h"
#include "window/artwork.h"
#include "window/maker.h"
#include "window/widgets.h"
#include "window/window_font.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QTextBlock>

using namespace rozovuv;
using namespace rozovuv::test;

namespace {

// The nearest named control (or the window) above a control; the pages sit in the page control.
QString ownerOf(QWidget* w) {
    // Qt puts helper widgets with names starting "qt_" between a page and its QTabWidget; they are
    // stepped over, so TabSheet1 yields PageControl1. A parent with an empty name is not skipped:
    // it ends the walk, and the empty result then fails the comparison with the expected owner.
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        if (qobject_cast<QTabWidget*>(p) || !p->objectName().startsWith(QLatin1String("qt_")))
            return p->objectName();
    }
    // Reached when the walk runs out of parents, as for a top-level widget; the null string
    // matches none of the parents in the table.
    return {};
}

// Compared with shownText as one string, so order and spacing count: the bar separates the
// entries, and an entry's position is its index in the list, "0 ... 10 V" being 0 and "4 ... 20
// mA" being 3.
const QString kRanges = QStringLiteral(
    "0 ... 10 V|0,5 ... 4,5 V|0 ... 5 V|4 ... 20 mA|0 ... 20 mA|0,25 ... 4,75 V|1,0 ... 4,9 V");

// How much black a line of text in this font puts on white.
double inkOf(const QFont& font) {
    QImage image(300, 40, QImage::Format_Grayscale8);
    // A QImage made from a size holds undefined pixels; without the fill the sum below would count
    // leftovers from memory as ink.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(4, 30, QStringLiteral("Geberwert Betriebsspannung"));
    painter.end();
    // Adds up the darkness of the pixels: a white one gives 0, a black one 255, an antialiased
    // edge of grey 155 gives 100. The sum means little alone; fontsAndColours divides two of them,
    // taken from the same words at the same pixel size.
    double ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ink += 255 - qGray(image.pixel(x, y));
    return ink;
}

// The length is passed along because a string_view need not end in a null character.
QString maker(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// Two tests share one table: formDescription checks the generated form alone, builtWindow the same
// controls after the window's own code has run. A control that is added or moved needs its row in
// controls_data, and both tests then pick it up. The other tests each build a FormRig of their
// own, so no state passes from one to the next.
class TestFormLayout : public QObject {
    Q_OBJECT

private slots:
    // Qt Test does not run slots ending in _data as tests, so this one is just called by the two
    // forwarders below.
    void controls_data();
    void formDescription();
    // Qt Test finds the rows of a test by its name plus _data, hence a forwarder for each of the
    // two tests.
    void formDescription_data() { controls_data(); }
    void builtWindow();
    void builtWindow_data() { controls_data(); }
    void everyNamedControlIsAWidgetOfTheForm();
    void labelsArePlainTextAndNeverWrap();
    void frame();
    void timer1();
    void fontsAndColours();
    void dropDownLists_data();
    void dropDownLists();
    void shapes_data();
    void shapes();
    void pagesWithoutExpertMode();
    void pagesInExpertMode();
    void keyboardOrder_data();
    void keyboardOrder();
    void codeFieldTakesFourCharactersMasked();
    void valueFieldsTakeNoTyping();
    void startState();
    void sensorTextIsShownAsPlainText();
    void artwork();
};

void TestFormLayout::controls_data() {
    // The cells of a row are streamed in the order of these columns, and QFETCH looks them up by
    // name and type. A column added or moved here has to be added or moved in the row helper too.
    QTest::addColumn<QString>("cls");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("rect"); // null for the pages: the page control places them
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("text");
    // The form description holds the text; otherwise the window writes it at creation.
    QTest::addColumn<bool>("inForm");
    // Still shown when the window first appears: the language table replaces the others.
    QTest::addColumn<bool>("shownAtStart");

    const QString shape = QStringLiteral("rozovuv::ShapeWidget");
    const QString value = QStringLiteral("rozovuv::ValueField");
    // The row's name is the control's object name: the tests read it back with
    // QTest::currentDataTag() to find the widget, so it must be spelled exactly as in the form.
    const auto row = [](const char* name, const QString& cls, const char* parent, QRect r,
                        bool visible, bool enabled, const QString& text, bool inForm,
                        bool shownAtStart) {
        QTest::newRow(name) << cls << QString::fromLatin1(parent) << r << visible << enabled << text
                            << inForm << shownAtStart;
    };
    // For controls whose text stands in the form. The optional flags come in the order
    // shownAtStart, visible, enabled, so a row that only wants to say "disabled" has to spell out
    // the two before it. Texts go through UTF-8 because of the umlauts.
    const auto ctl = [&row](const char* name, const char* cls, const char* parent, QRect r,
                            const char* text, bool shownAtStart = false, bool visible = true,
                            bool enabled = true) {
        row(name, QString::fromLatin1(cls), parent, r, visible, enabled, QString::fromUtf8(text),
            true, shownAtStart);
    };
    // A default QRect is null, which is how the tests recognise a page and leave out its geometry
    // and visibility.
    const QRect page;

    // Outside the pages.
    ctl("Shape6", "rozovuv::ShapeWidget", "TForm1", {32, 496, 81, 8}, "", true);
    // Shape6 and Shape7 are checked at these places in formDescription only; builtWindow expects
    // both elsewhere, since the window moves them while it is being created.
    ctl("Shape7", "rozovuv::ShapeWidget", "TForm1", {80, 496, 89, 6}, "", true);
    ctl("Panel1", "QFrame", "TForm1", {32, 519, 413, 28}, "", true);
    ctl("Label1", "QLabel", "Panel1", {12, 8, 37, 13}, "Label1", true);
    // Its right edge lies at 8 + 473 = 481, past the window's width of 474; frame() checks the 7
    // pixels that are cut off.
    ctl("PageControl1", "QTabWidget", "TForm1", {8, 8, 473, 481}, "", true);
    // Start page.
    ctl("TabSheet3", "QWidget", "PageControl1", page, "Start");
    ctl("GroupBox1", "QGroupBox", "TabSheet3", {20, 39, 413, 97}, "GroupBox1");
    ctl("Label100", "QLabel", "GroupBox1", {40, 32, 51, 13}, "Label100", true);
    // The last two flags read: still shows its own name at the start, but is hidden.
    ctl("Label101", "QLabel", "GroupBox1", {40, 56, 51, 13}, "Label101", true, false);
    // Hidden as well, but with shownAtStart false: the built window must no longer hold the text
    // "CheckBox1".
    ctl("CheckBox1", "QCheckBox", "TabSheet3", {20, 217, 397, 25}, "CheckBox1", false, false);
    ctl("Button10", "QPushButton", "TabSheet3", {20, 248, 413, 25}, "Connect", true);
    ctl("Button11", "QPushButton", "TabSheet3", {20, 280, 413, 25}, "Power Veze on", true);
    ctl("Label6", "QLabel", "TabSheet3", {20, 347, 28, 13}, "Code", true);
    ctl("Edit1", "rozovuv::CodeEdit", "TabSheet3", {96, 344, 80, 21}, "0000", true);
    ctl("Button9", "QPushButton", "TabSheet3", {182, 342, 251, 25}, "Login", true);
    ctl("Label9", "QLabel", "TabSheet3", {20, 395, 46, 13}, "Sprache", true);
    ctl("ComboBox4", "QComboBox", "TabSheet3", {96, 392, 337, 21}, "Deutsch|Englisch", true);
    ctl("Label8", "QLabel", "TabSheet3", {20, 424, 37, 13}, "Label8", true, false);
    // User page.
    ctl("TabSheet1", "QWidget", "PageControl1", page, "User Modus ");
    // Goes through row directly because kRanges is already a QString, while ctl takes a C string.
    row("ComboBox2", QStringLiteral("QComboBox"), "TabSheet1", {20, 45, 413, 21}, true, true,
        kRanges, true, true);
    ctl("Button1", "QPushButton", "TabSheet1", {20, 112, 413, 25}, "Unteren Grenzwert setzen",
        true);
    ctl("Button2", "QPushButton", "TabSheet1", {20, 143, 413, 25}, "Oberen Grenzwert setzen", true);
    ctl("Button3", "QPushButton", "TabSheet1", {20, 174, 413, 25}, "Grenzwerte zurücksetzen", true);
    ctl("Memo1", "rozovuv::ValueField", "TabSheet1", {148, 243, 97, 25}, "Memo1", true);
    ctl("Label7", "QLabel", "TabSheet1", {24, 248, 60, 13}, "Geberwert", true);
    ctl("Shape1", "rozovuv::ShapeWidget", "TabSheet1", {289, 247, 33, 14}, "", true);
    ctl("Label14", "QLabel", "TabSheet1", {328, 248, 54, 13}, "Eingang 1", true);
    ctl("Memo9", "rozovuv::ValueField", "TabSheet1", {148, 274, 97, 25}, "Memo9", true);
    ctl("Label10", "QLabel", "TabSheet1", {24, 279, 102, 13}, "Betriebsspannung", true);
    ctl("Shape2", "rozovuv::ShapeWidget", "TabSheet1", {289, 279, 33, 14}, "", true);
    ctl("Label15", "QLabel", "TabSheet1", {328, 279, 54, 13}, "Eingang 2", true);
    ctl("Shape3", "rozovuv::ShapeWidget", "TabSheet1", {59, 340, 33, 14}, "", true);
    ctl("Label16", "QLabel", "TabSheet1", {114, 340, 58, 13}, "Error UGW");
    ctl("Shape4", "rozovuv::ShapeWidget", "TabSheet1", {59, 370, 33, 14}, "", true);
    ctl("Label17", "QLabel", "TabSheet1", {114, 370, 58, 13}, "Error OGW");
    ctl("Shape5", "rozovuv::ShapeWidget", "TabSheet1", {59, 400, 33, 14}, "", true);
    ctl("Label18", "QLabel", "TabSheet1", {114, 400, 50, 13}, "Error HW");
    // Expert page.
    ctl("TabSheet2", "QWidget", "PageControl1", page, " Experten Modus ", true);
    ctl("Label2", "QLabel", "TabSheet2", {17, 37, 60, 13}, "Geberwert", true);
    ctl("Memo3", "rozovuv::ValueField", "TabSheet2", {112, 32, 97, 25}, "Memo3", true);
    ctl("Label4", "QLabel", "TabSheet2", {240, 37, 46, 13}, "Outwert");
    ctl("Memo5", "rozovuv::ValueField", "TabSheet2", {336, 32, 97, 25}, "Memo5", true);
    ctl("Label3", "QLabel", "TabSheet2", {17, 68, 46, 13}, "Poswert");
    ctl("Memo4", "rozovuv::ValueField", "TabSheet2", {112, 64, 97, 25}, "Memo4", true);
    ctl("Label5", "QLabel", "TabSheet2", {240, 68, 61, 13}, "Err&Tol-Flag");
    ctl("Memo6", "rozovuv::ValueField", "TabSheet2", {336, 63, 97, 25}, "Memo6", true);
    ctl("Button4", "QPushButton", "TabSheet2", {17, 120, 416, 25}, "Warmstart");
    ctl("Button5", "QPushButton", "TabSheet2", {17, 151, 416, 25},
        "Grenz- und Versatzwerte löschen", true);
    ctl("Button6", "QPushButton", "TabSheet2", {17, 182, 416, 25},
        "Werkseinstellung  -  4...20mA  -  MT");
    ctl("Button7", "QPushButton", "TabSheet2", {17, 240, 416, 25}, "Abgleich starten", true);
    ctl("Memo10", "rozovuv::LogBox", "TabSheet2", {21, 271, 412, 130}, "", true);
    // Flags in order: text kept at the start, visible, not enabled. The greyed state matters to
    // keyboardOrder, where Tab passes over this button unless the test enables it.
    ctl("Button8", "QPushButton", "TabSheet2", {21, 415, 412, 25}, "Nullpunkt setzen", true, true,
        false);
    // Info page.
    ctl("TabSheet4", "QWidget", "PageControl1", page, "Info / Impressum");
    // With inForm false, formDescription leaves the text alone and builtWindow requires the
    // maker's text instead. The width is not compared either, as the rectangle was drawn around a
    // different text.
    row("Label19", QStringLiteral("QLabel"), "TabSheet4", {40, 60, 114, 23}, true, true,
        maker(kMakerShortName), false, true);
    // A label that carries a picture, so builtWindow holds it to its drawn rectangle rather than
    // to a size taken from its text.
    ctl("Image2", "QLabel", "TabSheet4", {245, 44, 89, 65}, "", true);
    row("Label20", QStringLiteral("QLabel"), "TabSheet4", {56, 133, 318, 13}, true, true,
        maker(kMakerAddress), false, true);
    row("Label21", QStringLiteral("QLabel"), "TabSheet4", {40, 160, 343, 13}, true, true,
        maker(kMakerContact), false, true);
    // shownAtStart is false, so the placeholder "Memo11" has to be gone from the built window.
    ctl("Memo11", "rozovuv::NoticeBox", "TabSheet4", {40, 232, 353, 169}, "Memo11");
    Q_UNUSED(shape);
    Q_UNUSED(value);
}

// The form description on its own: exactly the places, sizes and texts it was drawn with.
void TestFormLayout::formDescription() {
    QFETCH(QString, cls);
    QFETCH(QString, parent);
    QFETCH(QRect, rect);
    QFETCH(bool, visible);
    QFETCH(bool, enabled);
    QFETCH(QString, text);
    QFETCH(bool, inForm);

    // A bare QWidget takes the place of TForm1, so none of the window's own code runs and what is
    // measured is the form description alone.
    QWidget host;
    Ui::TForm1 ui;
    ui.setupUi(&host);
    // ownerOf answers with the host's object name for controls outside the pages, and the rows
    // expect "TForm1" there.
    host.setObjectName(QStringLiteral("TForm1"));
    auto* w = host.findChild<QWidget*>(QString::fromLatin1(QTest::currentDataTag()));
    // QVERIFY returns from the test on failure, so a misspelt row name ends here instead of
    // dereferencing null below.
    QVERIFY(w);
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), cls);
    QCOMPARE(ownerOf(w), parent);
    if (!rect.isNull())
        QCOMPARE(w->geometry(), rect);
    // For a page both sides become true, so its state is not judged: the tab widget hides the
    // pages that are not in front. isHidden is used because the host is never shown, and isVisible
    // would be false for every control.
    QCOMPARE(!w->isHidden() || rect.isNull(), visible || rect.isNull());
    QCOMPARE(w->isEnabled(), enabled);
    // Texts the window writes at creation are not in the description, so those rows are compared
    // in builtWindow alone.
    if (inForm)
        QCOMPARE(shownText(host, w), text);
}

// The built window: what FormCreate left. Labels have sized themselves to their text.
void TestFormLayout::builtWindow() {
    QFETCH(QString, cls);
    QFETCH(QString, parent);
    QFETCH(QRect, rect);
    QFETCH(bool, visible);
    QFETCH(bool, enabled);
    QFETCH(QString, text);
    QFETCH(bool, inForm);
    QFETCH(bool, shownAtStart);

    FormRig rig;
    rig.form->show();
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    QWidget* const w = rig.w(QTest::currentDataTag());
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), cls);
    QCOMPARE(ownerOf(w), parent);
    QCOMPARE(w->isEnabled(), enabled);

    // Null for controls that are not labels; those fall through to the comparison of the whole
    // rectangle.
    auto* label = qobject_cast<QLabel*>(w);
    if (label && name != QLatin1String("Image2")) {
        // A label keeps its drawn top left corner while its size follows its text, so position and
        // size are checked apart.
        QCOMPARE(w->pos(), rect.topLeft());
        QCOMPARE(w->size(), label->sizeHint());
        const QFontMetrics metrics(label->font());
        QVERIFY(w->width() >= metrics.horizontalAdvance(label->text()));
        QVERIFY(w->height() >= metrics.height());
        // One line of the layout high, whatever the text; as wide as the layout within 2 pixels
        // where the text is the one it was drawn with.
        QCOMPARE(w->height(), rect.height());
        // Only a label that still has its drawn text can be compared in width. Label7 was drawn 60
        // wide and may be 58 to 62; Label16 is left out because its text has been replaced by
        // then.
        if (inForm && shownAtStart)
            QVERIFY2(qAbs(w->width() - rect.width()) <= 2,
                     qPrintable(QStringLiteral("%1 wide").arg(w->width())));
    } else if (name == QLatin1String("Shape6")) {
        // Drawn at (32, 496) and 81 wide, but stretched to 413 and moved 4 pixels down once the
        // window is built.
        QCOMPARE(w->geometry(), QRect(32, 500, 413, 8)); // placed by ShowLevel(0)
    } else if (name == QLatin1String("Shape7")) {
        // The bar inside Shape6: one pixel in from its left and top edge, 6 high within its 8, and
        // of width 0 at level 0.
        QCOMPARE(w->geometry(), QRect(33, 501, 0, 6));
    } else if (!rect.isNull()) {
        QCOMPARE(w->geometry(), rect);
    }
    // Pages are left out again, as the tab widget decides which of them is hidden.
    if (!rect.isNull())
        QCOMPARE(!w->isHidden(), visible);

    // Separates the controls that keep their first text from those already translated: Button1
    // must still read "Unteren Grenzwert setzen", while Button4 must no longer read "Warmstart".
    if (shownAtStart) {
        // Sensor and adapter fields keep their own names until the first tick writes them.
        if (inForm || label)
            QCOMPARE(shownText(*rig.form, w), text);
    } else {
        // The language table's German text stands there instead.
        QVERIFY2(shownText(*rig.form, w) != text || text.isEmpty(), qPrintable(text));
    }
}

void TestFormLayout::everyNamedControlIsAWidgetOfTheForm() {
    FormRig rig;
    // Every control the link and the engine can name is a widget of the form, except the timer.
    for (int i = 0; i < kControlCount; ++i) {
        // The cast relies on the values of Control running from 0 to kControlCount - 1 without
        // gaps.
        const auto c = static_cast<Control>(i);
        QWidget* const w = rig.form->control(c);
        // The timer is a QTimer and no widget, so null is the right answer for it and a widget
        // would be an error.
        if (c == Control::Timer1) {
            QVERIFY(!w);
            continue;
        }
        QVERIFY2(w, controlName(c).data());
        // A widget alone is not enough: two entries swapped in the lookup would both be non-null
        // and show up only by their names.
        QCOMPARE(w->objectName().toStdString(), std::string(controlName(c)));
    }
}

void TestFormLayout::labelsArePlainTextAndNeverWrap() {
    FormRig rig;
    const auto labels = rig.form->findChildren<QLabel*>();
    // The search covers all descendants, so a label added anywhere in the window changes this
    // number and needs its row in controls_data too.
    QCOMPARE(labels.size(), 21); // twenty labels and the logo
    for (const QLabel* label : labels) {
        if (label->objectName() == QLatin1String("Image2"))
            continue;
        // QLabel's default format guesses whether a text is markup. With PlainText, what a sensor
        // sends cannot turn into formatting; sensorTextIsShownAsPlainText tries that out.
        QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->objectName()));
        QVERIFY2(!label->wordWrap(), qPrintable(label->objectName()));
    }
}

void TestFormLayout::frame() {
    FormRig rig;
    TForm1& f = *rig.form;
    QCOMPARE(f.windowTitle(), QStringLiteral("    Rozovuv Ivod        V 1.01"));
    // The same size as minimum and maximum is what keeps the operator from resizing the window, so
    // the three have to change together.
    QCOMPARE(f.size(), QSize(474, 555));
    QCOMPARE(f.minimumSize(), QSize(474, 555));
    QCOMPARE(f.maximumSize(), QSize(474, 555));
    const Qt::WindowFlags flags = f.windowFlags();
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QVERIFY(!f.windowIcon().isNull());
    // The page control reaches seven pixels past the client area and is cut off there.
    QCOMPARE(rig.pages()->geometry().right() + 1 - f.width(), 7);
    // Showing does not change the client area.
    f.show();
    // Waits until the window system has really put the window up; only then could it have altered
    // the size compared next.
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QCOMPARE(f.size(), QSize(474, 555));
}

void TestFormLayout::timer1() {
    FormRig rig;
    QTimer& t = rig.timer1();
    QVERIFY(t.isActive());
    QCOMPARE(t.interval(), 500);
    // Qt's default coarse timer may be off by about 5 percent, some 25 ms at this interval; the
    // precise type keeps to the millisecond where the system can.
    QCOMPARE(t.timerType(), Qt::PreciseTimer);
}

void TestFormLayout::fontsAndColours() {
    FormRig rig;
    const QFont form = rig.form->font();
    QCOMPARE(form.family(), windowFontFamily());
    // Checked by name because a missing font is silently replaced by another, and the pixel sizes
    // in controls_data fit this one alone.
    QCOMPARE(windowFontFamily(), QStringLiteral("Tahoma")); // from fonts-wine, a build package
    QCOMPARE(form.pixelSize(), 11);
    // This only says that bold was asked for; the raw font below shows which face was really
    // loaded.
    QVERIFY(form.bold());
    // The window's 11 pixels from the bold file itself, not the regular face emboldened.
    QCOMPARE(QRawFont::fromFont(form).styleName(), QStringLiteral("Bold"));
    QCOMPARE(QRawFont::fromFont(rig.w("Label7")->font()).styleName(), QStringLiteral("Bold"));
    // And plainly bold in every size the window uses, as the controls have it: far more ink than
    // the regular face.
    for (const char* name : {"Label7", "Button1", "Memo1", "Memo10", "Label19"}) {
        const QFont shown = rig.w(name)->font();
        // Has the default weight but the pixel size the control uses, so weight is the one
        // difference between the two measurements.
        QFont regular(windowFontFamily());
        regular.setPixelSize(shown.pixelSize());
        // The ratio cancels out size and text length, so one limit serves all five controls: 1300
        // against 1000 units of ink is exactly 1.3 and still fails.
        const double ratio = inkOf(shown) / inkOf(regular);
        QVERIFY2(ratio > 1.3, qPrintable(QStringLiteral("%1, %2 px: %3 times the regular ink")
                                             .arg(QLatin1String(name))
                                             .arg(shown.pixelSize())
                                             .arg(ratio)));
    }
    const QColor navy(0, 0, 128);
    QCOMPARE(rig.w("Label7")->palette().color(QPalette::WindowText), navy);
    QCOMPARE(rig.w("Button1")->palette().color(QPalette::ButtonText), navy);
    QCOMPARE(rig.w("Label19")->font().pixelSize(), 19);
    QVERIFY(rig.w("Label19")->font().bold());
    // Compares the whole font, so a label that stops inheriting from the window is noticed even if
    // family and size still agree.
    QCOMPARE(rig.w("Label14")->font(), form);

    // The value fields do not inherit the window's 11 pixels: 13 pixels, bold, green on black.
    for (const char* name : {"Memo1", "Memo9", "Memo3", "Memo4", "Memo5", "Memo6"}) {
        auto* field = rig.w<QLineEdit>(name);
        QCOMPARE(field->font().pixelSize(), 13);
        QVERIFY(field->font().bold());
        QCOMPARE(field->palette().color(QPalette::Base), QColor(Qt::black));
        QCOMPARE(field->palette().color(QPalette::Text), QColor(0, 255, 0));
        QCOMPARE(field->alignment(), Qt::AlignCenter);
    }

    auto* log = rig.w<QPlainTextEdit>("Memo10");
    QCOMPARE(log->font().pixelSize(), 11);
    QVERIFY(log->font().bold());
    QCOMPARE(log->palette().color(QPalette::Base), QColor(128, 128, 128));
    QCOMPARE(log->palette().color(QPalette::Text), QColor(255, 255, 0));
    QVERIFY(log->isReadOnly());
    QCOMPARE(log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(log->lineWrapMode(), QPlainTextEdit::WidgetWidth);

    auto* notice = rig.w<QTextEdit>("Memo11");
    QVERIFY(!notice->isReadOnly());
    QCOMPARE(notice->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(notice->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(notice->lineWrapMode(), QTextEdit::WidgetWidth);
    QCOMPARE(notice->palette().color(QPalette::Base), rig.form->palette().color(QPalette::Button));
    // Alignment belongs to the single paragraph in a text document, so every block is looked at;
    // the mask drops the vertical bits.
    for (QTextBlock b = notice->document()->begin(); b.isValid(); b = b.next())
        QCOMPARE(b.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);

    // The three input fields go pale yellow at creation.
    const QColor paleYellow(255, 255, 192);
    for (const char* name : {"ComboBox2", "ComboBox4", "Edit1"})
        QCOMPARE(rig.w(name)->palette().color(QPalette::Base), paleYellow);
    // A combo box that cannot be edited may be painted in the button colour rather than the base
    // colour, so both roles are checked.
    QCOMPARE(rig.w("ComboBox2")->palette().color(QPalette::Button), paleYellow);
}

// The row name is the combo box and the column its page, which has to be in front before the list
// can be opened.
void TestFormLayout::dropDownLists_data() {
    QTest::addColumn<QString>("page");
    QTest::newRow("ComboBox2") << "TabSheet1";
    QTest::newRow("ComboBox4") << "TabSheet3";
}

// The open list takes the box's pale yellow, not the style's menu grey: the highlighted item
// aside, the yellow outweighs the text and the frame by far.
void TestFormLayout::dropDownLists() {
    QFETCH(QString, page);
    FormRig rig;
    QVERIFY(rig.showActive());
    rig.showPage(page.toLatin1().constData());
    auto* box = rig.w<QComboBox>(QTest::currentDataTag());
    box->showPopup();
    // The list view lives in a popup window of its own; taking that window includes the frame
    // around the entries in the picture.
    QWidget* const popup = box->view()->window();
    QVERIFY(QTest::qWaitForWindowExposed(popup));

    // In RGB32 each pixel reads as fully opaque, just as qRgb builds its values, so the colours
    // can be compared as plain numbers.
    const QImage shown = popup->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb paleYellow = qRgb(255, 255, 192);
    const QRgb highlight = box->view()->palette().color(QPalette::Highlight).rgb();
    qsizetype yellow = 0;
    qsizetype other = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb pixel = shown.pixel(x, y);
            // A comparison counts as 1 or 0. Pixels in the highlight colour go into neither sum;
            // text, frame and blended edges go into other.
            yellow += pixel == paleYellow;
            other += pixel != paleYellow && pixel != highlight;
        }
    }
    // The yellow must be more than twice the rest: with 400 other pixels, 801 yellow ones pass and
    // 800 do not.
    QVERIFY2(yellow > 2 * other,
             qPrintable(QStringLiteral("%1 against %2").arg(yellow).arg(other)));
    box->hidePopup();
}

void TestFormLayout::shapes_data() {
    QTest::addColumn<int>("shape");
    QTest::addColumn<QColor>("brush");
    QTest::addColumn<QColor>("pen");
    QTest::addColumn<bool>("penClear");
    // Serves twice: as the filling of the five lamps and as the outline of Shape6.
    const QColor grey(128, 128, 128);
    for (const char* lamp : {"Shape1", "Shape2", "Shape3", "Shape4", "Shape5"})
        QTest::newRow(lamp) << int(ShapeWidget::Circle) << grey << QColor(Qt::black) << false;
    QTest::newRow("Shape6") << int(ShapeWidget::RoundRect) << QColor(192, 192, 192) << grey
                            << false;
    QTest::newRow("Shape7") << int(ShapeWidget::RoundRect) << QColor(0, 255, 0) << QColor(Qt::black)
                            << true;
}

void TestFormLayout::shapes() {
    QFETCH(int, shape);
    QFETCH(QColor, brush);
    QFETCH(QColor, pen);
    QFETCH(bool, penClear);
    FormRig rig;
    auto* s = rig.w<ShapeWidget>(QTest::currentDataTag());
    QCOMPARE(int(s->shape()), shape);
    QCOMPARE(s->brushColor(), brush);
    QCOMPARE(s->penColor(), pen);
    QCOMPARE(s->penClear(), penClear);
    // The pixel positions below fit the 33 by 14 lamps only; the two bars end here.
    if (shape != ShapeWidget::Circle)
        return;
    // A circle of the smaller side, centred: brush in the middle, background left and right.
    const QImage image = s->grab().toImage();
    // The smaller side makes the circle 14 wide, centred at 16.5, so it runs from about 9.5 to
    // 23.5. Column 16 lies inside it, columns 2 and 30 well outside.
    QCOMPARE(image.size(), QSize(33, 14));
    QCOMPARE(QColor(image.pixel(16, 7)), brush);
    QVERIFY(QColor(image.pixel(2, 7)) != brush);
    QVERIFY(QColor(image.pixel(30, 7)) != brush);
}

void TestFormLayout::pagesWithoutExpertMode() {
    FormRig rig;
    QTabWidget* pages = rig.pages();
    QCOMPARE(pages->currentWidget(), rig.w("TabSheet3"));
    QStringList order;
    for (int i = 0; i < pages->count(); ++i)
        order << pages->widget(i)->objectName();
    // The expert page is in the list although its tab is hidden: hiding a tab keeps the page and
    // its index, so the info page stays at 3 in both modes.
    QCOMPARE(order, QStringList({"TabSheet3", "TabSheet1", "TabSheet2", "TabSheet4"}));
    QVERIFY(pages->isTabVisible(0));
    QVERIFY(pages->isTabVisible(1));
    QVERIFY(!pages->isTabVisible(2));
    QVERIFY(pages->isTabVisible(3));
    QVERIFY(pages->tabBar()->iconSize().isEmpty() || pages->tabIcon(0).isNull());
}

void TestFormLayout::pagesInExpertMode() {
    // The settings go in through the constructor, so this covers a window that starts in expert
    // mode, not one unlocked by a login.
    FormSettings expert;
    expert.ExpertMode = 1;
    FormRig rig(expert);
    QTabWidget* pages = rig.pages();
    for (int i = 0; i < 4; ++i)
        QVERIFY(pages->isTabVisible(i));
    QCOMPARE(pages->indexOf(rig.w("TabSheet2")), 2);
    // Expert mode adds a tab but does not bring it to the front.
    QCOMPARE(pages->currentWidget(), rig.w("TabSheet3"));
}

void TestFormLayout::keyboardOrder_data() {
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<bool>("zeroPointEnabled");
    // The first name is where the test sets the focus; the rest must follow by Tab. The order is
    // not that of the places on the page: Button9 at y 342 comes before Button10 at y 248.
    QTest::newRow("Start") << "TabSheet3"
                           << QStringList{"Button9", "ComboBox4", "Edit1", "Button10", "Button11"}
                           << false;
    QTest::newRow("User mode") << "TabSheet1"
                               << QStringList{"ComboBox2", "Button1", "Button2", "Button3"}
                               << false;
    // Greyed, Button8 is passed over.
    QTest::newRow("Expert mode") << "TabSheet2"
                                 << QStringList{"Button4", "Button5", "Button6", "Button7",
                                                "Memo10"}
                                 << false;
    QTest::newRow("Expert mode, zero point enabled")
        << "TabSheet2"
        << QStringList{"Button4", "Button5", "Button6", "Button7", "Button8", "Memo10"} << true;
}

void TestFormLayout::keyboardOrder() {
    QFETCH(QString, page);
    QFETCH(QStringList, order);
    QFETCH(bool, zeroPointEnabled);

    FormSettings expert;
    // Set for every row, since the expert page could not be brought up without it.
    expert.ExpertMode = 1;
    FormRig rig(expert);
    // Has to happen before the walk, because Qt leaves disabled widgets out when it looks for the
    // next stop.
    rig.form->setEnabled(Control::Button8, zeroPointEnabled);
    QVERIFY(rig.showActive());
    rig.showPage(page.toLatin1().constData());

    rig.w(order.first().toLatin1().constData())->setFocus(Qt::TabFocusReason);
    QStringList seen{QApplication::focusWidget()->objectName()};
    // Presses Tab once per name, which is one step past the list: four names give four presses and
    // five names seen. The last is taken off again, so the list is compared exactly and the stop
    // after it separately.
    for (int i = 1; i < order.size() + 1; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        seen << QApplication::focusWidget()->objectName();
    }
    const QString after = seen.takeLast();
    QCOMPARE(seen, order);
    // The next stop lies off the page's list: value fields and the hidden check box take none.
    for (const char* skipped :
         {"Memo1", "Memo9", "Memo3", "Memo4", "Memo5", "Memo6", "CheckBox1", "GroupBox1"})
        QVERIFY2(after != QLatin1String(skipped), skipped);
}

void TestFormLayout::codeFieldTakesFourCharactersMasked() {
    FormRig rig;
    QVERIFY(rig.showActive());
    auto* edit = rig.w<QLineEdit>("Edit1");
    // The field starts with "0000", so the mask shows one star for each character.
    QCOMPARE(edit->displayText(), QStringLiteral("****"));
    QCOMPARE(edit->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    rig.click("Edit1");
    // Selects the old text so that typing replaces it; a field already holding four characters
    // would take none of the new ones.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, QStringLiteral("98765"));
    // Five keys were sent and the last is dropped, so the limit of four cuts at the end.
    QCOMPARE(edit->text(), QStringLiteral("9876"));
    QCOMPARE(edit->displayText(), QStringLiteral("****"));
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(edit->displayText(), QStringLiteral("***"));
}

void TestFormLayout::valueFieldsTakeNoTyping() {
    FormSettings expert;
    // Needed for Memo3 to Memo6, which sit on the expert page.
    expert.ExpertMode = 1;
    FormRig rig(expert);
    QVERIFY(rig.showActive());
    for (const char* name : {"Memo1", "Memo9", "Memo3", "Memo4", "Memo5", "Memo6"}) {
        auto* field = rig.w<QLineEdit>(name);
        // The field's parent is its page; it must be in front for the click to reach the field.
        rig.showPage(field->parentWidget()->objectName().toLatin1().constData());
        QCOMPARE(field->focusPolicy(), Qt::NoFocus);
        rig.click(name);
        QVERIFY(QApplication::focusWidget() != field);
        // The keys are sent straight to the field, past the focus, so the field itself has to
        // refuse them and not just be out of reach for the keyboard.
        QTest::keyClicks(field, QStringLiteral("12"));
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClick(field, Qt::Key_Delete);
        // The field still holds its own name, as no tick has written a value yet; a key that got
        // through would change it.
        QCOMPARE(field->text(), QString::fromLatin1(name));
    }
}

void TestFormLayout::startState() {
    FormRig rig;
    QVERIFY(!rig.w("Button8")->isEnabled());
    // Greyed means it looks it: the window's navy text must not reach a disabled button.
    const QPalette& zeroPoint = rig.w("Button8")->palette();
    // A colour set for all palette groups at once would make the two equal, and the button would
    // look usable while it is not.
    QVERIFY(zeroPoint.color(QPalette::Disabled, QPalette::ButtonText) !=
            zeroPoint.color(QPalette::Active, QPalette::ButtonText));
    auto* range = rig.w<QComboBox>("ComboBox2");
    // No range is selected before a sensor has been identified; index 0 would already claim "0 ...
    // 10 V".
    QCOMPARE(range->currentIndex(), -1);
    QVERIFY(range->currentText().isEmpty());
    auto* language = rig.w<QComboBox>("ComboBox4");
    QCOMPARE(language->currentIndex(), 0);
    QVERIFY(!range->isEditable());
    QVERIFY(!language->isEditable());
    QVERIFY(!rig.form->isChecked(Control::CheckBox1));
    for (const char* hidden : {"CheckBox1", "Label8", "Label101"})
        QVERIFY(rig.w(hidden)->isHidden());
}

void TestFormLayout::sensorTextIsShownAsPlainText() {
    FormRig rig;
    // Holds a tag pair, an entity and an image, each of which rich text would swallow or convert;
    // the five characters of &amp; must come back as five.
    const std::string markup = "<b>VZ</b> &amp; <img src=x>";
    for (const Control c : {Control::Label1, Control::Label100}) {
        rig.form->setText(c, markup);
        auto* label = qobject_cast<QLabel*>(rig.form->control(c));
        QCOMPARE(label->text().toStdString(), markup);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        // Sized for the characters as they are, tags included.
        QVERIFY(label->width() >= QFontMetrics(label->font()).horizontalAdvance(label->text()));
    }
    // The same setText call serves labels and value fields alike, so the field is held to the same
    // rule.
    rig.form->setText(Control::Memo1, markup);
    QCOMPARE(rig.w<QLineEdit>("Memo1")->text().toStdString(), markup);
    // The log takes CR LF as one line end: the text comes back with a single newline and no stray
    // carriage return or empty line.
    rig.form->appendText(Control::Memo10, "<i>log</i>\r\nA");
    QCOMPARE(rig.w<QPlainTextEdit>("Memo10")->toPlainText(), QStringLiteral("<i>log</i>\nA"));
}

void TestFormLayout::artwork() {
    for (const int size : {16, 32, 48}) {
        const QImage icon = renderIcon(size);
        QCOMPARE(icon.size(), QSize(size, size));
        QVERIFY(qAlpha(icon.pixel(0, 0)) < 32); // rounded corner
        // For size 16 this is the pixel (8, 4): centred, a quarter of the way down, and fully
        // opaque.
        QCOMPARE(qAlpha(icon.pixel(size / 2, size / 4)), 255);
    }
    const QImage logo = renderLogo();
    QCOMPARE(logo.size(), QSize(87, 65));
    QCOMPARE(qAlpha(logo.pixel(0, 0)), 0);
    FormRig rig;
    const QPixmap shown = rig.w<QLabel>("Image2")->pixmap();
    QCOMPARE(shown.size(), QSize(87, 65));
    // The logo is 87 wide in a label of 89, so alignment decides where the 2 spare pixels go: to
    // the right.
    QCOMPARE(rig.w<QLabel>("Image2")->alignment(), Qt::AlignLeading | Qt::AlignLeft | Qt::AlignTop);
}

// Supplies main with a QApplication, which the widgets need. The moc file comes last because it
// needs the complete class, which is declared in this source and not in a header.
QTEST_MAIN(TestFormLayout)
#include "test_form_layout.moc"
