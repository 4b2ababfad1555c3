// Where the settings file and the expert code live on Linux: the XDG base directories.

#include "app/expert_code.h"
#include "app/settings.h"

#include <QDir>

namespace rozovuv {

QString defaultSettingsPath() {
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the base directory rules say.
    QString dir = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (dir.isEmpty() || QDir::isRelativePath(dir))
        dir = QDir::homePath() + QStringLiteral("/.config");
    return dir + QStringLiteral("/RozovuvIvod.ini");
}

QStringList systemConfigDirs() {
    QStringList dirs;
    for (const QString& d : qEnvironmentVariable("XDG_CONFIG_DIRS").split(u':', Qt::SkipEmptyParts))
        if (!QDir::isRelativePath(d))
            dirs.push_back(d);
    if (dirs.isEmpty())
        dirs.push_back(QStringLiteral("/etc/xdg"));
    return dirs;
}

QString systemConfigDirsRule() {
    return QStringLiteral("the first of $XDG_CONFIG_DIRS, else\n/etc/xdg");
}

} // namespace rozovuv
