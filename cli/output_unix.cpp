#include "cli/output_platform.h"

#include <sys/stat.h>

namespace rozovuv::cli {

// mkstemp makes the file rw------- : the data file gets the mode it had, or what the umask leaves
// of rw-rw-rw-, as a file written in place would.
void giveModeOf(int fd, const std::string& path) {
    struct stat st {};
    mode_t mode = 0;
    if (::stat(path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
}

} // namespace rozovuv::cli
