// The OS user on Linux: the login name of the real user id, so sudo or a changed $USER does not
// put another name on record.

#include "history/history_recorder.h"

#include <pwd.h>
#include <unistd.h>

namespace rozovuv {

std::string historyUser() {
    if (const passwd* p = getpwuid(getuid()); p && p->pw_name)
        return p->pw_name;
    return std::to_string(getuid());
}

} // namespace rozovuv
