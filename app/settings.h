#pragma once

// The settings file: window position, language and the unlocked expert page, in two sections of
// an INI file ("Form": Top, Left; "App": Sprache, Exp); and in a third, once the trend window has
// been open, its place and size ("Trend": Left, Top, Width, Height).

#include "window/form_services.h"

#include <QByteArray>
#include <QList>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>
#include <optional>

namespace rozovuv {

inline constexpr FormSettings kDefaultSettings{};

// A settings file holds a few small numbers; anything bigger is not one, and is neither read nor
// replaced.
inline constexpr qint64 kMaxSettingsFileBytes = 1 << 20;

// Windows: the public users' folder, shared by everyone on the PC. Elsewhere: RozovuvIvod.ini in
// $XDG_CONFIG_HOME, else in ~/.config.
QString defaultSettingsPath();

// The file's text as the store reads it: sections and keys without regard to ASCII case, blanks
// around names and values ignored, the first occurrence of a key in any section of its name
// counts, values are decimal integers within int. Anything else gives the default.
FormSettings parseSettings(const QByteArray& text);

// `old` with the keys in it set to `settings`: every line the reader does not take as one of them
// is kept byte for byte; the keys go under the first "Form", "App" and "Trend" headers, or into
// sections added at the end ("Trend" only when the trend window has a place).
// parseSettings(composeSettings(x, s)) is `s` for any `x`.
QByteArray composeSettings(const QByteArray& old, const FormSettings& settings);

// Why a load gave the defaults although something is at the path, in English (for a log).
struct LoadProblem {
    QString path;
    QString reason;
};

class IniSettingsStore final : public SettingsStore {
public:
    // Told when a load falls back to the defaults because of what lies at the path (a missing
    // file is no problem). By default: a line on standard error.
    using LoadReport = std::function<void(const LoadProblem&)>;
    // Steps of a save, for tests that change the folder between them or end the process there.
    // `temporary` is the path of the new file once it exists. A file written in place has the
    // new bytes at its start (InPlaceWritten), then its new length (InPlaceCut).
    enum class SaveStep {
        FolderOpened,
        OldFileRead,
        TemporaryCreated,
        TemporaryWritten,
        InPlaceWritten,
        InPlaceCut
    };
    // A new file left behind by a killed save is removed by a later one once it is this old.
    static constexpr int kStaleTemporarySeconds = 5 * 60;
    using SaveHook = std::function<void(SaveStep, const QString& temporary)>;

    explicit IniSettingsStore(QString path, LoadReport report = {});

    const QString& path() const { return path_; }

    FormSettings load() override;
    // Writes a new file beside the old one through its own descriptor and renames it over the
    // old one; where the folder may not be written, writes the old file in place. Nothing is
    // written when the file already holds what would be written. A symbolic link is followed to
    // the file it names.
    std::optional<SaveFailure> save(const FormSettings& settings) override;

    void setSaveHook(SaveHook hook) { hook_ = std::move(hook); }

private:
    QString path_;
    LoadReport report_;
    SaveHook hook_;
};

// Where the window (outer frame of size `frame`, `saved` its top left corner) opens. A saved
// position stands while a grip of the title bar lies on one screen. One that leaves the title bar
// out of reach moves the window wholly onto the screen showing most of it; one outside every
// screen (a monitor was unplugged since the last run) falls back to the default position. With
// no screen known the saved position stands.
QPoint placeOnScreen(QPoint saved, QSize frame, const QList<QRect>& screens);

// The trend window's saved place by the same rule, its frame `frame` around the saved inside:
// kept, or moved onto the screen showing most of it; outside every screen, forgotten (it opens
// beside the main window).
FormSettings keepTrendOnScreen(FormSettings settings, QMargins frame, const QList<QRect>& screens);

} // namespace rozovuv
