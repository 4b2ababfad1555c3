#pragma once

// The window's help on the adapter options: the backends and port names of this platform.

#include <QString>

namespace rozovuv {

QString adapterOptionHelp();
QString portOptionHelp();

} // namespace rozovuv
