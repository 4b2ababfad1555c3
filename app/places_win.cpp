// Where the settings file and the expert code live on Windows: the settings in the public users'
// folder, shared by everyone on the PC; the expert code's hash below %ProgramData%.

#include "app/expert_code.h"
#include "app/settings.h"

#include <QDir>

namespace rozovuv {

QString defaultSettingsPath() {
    return QStringLiteral("c:/users/public/RozovuvIvod.ini");
}

QStringList systemConfigDirs() {
    QString dir = qEnvironmentVariable("ProgramData");
    if (dir.isEmpty() || QDir::isRelativePath(dir))
        dir = QStringLiteral("c:/ProgramData");
    return {QDir::fromNativeSeparators(dir)};
}

QString systemConfigDirsRule() {
    return QStringLiteral("%ProgramData%; run this as administrator");
}

} // namespace rozovuv
