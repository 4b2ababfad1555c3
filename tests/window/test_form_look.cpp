// The window readable on any desktop: a dark palette set before the window is built leaves every
// label legible (the form brings its own light palette); the 11-pixel face stays bold and smooth
// on a screen that scales; the Info page's contact line fits the page.

#include "form_rig.h"
#include "window/window_font.h"

#include <QAbstractItemView>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QTabBar>
#include <cmath>
#include <map>

using namespace rozovuv;
using namespace rozovuv::test;

namespace {

// A dark scheme as qt6ct's "darker" gives it: light text on near-black.
QPalette darkPalette() {
    QPalette p;
    const QColor window(0x20, 0x20, 0x20), base(0x14, 0x14, 0x14), text(0xE0, 0xE0, 0xE0);
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, window);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, window);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::Light, QColor(0x40, 0x40, 0x40));
        p.setColor(group, QPalette::Midlight, QColor(0x30, 0x30, 0x30));
        p.setColor(group, QPalette::Mid, QColor(0x18, 0x18, 0x18));
        p.setColor(group, QPalette::Dark, QColor(0x10, 0x10, 0x10));
        p.setColor(group, QPalette::Shadow, Qt::black);
        p.setColor(group, QPalette::Highlight, QColor(0x30, 0x50, 0x80));
        p.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    return p;
}

// The WCAG contrast ratio of two colours.
double luminance(const QColor& c) {
    const auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour most of a rectangle of the picture has: what a label's text stands on.
QColor background(const QImage& picture, const QRect& r) {
    std::map<QRgb, int> counts;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (picture.rect().contains(x, y))
                ++counts[picture.pixel(x, y)];
    QRgb most = 0;
    int seen = 0;
    for (const auto& [rgb, n] : counts)
        if (n > seen) {
            most = rgb;
            seen = n;
        }
    return QColor::fromRgb(most);
}

const char* pageOf(const QWidget* w) {
    for (const char* page : {"TabSheet3", "TabSheet1", "TabSheet2", "TabSheet4"})
        for (const QWidget* p = w; p; p = p->parentWidget())
            if (p->objectName() == QLatin1String(page))
                return page;
    return nullptr;
}

struct Ink {
    double total = 0;       // darkness summed over the picture, in full pixels
    double smoothShare = 0; // share of the inked pixels neither background nor full ink
};

// The text black on white at a device pixel ratio, as a screen of that ratio draws it.
Ink inkOf(const QFont& font, qreal ratio) {
    const QString text = QStringLiteral("Betriebsspannung Eingang Geberwert 4...20mA");
    const QSize size(QFontMetrics(font).horizontalAdvance(text) + 8, 20);
    QImage picture(size * ratio, QImage::Format_Grayscale8);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::white);
    {
        QPainter painter(&picture);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QPointF(4, 15), text);
    }
    Ink ink;
    int inked = 0, smooth = 0;
    for (int y = 0; y < picture.height(); ++y) {
        const uchar* line = picture.constScanLine(y);
        for (int x = 0; x < picture.width(); ++x) {
            const int darkness = 255 - line[x];
            if (darkness == 0)
                continue;
            ++inked;
            if (darkness < 230)
                ++smooth;
            ink.total += darkness / 255.0;
        }
    }
    // In the picture's own pixels: a ratio of 2 draws the same text with four times the pixels.
    ink.total /= ratio * ratio;
    ink.smoothShare = inked > 0 ? double(smooth) / inked : 0;
    return ink;
}

} // namespace

class TestFormLook : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Before any window is built, as a desktop's scheme is there before the program starts.
        QApplication::setPalette(darkPalette());
    }
    void labelsReadableOnADarkDesktop_data();
    void labelsReadableOnADarkDesktop();
    void openListsReadableOnADarkDesktop_data();
    void openListsReadableOnADarkDesktop();
    void smallFaceBoldAndSmoothAtEveryRatio_data();
    void smallFaceBoldAndSmoothAtEveryRatio();
    void contactLineFitsTheInfoPage();
    void focusedTabShowsIt();
};

void TestFormLook::labelsReadableOnADarkDesktop_data() {
    QTest::addColumn<QString>("label");
    FormSettings expert;
    expert.ExpertMode = 1;
    FormRig rig(expert);
    for (const QLabel* label : rig.form->findChildren<QLabel*>()) {
        // Label8 and Label101 are never shown.
        if (label->objectName() == QLatin1String("Image2") || label->isHidden())
            continue;
        QTest::newRow(qPrintable(label->objectName())) << label->objectName();
    }
    QTest::newRow("GroupBox1") << "GroupBox1";
}

void TestFormLook::labelsReadableOnADarkDesktop() {
    QFETCH(QString, label);
    FormSettings expert;
    expert.ExpertMode = 1;
    FormRig rig(expert);
    QVERIFY(rig.showActive());
    QWidget* const w = rig.w(label.toLatin1().constData());
    if (const char* page = pageOf(w))
        rig.showPage(page);
    const QImage picture = rig.form->grab().toImage();
    // A group box's caption stands in its top rows; a label fills its box.
    QRect box(w->mapTo(rig.form.get(), QPoint(0, 0)), w->size());
    if (qobject_cast<QGroupBox*>(w))
        box.setHeight(QFontMetrics(w->font()).height());

    const QColor text = w->palette().color(QPalette::WindowText);
    const QColor under = background(picture, box);
    const double ratio = contrast(text, under);
    QVERIFY2(
        ratio >= 4.5,
        qPrintable(QString("%1 on %2: %3:1").arg(text.name(), under.name()).arg(ratio, 0, 'f', 2)));
}

void TestFormLook::openListsReadableOnADarkDesktop_data() {
    QTest::addColumn<QString>("box");
    QTest::newRow("range box") << "ComboBox2";
    QTest::newRow("language box") << "ComboBox4";
}

void TestFormLook::openListsReadableOnADarkDesktop() {
    QFETCH(QString, box);
    FormRig rig;
    auto* list = rig.w<QComboBox>(box.toLatin1().constData());
    const QPalette p = list->view()->palette();
    for (const auto& [text, under] : {std::pair{QPalette::Text, QPalette::Base}}) {
        const double ratio = contrast(p.color(text), p.color(under));
        QVERIFY2(ratio >= 4.5, qPrintable(QString("%1 on %2: %3:1")
                                              .arg(p.color(text).name(), p.color(under).name())
                                              .arg(ratio, 0, 'f', 2)));
    }
    // The box itself, closed: its text on the pale yellow.
    QVERIFY(contrast(list->palette().color(QPalette::ButtonText),
                     list->palette().color(QPalette::Button)) >= 4.5);
}

void TestFormLook::smallFaceBoldAndSmoothAtEveryRatio_data() {
    QTest::addColumn<double>("ratio");
    QTest::newRow("1") << 1.0;
    QTest::newRow("1.5") << 1.5;
    QTest::newRow("2") << 2.0;
}

void TestFormLook::smallFaceBoldAndSmoothAtEveryRatio() {
    QFETCH(double, ratio);
    const QFont bold = windowFont(11, ratio);
    // The same family and size, upright: what the labels would look like without the bold face.
    QFont regular(bold.family());
    regular.setPixelSize(11);
    regular.setStyleStrategy(bold.styleStrategy());
    regular.setHintingPreference(bold.hintingPreference());

    const Ink b = inkOf(bold, ratio);
    const Ink r = inkOf(regular, ratio);
    qInfo("%s: ink bold %.0f, regular %.0f (%.2f), smooth bold %.0f %%", qPrintable(bold.family()),
          b.total, r.total, b.total / r.total, 100 * b.smoothShare);
    QVERIFY2(b.total >= 1.2 * r.total,
             qPrintable(QString("bold %1 against regular %2").arg(b.total).arg(r.total)));
    // The bitmaps of ratio 1 are sharp by design; a scaled screen draws outlines, smoothed.
    if (ratio != 1.0)
        QVERIFY2(b.smoothShare >= 0.25, qPrintable(QString::number(b.smoothShare)));
}

void TestFormLook::contactLineFitsTheInfoPage() {
    FormRig rig;
    QVERIFY(rig.showActive());
    rig.showPage("TabSheet4");
    auto* line = rig.w<QLabel>("Label21");
    QCOMPARE(line->size(), line->sizeHint()); // the whole text, none cut
    // The window's right edge cuts the page control off: the line must end inside the window.
    const QPoint end = line->mapTo(rig.form.get(), QPoint(line->width(), 0));
    QVERIFY2(end.x() <= rig.form->width() - 8, qPrintable(QString("ends at %1 of %2 in %3")
                                                              .arg(end.x())
                                                              .arg(rig.form->width())
                                                              .arg(line->font().family())));
    qInfo("contact line in %s: %d pixels, ends at %d of %d", qPrintable(line->font().family()),
          line->width(), end.x(), rig.form->width());
}

// A click on a tab leaves the focus on the tab bar: the selected tab shows it, and only that tab;
// once the focus goes to a control of the page, the tab looks as before.
void TestFormLook::focusedTabShowsIt() {
    FormRig rig;
    QVERIFY(rig.showActive());
    QTabBar* const bar = rig.pages()->tabBar();
    const int index = rig.pages()->indexOf(rig.w("TabSheet1"));
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    QVERIFY(bar->hasFocus());
    const QRect tab = bar->tabRect(index);
    const QImage focused = bar->grab(tab).toImage();
    const QImage other =
        bar->grab(bar->tabRect(rig.pages()->indexOf(rig.w("TabSheet3")))).toImage();
    rig.w("ComboBox2")->setFocus(Qt::OtherFocusReason);
    QVERIFY(!bar->hasFocus());
    const QImage unfocused = bar->grab(tab).toImage();
    QVERIFY(focused != unfocused);
    QTest::mouseClick(bar, Qt::LeftButton, {}, rig.pages()->tabBar()->tabRect(index).center());
    QVERIFY(bar->hasFocus());
    QCOMPARE(bar->grab(bar->tabRect(rig.pages()->indexOf(rig.w("TabSheet3")))).toImage(), other);
    // The mark is the text's ink on the tab's edge: dark pixels where the frame was light.
    int changed = 0;
    for (int y = 0; y < focused.height(); ++y)
        for (int x = 0; x < focused.width(); ++x)
            if (qGray(focused.pixel(x, y)) + 60 < qGray(unfocused.pixel(x, y)))
                ++changed;
    QVERIFY2(changed >= tab.width(), qPrintable(QString::number(changed)));
}

QTEST_MAIN(TestFormLook)
#include "test_form_look.moc"
