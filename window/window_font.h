#pragma once

// The window's font: Tahoma bold, sized in pixels so the layout does not follow the screen's
// pixels per inch.

#include <QFont>

namespace rozovuv {

// Registers Debian's free Tahoma once per process (only the regular face: Qt's emboldened
// regular looks closer to the original bold than the bold file does). Falls back to a common
// sans family when the font package is missing.
QFont windowFont(int pixelSize);

// The family windowFont() settled on.
QString windowFontFamily();

} // namespace rozovuv
