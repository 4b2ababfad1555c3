#include "app/expert_code.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace rozovuv {

// /etc/xdg and its kind belong to root; the file itself is written 0644.
bool keepFolderForAdministrators(const QString&, QString&) {
    return true;
}

// mkdir takes the umask off its mode: 0777 under umask 000, where anyone could swap the hash, and
// 0700 under 077, where no user's session could read it. So each folder made gets 0755 itself.
bool makeExpertCodeFolder(const QString& folder, QString& error) {
    const QFileInfo info(folder);
    if (info.isDir())
        return true;
    if (!makeExpertCodeFolder(info.absolutePath(), error))
        return false;
    const QByteArray path = QFile::encodeName(info.absoluteFilePath());
    if (::mkdir(path.constData(), 0755) != 0 && errno != EEXIST) {
        error = QStringLiteral("cannot create %1: %2")
                    .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (::chmod(path.constData(), 0755) != 0) {
        error = QStringLiteral("cannot make %1 0755: %2")
                    .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

QString writableByOthers(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || (st.st_mode & S_IWOTH) == 0)
        return {};
    return QStringLiteral("%1 (mode %2) can be written by other users")
        .arg(path)
        .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
}

} // namespace rozovuv
