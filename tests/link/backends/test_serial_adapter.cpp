// The serial backend's device list without hardware: the USB descriptor found through a sysfs
// tree built in a temporary directory, the order of port names, the fixed port; and the factory
// that picks a backend by name.

#include "link/backends/serial_adapter.h"
#include "session/adapter_factory.h"

#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <utility>

using namespace rozovuv;
namespace fs = std::filesystem;

namespace {

// The parent directories come first because std::ofstream creates a file but no directories. The
// unnamed stream is closed at the end of its statement, so the text is on disk when the function
// returns.
void writeFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

// <root>/devices/<chain> holds the device directories; class/tty/<tty>/device links into them
// the way the kernel lays it out.
struct FakeSysfs {
    // Owns the whole tree and deletes it on destruction, so a FakeSysfs has to outlive every
    // adapter that reads from its root. Creating the directory can fail, which isValid() reports.
    QTemporaryDir dir;
    fs::path root() const { return dir.path().toStdString(); }

    // Creates the device directory itself when it is missing, so a tty with no USB device above
    // it, such as ttyS0, needs no addUsb call.
    void addTty(const std::string& tty, const std::string& deviceDir) {
        const fs::path device = root() / "devices" / deviceDir;
        fs::create_directories(device);
        const fs::path cls = root() / "class" / "tty" / tty;
        fs::create_directories(cls);
        // Throws if the link is already there, so a tty name can be added only once per tree.
        fs::create_directory_symlink(device, cls / "device");
    }
    // Writes the attributes into the USB device directory, above the interface directory that
    // addTty links to, so a reader has to climb from the tty to find them. Each value ends in a
    // newline as in sysfs. A product of nullopt leaves the file out altogether, and so does an
    // empty serial.
    void addUsb(const std::string& usbDir, const std::string& vendor,
                const std::optional<std::string>& product, const std::string& serial = {}) {
        writeFile(root() / "devices" / usbDir / "idVendor", vendor + "\n");
        if (product)
            writeFile(root() / "devices" / usbDir / "product", *product + "\n");
        if (!serial.empty())
            writeFile(root() / "devices" / usbDir / "serial", serial + "\n");
    }
};

} // namespace

// Qt Test runs each private slot as a test and calls a slot once per row of the slot with the same
// name plus _data, so the two must be renamed together. Because Q_OBJECT stands in a .cpp file,
// the generated .moc has to be included at the end.
class TestSerialAdapter : public QObject {
    Q_OBJECT

private slots:
    void usbDescriptorFromSysfs_data();
    void usbDescriptorFromSysfs();
    void portNamesInNaturalOrder_data();
    void portNamesInNaturalOrder();
    void listsFtdiPortsByName();
    void choosesThePortByIndexOrSerialNumber();
    void fixedPort();
    void adapterWithoutItsSerialDriver_data();
    void adapterWithoutItsSerialDriver();
    void closedAdapterRefusesEverything();
    void countListedAgainOnNewsOrWhenDeaf();
    void factory_data();
    void factory();
};

void TestSerialAdapter::usbDescriptorFromSysfs_data() {
    QTest::addColumn<QString>("tty");
    QTest::addColumn<bool>("found");
    QTest::addColumn<int>("vendor");
    QTest::addColumn<QString>("product");
    // The link leads to 1-1:1.0/ttyUSB0, so idVendor lies two levels above it, in 1-1.
    QTest::newRow("ftdi_sio under its interface")
        << "ttyUSB0" << true << 0x0403 << "FT232R USB UART";
    // The slash, the double space and the two-byte UTF-8 letter must all come through; only the
    // newline that ends the file is dropped.
    QTest::newRow("product string kept exactly")
        << "ttyUSB1" << true << 0x0403 << "Veze/Service-Kabel  \xC3\xBC";
    // Here the link ends at 1-3:1.0, so idVendor is just one level up. Together with the first row
    // this rules out climbing a fixed number of levels.
    QTest::newRow("cdc-acm, device is the interface")
        << "ttyACM0" << true << 0x2341 << "Arduino Uno";
    // A missing product file still counts as found: the vendor is reported and the product is
    // empty.
    QTest::newRow("usb device without a product string") << "ttyUSB2" << true << 0x0403 << "";
    // The device directory exists, but no directory above it holds an idVendor.
    QTest::newRow("built-in uart") << "ttyS0" << false << 0 << "";
    QTest::newRow("unknown tty") << "ttyUSB9" << false << 0 << "";
    QTest::newRow("path tricks are no tty names") << "../ttyUSB0" << false << 0 << "";
}

void TestSerialAdapter::usbDescriptorFromSysfs() {
    QFETCH(QString, tty);
    QFETCH(bool, found);
    QFETCH(int, vendor);
    QFETCH(QString, product);
    // Every row gets the full tree with all five ttys, so a lookup that picked the wrong neighbour
    // would show up in the vendor or the product.
    FakeSysfs sys;
    QVERIFY(sys.dir.isValid());
    sys.addUsb("pci0/usb1/1-1", "0403", "FT232R USB UART");
    sys.addTty("ttyUSB0", "pci0/usb1/1-1/1-1:1.0/ttyUSB0");
    sys.addUsb("pci0/usb1/1-2", "0403", "Veze/Service-Kabel  \xC3\xBC");
    sys.addTty("ttyUSB1", "pci0/usb1/1-2/1-2:1.0/ttyUSB1");
    sys.addUsb("pci0/usb1/1-3", "2341", "Arduino Uno");
    sys.addTty("ttyACM0", "pci0/usb1/1-3/1-3:1.0");
    sys.addUsb("pci0/usb1/1-4", "0403", std::nullopt);
    sys.addTty("ttyUSB2", "pci0/usb1/1-4/1-4:1.0/ttyUSB2");
    sys.addTty("ttyS0", "platform/serial8250/tty/ttyS0");

    const auto info = usbTtyInfo(tty.toStdString(), sys.root());
    QCOMPARE(info.has_value(), found);
    // Rows that expect nothing end here; their vendor and product columns are only fillers.
    if (!info)
        return;
    QCOMPARE(int(info->vendorId), vendor);
    QCOMPARE(QString::fromStdString(info->product), product);
}

void TestSerialAdapter::portNamesInNaturalOrder_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("less");
    // Compared character by character, '1' sorts before '2' and ttyUSB10 would come first. The
    // digits have to be compared as the numbers 2 and 10.
    QTest::newRow("2 before 10") << "ttyUSB2"
                                 << "ttyUSB10" << true;
    QTest::newRow("10 after 2") << "ttyUSB10"
                                << "ttyUSB2" << false;
    // Equal names must give false both ways, since sorting needs a strict ordering.
    QTest::newRow("equal") << "ttyUSB1"
                           << "ttyUSB1" << false;
    QTest::newRow("letters first") << "ttyACM3"
                                   << "ttyUSB0" << true;
    QTest::newRow("shorter first") << "ttyUSB"
                                   << "ttyUSB0" << true;
    // Plain text comparison would say true here, because '0' is less than '1'. As numbers both are
    // 1, so the first name is not less.
    QTest::newRow("leading zero same number") << "ttyUSB01"
                                              << "ttyUSB1" << false;
}

void TestSerialAdapter::portNamesInNaturalOrder() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, less);
    QCOMPARE(portNameLess(a.toStdString(), b.toStdString()), less);
}

void TestSerialAdapter::listsFtdiPortsByName() {
#if !defined(Q_OS_LINUX)
    // QSKIP returns from the test at once, so on other systems the rest is compiled but not run.
    QSKIP("the listing reads sysfs only on Linux; elsewhere it is Qt's own");
#endif
    FakeSysfs sys;
    QVERIFY(sys.dir.isValid());
    // ttyUSB10 is added before ttyUSB2, so the expected order can't come from the order of
    // creation.
    sys.addUsb("pci0/usb1/1-1", "0403", "Second adapter");
    sys.addTty("ttyUSB10", "pci0/usb1/1-1/1-1:1.0/ttyUSB10");
    sys.addUsb("pci0/usb1/1-2", "0403", "First adapter");
    sys.addTty("ttyUSB2", "pci0/usb1/1-2/1-2:1.0/ttyUSB2");
    sys.addUsb("pci0/usb1/1-3", "067b", "USB-Serial Controller"); // another maker's chip
    // By name this port would sort first, so a listing that ignored the vendor would fail on the
    // count and on the first path.
    sys.addTty("ttyUSB0", "pci0/usb1/1-3/1-3:1.0/ttyUSB0");
    sys.addTty("ttyS0", "platform/serial8250/tty/ttyS0");
    sys.addTty("tty1", "virtual/tty/tty1");

    // With no fixed port the adapter lists the ports it finds under the given root.
    SerialAdapter adapter({}, sys.root());
    const auto found = adapter.devices();
    QCOMPARE(found.size(), std::size_t{2});
    QCOMPARE(found[0].path, std::string("/dev/ttyUSB2"));
    QCOMPARE(found[0].description, std::string("First adapter"));
    QCOMPARE(found[1].path, std::string("/dev/ttyUSB10"));
    std::uint32_t n = 0;
    QCOMPARE(adapter.deviceCount(n), status::Ok);
    QCOMPARE(n, 2u);
    std::string text;
    // The description belongs to the first port in the sorted list, here ttyUSB2.
    QCOMPARE(adapter.description(text), status::Ok);
    QCOMPARE(text, std::string("First adapter"));

    // A product string longer than the listing's buffer is cut to fit.
    FakeSysfs longer;
    // The case only means something while kMaxDescription is below 80; a larger limit would make
    // the comparison below fail.
    longer.addUsb("u/1-1", "0403", std::string(80, 'x'));
    longer.addTty("ttyUSB0", "u/1-1/1-1:1.0/ttyUSB0");
    SerialAdapter cut({}, longer.root());
    QCOMPARE(cut.description(text), status::Ok);
    QCOMPARE(text, std::string(kMaxDescription, 'x'));
}

void TestSerialAdapter::choosesThePortByIndexOrSerialNumber() {
#if !defined(Q_OS_LINUX)
    QSKIP("the listing reads sysfs only on Linux; elsewhere it is Qt's own");
#endif
    FakeSysfs sys;
    sys.addUsb("pci0/usb1/1-1", "0403", "Bench A", "FTAAAA01");
    sys.addTty("ttyUSB0", "pci0/usb1/1-1/1-1:1.0/ttyUSB0");
    sys.addUsb("pci0/usb1/1-2", "0403", "Bench B", "FTBBBB02");
    sys.addTty("ttyUSB1", "pci0/usb1/1-2/1-2:1.0/ttyUSB1");

    // Builds a fresh adapter for each choice and hands back the count, the description and the
    // problem. The problem is read last, after the calls that can set it.
    const auto chosen = [&](DeviceChoice choice, std::uint32_t& n, std::string& text) {
        SerialAdapter adapter({}, sys.root(), std::move(choice));
        // The listing shows them all, with their serial numbers, whichever is chosen.
        const auto all = adapter.devices();
        // A failing QCOMPARE runs a bare return, which would not compile in a lambda that returns
        // an AdapterProblem, hence the inner lambda without a result. A failure there is recorded,
        // but the outer lambda carries on.
        [&] {
            QCOMPARE(all.size(), std::size_t{2});
            QCOMPARE(all[1].serialNumber, std::string("FTBBBB02"));
        }();
        adapter.deviceCount(n);
        // Cleared so that a text left from the previous choice can't pass for this one's.
        text.clear();
        adapter.description(text);
        return adapter.lastProblem();
    };
    std::uint32_t n = 0;
    std::string text;
    // The index counts from zero in the sorted list, so 1 means ttyUSB1. The count is 1 although
    // two ports are listed, because a choice narrows the adapter to a single device.
    chosen({std::size_t{1}, {}}, n, text);
    QCOMPARE(n, 1u);
    QCOMPARE(text, std::string("Bench B"));
    chosen({std::nullopt, "FTAAAA01"}, n, text);
    QCOMPARE(n, 1u);
    QCOMPARE(text, std::string("Bench A"));
    // Two ports have the indexes 0 and 1, so 2 is the first one out of range. The problem carries
    // the rejected index as text.
    QCOMPARE(chosen({std::size_t{2}, {}}, n, text),
             AdapterProblem(AdapterProblemKind::NoAdapterAtIndex, {}, "2"));
    QCOMPARE(n, 0u);
    QCOMPARE(chosen({std::nullopt, "nope"}, n, text),
             AdapterProblem(AdapterProblemKind::NoAdapterWithSerial, {}, "nope"));
    QCOMPARE(n, 0u);
}

// An FTDI chip on the bus without a tty: a program that took it over USB holds it, or was killed
// and left it without a driver. The listing says which, and what to do; it gives ftdi_sio the
// interface back where it can, which the emulated-chip suite shows (here the device node is not
// there, as on a bus sysfs invents).
void TestSerialAdapter::adapterWithoutItsSerialDriver_data() {
    QTest::addColumn<QString>("vendor");
    QTest::addColumn<QString>("driver"); // empty: none bound
    QTest::addColumn<int>("kind");       // AdapterProblemKind
    QTest::addColumn<QString>("bus");    // the problem's path
    QTest::addColumn<bool>("because");   // with the system's reason
    using Kind = AdapterProblemKind;
    // The problem's path is the bus number, taken from busnum.
    QTest::newRow("left without a driver, giving it back failed")
        << "0403"
        << "" << int(Kind::DriverNotBack) << "1" << true;
    QTest::newRow("held by a program over USB")
        << "0403"
        << "usbfs" << int(Kind::HeldOverUsb) << "1" << false;
    // With its own serial driver bound, the chip is neither held nor abandoned, so the answer is
    // the general one, with no bus and no reason.
    QTest::newRow("ftdi_sio bound, tty not there yet")
        << "0403"
        << "ftdi_sio" << int(Kind::NoFtdiPort) << "" << false;
    QTest::newRow("another maker's chip without a driver")
        << "067b"
        << "" << int(Kind::NoFtdiPort) << "" << false;
}

void TestSerialAdapter::adapterWithoutItsSerialDriver() {
#if !defined(Q_OS_LINUX)
    QSKIP("usbfs is Linux's");
#endif
    QFETCH(QString, vendor);
    QFETCH(QString, driver);
    QFETCH(int, kind);
    QFETCH(QString, bus);
    QFETCH(bool, because);
    FakeSysfs sys;
    QVERIFY(sys.dir.isValid());
    // This listing is flat: the device 1-1 and its interface 1-1:1.0 are siblings, unlike the
    // nested tree that addUsb and addTty build. There is no class/tty here at all, so no port can
    // be listed.
    const fs::path devices = sys.root() / "bus" / "usb" / "devices";
    writeFile(devices / "1-1" / "idVendor", vendor.toStdString() + "\n");
    writeFile(devices / "1-1" / "busnum", "1\n");
    writeFile(devices / "1-1" / "devnum", "127\n");
    writeFile(devices / "1-1:1.0" / "bInterfaceNumber", "00\n");
    if (!driver.isEmpty()) {
        fs::create_directories(sys.root() / "bus" / "usb" / "drivers" / driver.toStdString());
        // A bound driver shows as a link in the interface directory whose target ends in the
        // driver's name. Without a link no driver is bound.
        fs::create_directory_symlink(sys.root() / "bus" / "usb" / "drivers" / driver.toStdString(),
                                     devices / "1-1:1.0" / "driver");
    }
    SerialAdapter adapter({}, sys.root());
    std::uint32_t n = 9;
    // Finding nothing is not a failed call: the status is Ok, the count is 0, and the explanation
    // has to be fetched from lastProblem() afterwards.
    QCOMPARE(adapter.deviceCount(n), status::Ok);
    QCOMPARE(n, 0u);
    const AdapterProblem said = adapter.lastProblem();
    QCOMPARE(int(said.kind), kind);
    QCOMPARE(QString::fromStdString(said.path), bus);
    // Only the presence of a reason is checked, not its wording.
    QCOMPARE(!said.detail.empty(), because);
}

// The count follows the listing only when the watch says so: after news, and once the source of
// news was found deaf (the check every few seconds found an adapter nobody announced) on every
// tick. The same tree, with a scripted source and clock.
void TestSerialAdapter::countListedAgainOnNewsOrWhenDeaf() {
#if !defined(Q_OS_LINUX)
    QSKIP("the listing reads sysfs only on Linux; elsewhere it is Qt's own");
#endif
    struct Scripted final : DeviceEvents {
        // Points to a flag in the test, because the source itself is handed over to the watch. The
        // flag must outlive the adapter, so it is declared before it.
        bool* news;
        explicit Scripted(bool* n) : news(n) {}
        // Taking the news also clears it, so one announcement is good for one listing.
        News take() override { return std::exchange(*news, false) ? News::Changed : News::Nothing; }
    };
    FakeSysfs sys;
    QVERIFY(sys.dir.isValid());
    bool news = false;
    // Time stands still unless the test moves it. The clock lambda captures this variable by
    // reference, so a later change reaches the watch.
    auto now = DeviceWatch::Clock::time_point{} + std::chrono::hours(1);
    SerialAdapter adapter(
        {}, sys.root(), {},
        std::make_unique<DeviceWatch>(std::make_unique<Scripted>(&news), [&now] { return now; }));
    const auto count = [&adapter] {
        std::uint32_t n = 99;
        // A failed call gives 99, which matches no expected count.
        return adapter.deviceCount(n) == status::Ok ? n : 99u;
    };
    QCOMPARE(count(), 0u);
    sys.addUsb("u/1-1", "0403", "First adapter");
    sys.addTty("ttyUSB0", "u/1-1/1-1:1.0/ttyUSB0");
    QCOMPARE(count(), 0u); // nobody said so yet
    news = true;
    QCOMPARE(count(), 1u);

    sys.addUsb("u/1-2", "0403", "Second adapter");
    sys.addTty("ttyUSB1", "u/1-2/1-2:1.0/ttyUSB1");
    // The earlier news is used up and the clock has not moved, so the old count stands although
    // the tree already holds two adapters.
    QCOMPARE(count(), 1u);
    // Moving on by exactly kCheck must be enough to make the check due.
    now += DeviceWatch::kCheck;
    QCOMPARE(count(), 2u); // the check finds it, and no news follows: deaf
    QCOMPARE(count(), 2u);
    // Removes the class entry and the link in it, but not the device directory the link points to.
    // The port is gone all the same, since the listing starts from class/tty.
    fs::remove_all(sys.root() / "class" / "tty" / "ttyUSB1");
    QCOMPARE(count(), 1u); // listed on every tick now
}

void TestSerialAdapter::fixedPort() {
    FakeSysfs sys;
    QVERIFY(sys.dir.isValid());
    sys.addUsb("pci0/usb1/1-1", "0403", "FT230X Basic UART");
    sys.addTty("ttyUSB7", "pci0/usb1/1-1/1-1:1.0/ttyUSB7");
    // Stand-ins for device nodes: the backend only asks whether the path exists and what it is.
    QTemporaryDir dev;
    // The file has the same name as the tty in the fake sysfs, which is how its descriptor is
    // found although the two trees are separate.
    const fs::path usbNode = fs::path(dev.path().toStdString()) / "ttyUSB7";
    const fs::path plainNode = fs::path(dev.path().toStdString()) / "ttyS4";
    writeFile(usbNode, "");
    // No tty called ttyS4 exists in the fake sysfs, so this port has no descriptor. It still
    // counts as a device, described by its own path and not marked as FTDI.
    writeFile(plainNode, "");
    const fs::path byId = fs::path(dev.path().toStdString()) / "usb-FTDI_Veze-if00-port0";
    fs::create_symlink(usbNode, byId);

    struct Case {
        fs::path port;
        std::uint32_t count;
        std::string description;
        bool ftdi;
    };
    for (const Case& c : {
             Case{usbNode, 1, "FT230X Basic UART", true},
             Case{byId, 1, "FT230X Basic UART", true}, // a stable name, resolved to its tty
             Case{plainNode, 1, plainNode.string(), false},
             Case{fs::path(dev.path().toStdString()) / "gone", 0, "", false},
         }) {
        SerialAdapter adapter(c.port.string(), sys.root());
        std::uint32_t n = 99;
        QCOMPARE(adapter.deviceCount(n), status::Ok);
        QCOMPARE(n, c.count);
        std::string text;
        // A fixed port that does not exist gives a count of 0 with status Ok, but asking for its
        // description is an error and leaves the text empty.
        QCOMPARE(adapter.description(text), c.count ? status::Ok : status::DeviceNotFound);
        QCOMPARE(text, c.description);
        // front() needs a non-empty list, so it is called only when a port was counted.
        if (c.count)
            QCOMPARE(adapter.ports().front().ftdi, c.ftdi);
    }
    // The link disappearing is the device disappearing.
    fs::remove(usbNode);
    SerialAdapter adapter(byId.string(), sys.root());
    std::uint32_t n = 99;
    QCOMPARE(adapter.deviceCount(n), status::Ok);
    QCOMPARE(n, 0u);
}

void TestSerialAdapter::closedAdapterRefusesEverything() {
    SerialAdapter adapter("/nonexistent/ttyUSB0");
    AdapterHandle h = 0;
    // The failed open yields no usable handle, so every call below has to be refused with
    // InvalidHandle.
    QCOMPARE(adapter.open(h), status::DeviceNotFound);
    std::uint32_t n = 0;
    std::array<std::uint8_t, 4> buffer{};
    QCOMPARE(adapter.read(h, buffer.data(), 4, n), status::InvalidHandle);
    QCOMPARE(adapter.write(h, buffer.data(), 1, n), status::InvalidHandle);
    QCOMPARE(adapter.setRts(h), status::InvalidHandle);
    QCOMPARE(adapter.close(h), status::InvalidHandle);
}

void TestSerialAdapter::factory_data() {
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("made");
    QTest::addColumn<QString>("errorHas");
    QTest::newRow("default is serial") << ""
                                       << "/nonexistent/tty" << true << "";
    // Without a port this adapter would list the real machine's devices, so the test checks only
    // that it is made and never asks for a count.
    QTest::newRow("serial") << "serial"
                            << "" << true << "";
    QTest::newRow("sim") << "sim"
                         << "" << true << "";
#if defined(ROZOVUV_HAVE_FTDI)
    // The same backend name has opposite results depending on the build, so just one of the two
    // rows is compiled in.
    QTest::newRow("ftdi built in") << "ftdi"
                                   << "" << true << "";
#else
    QTest::newRow("ftdi not built") << "ftdi"
                                    << "" << false << "not available";
#endif
    QTest::newRow("unknown") << "d2xx"
                             << "" << false << "unknown adapter";
    // Only the serial backend takes a port. With another one it is an error that names the option,
    // rather than being ignored.
    QTest::newRow("port with sim") << "sim"
                                   << "/dev/ttyUSB0" << false << "--port";
}

void TestSerialAdapter::factory() {
    QFETCH(QString, backend);
    QFETCH(QString, port);
    QFETCH(bool, made);
    QFETCH(QString, errorHas);
    const AdapterChoice choice = makeAdapter({backend.toStdString(), port.toStdString()});
    QCOMPARE(choice.adapter != nullptr, made);
    // Exactly one of the two is set: an adapter with an empty error, or no adapter and a message.
    QCOMPARE(choice.error.empty(), made);
    // Every string contains the empty one, so for rows that succeed this check passes by itself
    // and the line above does the work.
    QVERIFY2(QString::fromStdString(choice.error).contains(errorHas), choice.error.c_str());
    if (made && backend == "sim") {
        std::uint32_t n = 0;
        QCOMPARE(choice.adapter->deviceCount(n), status::Ok);
        QCOMPARE(n, 1u);
    }
    if (!port.isEmpty() && made) {
        std::uint32_t n = 9;
        QCOMPARE(choice.adapter->deviceCount(n), status::Ok);
        QCOMPARE(n, 0u); // the fixed port is all it looks at
    }
}

// Provides main() with a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestSerialAdapter)
#include "test_serial_adapter.moc"
