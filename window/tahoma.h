#pragma once

#include <QString>

namespace rozovuv {

// The family name of Tahoma as this system offers it, once per process; empty when it has none.
// Linux: Debian's free Tahoma, its regular and bold files registered with the application. Windows:
// the system's own Tahoma, nothing registered.
QString tahomaFamily();

} // namespace rozovuv
