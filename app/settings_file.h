#pragma once

// The settings file's platform part, for the store (settings_store.cpp): reading the file, and a
// save's steps on the platform's file calls. Each platform's file (settings_store_unix.cpp,
// settings_store_win.cpp) gives these; the reasons a load falls back to the defaults, composing
// the new text and leaving an unchanged file alone are the store's, the same everywhere.

#include "app/settings.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <variant>

namespace rozovuv::settings_file {

using Problem = SaveFailure::Problem;

// A failure before a SaveFailure is made: what, where, and the error as errno (Windows' errors as
// their errno counterparts, so the messages read the same).
struct Fault {
    Problem problem;
    QString path;
    int error = 0;
};

// The bytes of the file at `settingsPath`; nothing when there is no file; or why it cannot be
// read.
std::variant<std::optional<QByteArray>, Fault> readFile(const QString& settingsPath);

// One save, step by step.
class FileSave {
public:
    virtual ~FileSave() = default;
    // Makes the folder where it is missing and opens it.
    virtual std::optional<Fault> openFolder() = 0;
    // Reads the file the save is to replace; no file there is no fault.
    virtual std::optional<Fault> readOld() = 0;
    virtual bool oldExists() const = 0;
    // Empty when there was no file.
    virtual const QByteArray& oldBytes() const = 0;
    // The file the save writes, for a fault about it.
    virtual QString filePath() const = 0;
    // Puts `text` in place of the old file, as safely as the folder allows.
    virtual std::optional<Fault> writeNew(const QByteArray& text) = 0;
};

// A save of the file at `settingsPath`; or why it cannot even begin. `hook` is told of the steps
// inside writeNew and outlives the save.
std::variant<std::unique_ptr<FileSave>, Fault> beginSave(const QString& settingsPath,
                                                         const IniSettingsStore::SaveHook& hook);

} // namespace rozovuv::settings_file
