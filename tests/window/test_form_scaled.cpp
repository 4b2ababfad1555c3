// The window on a screen that scales (ctest runs this at QT_SCALE_FACTOR 1.5 and 2): its
// 11-pixel text is as heavy as the bold bitmaps it is drawn with at a ratio of 1.

#include "form_rig.h"
#include "window/window_font.h"
#include "window/window_style.h"

#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <cmath>

using namespace rozovuv;
using namespace rozovuv::test;

namespace {

// The ink of the text in `with` against the same widget without it, as a share of full ink per
// logical pixel: 1 for a pixel wholly in the text's colour.
double textInk(const QImage& with, const QImage& without, const QColor& text,
               const QColor& background) {
    const QImage a = with.convertToFormat(QImage::Format_RGB32);
    const QImage b = without.convertToFormat(QImage::Format_RGB32);
    const double full = std::abs(qGray(text.rgb()) - qGray(background.rgb()));
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) / full;
    const double ratio = with.devicePixelRatio();
    return sum / (ratio * ratio);
}

// The same text as the window draws it at a ratio of 1: the bold face's bitmaps.
double inkAtRatioOne(const QString& text) {
    const QFont font = windowFont(11, 1.0);
    QImage picture(QFontMetrics(font).horizontalAdvance(text) + 8, 20, QImage::Format_RGB32);
    picture.fill(Qt::white);
    const QImage blank = picture;
    QPainter p(&picture);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(picture.rect(), Qt::AlignCenter, text);
    p.end();
    return textInk(picture, blank, Qt::black, Qt::white);
}

} // namespace

class TestFormScaled : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The application's style, as the program sets it.
        QApplication::setStyle(new WindowStyle);
    }

    void textAsHeavyAsAtRatioOne_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("page");
        QTest::newRow("label") << "Label7"
                               << "TabSheet1";
        QTest::newRow("button") << "Button1"
                                << "TabSheet1";
    }

    void textAsHeavyAsAtRatioOne() {
        QFETCH(QString, control);
        QFETCH(QString, page);
        const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
        if (qFuzzyCompare(ratio, 1.0))
            QSKIP("for a screen that scales: run with QT_SCALE_FACTOR above 1");
        FormRig rig;
        QVERIFY(rig.showActive());
        rig.showPage(page.toLatin1().constData());
        auto* widget = rig.w(control.toLatin1().constData());
        const QString text = widget->property("text").toString();
        QVERIFY(!text.isEmpty());
        const QImage with = widget->grab().toImage();
        QCOMPARE(with.devicePixelRatio(), ratio);
        widget->setProperty("text", QString());
        const QImage without = widget->grab().toImage();
        const QPalette::ColorRole role =
            qobject_cast<QPushButton*>(widget) ? QPalette::ButtonText : QPalette::WindowText;
        const QPalette::ColorRole under =
            qobject_cast<QPushButton*>(widget) ? QPalette::Button : QPalette::Window;
        const double ink =
            textInk(with, without, widget->palette().color(role), widget->palette().color(under));
        const double bitmaps = inkAtRatioOne(text);
        qInfo("%s at %.1f: ink %.1f, the bitmaps' %.1f (%.2f)", qPrintable(text), ratio, ink,
              bitmaps, ink / bitmaps);
        // Struck once, the emboldened face has 0.75-0.81 of the bitmaps' ink; struck twice,
        // 1.00-1.06.
        QVERIFY2(ink >= 0.9 * bitmaps && ink <= 1.25 * bitmaps,
                 qPrintable(QString("%1 against %2").arg(ink).arg(bitmaps)));
    }
};

QTEST_MAIN(TestFormScaled)
#include "test_form_scaled.moc"
