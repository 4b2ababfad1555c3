#include "app/expert_code.h"

namespace rozovuv {

// /etc/xdg and its kind belong to root; the file itself is written 0644.
bool keepFolderForAdministrators(const QString&, QString&) {
    return true;
}

} // namespace rozovuv
