#include "window/tahoma.h"

#include <QFile>
#include <QFontDatabase>

namespace rozovuv {

namespace {

// Both faces: Qt's emboldened regular face is 10-17 % narrower than the bold one, and the
// labels size themselves to their text.
constexpr auto kTahomaRegular = "/usr/share/wine/fonts/tahoma.ttf";
constexpr auto kTahomaBold = "/usr/share/wine/fonts/tahomabd.ttf";

} // namespace

QString tahomaFamily() {
    QString family;
    for (const char* file : {kTahomaRegular, kTahomaBold}) {
        if (!QFile::exists(QString::fromLatin1(file)))
            continue;
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(file));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (family.isEmpty() && !families.isEmpty())
            family = families.first();
    }
    return family;
}

} // namespace rozovuv
