#include "app/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QTemporaryFile>
#include <QVariant>
#include <algorithm>
#include <array>
#include <cstdint>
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

// `base` first, then the four keys over it, into the file at `path`.
QSettings::Status writeKeys(const QString& path, const QByteArray& base,
                            const FormSettings& settings) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(base) != base.size() ||
        !file.flush())
        return QSettings::AccessError;
    file.close();
    QSettings ini(path, QSettings::IniFormat);
    for (const Key& key : kKeys) {
        const QString name = QString::fromLatin1(key.name);
        for (const QString& other : spellingsOf(ini, name))
            ini.remove(other);
        ini.setValue(name, settings.*key.field);
    }
    ini.sync();
    return ini.status();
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
    fresh.close();

    // Keep whatever else the file holds (other keys, other sections). An old file QSettings
    // cannot parse (a byte order mark from an old editor, a stray "[Form]=" line) would fail
    // every save from then on: it is then replaced by one holding our keys alone.
    QFile old(path_);
    const bool hadOld = old.exists();
    QByteArray oldBytes;
    if (hadOld && old.open(QIODevice::ReadOnly))
        oldBytes = old.readAll();
    QSettings::Status written = writeKeys(fresh.fileName(), oldBytes, settings);
    if (written == QSettings::FormatError && !oldBytes.isEmpty())
        written = writeKeys(fresh.fileName(), {}, settings);
    if (written != QSettings::NoError)
        return fail(QStringLiteral("writing the new file failed"));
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

namespace {

// The part of the title bar that must lie on one screen to be grabbed: its top rows, wider than
// the minimise and close buttons at one of its ends.
constexpr std::int64_t kTitleBarGripWidth = 100;
constexpr std::int64_t kTitleBarGripHeight = 24;

// Edges in 64 bits: a hand-edited file may put the window at the very end of int's range, where
// QRect's own edge arithmetic overflows.
struct Edges {
    std::int64_t left, top, right, bottom;
};

Edges edgesOf(const QRect& r) {
    return {r.x(), r.y(), std::int64_t{r.x()} + r.width(), std::int64_t{r.y()} + r.height()};
}

std::int64_t overlap(std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
    return std::max<std::int64_t>(0, std::min(a1, b1) - std::max(a0, b0));
}

bool titleBarReachable(const Edges& window, const Edges& screen) {
    const std::int64_t grip = std::min(kTitleBarGripWidth, window.right - window.left);
    return window.top >= screen.top && window.top + kTitleBarGripHeight <= screen.bottom &&
           overlap(window.left, window.right, screen.left, screen.right) >= grip;
}

// Into the screen, the top left corner first when the window is larger than the screen.
std::int64_t clampInto(std::int64_t at, std::int64_t length, std::int64_t low, std::int64_t high) {
    return std::max(low, std::min(at, high - length));
}

} // namespace

QPoint placeOnScreen(QPoint saved, QSize frame, const QList<QRect>& screens) {
    if (screens.isEmpty())
        return saved;
    const std::int64_t width = std::max(frame.width(), 1);
    const std::int64_t height = std::max(frame.height(), 1);
    const Edges window{saved.x(), saved.y(), std::int64_t{saved.x()} + width,
                       std::int64_t{saved.y()} + height};

    std::optional<Edges> best;
    std::int64_t bestArea = 0;
    for (const QRect& r : screens) {
        const Edges screen = edgesOf(r);
        if (titleBarReachable(window, screen))
            return saved;
        const std::int64_t area = overlap(window.left, window.right, screen.left, screen.right) *
                                  overlap(window.top, window.bottom, screen.top, screen.bottom);
        if (area > bestArea) {
            bestArea = area;
            best = screen;
        }
    }
    // Partly on a screen, but out of reach: wholly onto the screen that shows most of it.
    if (best)
        return {static_cast<int>(clampInto(window.left, width, best->left, best->right)),
                static_cast<int>(clampInto(window.top, height, best->top, best->bottom))};
    return {kDefaultSettings.Left, kDefaultSettings.Top};
}

} // namespace rozovuv
