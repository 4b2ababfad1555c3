// The doctor's checks of a Linux system, on trees of the test's own in the shape of sys, dev,
// proc, etc and run: an adapter with ftdi_sio bound, one whose driver a killed --adapter ftdi run
// left unbound, one held over USB; access to the tty by owner, group, a group joined after the
// login, an ACL; the latency timer; lock files, flocks and open descriptors; the udev rule and
// its tags; ModemManager, brltty and gpsd from their files. Then the report as JSON and its exit
// status, and descriptor text that tries to drive the terminal.

#include "cli/doctor.h"
#include "cli/exit_status.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace rozovuv::cli;
namespace fs = std::filesystem;

namespace {

// A Linux system in a folder: one FT232R at USB 1-1 with ftdi_sio and ttyUSB0, the tty 0660 in
// the group "dialout" (the test's own gid), the package's rule applied, nobody holding the port.
class Tree {
public:
    // Lays out the healthy system; a test then changes the one thing it is about. The entries
    // refer to each other by number and name, so a change to one of them usually needs its
    // counterpart changed too.
    Tree() {
        adapter();
        file("sys/bus/usb-serial/devices/ttyUSB0/latency_timer", "1");
        // Major 188, minor 0. The same pair names the udev record c188:0 below, which is how a tty
        // leads to its tags.
        file("sys/class/tty/ttyUSB0/dev", "188:0");
        // Ordinary files stand in for the device nodes, so no root rights are needed. The mode is
        // set by chmod afterwards, since the mode at creation depends on the umask.
        file("dev/ttyUSB0", "");
        ::chmod(path("dev/ttyUSB0").c_str(), 0660);
        // Bus 1 and device 2, padded to three digits each, to agree with busnum and devnum in
        // adapter().
        file("dev/bus/usb/001/002", "");
        ::chmod(path("dev/bus/usb/001/002").c_str(), 0660);
        // The group has the test's own gid because the files it creates normally belong to that
        // group. Alice is listed as a member here, which the case of a group joined after the
        // login relies on.
        file("etc/group", "dialout:x:" + std::to_string(::getgid()) + ":alice\nplugdev:x:46:bob\n");
        file("etc/passwd", "alice:x:1000:1000::/home/alice:/bin/sh\n"
                           "bob:x:1001:1001::/home/bob:/bin/sh\n");
        file("usr/lib/udev/rules.d/70-rozovuvivod.rules",
             "SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"0403\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"");
        // G: and Q: lines carry tags, E: lines properties. The seat tag check looks for uaccess
        // and the ModemManager check for the ignore property, so the two can be taken away
        // separately.
        file("run/udev/data/c188:0", "G:uaccess\nQ:uaccess\nE:ID_MM_DEVICE_IGNORE=1\n");
        fs::create_directories(path("proc"));
        file("proc/locks", "");
    }
    // Takes a path without a leading slash. An absolute one on the right of fs::path's / operator
    // would replace the folder, and the test would then touch the real system.
    std::string path(const std::string& p) const {
        return (fs::path(dir_.path().toStdString()) / p).string();
    }
    // Makes missing folders and replaces an existing file, which is how the cases override the
    // healthy values. A newline is added as in sysfs and proc, except for an empty text, which
    // leaves a file of zero bytes.
    void file(const std::string& p, const std::string& text) {
        fs::create_directories(fs::path(path(p)).parent_path());
        std::ofstream(path(p)) << text << (text.empty() ? "" : "\n");
    }
    // The target is stored as given and need not exist. create_symlink() throws if the link is
    // there already, so an old one has to be removed first.
    void link(const std::string& p, const std::string& target) {
        fs::create_directories(fs::path(path(p)).parent_path());
        fs::create_symlink(target, path(p));
    }
    // A process as proc shows it: its name and one link for each open file. Targets are paths as
    // the process sees them, such as /dev/ttyUSB0, without the folder of the tree in front.
    void process(long pid, const std::string& name, const std::vector<std::string>& open = {}) {
        file("proc/" + std::to_string(pid) + "/comm", name);
        fs::create_directories(path("proc/" + std::to_string(pid) + "/fd"));
        // Numbering starts after 0, 1 and 2, the standard streams.
        int fd = 3;
        for (const std::string& target : open)
            link("proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd++), target);
    }
    // Takes away the interface's driver link and its tty folder, but leaves the USB device itself,
    // so the adapter is still found while its driver is missing.
    void unbind() {
        fs::remove(path("sys/bus/usb/devices/1-1:1.0/driver"));
        fs::remove_all(path("sys/bus/usb/devices/1-1:1.0/ttyUSB0"));
    }
    // Unbinds first, because the link must not exist when it is made again. The last part of the
    // target is the driver's name; no folder for that driver is needed.
    void bindTo(const std::string& driver) {
        unbind();
        link("sys/bus/usb/devices/1-1:1.0/driver", "../../../bus/usb/drivers/" + driver);
    }
    void noAdapter() { fs::remove_all(path("sys/bus/usb/devices")); }
    void product(const std::string& text) { file("sys/bus/usb/devices/1-1/product", text); }

    // Runs the real checks with the tree as their root. The user is passed in rather than taken
    // from the process, so one test run can play several users.
    std::vector<Check> checks(const UserIdentity& user,
                              const std::string& backend = "serial") const {
        SystemScope scope;
        scope.root = dir_.path().toStdString();
        scope.backend = backend;
        scope.user = user;
        return systemChecks(scope);
    }

private:
    // USB splits the adapter in two: 1-1 is the device with its ids and texts, 1-1:1.0 its
    // interface, to which a driver binds.
    void adapter() {
        const std::string d = "sys/bus/usb/devices/1-1/";
        file(d + "idVendor", "0403");
        file(d + "idProduct", "6001");
        file(d + "product", "FT232R USB UART");
        file(d + "serial", "A50285BI");
        file(d + "busnum", "1");
        file(d + "devnum", "2");
        const std::string i = "sys/bus/usb/devices/1-1:1.0/";
        file(i + "bInterfaceNumber", "00");
        link(i + "driver", "../../../bus/usb/drivers/ftdi_sio");
        // The tty folder under the interface ties ttyUSB0 to this adapter.
        fs::create_directories(path(i + "ttyUSB0"));
    }
    QTemporaryDir dir_;
};

// Not the file's owner (the test's uid), so the group and the ACL decide.
UserIdentity alice(std::vector<unsigned> groups) {
    // The offset keeps the uid apart from the owner's, and also from 0 when the test itself runs
    // as root.
    return {::getuid() + 1000, 1000, std::move(groups), "alice"};
}
// Carries the test's gid, the group of the tty, so mode 0660 lets this user in through the group
// bits.
UserIdentity member() {
    return alice({static_cast<unsigned>(::getgid())});
}
// Belongs to no group and is missing from etc/group, so only the bits for others or an ACL could
// give access.
UserIdentity stranger() {
    return {::getuid() + 2000, 2000, {}, "carol"};
}

// The result points into the vector passed in and is good only while that vector lives unchanged.
// Callers therefore keep the checks in a variable. A missing name gives nullptr.
const Check* find(const std::vector<Check>& checks, const std::string& name) {
    for (const Check& c : checks)
        if (c.name == name)
            return &c;
    return nullptr;
}

// All checks as lines of text for a failure message, so a failing row shows what the doctor found
// as a whole.
QString describe(const std::vector<Check>& checks) {
    QString text;
    for (const Check& c : checks)
        text += QString::fromStdString(std::string(verdictWord(c.verdict)) + " " + c.name + ": " +
                                       c.found + " -> " + c.remedy + "\n");
    return text;
}

// The ways in which a row departs from the healthy tree; checks() turns each value into changes of
// the tree or of the user. A new value needs a case there and a row in checks_data().
enum class Setup {
    Healthy,
    Unbound,
    HeldOverUsb,
    OtherDriver,
    NotInGroup,
    JoinedAfterLogin,
    Latency16,
    OpenElsewhere,
    LockFileLive,
    LockFileStale,
    ModemManagerUnignored,
    ModemManagerIgnoring,
    BrlttyRule,
    BrlttyRuleCommented,
    GpsdRunning,
    RuleMissing,
    RuleNotApplied,
    RuleOlder,
    NoAdapter,
    UsbNodeDenied,
};

} // namespace

// Lets a Setup be stored in a test data column and fetched again. The macro has to stand outside
// all namespaces and after the enum.
Q_DECLARE_METATYPE(Setup)

class TestCliDoctor : public QObject {
    Q_OBJECT

private slots:
    // Qt Test finds the rows for checks() by this name, the test's name with _data at the end.
    void checks_data();
    void checks();
    void flockOnThePort();
    void aclGivesTheSeatAccess();
    void reportAsJsonAndExitStatus();
    void descriptorTextIsShownNotObeyed();
    void textFitsEightyColumns();
};

// A row names one setup, one check to look at and the verdict expected of it. The found and remedy
// columns hold just a characteristic part, so the wording around it may change; an empty remedy,
// however, demands that there is none.
void TestCliDoctor::checks_data() {
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("found");  // a part of what was found
    QTest::addColumn<QString>("remedy"); // a part of the remedy; empty: none
    QTest::newRow("adapter described")
        << Setup::Healthy << "serial"
        << "adapter"
        << "ok"
        << "FT232R USB UART, serial A50285BI, 0403:6001 at USB 1-1 (bus 1, device 2)"
        << "";
    QTest::newRow("ftdi_sio bound") << Setup::Healthy << "serial"
                                    << "driver"
                                    << "ok"
                                    << "1-1:1.0: ftdi_sio, /dev/ttyUSB0"
                                    << "";
    // Matches the permission part alone; the rest of the text may depend on who runs the test.
    QTest::newRow("member of the tty's group") << Setup::Healthy << "serial"
                                               << "tty access"
                                               << "ok"
                                               << "rw-rw---- "
                                               << "";
    QTest::newRow("latency 1 ms") << Setup::Healthy << "serial"
                                  << "latency"
                                  << "ok"
                                  << "ttyUSB0: 1 ms"
                                  << "";
    QTest::newRow("rule installed") << Setup::Healthy << "serial"
                                    << "udev rule"
                                    << "ok"
                                    << "installed: /usr/lib/udev/rules.d/70-rozovuvivod.rules"
                                    << "";
    QTest::newRow("seat tag") << Setup::Healthy << "serial"
                              << "seat tag"
                              << "ok"
                              << "tagged uaccess"
                              << "";
    QTest::newRow("nobody holds the port") << Setup::Healthy << "serial"
                                           << "port holders"
                                           << "ok"
                                           << "/dev/ttyUSB0: nobody holds it"
                                           << "";
    QTest::newRow("no ModemManager") << Setup::Healthy << "serial"
                                     << "ModemManager"
                                     << "ok"
                                     << "not running"
                                     << "";
    QTest::newRow("driver unbound after a killed ftdi run")
        << Setup::Unbound << "serial"
        << "driver"
        << "fault"
        << "no driver bound: a program that used the adapter over USB (--adapter ftdi) ended"
        << "Run rozovuvivod-cli scan, which gives the interface back to ftdi_sio";
    // Also without ftdi_sio, but a running program explains it, so this is a warning and the
    // remedy is to end that program. With no driver bound at all, as in the row above, it is a
    // fault.
    QTest::newRow("held over USB by a running ftdi run")
        << Setup::HeldOverUsb << "serial"
        << "driver"
        << "warning"
        << "held over USB (usbfs) by rozovuvivod-cli (pid 90)"
        << "End that program";
    QTest::newRow("another driver") << Setup::OtherDriver << "serial"
                                    << "driver"
                                    << "fault"
                                    << "bound to brltty_usb, not to ftdi_sio"
                                    << "/sys/bus/usb/drivers/brltty_usb/unbind";
    QTest::newRow("not in the group") << Setup::NotInGroup << "serial"
                                      << "tty access"
                                      << "fault"
                                      << "carol may not open it"
                                      << "Join the group dialout (sudo adduser carol dialout";
    QTest::newRow("joined the group after logging in") << Setup::JoinedAfterLogin << "serial"
                                                       << "tty access"
                                                       << "fault"
                                                       << "alice may not open it"
                                                       << "log out and in again";
    // 64 ms is four times the timer's 16 ms. The port still works, so the verdict is a warning.
    QTest::newRow("latency 16 ms") << Setup::Latency16 << "serial"
                                   << "latency"
                                   << "warning"
                                   << "up to 64 ms a refresh cycle"
                                   << "latency_timer";
    QTest::newRow("open in another program") << Setup::OpenElsewhere << "serial"
                                             << "port holders"
                                             << "fault"
                                             << "open in minicom (pid 77)"
                                             << "End that program";
    QTest::newRow("a lock file of a program that runs")
        << Setup::LockFileLive << "serial"
        << "port holders"
        << "fault"
        << "lock file LCK..ttyUSB0 of cutecom (pid 78)"
        << "End that program";
    // The lock file alone does not count: its process is gone, so the port is free.
    QTest::newRow("a lock file of a program that is gone") << Setup::LockFileStale << "serial"
                                                           << "port holders"
                                                           << "ok"
                                                           << "nobody holds it"
                                                           << "";
    QTest::newRow("ModemManager without the ignore tag")
        << Setup::ModemManagerUnignored << "serial"
        << "ModemManager"
        << "warning"
        << "ModemManager (pid 55) runs; ttyUSB0 has no ID_MM_DEVICE_IGNORE"
        << "Install the package's udev rule";
    QTest::newRow("ModemManager told to leave it") << Setup::ModemManagerIgnoring << "serial"
                                                   << "ModemManager"
                                                   << "ok"
                                                   << "leaves the adapter alone"
                                                   << "";
    QTest::newRow("brltty's rule names FTDI")
        << Setup::BrlttyRule << "serial"
        << "brltty"
        << "warning"
        << "its udev rule /usr/lib/udev/rules.d/85-brltty.rules names FTDI devices"
        << "remove brltty";
    // Counterpart of the row before: the same FTDI match behind a comment sign must not raise the
    // warning.
    QTest::newRow("brltty's FTDI line commented out") << Setup::BrlttyRuleCommented << "serial"
                                                      << "brltty"
                                                      << "ok"
                                                      << "not running"
                                                      << "";
    QTest::newRow("gpsd runs") << Setup::GpsdRunning << "serial"
                               << "gpsd"
                               << "warning"
                               << "gpsd (pid 66) runs"
                               << "stop gpsd";
    QTest::newRow("rule missing") << Setup::RuleMissing << "serial"
                                  << "udev rule"
                                  << "warning"
                                  << "not installed"
                                  << "/etc/udev/rules.d";
    // The rule file is there but udev's record of the tty has no tag yet, so this shows under
    // "seat tag" and not under "udev rule".
    QTest::newRow("rule installed, not applied") << Setup::RuleNotApplied << "serial"
                                                 << "seat tag"
                                                 << "warning"
                                                 << "no uaccess tag"
                                                 << "replug the adapter";
    QTest::newRow("an older rule") << Setup::RuleOlder << "serial"
                                   << "udev rule"
                                   << "warning"
                                   << "without ModemManager's ignore tag"
                                   << "current rule";
    QTest::newRow("no adapter") << Setup::NoAdapter << "serial"
                                << "adapter"
                                << "fault"
                                << "no USB adapter"
                                << "Plug the adapter in";
    // With the ftdi backend the adapter is opened through its USB node, so access to that node is
    // checked here.
    QTest::newRow("ftdi: the USB node denied") << Setup::UsbNodeDenied << "ftdi"
                                               << "usb access"
                                               << "fault"
                                               << "/dev/bus/usb/001/002: -rw------- "
                                               << "udev rule";
}

void TestCliDoctor::checks() {
    QFETCH(Setup, setup);
    QFETCH(QString, backend);
    QFETCH(QString, check);
    QFETCH(QString, verdict);
    QFETCH(QString, found);
    QFETCH(QString, remedy);
    Tree tree;
    // The member of the tty's group is the default user; two cases put another in its place. All
    // changes to tree and user must be made before tree.checks() below, which reads them once.
    UserIdentity user = member();
    switch (setup) {
    case Setup::Healthy:
        break;
    case Setup::Unbound:
        tree.unbind();
        break;
    case Setup::HeldOverUsb:
        tree.bindTo("usbfs");
        // The open descriptor on the node of bus 1, device 2 is what leads to the name and pid in
        // the message.
        tree.process(90, "rozovuvivod-cli", {"/dev/bus/usb/001/002"});
        break;
    case Setup::OtherDriver:
        tree.bindTo("brltty_usb");
        break;
    case Setup::NotInGroup:
        user = stranger();
        break;
    case Setup::JoinedAfterLogin:
        // Listed in etc/group, yet without the group in the running session: the state between
        // joining a group and logging in again.
        user = alice({});
        break;
    case Setup::Latency16:
        tree.file("sys/bus/usb-serial/devices/ttyUSB0/latency_timer", "16");
        break;
    case Setup::OpenElsewhere:
        // The port is the second descriptor, so a search that stops at the first one would miss
        // it.
        tree.process(77, "minicom", {"/dev/null", "/dev/ttyUSB0"});
        break;
    case Setup::LockFileLive:
        tree.process(78, "cutecom");
        // The pid stands right-aligned in ten characters on the first line, so it has to be read
        // past the leading spaces. Process 78 exists in the tree, which makes the lock a live one.
        tree.file("var/lock/LCK..ttyUSB0", "        78\ncutecom\nbench\n");
        break;
    case Setup::LockFileStale:
        // No process 79 is made in proc, and that is the whole difference from the live case.
        tree.file("var/lock/LCK..ttyUSB0", "        79\ncutecom\nbench\n");
        break;
    case Setup::ModemManagerUnignored:
        tree.process(55, "ModemManager");
        // Replaces the udev record: the seat tag stays and the ignore property goes.
        tree.file("run/udev/data/c188:0", "G:uaccess\n");
        break;
    case Setup::ModemManagerIgnoring:
        tree.process(55, "ModemManager");
        // The healthy record already carries the ignore property, so a running ModemManager is all
        // that is added.
        break;
    case Setup::BrlttyRule:
        tree.file("usr/lib/udev/rules.d/85-brltty.rules",
                  "# FTDI/FT232R\nENV{PRODUCT}==\"403/6001/*\", ATTRS{idVendor}==\"0403\", "
                  "ENV{BRLTTY_BRAILLE_DRIVER}=\"ht\"");
        break;
    case Setup::BrlttyRuleCommented:
        // The FTDI match stands in a comment and the active line names another device. A plain
        // search for the ids in the file would take this for a hit.
        tree.file("usr/lib/udev/rules.d/85-brltty.rules",
                  "# ENV{PRODUCT}==\"403/6001/*\", ATTRS{idVendor}==\"0403\"\n"
                  "ENV{PRODUCT}==\"1a86/7523/*\"");
        break;
    case Setup::GpsdRunning:
        tree.process(66, "gpsd");
        break;
    case Setup::RuleMissing:
        fs::remove(tree.path("usr/lib/udev/rules.d/70-rozovuvivod.rules"));
        break;
    case Setup::RuleOlder:
        // Keeps the seat tag but lacks the ignore property, so the rule counts as installed and
        // still draws a warning.
        tree.file("usr/lib/udev/rules.d/70-rozovuvivod.rules",
                  "SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"0403\", TAG+=\"uaccess\"");
        break;
    case Setup::RuleNotApplied:
        // The reverse of the ModemManager case: the property stays and the tags go, while the rule
        // file remains installed.
        tree.file("run/udev/data/c188:0", "E:ID_MM_DEVICE_IGNORE=1");
        break;
    case Setup::NoAdapter:
        tree.noAdapter();
        break;
    // Mode 0600 leaves the node to its owner, and the user of this case has access only through
    // the group.
    case Setup::UsbNodeDenied:
        ::chmod(tree.path("dev/bus/usb/001/002").c_str(), 0600);
        break;
    }
    const std::vector<Check> checks = tree.checks(user, backend.toStdString());
    const Check* c = find(checks, check.toStdString());
    // Stops before the pointer is used, and lists the checks that were made in case one was
    // renamed.
    QVERIFY2(c != nullptr, qPrintable("no check \"" + check + "\" in:\n" + describe(checks)));
    QCOMPARE(QString::fromStdString(std::string(verdictWord(c->verdict))), verdict);
    QVERIFY2(QString::fromStdString(c->found).contains(found), qPrintable(describe(checks)));
    // Needs its own branch, since contains() is true of any text when the part looked for is
    // empty.
    if (remedy.isEmpty())
        QVERIFY2(c->remedy.empty(), c->remedy.c_str());
    else
        QVERIFY2(QString::fromStdString(c->remedy).contains(remedy), qPrintable(describe(checks)));
}

void TestCliDoctor::flockOnThePort() {
    Tree tree;
    struct stat st {};
    QCOMPARE(::stat(tree.path("dev/ttyUSB0").c_str(), &st), 0);
    // The kernel's lock table names the file by its device, in hex, and its inode.
    char line[160];
    // Device numbers are in hex with at least two digits, the inode in decimal: device 8:1 with
    // inode 1234 becomes 08:01:1234. The arrow in the second line marks a request that waits for
    // the first lock.
    std::snprintf(line, sizeof line,
                  "1: FLOCK  ADVISORY  WRITE 4242 %02x:%02x:%llu 0 EOF\n"
                  "2: -> FLOCK  ADVISORY  WRITE 4343 %02x:%02x:%llu 0 EOF",
                  major(st.st_dev), minor(st.st_dev), static_cast<unsigned long long>(st.st_ino),
                  major(st.st_dev), minor(st.st_dev), static_cast<unsigned long long>(st.st_ino));
    tree.file("proc/locks", line);
    // Gives the pid in the lock table a name, which the message is expected to show.
    tree.process(4242, "rozovuvivod");
    const auto checks = tree.checks(member());
    const Check* c = find(checks, "port holders");
    QVERIFY(c != nullptr);
    QCOMPARE(c->verdict, Verdict::Fault);
    QVERIFY2(QString::fromStdString(c->found).contains("a flock by rozovuvivod (pid 4242)"),
             c->found.c_str());
    // A request still waiting for the lock holds nothing.
    QVERIFY2(!QString::fromStdString(c->found).contains("4343"), c->found.c_str());
}

void TestCliDoctor::aclGivesTheSeatAccess() {
    Tree tree;
    const std::string tty = tree.path("dev/ttyUSB0");
    ::chmod(tty.c_str(), 0600);
    // user_obj rw-, user:alice rw-, group_obj ---, mask rw-, other ---, as udev's uaccess sets it.
    const UserIdentity user = stranger();
    // One entry as the kernel stores it in the attribute, eight bytes with the low byte first: two
    // for the tag, two for the permissions, four for the id. entry(0x02, 6, 1000) gives 02 00 06
    // 00 e8 03 00 00. The high permission byte stays 0, as permissions go up to 7.
    const auto entry = [](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
        std::string e(8, '\0');
        e[0] = char(tag & 0xff), e[1] = char(tag >> 8), e[2] = char(perm & 0xff);
        for (int i = 0; i < 4; ++i)
            e[4 + i] = char(id >> (8 * i) & 0xff);
        return e;
    };
    // The four-byte version header. Its length is passed explicitly because the literal contains
    // zero bytes, at the first of which a string made from a plain char pointer would end.
    std::string acl("\x02\0\0\0", 4);
    // The kernel takes the entries only in this order, and asks for a mask as soon as a named user
    // is present. Entries that name nobody carry the id 0xffffffff.
    acl += entry(0x01, 6, 0xffffffff) + entry(0x02, 6, user.uid) + entry(0x04, 0, 0xffffffff) +
           entry(0x10, 6, 0xffffffff) + entry(0x20, 0, 0xffffffff);
    // The owner of a file may set its ACL without root rights, so a refusal is put down to the
    // file system and the test is skipped, not failed.
    if (::setxattr(tty.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
        QSKIP("this file system takes no ACL");
    const auto checks = tree.checks(user);
    const Check* c = find(checks, "tty access");
    QVERIFY(c != nullptr);
    QVERIFY2(c->verdict == Verdict::Ok, c->found.c_str());
    QVERIFY2(QString::fromStdString(c->found).contains("ACL user:"), c->found.c_str());
    // The same ACL with its mask taken away grants nothing.
    acl.replace(4 + 3 * 8 + 2, 1, 1, '\0');
    // Checked and not skipped: the file system has already taken one ACL.
    QCOMPARE(::setxattr(tty.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0);
    // A second vector, since c still points into the first.
    const auto without = tree.checks(user);
    const Check* refused = find(without, "tty access");
    QVERIFY(refused != nullptr);
    QCOMPARE(refused->verdict, Verdict::Fault);
    // Mode 0600: the tty's group may not use it either, so no group is worth joining.
    QVERIFY2(!QString::fromStdString(refused->remedy).contains("Join the group"),
             refused->remedy.c_str());
    QVERIFY2(QString::fromStdString(refused->remedy).contains("udev rule"),
             refused->remedy.c_str());
}

// Starts from a tree with an unbound driver, then builds reports by hand to see which finding
// decides the exit status when several come together.
void TestCliDoctor::reportAsJsonAndExitStatus() {
    Tree tree;
    tree.unbind();
    DoctorReport report;
    report.checks = tree.checks(member());
    QCOMPARE(doctorExitStatus(report), kExitAdapter);
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray::fromStdString(doctorJson(report)));
    QVERIFY(doc.isObject());
    const QJsonArray checks = doc.object()["checks"].toArray();
    QCOMPARE(checks.size(), qsizetype(report.checks.size()));
    bool faultSeen = false;
    for (const auto& v : checks) {
        const QJsonObject o = v.toObject();
        QVERIFY(o.contains("check") && o.contains("found") && o.contains("remedy"));
        // The unbound interface has to arrive in the JSON as a fault. The flag catches a report
        // without a driver entry, which the loop alone would let pass.
        if (o["check"] == "driver") {
            QCOMPARE(o["verdict"].toString(), QString("fault"));
            faultSeen = true;
        }
    }
    QVERIFY(faultSeen);

    // Warnings alone, or faults of the sensor alone, give their own statuses.
    report.checks = {{"udev rule", Verdict::Warning, "not installed", "install it"}};
    QCOMPARE(doctorExitStatus(report), kExitDone);
    report.sensor = SensorFigures{};
    // An interrupted measurement shows in the status although the only check so far is a warning.
    report.sensor->interrupted = true;
    QCOMPARE(doctorExitStatus(report), kExitInterrupted);
    // The last field marks the fault as one of the sensor, not of the system. The report is still
    // marked as interrupted, so the result shows that a sensor fault takes precedence.
    report.checks.push_back({"reply z", Verdict::Fault, "5 short", "check the cable", true});
    QCOMPARE(doctorExitStatus(report), kExitSensor);
}

void TestCliDoctor::descriptorTextIsShownNotObeyed() {
    Tree tree;
    // Sequences that would clear a terminal's screen and set its window title if they were printed
    // raw. Each hex escape is followed by a character that is no hex digit, which ends it.
    tree.product("Evil\x1b[2J\x1b]0;title\x07 UART");
    DoctorReport report;
    report.checks = tree.checks(member());
    const std::string text = doctorText(report);
    QVERIFY2(text.find('\x1b') == std::string::npos && text.find('\x07') == std::string::npos,
             text.c_str());
    // The escape byte comes out as four visible characters, \x1B with a capital B, and the
    // harmless rest of the sequence is kept as it was.
    QVERIFY2(QString::fromStdString(text).contains("Evil\\x1B[2J"), text.c_str());
    // JSON allows no raw control characters within strings, so the parser would refuse a report
    // that let them through.
    QVERIFY(QJsonDocument::fromJson(QByteArray::fromStdString(doctorJson(report))).isObject());
}

void TestCliDoctor::textFitsEightyColumns() {
    Tree tree;
    // The slow timer together with a user who has no access brings long findings and remedies into
    // the report, so there are lines to wrap.
    tree.file("sys/bus/usb-serial/devices/ttyUSB0/latency_timer", "16");
    DoctorReport report;
    report.checks = tree.checks(stranger());
    const QString text = QString::fromStdString(doctorText(report));
    for (const QString& line : text.split('\n'))
        QVERIFY2(line.size() <= 80, qPrintable(line));
    // Joined again, the lines give every word of what was found and of the remedy, in order.
    QString joined = text;
    // Shrinks a line break and the indent after it to a space: "may not", a break, an indent and
    // "open it" read "may not open it" again, so a text can be looked for in one piece.
    joined.replace(QRegularExpression("\n +(?!-> )"), " ");
    for (const Check& c : report.checks) {
        QVERIFY2(joined.contains(QString::fromStdString(c.found)), c.found.c_str());
        // The remedy is searched together with its arrow, so it has to begin right after one. A
        // check without a remedy has nothing to look for.
        if (!c.remedy.empty())
            QVERIFY2(joined.contains("-> " + QString::fromStdString(c.remedy)), c.remedy.c_str());
    }
}

// These tests use no widgets, so a main without a GUI application is enough and they run without a
// display.
QTEST_GUILESS_MAIN(TestCliDoctor)
#include "test_cli_doctor.moc"
