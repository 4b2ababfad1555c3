#pragma once

// Tooltips from plain text: markup-free text shown as it is (a path or a system message may hold
// anything), a path never broken inside and a reason of ordinary length kept on its line.

#include <QString>

namespace rozovuv {

// A line up to this many characters is never wrapped; a longer one wraps at its spaces only.
inline constexpr qsizetype kToolTipLineCharacters = 100;

// The tooltip's rich text for `plain`: escaped, one paragraph per line. Qt wraps a rich-text
// tooltip narrowly and breaks after a slash or a hyphen ("/dev/pts/" | "8: in use"), so those
// are joined to what follows.
QString toolTipRichText(const QString& plain);

} // namespace rozovuv
