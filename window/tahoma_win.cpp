#include "window/tahoma.h"

#include <QFontDatabase>

namespace rozovuv {

// Every Windows has Tahoma with its bold face among its own fonts.
QString tahomaFamily() {
    const QString tahoma = QStringLiteral("Tahoma");
    return QFontDatabase::hasFamily(tahoma) ? tahoma : QString{};
}

} // namespace rozovuv
