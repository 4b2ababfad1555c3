// The real poll engine and operator actions on the in-process virtual sensor for 100 000 ticks of
// simulated time, with faults switched on and off at random: a silent sensor, short replies,
// garbage, zero and high bytes on the wire, replies longer than asked, the adapter pulled and
// plugged back, a calibration log that does not end, and more log bytes queued than a tick takes.
// After every tick and every click the shared state, the identification line, the supply and the
// timer are checked. The seed is printed; ROZOVUV_SOAK_SEED and ROZOVUV_SOAK_TICKS repeat a run.

#include "forwarding_adapter.h"
#include "link/clock.h"
#include "session_rig.h"
#include "sim/sensor_model.h"
#include "sim/sim_adapter.h"

#include <QString>
#include <QTest>
#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <random>
#include <string>

using namespace rozovuv;
using rozovuv::test::RecordingControls;
using rozovuv::test::RecordingTimer;

namespace {

constexpr std::uint32_t kDefaultSeed = 20241;
constexpr long kDefaultTicks = 100000;
constexpr std::size_t kInjectedMax = 200000; // bytes a faulty wire may hold back at most

long envNumber(const char* name, long fallback) {
    bool ok = false;
    const long value = qEnvironmentVariable(name).toLong(&ok);
    return ok ? value : fallback;
}

// Code points of well-formed UTF-8, -1 for anything else.
long utf8Length(std::string_view s) {
    const QString decoded = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
    if (decoded.toUtf8() != QByteArray(s.data(), static_cast<qsizetype>(s.size())))
        return -1;
    return static_cast<long>(decoded.toUcs4().size());
}

// The wire between the adapter and the sensor, with faults the sensor model does not make by
// itself: bytes damaged on the way, bytes the tool did not ask for, and a log that keeps coming.
class FaultyWire final : public ForwardingAdapter {
public:
    enum class Damage { None, ZeroAndHighBytes, OverLong };

    FaultyWire(Adapter& inner, std::mt19937& rng) : ForwardingAdapter(inner), rng_(rng) {}

    Damage damage = Damage::None;

    // Bytes that arrive behind whatever the sensor itself sends.
    void inject(std::string_view bytes) {
        for (const char c : bytes)
            if (injected_.size() < kInjectedMax)
                injected_.push_back(static_cast<std::uint8_t>(c));
    }
    std::size_t injected() const { return injected_.size(); }

    AdapterStatus open(AdapterHandle& handle) override {
        injected_.clear();
        return inner().open(handle);
    }
    AdapterStatus purge(AdapterHandle h, std::uint32_t mask) override {
        const AdapterStatus s = inner().purge(h, mask);
        if (s == status::Ok && (mask & kPurgeRx) != 0)
            injected_.clear();
        return s;
    }
    AdapterStatus write(AdapterHandle h, const std::uint8_t* data, std::uint32_t length,
                        std::uint32_t& written) override {
        const AdapterStatus s = inner().write(h, data, length, written);
        if (s == status::Ok && damage == Damage::OverLong) {
            std::string tail(std::uniform_int_distribution<std::size_t>(1, 120)(rng_), '\0');
            for (char& c : tail)
                c = static_cast<char>(byte());
            inject(tail);
        }
        return s;
    }
    AdapterStatus read(AdapterHandle h, std::uint8_t* buffer, std::uint32_t count,
                       std::uint32_t& received) override {
        received = 0;
        AdapterStatus s = status::Ok;
        if (injected_.empty()) {
            s = inner().read(h, buffer, count, received);
        } else {
            // Take what the sensor has sent so far without waiting, then the injected bytes.
            std::uint32_t waiting = 0;
            inner().queueStatus(h, waiting);
            const std::uint32_t fromSensor = std::min(waiting, count);
            if (fromSensor > 0)
                s = inner().read(h, buffer, fromSensor, received);
            const auto more = static_cast<std::uint32_t>(
                std::min<std::size_t>(count - received, injected_.size()));
            std::copy_n(injected_.begin(), more, buffer + received);
            injected_.erase(injected_.begin(), injected_.begin() + more);
            received += more;
        }
        if (damage == Damage::ZeroAndHighBytes)
            for (std::uint32_t i = 0; i < received; ++i)
                if (rng_() % 6 == 0)
                    buffer[i] = rng_() % 2 == 0 ? 0 : static_cast<std::uint8_t>(0x80 | rng_());
        return s;
    }
    AdapterStatus queueStatus(AdapterHandle h, std::uint32_t& waiting) override {
        const AdapterStatus s = inner().queueStatus(h, waiting);
        if (s == status::Ok)
            waiting += static_cast<std::uint32_t>(injected_.size());
        return s;
    }

    // A byte of any kind, but never the log's end "A".
    std::uint8_t byte() {
        const auto b = static_cast<std::uint8_t>(rng_());
        return b == 'A' ? std::uint8_t{'a'} : b;
    }

private:
    std::mt19937& rng_;
    std::deque<std::uint8_t> injected_;
};

enum class Episode {
    Healthy,
    Silent,
    Short,
    Garbage,
    ZeroAndHighBytes,
    OverLong,
    Unplugged,
    EndlessLog,
    Count
};

const char* episodeName(Episode e) {
    constexpr std::array names{"healthy",         "silent",    "short",     "garbage",
                               "zero/high bytes", "over-long", "unplugged", "endless log"};
    return names.at(static_cast<std::size_t>(e));
}

constexpr std::array kStates{StateIdle,
                             StateIdentify,
                             StateReadValues,
                             StateReadStatus,
                             StateSetLowerLimit,
                             StateSetUpperLimit,
                             StateResetLimits,
                             StateSetOutputRange,
                             StateRestart,
                             StateClearLimitsAndShift,
                             StateFactoryDefaults,
                             StateStartCalibration,
                             StateSetZeroPoint};

bool isState(int s) {
    return std::find(kStates.begin(), kStates.end(), s) != kStates.end();
}

struct Tally {
    long ticks = 0;
    long valueReads = 0; // ticks that left the machine in 101: "z" was read in full
    long identified = 0; // identifications that reached state 100
    long resets = 0;     // link ended by the engine during a tick
    long unplugs = 0;
    long logsEnded = 0;    // calibration logs ended by an "A"
    long longLogTicks = 0; // log ticks with more than a tick's worth queued
    long requestsSent = 0; // requests taken from the slot
    std::array<long, static_cast<std::size_t>(Episode::Count)> episodes{};
};

class Soak {
public:
    explicit Soak(std::uint32_t seed) : rng_(seed) {
        // Descriptor text is outside input too: it must reach the adapter line as plain text.
        sim_.setDescriptionText("FT232R <b>USB</b> UART %s \xE4");
    }

    // False with a reason as soon as an invariant breaks.
    bool run(long ticks, QString& why) {
        while (tally.ticks < ticks) {
            if (episodeLeft_ <= 0)
                startEpisode();
            --episodeLeft_;
            operatorActs();
            if (!check(why, "after a click"))
                return false;
            if (!tick(why))
                return false;
        }
        return true;
    }

    Tally tally;

private:
    void startEpisode() {
        endEpisode();
        episode_ = static_cast<Episode>(
            std::uniform_int_distribution<int>(0, static_cast<int>(Episode::Count) - 1)(rng_));
        episodeLeft_ = std::uniform_int_distribution<long>(20, 1500)(rng_);
        ++tally.episodes.at(static_cast<std::size_t>(episode_));
        switch (episode_) {
        case Episode::Silent:
            sim_.model().setFault(sim::Fault::Silent);
            break;
        case Episode::Short:
            sim_.model().setFault(sim::Fault::Short);
            break;
        case Episode::Garbage:
            sim_.model().setFault(sim::Fault::Garbage);
            break;
        case Episode::ZeroAndHighBytes:
            wire_.damage = FaultyWire::Damage::ZeroAndHighBytes;
            break;
        case Episode::OverLong:
            wire_.damage = FaultyWire::Damage::OverLong;
            break;
        case Episode::Unplugged:
            sim_.unplug();
            ++tally.unplugs;
            break;
        case Episode::EndlessLog:
            // Start a calibration on a healthy link; the sensor's own log is silenced and the
            // wire keeps bringing text without the final "A" until the episode ends.
            session_.request(Request::StartCalibration);
            break;
        case Episode::Healthy:
        case Episode::Count:
            break;
        }
    }

    void endEpisode() {
        if (episode_ == Episode::EndlessLog)
            wire_.inject("\r\nA\r\n");
        sim_.model().setFault(sim::Fault::None);
        wire_.damage = FaultyWire::Damage::None;
        if (!sim_.plugged())
            sim_.plug();
    }

    std::uniform_int_distribution<int> percent_{0, 9999};
    bool chance(int perTenThousand) { return percent_(rng_) < perTenThousand; }

    void operatorActs() {
        // An operator reconnects soon after the link has ended, and now and then clicks around.
        if (state_.LinkActive == 0 && chance(300))
            session_.toggleConnect();
        if (chance(15))
            session_.toggleConnect();
        if (chance(8))
            session_.togglePower();
        if (chance(60)) {
            switch (std::uniform_int_distribution<int>(0, 8)(rng_)) {
            case 0:
                session_.request(Request::SetLowerLimit);
                break;
            case 1:
                session_.request(Request::SetUpperLimit);
                break;
            case 2:
                session_.request(Request::ResetLimits);
                break;
            case 3:
                session_.request(Request::Restart);
                break;
            case 4:
                session_.request(Request::ClearLimitsAndShift);
                break;
            case 5:
                session_.request(Request::FactoryDefaults);
                break;
            case 6:
                session_.request(Request::StartCalibration);
                break;
            case 7:
                session_.request(Request::SetZeroPoint);
                break;
            default:
                session_.chooseOutputRange(std::uniform_int_distribution<int>(-1, 7)(rng_));
                break;
            }
        }
        if (episode_ == Episode::EndlessLog) {
            sim_.model().setFault(state_.CalibrationLog != 0 ? sim::Fault::Silent
                                                             : sim::Fault::None);
            if (state_.CalibrationLog != 0) {
                const auto n = std::uniform_int_distribution<std::size_t>(0, 900)(rng_);
                std::string text;
                for (std::size_t i = 0; i < n; ++i)
                    text.push_back(i % 40 == 39 ? '\r' : static_cast<char>(wire_.byte()));
                wire_.inject(text);
            }
        }
    }

    bool tick(QString& why) {
        const int linkBefore = state_.LinkActive;
        const int logBefore = state_.CalibrationLog;
        const int pendingBefore = state_.PendingRequest;
        const int stateBefore = state_.PollState;
        std::uint32_t queued = 0;
        if (logBefore != 0 && sim_.isOpen())
            wire_.queueStatus(link_.Handle, queued);

        clock_.advance(timer_.interval);
        engine_.Timer1Timer();
        ++tally.ticks;

        const bool buttonReset = std::any_of(
            controls_.calls.begin(), controls_.calls.end(), [](const RecordingControls::Call& c) {
                return c.control == Control::Button10 && c.value == "Connect";
            });
        if (linkBefore != 0 && state_.LinkActive == 0) {
            ++tally.resets;
            if (sim_.rts())
                return fail(why, "supply still on after the link was reset");
            if (state_.PollState != StateIdle || state_.PendingRequest != 0)
                return fail(why, "a reset left the machine running");
            if (!buttonReset)
                return fail(why, "a reset did not turn Button10 back to Connect");
        }
        if (logBefore != 0 && state_.CalibrationLog == 0)
            ++tally.logsEnded;
        if (logBefore != 0 && queued > kLogRawSize)
            ++tally.longLogTicks;
        if (logBefore == 0 && stateBefore == StateReadValues && state_.PollState == StateReadStatus)
            ++tally.valueReads;
        if (stateBefore == StateIdentify && state_.PollState == StateReadValues)
            ++tally.identified;
        if (pendingBefore >= kFirstRequest && state_.PendingRequest == 0 && state_.LinkActive != 0)
            ++tally.requestsSent;
        if (logBefore != 0 && link_.ReceivedCount > kLogRawSize)
            return fail(why, "a log tick took more than its buffer");
        return check(why, "after a tick");
    }

    bool check(QString& why, const char* when) {
        if (!isState(state_.PollState))
            return fail(why, when, "PollState is no state of the table");
        if (state_.PendingRequest != 0 &&
            (state_.PendingRequest < kFirstRequest || !isState(state_.PendingRequest)))
            return fail(why, when, "PendingRequest is neither 0 nor a request");
        if (engine_.StatusText().size() > kMaxStatusText)
            return fail(why, when, "identification line longer than 55 characters");
        const long label1 = utf8Length(controls_.text(Control::Label1));
        if (label1 < 0 || label1 > static_cast<long>(kMaxStatusText))
            return fail(why, when, "Label1 is no valid line of at most 55 characters");
        if (sim_.rts() && state_.LinkActive == 0)
            return fail(why, when, "supply on without a running link");
        if (!timer_.enabled)
            return fail(why, when, "Timer1 left switched off");
        if (timer_.interval != kStartIntervalMs && timer_.interval != kIdleIntervalMs &&
            timer_.interval != kIdentifyIntervalMs && timer_.interval != kPollIntervalMs)
            return fail(why, when, "Timer1 interval is none of the engine's");
        // Every text the window was given since the last check, the log box's pieces included.
        for (const auto& call : controls_.calls)
            if ((call.op == "text" || call.op == "append") && utf8Length(call.value) < 0)
                return fail(why, when, "a control was given invalid UTF-8");
        controls_.calls.clear();
        return true;
    }

    bool fail(QString& why, const char* when, const char* what = nullptr) {
        why = QStringLiteral("tick %1 (%2), episode %3, PollState %4: %5")
                  .arg(tally.ticks)
                  .arg(QString::fromLatin1(what ? when : "after a tick"))
                  .arg(QString::fromLatin1(episodeName(episode_)))
                  .arg(state_.PollState)
                  .arg(QString::fromLatin1(what ? what : when));
        return false;
    }

    std::mt19937 rng_;
    SimulatedClock clock_;
    sim::SensorModel model_{clock_};
    sim::SimAdapter sim_{model_, clock_};
    RecordingControls controls_;
    RecordingTimer timer_;
    FormView view_{controls_};
    std::unique_ptr<FaultyWire> ownedWire_ = std::make_unique<FaultyWire>(sim_, rng_);
    FaultyWire& wire_ = *ownedWire_;
    Session session_{std::move(ownedWire_), view_, test::withTimer(timer_)};
    SensorLink& link_ = session_.link();
    PollEngine& engine_ = session_.engine();
    const PollFields& state_ = PollControlTestAccess::fields(session_.control());
    Episode episode_ = Episode::Healthy;
    long episodeLeft_ = 0;
};

} // namespace

class TestFaultSoak : public QObject {
    Q_OBJECT

private slots:
    void soak();
};

void TestFaultSoak::soak() {
    const auto seed = static_cast<std::uint32_t>(envNumber("ROZOVUV_SOAK_SEED", kDefaultSeed));
    const long ticks = envNumber("ROZOVUV_SOAK_TICKS", kDefaultTicks);
    qInfo("fault soak: seed %u, %ld ticks (ROZOVUV_SOAK_SEED, ROZOVUV_SOAK_TICKS)", seed, ticks);

    Soak soak(seed);
    QString why;
    const bool held = soak.run(ticks, why);
    const Tally& t = soak.tally;
    qInfo("ticks %ld, value reads %ld, identifications %ld, link resets %ld, unplugs %ld, "
          "requests served %ld, calibration logs ended %ld, log ticks with over 500 bytes "
          "queued %ld",
          t.ticks, t.valueReads, t.identified, t.resets, t.unplugs, t.requestsSent, t.logsEnded,
          t.longLogTicks);
    QString episodes;
    for (std::size_t e = 0; e < t.episodes.size(); ++e)
        episodes += QStringLiteral(" %1 %2,")
                        .arg(QString::fromLatin1(episodeName(static_cast<Episode>(e))))
                        .arg(t.episodes.at(e));
    qInfo("episodes:%s", qPrintable(episodes));
    QVERIFY2(held, qPrintable(QStringLiteral("seed %1: %2").arg(seed).arg(why)));

    // A soak that never got the link going, or never met a fault, proves nothing.
    if (ticks >= kDefaultTicks) {
        QVERIFY(t.valueReads > 1000);
        QVERIFY(t.identified > 10);
        QVERIFY(t.resets > 10);
        QVERIFY(t.unplugs > 5);
        QVERIFY(t.requestsSent > 10);
        QVERIFY(t.logsEnded > 0);
        QVERIFY(t.longLogTicks > 0);
    }
}

QTEST_APPLESS_MAIN(TestFaultSoak)
#include "test_fault_soak.moc"
