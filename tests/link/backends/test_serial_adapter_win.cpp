// The Win32 serial backend. Port names and failures on any Windows; the exchange on the COM port
// that ROZOVUV_TEST_COM_PORT names, where tools/test.d/60-windows.sh puts the Linux virtual sensor
// (a pty linked into the wine prefix as a COM port).

#include "link/backends/serial_adapter_win.h"
#include "link/commands.h"
#include "window/language_table.h"
#include "window/problem_texts.h"

#include <QElapsedTimer>
#include <QTest>
#include <array>

using namespace rozovuv;

namespace {

// The reason as the window says it in English.
QString inEnglish(const AdapterProblem& problem) {
    return QString::fromStdString(adapterProblemText(problem, kLanguageEnglish));
}

QString testPort() {
    return qEnvironmentVariable("ROZOVUV_TEST_COM_PORT");
}

} // namespace

class TestSerialAdapterWin : public QObject {
    Q_OBJECT

private slots:
    void devicePaths_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("path");
        QTest::newRow("COM5") << "COM5"
                              << "\\\\.\\COM5";
        QTest::newRow("two digits, lower case") << "com12"
                                                << "\\\\.\\com12";
        QTest::newRow("already a device path") << "\\\\.\\COM3"
                                               << "\\\\.\\COM3";
    }
    void devicePaths() {
        QFETCH(QString, port);
        QFETCH(QString, path);
        QCOMPARE(QString::fromStdString(comDevicePath(port.toStdString())), path);
    }

    void portNamesInNumberOrder() {
        QVERIFY(portNameLess("COM2", "COM10"));
        QVERIFY(!portNameLess("COM10", "COM2"));
    }

    // Without a fixed port only FTDI adapters count; what else Windows lists is left out.
    void listingHoldsFtdiPortsOnly() {
        Win32SerialAdapter adapter;
        for (const auto& d : adapter.ports()) {
            QVERIFY2(d.ftdi, d.path.c_str());
            QVERIFY(d.path.starts_with("COM"));
        }
        std::uint32_t count = 99;
        QCOMPARE(adapter.deviceCount(count), status::Ok);
        QCOMPARE(count, static_cast<std::uint32_t>(adapter.devices().size()));
        if (count == 0)
            QCOMPARE(inEnglish(adapter.lastProblem()),
                     "no COM port of an FTDI adapter (USB vendor 0403)");
    }

    // A fixed port counts as present (hand-made ports are listed nowhere); the open says it is
    // not there.
    void missingFixedPort() {
        Win32SerialAdapter adapter("COM231");
        std::uint32_t count = 0;
        QCOMPARE(adapter.deviceCount(count), status::Ok);
        QCOMPARE(count, 1u);
        std::string description;
        QCOMPARE(adapter.description(description), status::Ok);
        QCOMPARE(description, "COM231");
        AdapterHandle h = 0;
        QCOMPARE(adapter.open(h), status::DeviceNotOpened);
        QCOMPARE(inEnglish(adapter.lastProblem()), "COM231: no such port (check --port)");
        QCOMPARE(adapter.purge(h, kPurgeRx), status::InvalidHandle);
    }

    void exchangeOnTheVirtualSensor() {
        if (testPort().isEmpty())
            QSKIP("ROZOVUV_TEST_COM_PORT names no COM port with the virtual sensor behind it");
        Win32SerialAdapter adapter(testPort().toStdString());
        AdapterHandle h = 0;
        QCOMPARE(adapter.open(h), status::Ok);
        QCOMPARE(adapter.openedPath(), testPort().toStdString());
        QCOMPARE(adapter.setBaudRate(h, 19200), status::Ok);
        QCOMPARE(adapter.setDataCharacteristics(h, kBits8, kStopBits1, kParityNone), status::Ok);
        QCOMPARE(adapter.setFlowControl(h, kFlowNone, 0, 0), status::Ok);
        QCOMPARE(adapter.setDataCharacteristics(h, 9, kStopBits1, kParityNone),
                 status::InvalidParameter);
        QCOMPARE(adapter.setFlowControl(h, 0x200, 0, 0), status::NotSupported);
        QCOMPARE(adapter.setTimeouts(h, 1000, 1000), status::Ok);

        // A pty has no modem lines, and wine says so (error 50) where a real FTDI port switches
        // RTS: either answer is right, anything else is a fault.
        const AdapterStatus rts = adapter.setRts(h);
        if (!adapter.lastOpenHadRts()) {
            qInfo("RTS: the port has no modem lines (wine on a pty); the supply is not switched");
            QCOMPARE(rts, status::NotSupported);
        } else {
            QCOMPARE(rts, status::Ok);
        }

        // One exchange: the values row of 25 bytes. The sensor boots for a moment after the port
        // is opened and answers nothing meanwhile, so the first tries may go unanswered.
        const auto command = cmd::ReadValues.text;
        std::uint32_t written = 0;
        std::array<std::uint8_t, 64> buffer{};
        std::uint32_t received = 0;
        for (int attempt = 0; attempt < 5 && received == 0; ++attempt) {
            QCOMPARE(adapter.purge(h, kPurgeRx | kPurgeTx), status::Ok);
            QCOMPARE(adapter.write(h, reinterpret_cast<const std::uint8_t*>(command.data()),
                                   static_cast<std::uint32_t>(command.size()), written),
                     status::Ok);
            QCOMPARE(written, static_cast<std::uint32_t>(command.size()));
            QCOMPARE(adapter.read(h, buffer.data(), cmd::ReadValues.awaited, received), status::Ok);
        }
        QCOMPARE(received, cmd::ReadValues.awaited);
        std::uint32_t waiting = 99;
        QCOMPARE(adapter.queueStatus(h, waiting), status::Ok);
        QCOMPARE(waiting, 0u);

        // Nothing asked, nothing comes: the read returns at its time-out with what it has.
        QCOMPARE(adapter.setTimeouts(h, 200, 200), status::Ok);
        received = 99;
        QCOMPARE(adapter.read(h, buffer.data(), 10, received), status::Ok);
        QCOMPARE(received, 0u);

        // A raised abandon flag ends the read before it waits, whatever is coming.
        AbandonFlag abandon;
        abandon.raise();
        adapter.setReadEnd({.abandon = &abandon, .endAtOnce = {}, .endWhenQuiet = {}});
        QCOMPARE(adapter.purge(h, kPurgeRx | kPurgeTx), status::Ok);
        QCOMPARE(adapter.write(h, reinterpret_cast<const std::uint8_t*>(command.data()),
                               static_cast<std::uint32_t>(command.size()), written),
                 status::Ok);
        received = 99;
        QCOMPARE(adapter.read(h, buffer.data(), cmd::ReadValues.awaited, received), status::Ok);
        QCOMPARE(received, 0u);
        // The reply comes all the same and waits for the next read.
        adapter.setReadEnd({});
        QCOMPARE(adapter.read(h, buffer.data(), cmd::ReadValues.awaited, received), status::Ok);
        QCOMPARE(received, cmd::ReadValues.awaited);

        // A reply that counts as complete once the line is quiet after it: the read ends with the
        // reply, long before its count (more than comes) or its time-out.
        abandon.lower();
        adapter.setReadEnd({.abandon = &abandon, .endAtOnce = {}, .endWhenQuiet = "0123456789 "});
        QCOMPARE(adapter.setTimeouts(h, 5000, 1000), status::Ok);
        QCOMPARE(adapter.purge(h, kPurgeRx | kPurgeTx), status::Ok);
        QCOMPARE(adapter.write(h, reinterpret_cast<const std::uint8_t*>(command.data()),
                               static_cast<std::uint32_t>(command.size()), written),
                 status::Ok);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(adapter.read(h, buffer.data(), 64, received), status::Ok);
        QCOMPARE(received, cmd::ReadValues.awaited);
        QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
        adapter.setReadEnd({});

        // One user at a time.
        AdapterHandle again = 0;
        QCOMPARE(adapter.open(again), status::DeviceNotOpened);

        QCOMPARE(adapter.clrRts(h) == status::Ok || adapter.clrRts(h) == status::NotSupported,
                 true);
        QCOMPARE(adapter.close(h), status::Ok);
        QCOMPARE(adapter.close(h), status::InvalidHandle);
        QCOMPARE(adapter.write(h, buffer.data(), 1, written), status::InvalidHandle);
    }
};

QTEST_GUILESS_MAIN(TestSerialAdapterWin)
#include "test_serial_adapter_win.moc"
