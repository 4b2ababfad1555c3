#include "cli/output_platform.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <random>
#include <share.h>
#include <string>
#include <sys/stat.h>

namespace rozovuv::cli {

// The wide functions throughout: the narrow ones take the ANSI code page, which cannot spell
// every folder name a user may have.
std::FILE* openFile(const std::filesystem::path& path, const char* mode) {
    const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
    return ::_wfopen(path.c_str(), wideMode.c_str());
}

// Windows files have no mode bits beyond read-only, which a new file does not have: `target`
// gives nothing to copy.
std::FILE* createTemporary(const std::filesystem::path& folder, const std::filesystem::path& stem,
                           const std::filesystem::path&, std::filesystem::path& made) {
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto name = folder / (stem.wstring() + L"." + std::to_wstring(random()));
        // _O_EXCL: a name another run has just taken is tried again with another number.
        const int fd = ::_wsopen(name.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY,
                                 _SH_DENYNO, _S_IREAD | _S_IWRITE);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return nullptr;
        }
        std::FILE* file = ::_fdopen(fd, "wb");
        if (file == nullptr) {
            const int error = errno;
            ::_close(fd);
            ::_wremove(name.c_str());
            errno = error;
            return nullptr;
        }
        made = name;
        return file;
    }
    errno = EEXIST;
    return nullptr;
}

// Windows' stat has no inode (0 for every file); the volume and file index are what tell.
std::optional<bool> sameExistingFile(const std::filesystem::path& a,
                                     const std::filesystem::path& b) {
    std::error_code ec;
    if (!std::filesystem::exists(a, ec) || !std::filesystem::exists(b, ec))
        return std::nullopt;
    const bool same = std::filesystem::equivalent(a, b, ec);
    return !ec && same;
}

bool mayWrite(const std::filesystem::path& path, bool exists) {
    if (exists)
        return ::_waccess(path.c_str(), 2) == 0;
    // A folder's read-only flag does not stop files being made in it: only its existence counts.
    const auto folder = path.has_parent_path() ? path.parent_path() : L".";
    return ::_waccess(folder.c_str(), 0) == 0;
}

} // namespace rozovuv::cli
