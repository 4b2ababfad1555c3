#pragma once

// The maker's pictures, drawn in code so the tree carries no binary artwork: the window icon and
// the logo of the Info page. The packaging reuses renderIcon() for its PNG icons.

#include <QImage>

namespace rozovuv {

// A square icon of `size` pixels on a transparent background.
QImage renderIcon(int size);

// The Info page logo, 87 x 65 pixels on a transparent background.
QImage renderLogo();

} // namespace rozovuv
