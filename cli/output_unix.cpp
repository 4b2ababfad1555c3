#include "cli/output_platform.h"

#include <sys/stat.h>
#include <unistd.h>

namespace rozovuv::cli {

namespace {

// mkstemp makes the file rw------- : the data file gets the mode it had, or what the umask leaves
// of rw-rw-rw-, as a file written in place would.
void giveModeOf(int fd, const std::filesystem::path& path) {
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

} // namespace

std::FILE* openFile(const std::filesystem::path& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

std::FILE* createTemporary(const std::filesystem::path& folder, const std::filesystem::path& stem,
                           const std::filesystem::path& target, std::filesystem::path& made) {
    std::string name = (folder / stem).string() + ".XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return nullptr;
    giveModeOf(fd, target);
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        const int error = errno;
        ::close(fd);
        ::unlink(name.c_str());
        errno = error;
        return nullptr;
    }
    made = name;
    return file;
}

// By device and inode, which also tells two names of one device apart from two devices
// (std::filesystem::equivalent refuses to compare two character devices).
std::optional<bool> sameExistingFile(const std::filesystem::path& a,
                                     const std::filesystem::path& b) {
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0)
        return std::nullopt;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool mayWrite(const std::filesystem::path& path, bool exists) {
    if (exists)
        return ::access(path.c_str(), W_OK) == 0;
    const auto folder = path.has_parent_path() ? path.parent_path() : ".";
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

} // namespace rozovuv::cli
