// The doctor's checks of a Linux system: sysfs for the FTDI adapters and their drivers, /dev for
// the nodes and their access, /proc for who holds a port and which programs grab new ones, the
// udev rules and the udev database for the rule and its tags. Everything is read below the
// scope's root, so a test points the checks at a tree of its own; nothing is opened that would
// raise RTS, nothing is stopped.

#include "cli/doctor.h"
#include "cli/format.h"
#include "cli/port_probe.h"
#include "link/adapter_problem.h"
#include "link/backends/serial_adapter.h"
#include "link/backends/sysfs.h"
#include "link/backends/usbfs.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace rozovuv::cli {

namespace {

namespace fs = std::filesystem;
using sysfs::firstLine;

// Turns what a Linux system shows about its FTDI adapters into a list of checks, each with a
// verdict, the finding and, where there is something to do, a remedy. systemChecks is the way in:
// it reads the groups, processes, adapters and installed rule once, then passes them to small
// builders that each return one check. The helpers share no state beyond constants, so a builder
// depends only on its arguments. Order matters inside systemChecks: walking the adapters gathers
// the ttys that the latency, seat and ModemManager checks need, and the udev entries read for the
// seat checks are used again for ModemManager.
constexpr std::string_view kRuleName = "70-rozovuvivod.rules";
// Where udev reads rules, in its order of precedence.
constexpr std::array<std::string_view, 5> kRuleDirs{"etc/udev/rules.d", "run/udev/rules.d",
                                                    "usr/local/lib/udev/rules.d",
                                                    "usr/lib/udev/rules.d", "lib/udev/rules.d"};

// relative_path drops the leading slash, because joining an absolute path with / would throw the
// root away. With root "/tmp/t", "/dev/ttyUSB0" becomes "/tmp/t/dev/ttyUSB0".
fs::path under(const fs::path& root, const std::string& absolute) {
    return root / fs::path(absolute).relative_path();
}

// --- users and groups, from the tree's own files ---

struct Group {
    std::string name;
    unsigned gid = 0;
    // As in /etc/group itself, users who have this as their primary group are usually not listed
    // here.
    std::vector<std::string> members;
};

// Splits each line at its colons: "dialout:x:20:a,b" gives the name dialout, gid 20 and the
// members a and b. A missing file gives an empty list, and groupName then falls back to numbers.
std::vector<Group> groupsOf(const fs::path& root) {
    std::vector<Group> groups;
    std::ifstream in(root / "etc" / "group");
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> parts;
        std::stringstream fields(line);
        for (std::string part; std::getline(fields, part, ':');)
            parts.push_back(part);
        if (parts.size() < 3)
            continue;
        Group g{parts[0], static_cast<unsigned>(std::strtoul(parts[2].c_str(), nullptr, 10)), {}};
        // std::getline yields no last part when a line ends in its separator, so a group without
        // members, "dialout:x:20:", has three parts and keeps an empty member list.
        if (parts.size() > 3) {
            std::stringstream members(parts[3]);
            for (std::string m; std::getline(members, m, ',');)
                g.members.push_back(m);
        }
        groups.push_back(std::move(g));
    }
    return groups;
}

// The number stands in for a gid the file does not list, so the texts have something to show.
std::string groupName(const std::vector<Group>& groups, unsigned gid) {
    for (const Group& g : groups)
        if (g.gid == gid)
            return g.name;
    return std::to_string(gid);
}

// Compares the third field as text with the uid and stops at the first match. The file is read
// anew at each call; an unknown uid, or a missing file, gives the number as text.
std::string userName(const fs::path& root, unsigned uid) {
    std::ifstream in(root / "etc" / "passwd");
    for (std::string line; std::getline(in, line);) {
        std::stringstream fields(line);
        std::string name, password, id;
        if (std::getline(fields, name, ':') && std::getline(fields, password, ':') &&
            std::getline(fields, id, ':') && id == std::to_string(uid))
            return name;
    }
    return std::to_string(uid);
}

// Goes by the groups the identity carries, not by the group file. The two differ when a user was
// added to a group after logging in, and accessCheck relies on that difference to choose its
// remedy.
bool inGroup(const UserIdentity& user, unsigned gid) {
    return user.gid == gid ||
           std::find(user.groups.begin(), user.groups.end(), gid) != user.groups.end();
}

// --- access to a device node ---

// A POSIX ACL as the kernel stores it in the attribute system.posix_acl_access.
struct AclEntry {
    std::uint16_t tag = 0;
    std::uint16_t perm = 0;
    // Carries a uid or gid for the kAclUser and kAclGroup entries; it is not looked at for the
    // other tags.
    std::uint32_t id = 0;
};
// These are the kernel's own tag values, compared directly with the bytes aclOf reads, so they
// must not be renumbered.
constexpr std::uint16_t kAclUserObj = 0x01, kAclUser = 0x02, kAclGroupObj = 0x04, kAclGroup = 0x08,
                        kAclMask = 0x10, kAclOther = 0x20;
// The same bits as in one rwx digit of a file mode, which lets grants() test ACL permissions and
// shifted mode bits alike.
constexpr std::uint16_t kRead = 4, kWrite = 2;

// The attribute is a 4-byte header followed by 8-byte entries: tag, permissions, then id. An
// attribute of 44 bytes therefore holds (44 - 4) / 8 = 5 entries. If it cannot be read the list is
// empty, and mayReadWrite goes by the mode bits alone.
std::vector<AclEntry> aclOf(const fs::path& node) {
    std::vector<AclEntry> entries;
    std::array<unsigned char, 1024> buffer{};
    const ssize_t n =
        ::getxattr(node.c_str(), "system.posix_acl_access", buffer.data(), buffer.size());
    // getxattr returns -1 on failure, for instance where the node has no ACL. The test must come
    // before the cast to an unsigned size below, which would turn -1 into a huge length.
    if (n < 4)
        return entries;
    // The bound asks for a whole entry, so a cut-off tail is left unread.
    for (std::size_t at = 4; at + 8 <= static_cast<std::size_t>(n); at += 8) {
        AclEntry e;
        // The attribute is little-endian whatever the machine, so the values are put together byte
        // by byte, lowest first: the id bytes e8 03 00 00 give 1000.
        e.tag = static_cast<std::uint16_t>(buffer[at] | buffer[at + 1] << 8);
        e.perm = static_cast<std::uint16_t>(buffer[at + 2] | buffer[at + 3] << 8);
        e.id = static_cast<std::uint32_t>(buffer[at + 4] | buffer[at + 5] << 8 |
                                          buffer[at + 6] << 16 | buffer[at + 7] << 24);
        entries.push_back(e);
    }
    return entries;
}

// A default Node stands for "no such node"; the other fields have meaning only when exists is
// true.
struct Node {
    bool exists = false;
    bool characterDevice = false;
    unsigned uid = 0, gid = 0, mode = 0;
    std::vector<AclEntry> acl;
};

// stat follows symbolic links, so a link to a tty yields the owner and mode of the tty itself.
// When stat fails the default Node is returned and no ACL is read.
Node nodeAt(const fs::path& path) {
    Node n;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return n;
    n.exists = true;
    n.characterDevice = S_ISCHR(st.st_mode);
    n.uid = st.st_uid;
    n.gid = st.st_gid;
    // Keeps the permission bits and drops the file type, which is held in characterDevice instead.
    n.mode = st.st_mode & 07777;
    n.acl = aclOf(path);
    return n;
}

// Both bits are needed: 6 (rw-) passes, 4 (r--) does not. Higher bits are ignored, so callers may
// pass a mode that was only shifted: 0660 >> 3 is 066, whose last digit 6 passes.
bool grants(std::uint16_t perm) {
    return (perm & (kRead | kWrite)) == (kRead | kWrite);
}

// Whether `user` may open the node for reading and writing, by the rules of POSIX ACLs (plain
// mode bits where the node has no ACL).
bool mayReadWrite(const Node& n, const UserIdentity& user) {
    // The kernel lets root open a node whatever its bits say, so this comes before every other
    // rule.
    if (user.uid == 0)
        return true;
    // The owner's bits decide alone and the mask does not limit them. An owner who is refused here
    // gets no second chance through a group or the bits for others.
    if (user.uid == n.uid)
        return grants(static_cast<std::uint16_t>(n.mode >> 6));
    // The mask limits named users and groups. It starts at 7, which takes nothing away, so a node
    // without a mask entry is judged by its bits unchanged. An entry of rw- (6) under a mask of
    // r-- (4) leaves 4, which grants() refuses.
    std::uint16_t mask = 7;
    for (const AclEntry& e : n.acl)
        if (e.tag == kAclMask)
            mask = e.perm;
    // An entry for this very user settles the matter before any group is looked at, even when it
    // refuses.
    for (const AclEntry& e : n.acl)
        if (e.tag == kAclUser && e.id == user.uid)
            return grants(e.perm & mask);
    // One matching group that grants is enough, so the search goes on after a match that does not.
    // The flag remembers that there was a match at all.
    bool groupMatched = false;
    if (inGroup(user, n.gid)) {
        groupMatched = true;
        if (grants(static_cast<std::uint16_t>(n.mode >> 3) & mask))
            return true;
    }
    for (const AclEntry& e : n.acl) {
        if (e.tag != kAclGroup || !inGroup(user, e.id))
            continue;
        groupMatched = true;
        if (grants(e.perm & mask))
            return true;
    }
    // Someone in a matching group is never judged by the bits for others. With mode 0606 and no
    // ACL, a member of the node's group is refused although everybody else may read and write.
    if (groupMatched)
        return false;
    return grants(static_cast<std::uint16_t>(n.mode));
}

// Walks the three octal digits from the owner's down: a character device with mode 0660 gives
// "crw-rw----". The bits above 0777 are not shown.
std::string modeText(const Node& n) {
    std::string text = n.characterDevice ? "c" : "-";
    for (int shift = 6; shift >= 0; shift -= 3) {
        text += (n.mode >> shift & 4) ? 'r' : '-';
        text += (n.mode >> shift & 2) ? 'w' : '-';
        text += (n.mode >> shift & 1) ? 'x' : '-';
    }
    return text;
}

std::string permText(std::uint16_t p) {
    return std::string(p & 4 ? "r" : "-") + (p & 2 ? "w" : "-") + (p & 1 ? "x" : "-");
}

// Gives text such as "crw-rw---- root:dialout, ACL user:1000:rw-". Only the entries for named
// users and groups are listed, with their permissions as stored, before the mask is applied.
std::string nodeText(const fs::path& root, const Node& n, const std::vector<Group>& groups) {
    std::string text = modeText(n) + " " + userName(root, n.uid) + ":" + groupName(groups, n.gid);
    std::string acl;
    for (const AclEntry& e : n.acl) {
        if (e.tag == kAclUser)
            acl += (acl.empty() ? "" : ",") + std::string("user:") + userName(root, e.id) + ":" +
                   permText(e.perm);
        else if (e.tag == kAclGroup)
            acl += (acl.empty() ? "" : ",") + std::string("group:") + groupName(groups, e.id) +
                   ":" + permText(e.perm);
    }
    if (!acl.empty())
        text += ", ACL " + acl;
    return text;
}

// The access check of one node, for a tty (`usb` false) or a USB device node.
Check accessCheck(const SystemScope& scope, const std::vector<Group>& groups,
                  const std::string& shown, const fs::path& node, bool usb) {
    Check c{usb ? "usb access" : "tty access", Verdict::Ok, {}, {}};
    const Node n = nodeAt(node);
    const std::string who =
        scope.user.name.empty() ? std::to_string(scope.user.uid) : scope.user.name;
    // Without a node there is no owner, mode or group to reason about, so this case must return
    // before the remedies below.
    if (!n.exists) {
        c.verdict = Verdict::Fault;
        c.found = shown + ": no such node";
        c.remedy = usb ? "Replug the adapter; the kernel's USB device node is missing."
                       : "Replug the adapter; if the node stays missing, see whether the kernel "
                         "saw it (dmesg) and that ftdi_sio is bound (the driver check).";
        return c;
    }
    c.found = shown + ": " + nodeText(scope.root, n, groups);
    if (mayReadWrite(n, scope.user)) {
        c.found += "; " + who + " may read and write it";
        return c;
    }
    c.verdict = Verdict::Fault;
    c.found += "; " + who + " may not open it";
    const std::string group = groupName(groups, n.gid);
    // The group file shows membership as it is now, the scope's identity what the login was given.
    // Access was already refused to that identity, so a name found in the file here points to a
    // login older than the change.
    bool joinedSinceLogin = false;
    for (const Group& g : groups)
        if (g.gid == n.gid &&
            std::find(g.members.begin(), g.members.end(), scope.user.name) != g.members.end())
            joinedSinceLogin = true;
    // The order of the cases keeps the advice useful: joining the group is proposed only for a tty
    // whose group could open it and whose member list does not yet hold the user.
    if (usb)
        c.remedy = "Install the package's udev rule, which gives the user at the seat the USB "
                   "device, and replug the adapter; or use the serial backend.";
    else if (!groupMayReadWrite(n.mode))
        c.remedy = "Install the package's udev rule, which gives the user at the seat access; its "
                   "group may not read and write it, so joining that would not help.";
    else if (joinedSinceLogin)
        c.remedy =
            who + " is in the group " + group + " but this login is not yet: log out and in again.";
    else
        c.remedy = "Join the group " + group + " (sudo adduser " + who + " " + group +
                   ", then log in again), or install the package's udev rule, which gives the "
                   "user at the seat access.";
    return c;
}

// --- processes ---

struct Process {
    long pid = 0;
    std::string name;
    std::vector<std::string> openFiles; // the targets of its descriptors, where visible
    // False when the descriptor folder could not be read to its end; openFiles may then be empty
    // or incomplete, which must not be taken for "holds nothing".
    bool visible = false;
};

std::vector<Process> processes(const fs::path& root) {
    std::vector<Process> found;
    std::error_code ec;
    // The doctor leaves itself out of the live list. A test tree's pids have nothing to do with
    // the running process, so there -1 is used, which a folder name made of digits cannot give.
    const long self = root == "/" ? static_cast<long>(::getpid()) : -1;
    for (fs::directory_iterator it(root / "proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // /proc also holds entries that are not processes, such as "meminfo"; only names made
        // wholly of digits are pids. The cast matters because isdigit is undefined for negative
        // char values.
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char ch) {
                return std::isdigit(static_cast<unsigned char>(ch)) != 0;
            }))
            continue;
        Process p;
        p.pid = std::strtol(name.c_str(), nullptr, 10);
        if (p.pid == self)
            continue;
        p.name = firstLine(it->path() / "comm");
        // Separate from the outer error code: a descriptor folder that may not be read marks this
        // one process as not visible, while the walk over the others goes on.
        std::error_code fdError;
        for (fs::directory_iterator fd(it->path() / "fd", fdError), fdEnd; !fdError && fd != fdEnd;
             fd.increment(fdError)) {
            std::error_code linkError;
            const fs::path target = fs::read_symlink(fd->path(), linkError);
            // A descriptor may be closed between the listing and this read; it is skipped without
            // making the process count as not visible.
            if (!linkError)
                p.openFiles.push_back(target.string());
        }
        p.visible = !fdError;
        found.push_back(std::move(p));
    }
    return found;
}

// A program may set its own name to nearly anything, so the name goes through visible() before it
// is shown.
std::string processText(const Process& p) {
    return visible(p.name.empty() ? std::string("a program") : p.name) + " (pid " +
           std::to_string(p.pid) + ")";
}

// The result points into `all`, so that vector must outlive it and stay unchanged. The comparison
// is exact, and the kernel cuts a process name to 15 characters: a longer `name` would find
// nothing.
std::vector<const Process*> named(const std::vector<Process>& all, std::string_view name) {
    std::vector<const Process*> found;
    for (const Process& p : all)
        if (p.name == name)
            found.push_back(&p);
    return found;
}

// Who holds `device` (its path on the system, e.g. "/dev/ttyUSB0"): Qt Serial Port's lock file,
// a flock, and open descriptors as far as /proc shows them.
Check holdersCheck(const SystemScope& scope, const std::vector<Process>& all,
                   const std::string& device, bool tty) {
    Check c{tty ? "port holders" : "usb holders", Verdict::Ok, {}, {}};
    const fs::path node = under(scope.root, device);
    const fs::path lockRoot = scope.root == "/" ? fs::path() : scope.root / "proc";
    std::vector<std::string> held;
    if (tty) {
        // Lock files are named after the path as the system has it, not after the tree's.
        if (const auto lock = lockFileHolder(
                device, {scope.root / "var" / "lock", scope.root / "run" / "lock"}, lockRoot))
            held.push_back(
                "lock file " + lock->file.filename().string() + " of " +
                (lock->program.empty() ? std::string("a program") : visible(lock->program)) +
                " (pid " + std::to_string(lock->pid) + ")");
        for (const long pid : flockHolders(node.string(), scope.root / "proc" / "locks")) {
            // The lock table can name a process that is not in the list, such as one that has
            // ended since or the doctor itself; then the bare pid is shown.
            const auto p = std::find_if(all.begin(), all.end(),
                                        [pid](const Process& q) { return q.pid == pid; });
            held.push_back("a flock by " +
                           (p != all.end() ? processText(*p) : "pid " + std::to_string(pid)));
        }
    }
    // A descriptor names the device by its real path, the command line perhaps by a link.
    std::error_code ec;
    // On the live system a link such as one below /dev/serial/by-id leads to the real
    // /dev/ttyUSB0. In a test tree the path is taken as given, since canonical would follow links
    // of the machine running the test.
    const fs::path real = scope.root == "/" ? fs::canonical(device, ec) : fs::path(device);
    const std::string realName = ec ? device : real.string();
    // A pseudo-terminal is open on its other side by the program that made it, always.
    const bool pty = realName.starts_with("/dev/pts/");
    int hidden = 0;
    for (const Process& p : all) {
        // The loop ends at its first step for a pseudo-terminal, so neither open descriptors nor
        // hidden processes are counted.
        if (pty)
            break;
        if (!p.visible) {
            ++hidden;
            continue;
        }
        // Both the given and the resolved name are looked for, and a process with several
        // descriptors on the port is still reported once.
        const auto& open = p.openFiles;
        if (std::find(open.begin(), open.end(), device) != open.end() ||
            std::find(open.begin(), open.end(), realName) != open.end())
            held.push_back("open in " + processText(p));
    }
    // This note goes with both outcomes, because "nobody holds it" reaches only as far as the
    // processes that could be looked into.
    const std::string unseen = pty           ? " (a pseudo-terminal: who has it open was not asked)"
                               : hidden == 0 ? std::string()
                                             : " (" + std::to_string(hidden) +
                                                   (hidden == 1 ? " process" : " processes") +
                                                   " of other users not visible without root)";
    if (held.empty()) {
        c.found = device + ": nobody holds it" + unseen;
        return c;
    }
    c.verdict = Verdict::Fault;
    c.found = device + ": ";
    // One program can appear more than once, since a lock file, a flock and an open descriptor are
    // separate findings.
    for (std::size_t i = 0; i < held.size(); ++i)
        c.found += (i == 0 ? "" : "; ") + held[i];
    c.found += unseen;
    c.remedy = "End that program, or close the port in it, before the sensor is used.";
    return c;
}

// --- udev ---

struct UdevEntry {
    // Tells a device udev has no entry for from one that has an entry without tags; seatCheck
    // words and judges the two differently.
    bool known = false;
    std::vector<std::string> tags;
    std::map<std::string, std::string> properties;
};

// The udev database's entry of a character device "188:0".
UdevEntry udevEntry(const fs::path& root, const std::string& dev) {
    UdevEntry e;
    std::ifstream in(root / "run" / "udev" / "data" / ("c" + dev));
    if (!in)
        return e;
    e.known = true;
    for (std::string line; std::getline(in, line);) {
        // "G:uaccess" and "Q:uaccess" both give the tag "uaccess"; a tag stored twice does no harm
        // to hasTag. "E:ID_MM_DEVICE_IGNORE=1" is split at its first '=', here at position 21,
        // giving a key of 21 - 2 = 19 characters and the value "1". Later '=' signs stay in the
        // value.
        if (line.starts_with("G:") || line.starts_with("Q:"))
            e.tags.push_back(line.substr(2));
        else if (line.starts_with("E:"))
            if (const auto eq = line.find('='); eq != std::string::npos)
                e.properties[line.substr(2, eq - 2)] = line.substr(eq + 1);
    }
    return e;
}

bool hasTag(const UdevEntry& e, std::string_view tag) {
    return std::find(e.tags.begin(), e.tags.end(), tag) != e.tags.end();
}

// The first folder that has the file wins, just as udev lets a file in /etc replace one of the
// same name in /usr/lib. The order of kRuleDirs therefore decides which copy is judged. An empty
// path means the rule is not installed.
fs::path installedRule(const fs::path& root) {
    std::error_code ec;
    for (const std::string_view dir : kRuleDirs) {
        const fs::path rule = root / dir / kRuleName;
        if (fs::exists(rule, ec))
            return rule;
    }
    return {};
}

// Turns a path below the root back into the one the user knows: with root "/tmp/t",
// "/tmp/t/etc/udev/rules.d/x.rules" is shown as "/etc/udev/rules.d/x.rules".
std::string shownPath(const fs::path& root, const fs::path& p) {
    return "/" + p.lexically_relative(root).string();
}

// The rule files below the rules folders whose names contain `program` and that name FTDI's
// vendor id on a line that is not a comment.
std::vector<std::string> rulesClaimingFtdi(const fs::path& root, std::string_view program) {
    std::vector<std::string> found;
    for (const std::string_view dir : kRuleDirs) {
        // Made anew for each folder, so one that does not exist is passed over without ending the
        // search in the rest.
        std::error_code ec;
        for (fs::directory_iterator it(root / dir, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.find(program) == std::string::npos || !name.ends_with(".rules"))
                continue;
            std::ifstream in(it->path());
            for (std::string line; std::getline(in, line);) {
                // Blanks before a '#' are skipped too, so an indented comment does not count as a
                // rule.
                const auto first = line.find_first_not_of(" \t");
                if (first == std::string::npos || line[first] == '#')
                    continue;
                if (line.find("0403") != std::string::npos) {
                    found.push_back(shownPath(root, it->path()));
                    // One matching line is enough; without the break a file would be listed once
                    // for every such line.
                    break;
                }
            }
        }
    }
    return found;
}

// --- the adapters ---

struct Tty {
    // For a port given on the command line, `name` comes from the resolved path and `device` stays
    // as it was typed, so the two need not match. `dev` is the key udevEntry uses to find the
    // database entry, there with a "c" in front.
    std::string name;   // "ttyUSB0"
    std::string device; // "/dev/ttyUSB0"
    std::string dev;    // "188:0"
    bool ftdi = false;
};

// One adapter may carry several interfaces, "1-1.2:1.0" and "1-1.2:1.1" for instance, and each can
// have its own driver and tty.
struct UsbAdapter {
    std::string name; // "1-1.2", the bus path
    std::string product, serial, productId;
    int bus = 0, address = 0;
    std::vector<usbfs::FtdiInterface> interfaces;
};

// Groups the flat list of interfaces by adapter, reading the adapter's strings from sysfs only
// when it is first met.
std::vector<UsbAdapter> usbAdapters(const fs::path& root) {
    std::vector<UsbAdapter> found;
    for (usbfs::FtdiInterface& i : usbfs::ftdiInterfaces(root / "sys")) {
        // An interface is named after its device, a colon and its own numbers: "1-1.2:1.0" belongs
        // to "1-1.2".
        const std::string device = i.name.substr(0, i.name.find(':'));
        auto a = std::find_if(found.begin(), found.end(),
                              [&](const UsbAdapter& u) { return u.name == device; });
        if (a == found.end()) {
            const fs::path dir = root / "sys" / "bus" / "usb" / "devices" / device;
            found.push_back({device,
                             firstLine(dir / "product"),
                             firstLine(dir / "serial"),
                             firstLine(dir / "idProduct"),
                             i.bus,
                             i.address,
                             {}});
            // push_back may move the vector's elements, which makes the old iterator useless, so
            // it is taken again.
            a = std::prev(found.end());
        }
        a->interfaces.push_back(std::move(i));
    }
    // Sorting makes the report independent of the order in which sysfs lists the interfaces. Names
    // are compared as text, so "1-10" comes before "1-2".
    std::sort(found.begin(), found.end(),
              [](const UsbAdapter& a, const UsbAdapter& b) { return a.name < b.name; });
    for (UsbAdapter& a : found)
        std::sort(a.interfaces.begin(), a.interfaces.end(),
                  [](const auto& x, const auto& y) { return x.number < y.number; });
    return found;
}

// The tty that ftdi_sio made for an interface.
std::optional<Tty> ttyOf(const fs::path& root, const usbfs::FtdiInterface& i) {
    std::error_code ec;
    const fs::path dir = root / "sys" / "bus" / "usb" / "devices" / i.name;
    // The kernel puts a folder named after the tty, such as ttyUSB0, into the interface's own
    // folder. None is found when another driver, or no driver, has the interface.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with("ttyUSB"))
            return Tty{name, "/dev/" + name,
                       firstLine(root / "sys" / "class" / "tty" / name / "dev"), true};
    }
    return std::nullopt;
}

// The padding to three digits must match the kernel's names, since driverCheck compares this text
// with descriptor targets: bus 1, address 7 is "/dev/bus/usb/001/007".
std::string usbNode(int bus, int address) {
    char node[32];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", bus, address);
    return node;
}

// The product and serial strings come from the device itself, so the finished text goes through
// visible() as a whole.
Check adapterCheck(const UsbAdapter& a) {
    std::string text = a.product.empty() ? std::string("(no product string)") : a.product;
    text += ", serial " + (a.serial.empty() ? std::string("(none)") : a.serial);
    text += ", 0403:" + a.productId + " at USB " + a.name + " (bus " + std::to_string(a.bus) +
            ", device " + std::to_string(a.address) + ")";
    return {"adapter", Verdict::Ok, visible(text), {}};
}

Check driverCheck(const usbfs::FtdiInterface& i, const std::optional<Tty>& tty,
                  const std::vector<Process>& all, const UsbAdapter& a) {
    Check c{"driver", Verdict::Ok, i.name + ": ", {}};
    // The tty can be missing even with the right driver bound; that is mentioned but still counts
    // as Ok.
    if (i.driver == "ftdi_sio") {
        c.found += "ftdi_sio" + (tty ? ", " + tty->device : std::string(", no tty yet"));
        return c;
    }
    if (i.driver.empty()) {
        c.verdict = Verdict::Fault;
        c.found += "no driver bound: a program that used the adapter over USB (--adapter ftdi) "
                   "ended without giving it back, so there is no tty";
        c.remedy = "Run rozovuvivod-cli scan, which gives the interface back to ftdi_sio, or "
                   "replug the adapter.";
        return c;
    }
    // usbfs as the driver means a program has claimed the interface from user space. Its holders
    // are found by the adapter's USB node among the open descriptors; a process whose descriptors
    // are hidden is not named, and the text then says only that the interface is held.
    if (i.driver == "usbfs") {
        std::string holders;
        const std::string node = usbNode(a.bus, a.address);
        for (const Process& p : all)
            if (std::find(p.openFiles.begin(), p.openFiles.end(), node) != p.openFiles.end())
                holders += (holders.empty() ? " by " : ", ") + processText(p);
        c.verdict = Verdict::Warning;
        c.found += "held over USB (usbfs)" + holders + ": no tty while it is";
        c.remedy = "End that program (a run with --adapter ftdi, say) to use the serial backend.";
        return c;
    }
    c.verdict = Verdict::Fault;
    c.found += "bound to " + visible(i.driver) + ", not to ftdi_sio";
    c.remedy = "Unbind it (echo " + i.name + " | sudo tee /sys/bus/usb/drivers/" +
               visible(i.driver) + "/unbind) and replug the adapter.";
    return c;
}

// Reads the time the driver has set for this tty. A value of 16 is reported as up to 16 ms for one
// reply and 4 * 16 = 64 ms for a cycle of four; a value of 1 passes without a remedy.
Check latencyCheck(const fs::path& root, const Tty& tty) {
    Check c{"latency", Verdict::Ok, tty.name + ": ", {}};
    const std::string text =
        firstLine(root / "sys" / "bus" / "usb-serial" / "devices" / tty.name / "latency_timer");
    if (text.empty()) {
        c.verdict = Verdict::Warning;
        c.found += "latency_timer not readable";
        return c;
    }
    const long ms = std::strtol(text.c_str(), nullptr, 10);
    c.found += text + " ms";
    if (ms <= 1)
        return c;
    c.verdict = Verdict::Warning;
    c.found += ": the chip holds a short reply up to " + text + " ms after its last byte, up to " +
               std::to_string(4 * ms) +
               " ms a refresh cycle of four replies, for every program that does not ask for "
               "less (the serial backend asks ftdi_sio for low latency at each opening)";
    c.remedy = "Install the package's udev rule, which sets 1 ms, and replug; or: echo 1 | sudo "
               "tee /sys/bus/usb-serial/devices/" +
               tty.name + "/latency_timer";
    return c;
}

// What counts as a warning depends on the rule: a missing entry or tag is only worth one when the
// rule is installed and so should have taken effect. Without the rule the check stays Ok, and the
// separate "udev rule" check reports its absence.
Check seatCheck(const fs::path& rule, const Tty& tty, const UdevEntry& entry) {
    Check c{"seat tag", Verdict::Ok, tty.name + ": ", {}};
    if (!entry.known) {
        c.verdict = rule.empty() ? Verdict::Ok : Verdict::Warning;
        c.found += "not in the udev database (no udev running, or the tty is older than it)";
        if (!rule.empty())
            c.remedy = "Replug the adapter so udev applies the rule.";
        return c;
    }
    if (hasTag(entry, "uaccess")) {
        c.found += "tagged uaccess: the user at the seat gets access while logged in there";
        return c;
    }
    c.found += "no uaccess tag: access by the node's group alone";
    if (!rule.empty()) {
        c.verdict = Verdict::Warning;
        c.remedy = "The rule is installed but was not applied to this tty: replug the adapter (or "
                   "sudo udevadm trigger).";
    }
    return c;
}

Check modemManagerCheck(const std::vector<Process>& all, const std::vector<Tty>& ttys,
                        const std::map<std::string, UdevEntry>& entries) {
    Check c{"ModemManager", Verdict::Ok, {}, {}};
    // Without the program running there is nothing to warn of, so the properties are not looked
    // at.
    const auto running = named(all, "ModemManager");
    if (running.empty()) {
        c.found = "not running";
        return c;
    }
    std::string exposed;
    for (const Tty& t : ttys) {
        const auto e = entries.find(t.name);
        // The order of the tests matters: at() throws for a missing key, so count() has to rule
        // that out first. A tty without an entry, without the property or with a value other than
        // "1" counts as exposed.
        if (e == entries.end() || e->second.properties.count("ID_MM_DEVICE_IGNORE") == 0 ||
            e->second.properties.at("ID_MM_DEVICE_IGNORE") != "1")
            exposed += (exposed.empty() ? "" : ", ") + t.name;
    }
    c.found = processText(*running.front()) + " runs";
    // This also covers the case of no tty at all, and the text then leaves out the claim that the
    // adapter is left alone.
    if (exposed.empty()) {
        c.found += ttys.empty() ? "" : "; it leaves the adapter alone (ID_MM_DEVICE_IGNORE)";
        return c;
    }
    c.verdict = Verdict::Warning;
    c.found += "; " + exposed +
               " has no ID_MM_DEVICE_IGNORE, so it may probe the port with AT commands, which go "
               "to the sensor";
    c.remedy = "Install the package's udev rule, which tells ModemManager to leave the adapter "
               "alone, and replug; or stop ModemManager if no modem is used.";
    return c;
}

// Two findings count on their own, a running process and a udev rule naming FTDI devices, because
// a rule can bring the program in when an adapter is plugged, even if it is not running now. Only
// the first of several processes is named.
Check grabberCheck(const fs::path& root, const std::vector<Process>& all, std::string_view program,
                   std::string_view what, std::string remedy) {
    Check c{std::string(program), Verdict::Ok, {}, {}};
    const auto running = named(all, program);
    const auto rules = rulesClaimingFtdi(root, program);
    std::vector<std::string> said;
    if (!running.empty())
        said.push_back(processText(*running.front()) + " runs and " + std::string(what));
    for (const std::string& r : rules)
        said.push_back("its udev rule " + r + " names FTDI devices (0403)");
    if (said.empty()) {
        c.found = "not running, no udev rule of it names FTDI devices";
        return c;
    }
    c.verdict = Verdict::Warning;
    for (std::size_t i = 0; i < said.size(); ++i)
        c.found += (i == 0 ? "" : "; ") + said[i];
    c.remedy = std::move(remedy);
    return c;
}

// The port named on the command line, as a tty below the root.
std::optional<Tty> fixedTty(const SystemScope& scope) {
    // No port named means no fixed tty, and systemChecks keeps the ttys it found itself.
    if (scope.port.empty())
        return std::nullopt;
    std::error_code ec;
    // sysfs knows a tty by its kernel name, so a link must be resolved first: a link to
    // /dev/ttyUSB0 gives the name "ttyUSB0". If that fails, the last part of the typed path is
    // used. In a test tree the path is taken as it stands.
    const fs::path real = scope.root == "/" ? fs::canonical(scope.port, ec) : fs::path(scope.port);
    const std::string name = (ec ? fs::path(scope.port) : real).filename().string();
    Tty t{name, scope.port, firstLine(scope.root / "sys" / "class" / "tty" / name / "dev"), false};
    if (const auto info = usbTtyInfo(name, scope.root / "sys"))
        t.ftdi = info->vendorId == kFtdiVendorId;
    return t;
}

} // namespace

// Takes the real ids of the process and the groups this login holds. A group joined since then is
// missing here, as the kernel does not add it to running processes.
UserIdentity runningUser() {
    UserIdentity u;
    u.uid = ::getuid();
    u.gid = ::getgid();
    // Asked with size 0, getgroups returns only the count. The second call fills the list; if it
    // does not return that same count, the groups are left empty.
    const int n = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(n, 0)));
    if (n > 0 && ::getgroups(n, groups.data()) == n)
        for (const gid_t g : groups)
            u.groups.push_back(g);
    // getpwuid_r puts the strings into this buffer and entry.pw_name points there, so it must live
    // until the name has been assigned. Without a match the name stays empty and the checks show
    // the uid.
    std::vector<char> buffer(4096);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(u.uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        u.name = found->pw_name;
    return u;
}

std::vector<Check> systemChecks(const SystemScope& scope) {
    std::vector<Check> checks;
    const fs::path& root = scope.root;
    // Read once, so the checks below speak of one state of the system and /proc is walked a single
    // time.
    const std::vector<Group> groups = groupsOf(root);
    const std::vector<Process> all = processes(root);
    const std::vector<UsbAdapter> adapters = usbAdapters(root);
    const fs::path rule = installedRule(root);

    // The user, as the access checks below see them.
    std::string groupList;
    // Lists the additional groups by name. The primary group is named separately only when there
    // are no others.
    for (const unsigned g : scope.user.groups)
        groupList += (groupList.empty() ? "" : ", ") + groupName(groups, g);
    checks.push_back(
        {"user",
         Verdict::Ok,
         (scope.user.name.empty() ? std::string("uid") : scope.user.name) + " (uid " +
             std::to_string(scope.user.uid) + "), groups " +
             (groupList.empty() ? std::string("none besides ") + groupName(groups, scope.user.gid)
                                : groupList),
         {}});

    if (adapters.empty()) {
        // With a port named or the simulator chosen, the run may not need an adapter on USB, so
        // its absence is a warning without a remedy instead of a fault.
        const bool elsewhere = !scope.port.empty() || scope.backend == "sim";
        checks.push_back({"adapter", elsewhere ? Verdict::Warning : Verdict::Fault,
                          "no USB adapter: no FTDI device (USB vendor 0403) on USB",
                          elsewhere ? std::string()
                                    : "Plug the adapter in; if it is, try another USB socket or "
                                      "cable, and see whether the kernel saw it (dmesg).",
                          false});
    }
    std::vector<Tty> ttys;
    for (const UsbAdapter& a : adapters) {
        checks.push_back(adapterCheck(a));
        // An interface without a tty still gets its driver check, which tells why there is none,
        // but adds nothing to the list the later checks use.
        for (const usbfs::FtdiInterface& i : a.interfaces) {
            const auto tty = ttyOf(root, i);
            checks.push_back(driverCheck(i, tty, all, a));
            if (tty)
                ttys.push_back(*tty);
        }
    }
    // The port the backend will take: the one named, or every FTDI tty.
    std::vector<Tty> ports = ttys;
    // A named port replaces the found ones for the access and holder checks. The latency, seat and
    // ModemManager checks go on using `ttys`, the ones found below the adapters.
    if (const auto fixed = fixedTty(scope))
        ports = {*fixed};
    // Tty access and holders matter to the backend that opens a tty. For "ftdi" the USB device
    // node is checked at the end instead.
    if (scope.backend == "serial") {
        for (const Tty& t : ports) {
            checks.push_back(accessCheck(scope, groups, t.device, under(root, t.device), false));
            checks.push_back(holdersCheck(scope, all, t.device, true));
        }
    }
    for (const Tty& t : ttys)
        checks.push_back(latencyCheck(root, t));

    std::string ruleText;
    if (!rule.empty()) {
        std::ifstream in(rule);
        ruleText.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The rule's age is judged by its text: one that never mentions ID_MM_DEVICE_IGNORE is
    // reported as older. The test for an empty path comes first, since a rule that is not
    // installed has no text either and belongs in the other branch.
    if (!rule.empty() && ruleText.find("ID_MM_DEVICE_IGNORE") == std::string::npos)
        checks.push_back({"udev rule", Verdict::Warning,
                          "installed: " + shownPath(root, rule) +
                              ", an older one without ModemManager's ignore tag and the latency "
                              "timer",
                          "Install the package's current rule and replug the adapter.", false});
    else
        checks.push_back(
            {"udev rule", rule.empty() ? Verdict::Warning : Verdict::Ok,
             rule.empty() ? "not installed (" + std::string(kRuleName) + " is in no rules folder)"
                          : "installed: " + shownPath(root, rule),
             rule.empty()
                 ? "Install the package, or copy packaging/" + std::string(kRuleName) +
                       " to /etc/udev/rules.d, run sudo udevadm control --reload and replug "
                       "the adapter."
                 : std::string(),
             false});
    std::map<std::string, UdevEntry> entries;
    for (const Tty& t : ttys) {
        // Stored under the tty's kernel name, the key modemManagerCheck looks up. Every tty must
        // be entered before that check runs, or it would be reported as exposed.
        entries[t.name] = udevEntry(root, t.dev);
        checks.push_back(seatCheck(rule, t, entries[t.name]));
    }

    checks.push_back(modemManagerCheck(all, ttys, entries));
    checks.push_back(grabberCheck(
        root, all, "brltty", "may claim a USB serial adapter for a braille display",
        "If no braille display is used here, remove brltty (sudo apt remove brltty) and replug."));
    checks.push_back(grabberCheck(root, all, "gpsd", "may open new serial ports to look for a GPS",
                                  "If no GPS receiver is used here, stop gpsd (sudo systemctl "
                                  "stop gpsd.socket gpsd) or remove it."));

    // This backend opens the adapter through its USB node, which has an owner, mode and ACL of its
    // own, so access to the tty says nothing about it.
    if (scope.backend == "ftdi")
        for (const UsbAdapter& a : adapters) {
            const std::string node = usbNode(a.bus, a.address);
            checks.push_back(accessCheck(scope, groups, node, under(root, node), true));
        }
    return checks;
}

} // namespace rozovuv::cli
