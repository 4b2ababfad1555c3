#include "cli/port_probe.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace rozovuv::cli {

namespace fs = std::filesystem;

namespace {

// Qt Serial Port's lock file for a port: "LCK.." and the path as the program gave it, without a
// leading "/dev/", every '/' made '_'. It holds the owner's pid, program name and host, a line
// each.
std::string lockName(const std::string& path) {
    std::string name = path.starts_with("/dev/") ? path.substr(5) : path;
    for (char& c : name)
        if (c == '/')
            c = '_';
    return "LCK.." + name;
}

bool running(long pid, const fs::path& procRoot) {
    if (!procRoot.empty()) {
        std::error_code ec;
        return fs::exists(procRoot / std::to_string(pid), ec);
    }
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

} // namespace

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

std::optional<LockHolder> lockFileHolder(const std::string& path,
                                         const std::vector<fs::path>& lockDirs,
                                         const fs::path& procRoot) {
    // Another program may have named the same device by another path (a link below
    // /dev/serial/by-id, say): its own name and the device's are both looked for.
    std::vector<std::string> names{lockName(path)};
    std::error_code ec;
    if (const fs::path device = fs::canonical(path, ec); !ec && device.string() != path)
        names.push_back(lockName(device.string()));
    for (const fs::path& dir : lockDirs) {
        for (const std::string& name : names) {
            std::ifstream lock(dir / name);
            long pid = 0;
            std::string program;
            if (!(lock >> pid) || pid <= 0)
                continue;
            lock >> program;
            // A lock left by a program that is gone does not hold the port.
            if (!running(pid, procRoot) || static_cast<pid_t>(pid) == ::getpid())
                continue;
            return LockHolder{pid, program, dir / name};
        }
    }
    return std::nullopt;
}

} // namespace rozovuv::cli
