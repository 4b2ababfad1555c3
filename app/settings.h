#pragma once

// The settings file: window position, language and the unlocked expert page, in two sections of
// an INI file ("Form": Top, Left; "App": Sprache, Exp).

#include "window/form_services.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

namespace rozovuv {

inline constexpr FormSettings kDefaultSettings{};

// Windows: the public users' folder, shared by everyone on the PC. Elsewhere: RozovuvIvod.ini in
// $XDG_CONFIG_HOME, else in ~/.config.
QString defaultSettingsPath();

class IniSettingsStore final : public SettingsStore {
public:
    explicit IniSettingsStore(QString path);

    const QString& path() const { return path_; }

    FormSettings load() override;
    // Writes a new file beside the old one and puts it in place in one step.
    bool save(const FormSettings& settings, std::string& error) override;

private:
    QString path_;
};

// Where the window (outer frame of size `frame`, `saved` its top left corner) opens. A saved
// position stands while a grip of the title bar lies on one screen. One that leaves the title bar
// out of reach moves the window wholly onto the screen showing most of it; one outside every
// screen (a monitor was unplugged since the last run) falls back to the default position. With
// no screen known the saved position stands.
QPoint placeOnScreen(QPoint saved, QSize frame, const QList<QRect>& screens);

} // namespace rozovuv
