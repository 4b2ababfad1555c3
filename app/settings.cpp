#include "app/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QTemporaryFile>
#include <QVariant>
#include <array>
#include <filesystem>
#include <optional>
#include <system_error>

namespace rozovuv {

namespace {

struct Key {
    const char* name; // "Section/Key" as QSettings spells it
    int FormSettings::*field;
};

constexpr std::array<Key, 4> kKeys{{
    {"Form/Top", &FormSettings::Top},
    {"Form/Left", &FormSettings::Left},
    {"App/Sprache", &FormSettings::LanguageIndex},
    {"App/Exp", &FormSettings::ExpertMode},
}};

// Windows treats INI section and key names without regard to case, and people edit this file by
// hand; QSettings does not, so look the key up ourselves.
QStringList spellingsOf(const QSettings& ini, const QString& key) {
    QStringList found;
    for (const QString& k : ini.allKeys())
        if (k.compare(key, Qt::CaseInsensitive) == 0)
            found.push_back(k);
    return found;
}

// Decimal integers only, as the file has always held; anything else (a list, "12abc", a number
// beyond int) is no value at all.
std::optional<int> integerOf(const QVariant& v) {
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok, 10);
    return ok ? std::optional<int>(n) : std::nullopt;
}

std::string text(const QString& s) {
    return s.toStdString();
}

} // namespace

QString defaultSettingsPath() {
#ifdef Q_OS_WIN
    return QStringLiteral("c:/users/public/RozovuvIvod.ini");
#else
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the base directory rules say.
    QString dir = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (dir.isEmpty() || QDir::isRelativePath(dir))
        dir = QDir::homePath() + QStringLiteral("/.config");
    return dir + QStringLiteral("/RozovuvIvod.ini");
#endif
}

IniSettingsStore::IniSettingsStore(QString path) : path_(std::move(path)) {}

FormSettings IniSettingsStore::load() {
    FormSettings s = kDefaultSettings;
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        return s;
    // Read through a private copy: QSettings caches files process-wide and trusts a size and a
    // millisecond time stamp to notice changes, so a file rewritten quickly with the same length
    // would read as its old self. Without room for the copy, the file itself is read.
    QTemporaryFile copy;
    const bool copied = copy.open() && copy.write(file.readAll()) >= 0 && copy.flush();
    copy.close();
    const QSettings ini(copied ? copy.fileName() : path_, QSettings::IniFormat);
    for (const Key& key : kKeys) {
        const QStringList spellings = spellingsOf(ini, QString::fromLatin1(key.name));
        if (spellings.isEmpty())
            continue;
        if (const auto n = integerOf(ini.value(spellings.front())))
            s.*key.field = *n;
    }
    return s;
}

// The new file is written next to the old one under a name of its own and then renamed over it:
// a failure at any step leaves the old file as it was. QSettings is pointed at the new file
// only; pointed at the real one it would keep the values of a failed write in its process-wide
// cache and hand them to the next reader as if they had been saved.
bool IniSettingsStore::save(const FormSettings& settings, std::string& error) {
    const QFileInfo target(path_);
    const QString where = QDir::toNativeSeparators(target.absoluteFilePath());
    const auto fail = [&](const QString& why) {
        error = text(QStringLiteral("%1: %2").arg(where, why));
        return false;
    };

    if (!QDir().mkpath(target.absolutePath()))
        return fail(QStringLiteral("its folder cannot be created"));

    QTemporaryFile fresh(target.absoluteFilePath() + QStringLiteral(".XXXXXX"));
    if (!fresh.open())
        return fail(fresh.errorString());

    // Keep whatever else the file holds (other keys, other sections).
    QFile old(path_);
    const bool hadOld = old.exists();
    if (hadOld && old.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = old.readAll();
        if (fresh.write(bytes) != bytes.size() || !fresh.flush())
            return fail(fresh.errorString());
    }
    fresh.close();

    {
        QSettings ini(fresh.fileName(), QSettings::IniFormat);
        for (const Key& key : kKeys) {
            const QString name = QString::fromLatin1(key.name);
            for (const QString& other : spellingsOf(ini, name))
                ini.remove(other);
            ini.setValue(name, settings.*key.field);
        }
        ini.sync();
        if (ini.status() != QSettings::NoError)
            return fail(QStringLiteral("writing the new file failed"));
    }
    if (hadOld)
        QFile::setPermissions(fresh.fileName(), old.permissions());

    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(fresh.fileName().toStdU16String()),
                            std::filesystem::path(path_.toStdU16String()), ec);
    if (ec)
        return fail(QString::fromStdString(ec.message()));
    fresh.setAutoRemove(false);
    error.clear();
    return true;
}

QPoint placeOnScreen(QPoint saved, QSize frame, const QList<QRect>& screens) {
    if (screens.isEmpty())
        return saved;
    const QRect window(saved, frame.expandedTo(QSize(1, 1)));
    for (const QRect& screen : screens)
        if (screen.intersects(window))
            return saved;
    return {kDefaultSettings.Left, kDefaultSettings.Top};
}

} // namespace rozovuv
