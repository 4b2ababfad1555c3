#include "link/backends/port_lock.h"

#include <cerrno>
#include <csignal>
#include <fstream>
#include <sys/types.h>
#include <unistd.h>

namespace rozovuv {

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

} // namespace rozovuv
