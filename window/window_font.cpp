#include "window/window_font.h"

#include <QFile>
#include <QFontDatabase>

namespace rozovuv {

namespace {

constexpr auto kTahomaFile = "/usr/share/wine/fonts/tahoma.ttf";
constexpr auto kFallbackFamily = "DejaVu Sans";

QString registerTahoma() {
    if (!QFile::exists(QString::fromLatin1(kTahomaFile)))
        return QString::fromLatin1(kFallbackFamily);
    const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(kTahomaFile));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? QString::fromLatin1(kFallbackFamily) : families.first();
}

} // namespace

QString windowFontFamily() {
    static const QString family = registerTahoma();
    return family;
}

QFont windowFont(int pixelSize) {
    QFont font(windowFontFamily());
    font.setPixelSize(pixelSize);
    font.setBold(true);
    return font;
}

} // namespace rozovuv
