#include "window/window_font.h"

#include "window/tahoma.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace rozovuv {

namespace {

constexpr auto kFallbackFamily = "DejaVu Sans";

// The bold file is bold in its bitmaps, which are drawn only without antialiasing, and at 11
// pixels they are: its outlines, which antialiased text is drawn from, have the regular face's
// thin strokes. Other sizes take the regular face emboldened. The bitmaps are 11 device pixels
// high: on a screen that scales (a ratio of 1.5 draws 11 pixels with 16.5), there is no bitmap,
// and the bold file's thin outlines would be drawn unsmoothed.
constexpr int kBoldBitmapPixels = 11;

qreal primaryScreenRatio() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

// Tahoma's line on Windows: ascent 2049 and descent 423 font units (usWinAscent, usWinDescent,
// the same in the free files) on a 2048-unit em, 13 pixels at 11, 23 at 19: the label heights the
// window was laid out with. Qt takes the free files' shorter line from elsewhere in them.
constexpr double kLayoutLinePerEm = (2049.0 + 423.0) / 2048.0;

} // namespace

QString windowFontFamily() {
    static const QString family = [] {
        const QString tahoma = tahomaFamily();
        return tahoma.isEmpty() ? QString::fromLatin1(kFallbackFamily) : tahoma;
    }();
    return family;
}

QFont windowFont(int pixelSize, qreal devicePixelRatio) {
    QFont font(windowFontFamily());
    font.setPixelSize(pixelSize);
    font.setBold(true);
    if (windowFontFamily() == QLatin1String(kFallbackFamily))
        return font;
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : primaryScreenRatio();
    if (pixelSize == kBoldBitmapPixels && qFuzzyCompare(ratio, 1.0)) {
        font.setStyleStrategy(QFont::NoAntialias);
        // The advances of the hinted glyphs, the bitmaps' own: the outlines' would leave gaps.
        font.setHintingPreference(QFont::PreferFullHinting);
    } else {
        font.setStyleName(QStringLiteral("Regular"));
        // Set, so a control does not take the window's 11-pixel choices.
        font.setStyleStrategy(QFont::PreferDefault);
        font.setHintingPreference(QFont::PreferDefaultHinting);
    }
    return font;
}

qreal overstrikeOf(const QFont& font, qreal devicePixelRatio) {
    constexpr qreal kHalfPixel = 0.5;
    const bool standsInForBitmaps = font.pixelSize() == kBoldBitmapPixels && font.bold() &&
                                    font.family() == windowFontFamily() &&
                                    windowFontFamily() != QLatin1String(kFallbackFamily);
    return standsInForBitmaps && !qFuzzyCompare(devicePixelRatio, 1.0) ? kHalfPixel : 0.0;
}

int layoutLineHeight(int pixelSize) {
    return static_cast<int>(std::lround(pixelSize * kLayoutLinePerEm));
}

int missingLeading(const QFont& font) {
    return std::max(0, layoutLineHeight(font.pixelSize()) - QFontMetrics(font).height());
}

} // namespace rozovuv
