#pragma once

// The window's font: Tahoma bold, sized in pixels so the layout does not follow the screen's
// pixels per inch.

#include <QFont>

namespace rozovuv {

// Registers Debian's free Tahoma, its regular and its bold face, once per process; at 11 pixels
// on a screen of device pixel ratio 1 the text comes from the bold face's bitmaps, otherwise from
// the regular face emboldened, antialiased. Falls back to a common sans family when the font
// package is missing. `devicePixelRatio`: of the screen the text is drawn on; 0 for the primary
// screen's.
QFont windowFont(int pixelSize, qreal devicePixelRatio = 0);

// How far to the right, in logical pixels, text in `font` is struck a second time on a
// screen of `devicePixelRatio`; 0 for once. The 11-pixel face's bitmaps of ratio 1 are heavier
// than the emboldened regular face that stands in for them on a scaled screen (by about a fifth
// at 1.5, a quarter at 2); struck again half a pixel on, it has their weight.
qreal overstrikeOf(const QFont& font, qreal devicePixelRatio);

// The family windowFont() settled on.
QString windowFontFamily();

// The height of a line of text at this pixel size in the layout: Windows' Tahoma, whose line is
// taller than that of the free Tahoma.
int layoutLineHeight(int pixelSize);

// The pixels a label in this font is short of the layout's line: Windows puts that internal
// leading above the letters, so a label adds it at its top to keep the baseline in place.
int missingLeading(const QFont& font);

} // namespace rozovuv
