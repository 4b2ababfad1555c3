// The virtual sensor on its own: reply lengths and contents as the tool reads them, the byte
// stream cut into commands without a terminator, faults, limits, ranges, restart, calibration.

#include "link/clock.h"
#include "link/commands.h"
#include "sim/sensor_model.h"

#include <QTest>
#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

using namespace rozovuv;
using namespace rozovuv::sim;

namespace {

// Gives the text helpers a byte view of a reply without copying it. The string has to outlive the
// span, so callers keep the reply in a named variable first.
std::span<const std::uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

struct Rig {
    SimulatedClock clock;
    SensorModel model{clock};
    // A sensor without supply neither answers nor acts, so every test starts with it switched on;
    // the supply test switches it off itself.
    Rig() { model.setSupply(true); }

    // Everything that has arrived by now.
    std::string drain() {
        // Sized by what has arrived at the clock's present time. Under pacing, bytes still on the
        // wire are not counted and stay for a later drain.
        std::string out(model.available(), '\0');
        model.take(std::span(reinterpret_cast<std::uint8_t*>(out.data()), out.size()));
        return out;
    }
    // The clock does not move between sending and draining, so the whole reply comes back only
    // while pacing is off. With pacing on, a caller has to advance the clock and drain by itself.
    std::string ask(const std::string& command) {
        model.receive(command);
        return drain();
    }
};

} // namespace

// Each slot with a _data partner runs once per row of that table. Every test function builds its
// own Rig, so limits, zero point, range and faults set by one row cannot reach the next.
class TestSensorModel : public QObject {
    Q_OBJECT

private slots:
    void replyHasTheAwaitedLength_data();
    void replyHasTheAwaitedLength();
    void repliesCarryWhatTheModelHolds();
    void streamIsCutIntoCommands_data();
    void streamIsCutIntoCommands();
    void randomBytesNeverBreakTheModel();
    void unsuppliedSensorHearsAndSaysNothing();
    void limitsDriveErrorBits_data();
    void limitsDriveErrorBits();
    void clearingCommands_data();
    void clearingCommands();
    void outputRangeIsReportedBack();
    void outputFollowsTheLimits();
    void deviceValueMovesOverTime();
    void restartAnswersItsBanner();
    void calibrationStreamsUntilTheFinalA();
    void faults_data();
    void faults();
    void pacingTakesWireTime();
};

void TestSensorModel::replyHasTheAwaitedLength_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("awaited");
    // The expected length comes from the command constant itself, the same number the tool waits
    // for, so the model and the tool cannot drift apart unnoticed.
    const auto add = [](const Command& c) {
        QTest::newRow(std::string(c.text).c_str())
            << QString::fromLatin1(c.text.data(), static_cast<qsizetype>(c.text.size()))
            << static_cast<int>(c.awaited);
    };
    for (const Command& c :
         {cmd::A0, cmd::A1, cmd::A2, cmd::ReadValues, cmd::ReadInputs, cmd::ReadSupply,
          cmd::ReadErrors, cmd::SetLowerLimit, cmd::SetUpperLimit, cmd::ResetLimits, cmd::Restart,
          cmd::ClearLimitsAndShift, cmd::FactoryDefaults, cmd::StartCalibration, cmd::SetZeroPoint})
        add(c);
    // Index 0 to 6 stands for range code 1 to 7. Within these bounds rangeCommand yields a value,
    // so it is dereferenced without a check.
    for (int i = 0; i < 7; ++i) {
        const std::string b = *rangeCommand(i);
        QTest::newRow(b.c_str()) << QString::fromStdString(b)
                                 << static_cast<int>(cmd::kRangeAwaited);
    }
    // The serial number has no fixed length: eight digits, the prompt and a carriage return.
    QTest::newRow("A4") << "A4" << 10;
}

void TestSensorModel::replyHasTheAwaitedLength() {
    QFETCH(QString, command);
    QFETCH(int, awaited);
    Rig rig;
    const std::string reply = rig.ask(command.toStdString());
    QCOMPARE(static_cast<int>(reply.size()), awaited);
    // The calibration start awaits 0 bytes, because its output comes later line by line; an empty
    // reply has no ending to look at.
    if (awaited > 0) // every text ends with the prompt and a carriage return
        QVERIFY2(reply.ends_with(">\r"), reply.c_str());
    // The whole reply came, nothing more follows.
    rig.clock.advance(100);
    // For the calibration start this also means that the first log line is due more than 100 ms
    // after the command.
    QCOMPARE(rig.model.available(), std::size_t{0});
}

// Sets every quantity to a value of its own and reads each back through the reply field that
// carries it. The order matters: the zero point is taken at 4711 before the device value moves to
// 1234, so the position must read 1234 - 4711 = -3477.
void TestSensorModel::repliesCarryWhatTheModelHolds() {
    Rig rig;
    rig.model.holdDeviceValue(4711);
    rig.model.setInputBits(0x30);
    rig.model.setSupplyRaw(640);
    rig.model.setHardwareError(true);
    rig.ask("s11104"); // zero point at 4711
    rig.model.holdDeviceValue(1234);
    rig.ask("b6");

    // The lambda shares its name with the namespace reply. Expressions such as reply::kIdent1Pos
    // still find the namespace, since the lookup of a name before :: passes over variables.
    const auto reply = [&](const char* c) {
        const std::string r = rig.ask(c);
        return std::vector<std::uint8_t>(r.begin(), r.end());
    };
    QCOMPARE(field(reply("A0"), reply::kIdent1Pos, reply::kIdent1Len), rig.model.ident1());
    QCOMPARE(field(reply("A1"), reply::kIdent2Pos, reply::kIdent2Len), rig.model.ident2());
    const auto a2 = reply("A2");
    QCOMPARE(field(a2, reply::kIdent3Pos, reply::kIdent3Len), rig.model.ident3());
    // The first byte of the A2 reply is the range code. "b6" was sent above, and code 6 is index
    // 5.
    QCOMPARE(rangeIndexFromCode(static_cast<char>(a2[0])), std::optional<int>(5));
    QCOMPARE(serialNumber(reply("A4")), rig.model.serial());

    // The device value is held, so these readings and the z reply below describe the same state.
    const Readings r = rig.model.readings();
    const auto z = reply("z");
    QCOMPARE(atolC(field(z, reply::kDeviceValuePos, reply::kDeviceValueLen)), 1234L);
    QCOMPARE(atolC(field(z, reply::kPositionValuePos, reply::kPositionValueLen)), 1234L - 4711L);
    QCOMPARE(atolC(field(z, reply::kOutputValuePos, reply::kOutputValueLen)), r.outputValue);
    QCOMPARE(flagsField(z), std::string{"41"}); // hardware error, within the (cleared) limits
    QCOMPARE(atolC(field(reply("G11"), 0, reply::kInputBitsLen)), 0x30L);
    QCOMPARE(atolC(field(reply("G12"), 0, reply::kSupplyRawLen)), 640L);
    // Bit 4 is the hardware error; the bits for under-run and exceeded are clear because the
    // limits were never narrowed.
    QCOMPARE(atolC(field(reply("i"), 0, reply::kErrorBitsLen)), 4L);
}

void TestSensorModel::streamIsCutIntoCommands_data() {
    QTest::addColumn<QStringList>("writes");
    QTest::addColumn<QStringList>("commands");
    QTest::newRow("one write") << QStringList{"G12"} << QStringList{"G12"};
    QTest::newRow("byte by byte") << QStringList{"s", "1", "1", "1", "0", "3"}
                                  << QStringList{"s11103"};
    QTest::newRow("two in one write") << QStringList{"zi"} << QStringList{"z", "i"};
    QTest::newRow("split across writes")
        << QStringList{"G1", "1A", "4"} << QStringList{"G11", "A4"};
    QTest::newRow("noise before") << QStringList{"xy?\r\nz"} << QStringList{"z"};
    // 9 cannot follow A, so both bytes are dropped and z is taken as a fresh start.
    QTest::newRow("broken prefix, then a command") << QStringList{"A9z"} << QStringList{"z"};
    // k breaks the unfinished s11 but is not lost with it: the byte that ends a prefix is looked
    // at again as a possible start.
    QTest::newRow("prefix runs into a command") << QStringList{"s11k"} << QStringList{"k"};
    // The command is complete at its sixth byte, s11100. The five zeros left over start no command
    // and vanish.
    QTest::newRow("over-long command") << QStringList{"s1110000000"} << QStringList{"s11100"};
    QTest::newRow("range digit out of range") << QStringList{"b0b8b9"} << QStringList{};
    // The zero byte is built from a QChar, since a plain literal would end at it.
    QTest::newRow("zero bytes") << QStringList{QString(QChar(0)) + "z"} << QStringList{"z"};
    QTest::newRow("lower case is not upper case") << QStringList{"a0g11Z"} << QStringList{};
}

void TestSensorModel::streamIsCutIntoCommands() {
    QFETCH(QStringList, writes);
    QFETCH(QStringList, commands);
    Rig rig;
    QStringList seen;
    std::string expectedReplies;
    // The clock stands still from here to the drain at the end, so the moving device value in a z
    // reply is the same in the expected and the received bytes.
    for (const QString& c : commands)
        expectedReplies += rig.model.replyFor(c.toStdString());
    for (const QString& w : writes) {
        // Latin-1 keeps one byte per character, zero included, and the view is given the size
        // explicitly. The array is named because the view points into it during the call.
        const QByteArray latin = w.toLatin1();
        for (const auto& c : rig.model.receive(std::string_view(latin.constData(), latin.size())))
            seen << QString::fromStdString(c);
    }
    QCOMPARE(seen, commands);
    QCOMPARE(rig.drain(), expectedReplies);
}

void TestSensorModel::randomBytesNeverBreakTheModel() {
    Rig rig;
    std::uint32_t seed = 12345;
    // A generator with a fixed seed, so a failing sequence comes back on every run. The unsigned
    // product wraps by definition, and the shift drops the low bits, which repeat quickly in a
    // generator of this kind.
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    // Mostly bytes that start commands, so that half-commands and odd joins are frequent.
    const std::string alphabet = "A0124zGirsbk3567>\r\n\x00\xff";
    for (int round = 0; round < 2000; ++round) {
        std::string chunk(next() % 40, '\0');
        // About one byte in four is drawn from all 256 values, the others from the alphabet above.
        // Chunks are 0 to 39 bytes long, so empty writes occur too.
        for (char& c : chunk)
            c = next() % 4 == 0 ? static_cast<char>(next() & 0xFF)
                                : alphabet[next() % alphabet.size()];
        rig.model.receive(chunk);
        rig.clock.advance(next() % 50);
        rig.drain();
        // Any b command hit by chance may change the range, but only to one of the seven valid
        // codes.
        QVERIFY(rig.model.rangeCode() >= 1 && rig.model.rangeCode() <= 7);
    }
    rig.model.dropArrived();
    // Whatever half-command is left over, "z" ends it and is answered in full.
    const std::string z = rig.ask("z");
    QCOMPARE(z.size(), std::size_t{cmd::ReadValues.awaited});
}

void TestSensorModel::unsuppliedSensorHearsAndSaysNothing() {
    Rig rig;
    rig.model.holdDeviceValue(2000);
    rig.model.setSupply(false);
    QVERIFY(rig.ask("z").empty());
    // Had r1 been obeyed, the lower limit would now be 2000. Finding 0 below shows that the
    // command was not carried out, which the missing reply alone would not prove.
    QVERIFY(rig.ask("r1").empty());
    QCOMPARE(rig.model.lowerLimit(), 0L);
    // A command cut by a supply loss is forgotten.
    rig.model.setSupply(true);
    // Half of G11. If the prefix survived the supply loss, the single "1" sent later would
    // complete it and bring a reply.
    rig.model.receive("G1");
    rig.model.setSupply(false);
    rig.model.setSupply(true);
    QVERIFY(rig.ask("1").empty());
    QCOMPARE(rig.ask("z").size(), std::size_t{25});
}

// All rows run against limits of 1000 and 3000. The error digit adds up 1 for under-run, 2 for
// exceeded and 4 for a hardware error, so the last row gives 4 + 1 = 5. The flags hold that digit
// followed by 1 inside the limits and 0 outside.
void TestSensorModel::limitsDriveErrorBits_data() {
    QTest::addColumn<long>("device");
    QTest::addColumn<bool>("hardware");
    QTest::addColumn<char>("errorDigit");
    QTest::addColumn<QString>("flags");
    QTest::newRow("inside") << 2000L << false << '0' << "01";
    // The limit itself still counts as inside; 999 in the next row is the first value below it.
    QTest::newRow("on the lower limit") << 1000L << false << '0' << "01";
    QTest::newRow("under-run") << 999L << false << '1' << "10";
    QTest::newRow("exceeded") << 3001L << false << '2' << "20";
    QTest::newRow("hardware error inside") << 2000L << true << '4' << "41";
    QTest::newRow("hardware error and under-run") << 10L << true << '5' << "50";
}

void TestSensorModel::limitsDriveErrorBits() {
    QFETCH(long, device);
    QFETCH(bool, hardware);
    QFETCH(char, errorDigit);
    QFETCH(QString, flags);
    Rig rig;
    // r1 and r2 take the device value of the moment as lower and upper limit, so the value has to
    // be set before each of them. The value under test follows only when both limits stand.
    rig.model.holdDeviceValue(1000);
    rig.ask("r1");
    rig.model.holdDeviceValue(3000);
    rig.ask("r2");
    QCOMPARE(rig.model.lowerLimit(), 1000L);
    QCOMPARE(rig.model.upperLimit(), 3000L);

    rig.model.holdDeviceValue(device);
    rig.model.setHardwareError(hardware);
    QCOMPARE(rig.ask("i").front(), errorDigit);
    const std::string z = rig.ask("z");
    QCOMPARE(QString::fromStdString(flagsField(bytes(z))), flags);
}

void TestSensorModel::clearingCommands_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("clearsZero");
    QTest::addColumn<bool>("resetsRange");
    QTest::newRow("s11100 reset limits") << "s11100" << false << false;
    QTest::newRow("s11101 clear limits and shift") << "s11101" << true << false;
    QTest::newRow("s11102 factory defaults") << "s11102" << true << true;
}

void TestSensorModel::clearingCommands() {
    QFETCH(QString, command);
    QFETCH(bool, clearsZero);
    QFETCH(bool, resetsRange);
    Rig rig;
    // Moves every setting away from its cleared state first: lower limit and zero point 800, upper
    // limit 900, range code 1. The range check can tell a reset from no change only as long as the
    // default code is not 1.
    rig.model.holdDeviceValue(800);
    rig.ask("r1");
    rig.ask("s11104");
    rig.model.holdDeviceValue(900);
    rig.ask("r2");
    rig.ask("b1");
    QCOMPARE(rig.model.zeroPoint(), 800L);

    QCOMPARE(rig.ask(command.toStdString()), std::string(">\r"));
    QCOMPARE(rig.model.lowerLimit(), 0L);
    QCOMPARE(rig.model.upperLimit(), SensorModel::kFullScale);
    QCOMPARE(rig.model.zeroPoint(), clearsZero ? 0L : 800L);
    QCOMPARE(rig.model.rangeCode(), resetsRange ? SensorModel::kDefaultRangeCode : 1);
}

// Walks through all seven ranges and keeps the two countings apart: the tool's index runs from 0
// to 6, the code held by the model from 1 to 7.
void TestSensorModel::outputRangeIsReportedBack() {
    Rig rig;
    for (int index = 0; index < 7; ++index) {
        const std::string b = rig.ask(*rangeCommand(index));
        const std::string a2 = rig.ask("A2");
        QCOMPARE(rangeIndexFromCode(a2[0]), std::optional<int>(index));
        QCOMPARE(b, a2); // the range command answers with the new identification field
        QCOMPARE(rig.model.rangeCode(), index + 1);
    }
}

void TestSensorModel::outputFollowsTheLimits() {
    Rig rig;
    rig.ask("b4"); // 4 ... 20 mA, in uA
    rig.model.holdDeviceValue(1000);
    rig.ask("r1");
    rig.model.holdDeviceValue(3000);
    rig.ask("r2");
    // The output runs in a straight line between the limits. At 2000 it is 4000 + (2000 - 1000) *
    // 16000 / 2000 = 12000.
    const auto outputAt = [&](long device) {
        rig.model.holdDeviceValue(device);
        return rig.model.readings().outputValue;
    };
    QCOMPARE(outputAt(1000), 4000L);
    QCOMPARE(outputAt(2000), 12000L);
    QCOMPARE(outputAt(3000), 20000L);
    QCOMPARE(outputAt(0), 4000L); // clamped below and above the limits
    QCOMPARE(outputAt(5000), 20000L);
}

void TestSensorModel::deviceValueMovesOverTime() {
    Rig rig;
    std::vector<long> seen;
    // 40 simulated seconds in steps of 250 ms give 160 samples. The clock moves only at the end of
    // a step, so the reply and the readings compared with it belong to the same instant.
    for (int t = 0; t < 40'000; t += 250) {
        const std::string z = rig.ask("z");
        const long device = atolC(field(bytes(z), reply::kDeviceValuePos, reply::kDeviceValueLen));
        QCOMPARE(device, rig.model.readings().deviceValue);
        QVERIFY(device >= 0 && device <= SensorModel::kFullScale);
        seen.push_back(device);
        rig.clock.advance(250);
    }
    const auto [low, high] = std::minmax_element(seen.begin(), seen.end());
    // It sweeps most of the scale, so the level bar and the limits have something to show.
    QVERIFY(*high - *low > SensorModel::kFullScale / 2);
}

void TestSensorModel::restartAnswersItsBanner() {
    Rig rig;
    // Starts a calibration so that the restart has something to break off.
    rig.ask("s11103");
    QVERIFY(rig.model.calibrating());
    const std::string banner = rig.ask("k");
    QCOMPARE(banner.size(), SensorModel::kRestartBannerLength);
    QVERIFY(banner.find(rig.model.serial()) != std::string::npos);
    QCOMPARE(rig.model.restarts(), 1);
    // A restart ends a running calibration: no log follows.
    QVERIFY(!rig.model.calibrating());
    // The banner was already drained by ask, so a byte found after these ten seconds could only be
    // a log line that outlived the restart.
    rig.clock.advance(10'000);
    QCOMPARE(rig.model.available(), std::size_t{0});
}

void TestSensorModel::calibrationStreamsUntilTheFinalA() {
    Rig rig;
    QVERIFY(rig.ask("s11103").empty());
    std::string log;
    std::int64_t firstAt = -1, lastAt = -1;
    // The bound of 20 simulated seconds keeps a calibration that never finishes from hanging the
    // test; the check after the loop then fails instead.
    for (int t = 0; t < 20'000 && rig.model.calibrating(); t += 50) {
        rig.clock.advance(50);
        const std::string part = rig.drain();
        if (part.empty())
            continue;
        // -1 means no output yet. Both times are taken on the 50 ms grid of the loop, close enough
        // for the span of two seconds asked for below.
        if (firstAt < 0)
            firstAt = rig.clock.nowMs();
        lastAt = rig.clock.nowMs();
        log += part;
    }
    // Collects what the last step left behind, and would also catch anything sent after the
    // calibration has ended.
    rig.clock.advance(10'000);
    log += rig.drain();
    QVERIFY(!rig.model.calibrating());
    QVERIFY(!log.empty());
    // The first A is also the last byte, so A occurs once and a reader may take it as the end of
    // the log.
    QCOMPARE(log.find('A'), log.size() - 1);
    QVERIFY(log.find('\r') != std::string::npos);
    // It comes line by line over seconds, not as one block.
    QVERIFY(lastAt - firstAt >= 2000);
    std::string expected;
    for (const auto& line : SensorModel::calibrationLog())
        expected += line;
    QCOMPARE(log, expected);
}

void TestSensorModel::faults_data() {
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("sameBytes");
    QTest::newRow("none") << int(Fault::None) << 25 << true;
    // An empty reply counts as different bytes here, although an empty string is formally a prefix
    // of the clean one; the comparison in the test excludes it explicitly.
    QTest::newRow("silent") << int(Fault::Silent) << 0 << false;
    QTest::newRow("one byte short") << int(Fault::Short) << 24 << true;
    QTest::newRow("garbage") << int(Fault::Garbage) << 25 << false;
}

void TestSensorModel::faults() {
    QFETCH(int, fault);
    QFETCH(int, length);
    QFETCH(bool, sameBytes);
    Rig rig;
    rig.model.holdDeviceValue(1500);
    // Taken before the fault is set and with the device value held, so any difference in the reply
    // comes from the fault alone.
    const std::string clean = rig.model.replyFor("z");
    rig.model.setFault(static_cast<Fault>(fault));
    const std::string reply = rig.ask("z");
    QCOMPARE(static_cast<int>(reply.size()), length);
    QCOMPARE(clean.starts_with(reply) && !reply.empty(), sameBytes);
    // A faulty sensor still acts on what it hears.
    rig.ask("r1");
    QCOMPARE(rig.model.lowerLimit(), 1500L);
}

void TestSensorModel::pacingTakesWireTime() {
    Rig rig;
    rig.model.holdDeviceValue(3333);
    rig.model.setPacing({.wire = true, .thinkMs = 5});
    rig.model.receive("z");
    QCOMPARE(rig.model.available(), std::size_t{0});
    // 1 byte out, 5 ms thinking, 25 bytes back, 10 bits each at 19200 baud: 18.5 ms.
    const double wireMs = 10.0 * 1000.0 / 19200.0;
    // 26 bytes at about 0.52 ms make 13.54 ms, plus 5 ms gives 18.54 ms, rounded up to 19. At 18
    // ms part of the reply is there but not the last byte. The sum also serves as a point in time,
    // since the simulated clock starts at 0.
    const auto lastByteMs = static_cast<std::int64_t>(std::ceil(26 * wireMs + 5));
    rig.clock.advance(lastByteMs - 1);
    // Bytes that are there but not taken yet are due now, not "nothing on its way": a server
    // loop that sleeps until the next arrival must not sleep on them.
    QVERIFY(rig.model.nextArrivalMs() >= 0 && rig.model.nextArrivalMs() <= rig.clock.nowMs());
    const std::string early = rig.drain();
    QVERIFY(!early.empty() && early.size() < 25);
    QCOMPARE(rig.model.nextArrivalMs(), lastByteMs);
    rig.clock.advance(1);
    QCOMPARE(early + rig.drain(), rig.model.replyFor("z"));
    // -1 is the answer when nothing is queued and nothing is on its way.
    QCOMPARE(rig.model.nextArrivalMs(), std::int64_t{-1});
}

// No application object is created: time comes from the simulated clock and no test needs an event
// loop.
QTEST_APPLESS_MAIN(TestSensorModel)
#include "test_sensor_model.moc"
