/*
 * Judges a port by its file alone, in a fixed order: the path must exist, then this user must have
 * read and write access, and only then are the lock files searched for a holder.
 */
#include "cli/port_probe.h"

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rozovuv::cli {

namespace fs = std::filesystem;

AdapterProblem portProblem(const std::string& path, const std::vector<fs::path>& lockDirs) {
    if (path.empty())
        return {};
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {AdapterProblemKind::NoSuchPort, path};
    if (::access(path.c_str(), R_OK | W_OK) != 0) {
        if (errno != EACCES)
            return {AdapterProblemKind::System, path, std::strerror(errno)};
        std::vector<char> buffer(4096);
        group entry{};
        group* found = nullptr;
        // The call returns 0 with `found` left null for a group that has no entry: the group's
        // number then stands in for its name.
        const bool named =
            ::getgrgid_r(st.st_gid, &entry, buffer.data(), buffer.size(), &found) == 0 &&
            found != nullptr;
        return deniedAccess(path, st.st_mode, named ? found->gr_name : std::to_string(st.st_gid));
    }
    const auto holder = lockFileHolder(path, lockDirs);
    if (!holder)
        return {};
    return {AdapterProblemKind::InUse, path, {}, PortHolder{holder->program, holder->pid}};
}

} // namespace rozovuv::cli
