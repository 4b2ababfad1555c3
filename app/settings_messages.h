#pragma once

// What the operator reads when the settings could not be saved, in German and English: plain
// text, to be shown as such (a path may hold anything, markup included).

#include "app/settings.h"

#include <QString>

namespace rozovuv {

// What failed, naming the folder or the file, in the window's language; after the settings
// file's own path when that is another one.
QString describeSaveFailure(const SaveFailure& failure, int languageIndex);

// The save-error dialog's text around the reason describeSaveFailure gave.
QString settingsNotSavedText(const QString& reason, int languageIndex);

} // namespace rozovuv
