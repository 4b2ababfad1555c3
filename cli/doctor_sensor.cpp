/*
 * Takes one live measurement of the sensor through a SensorLink and turns it into both
 * SensorFigures and a list of checks. The run opens the adapter, raises the supply, waits,
 * identifies the sensor and then times the polling commands round after round. Once PowerOn has
 * been called, each way out goes through the release lambda first and supplyOffCheck after it,
 * because the second reads what the first found. A termination signal only sets the link's abandon
 * flag; the wait and the exchange loop look at it, so an interrupted run still switches the supply
 * off and reports the figures it has.
 */
#include "cli/doctor_sensor.h"

#include "cli/format.h"
#include "cli/messages.h"
#include "link/commands.h"
#include "link/sensor_link.h"
#include "link/text.h"
#include "poll/poll_engine.h"
#include "session/termination.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

namespace rozovuv::cli {

namespace {

using Clock = std::chrono::steady_clock;

// Ten bits a byte on the wire: start, eight data bits, stop.
constexpr double kBitsPerByte = 10.0;

// The adapter's state as the link reports it; nothing else of the link's events matters here.
class LastReport final : public LinkEvents {
public:
    void adapterState(const AdapterReport& report) override { last = report; }
    AdapterReport last;
};

// While it lives, SIGINT, SIGTERM, SIGHUP and SIGQUIT raise the link's abandon flag.
class SignalsAbandon {
public:
    // The handlers must be in place before the flag is hooked to them. The empty callback means a
    // signal does nothing here beyond raising the flag.
    explicit SignalsAbandon(AbandonFlag& flag) {
        onTerminationSignals([](int) {}); // installs the handlers; later calls change nothing
        abandonOnTerminationSignals(&flag);
    }
    // Unhooks the flag, so that a later signal does not write to a link that is gone.
    ~SignalsAbandon() { abandonOnTerminationSignals(nullptr); }
    SignalsAbandon(const SignalsAbandon&) = delete;
    SignalsAbandon& operator=(const SignalsAbandon&) = delete;
};

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// The readout's voltage text is right-aligned in six characters; a line of text needs no padding.
std::string trimmed(std::string text) {
    // For a text of blanks alone find_first_not_of gives npos, and erase then empties the string.
    text.erase(0, text.find_first_not_of(' '));
    return text;
}

std::string ms(double value) {
    return decimal(value, 2) + " ms";
}

// Sleeps `total`, watching the flag a signal raises.
bool waitUnlessAbandoned(std::chrono::milliseconds total, const SensorLink& link) {
    // Sleeps in steps of at most 20 ms, so a signal is noticed within about one step. The last
    // step is cut to the time left, and the check after the loop catches a signal that came during
    // it.
    const auto until = Clock::now() + total;
    while (Clock::now() < until) {
        if (link.abandoned())
            return false;
        std::this_thread::sleep_for(
            std::min<Clock::duration>(std::chrono::milliseconds(20), until - Clock::now()));
    }
    return !link.abandoned();
}

// The raw times of one command beside the figures made from them; summarise fills the minimum,
// median and maximum at the end.
struct Samples {
    ExchangeTiming timing;
    std::vector<double> whole; // milliseconds of each exchange that came back whole
};

// Sorts the times in place, so their order of arrival is lost. With an even count the median is
// the mean of the middle two: 5, 7, 9 and 20 ms give (7 + 9) / 2 = 8 ms. Without a whole reply the
// three figures stay as they were.
void summarise(Samples& s) {
    auto& t = s.timing;
    if (s.whole.empty())
        return;
    std::sort(s.whole.begin(), s.whole.end());
    t.minMs = s.whole.front();
    t.maxMs = s.whole.back();
    const std::size_t n = s.whole.size();
    t.medianMs = n % 2 == 1 ? s.whole[n / 2] : (s.whole[n / 2 - 1] + s.whole[n / 2]) / 2.0;
}

// Expects summarise to have run. The count of exchanges includes the short ones, so the two being
// equal means that no reply was whole and there are no times to print. A short reply outranks a
// slow median: with both, only the fault and its remedy are reported.
Check timingCheck(const ExchangeTiming& t) {
    Check c{"reply " + t.command, Verdict::Ok, {}, {}, true};
    c.found = std::to_string(t.exchanges) + " exchanges, " + std::to_string(t.shortReplies) +
              " short; " +
              (t.exchanges > t.shortReplies
                   ? "min " + ms(t.minMs) + ", median " + ms(t.medianMs) + ", max " + ms(t.maxMs)
                   : std::string("no whole reply")) +
              " (wire time " + ms(t.wireMs) + ")";
    if (t.shortReplies > 0) {
        c.verdict = Verdict::Fault;
        // The median decides rather than the maximum, so one late reply among many does not raise
        // a warning.
        c.remedy = "Short replies end the link in the window: check the sensor's cable and "
                   "supply, and that no other program uses the port.";
    } else if (t.medianMs > t.wireMs + kSlowReplyMarginMs) {
        c.verdict = Verdict::Warning;
        c.remedy = "Replies wait longer than the wire needs: set the adapter's latency timer to "
                   "1 ms (see the latency check).";
    }
    return c;
}

} // namespace

// Counts both directions, as the reply follows the command. A command of 3 bytes with 7 awaited is
// 10 bytes or 100 bits, which take about 5.21 ms at 19200 baud.
double wireMs(std::size_t commandLength, std::uint32_t awaited) {
    return (static_cast<double>(commandLength) + awaited) * kBitsPerByte * 1000.0 / kBaudRate;
}

// Appends to `checks` in the order of the steps and leaves what is already there. The adapter is
// used through a link that lives only as long as this call.
SensorFigures measureSensor(Adapter& adapter, std::vector<Check>& checks,
                            const std::function<void(const std::string&)>& say) {
    SensorFigures f;
    LastReport events;
    SensorLink link(adapter, events);
    // A signal ends the read under way; the supply then goes off below like at any other end.
    const SignalsAbandon abandonOnSignal(link.abandonFlag());
    // Both are captured by reference in the lambdas below, which therefore see the values at the
    // time of their call and not those set here.
    bool switchable = false;
    AdapterStatus offStatus = status::Ok;
    // The supply off first, on its own, so its status is the one reported; then the release
    // (which drops RTS once more, purges and closes).
    const auto release = [&] {
        link.PowerOff();
        // The status is copied before Release, which may set another one. NotSupported counts as
        // off only when PowerOn did not succeed either: a port that could raise RTS must also
        // report that it dropped it.
        offStatus = link.Status;
        link.Release();
        f.supplyOffAtEnd =
            offStatus == status::Ok || (!switchable && offStatus == status::NotSupported);
    };
    // Call it after release, which sets supplyOffAtEnd and offStatus. The return type is spelled
    // out because a lambda cannot deduce one from braced lists.
    const auto supplyOffCheck = [&]() -> Check {
        if (!f.supplyOffAtEnd)
            return {"supply off", Verdict::Fault,
                    "RTS could not be dropped (status " + std::to_string(offStatus) + ")",
                    "Unplug the adapter to switch the sensor off.", true};
        return {"supply off",
                Verdict::Ok,
                switchable ? "RTS dropped, the adapter released"
                           : "the adapter released (no RTS to drop)",
                {},
                true};
    };

    // PowerOn has not been called yet on this path, so it returns without release and without a
    // check of the supply.
    if (!link.AdapterCheck() || !link.adapterOpen()) {
        checks.push_back({"sensor adapter", Verdict::Fault,
                          events.last.problem.empty() ? "the adapter could not be opened"
                                                      : problemText({}, {}, events.last.problem),
                          "Mend the faults above first; the sensor cannot be reached before.",
                          true});
        return f;
    }
    checks.push_back({"sensor adapter",
                      Verdict::Ok,
                      "opened " + visible(events.last.description) + " at 19200 baud",
                      {},
                      true});

    link.PowerOn();
    // Failing to raise RTS does not end the run: a port without modem lines may still have a
    // sensor that answers, so the identification is tried anyway.
    switchable = link.Status == status::Ok;
    const auto poweredAt = Clock::now();
    say("supply on, waiting " + std::to_string(kIdleIntervalMs) + " ms for the sensor to start");
    const bool waited = waitUnlessAbandoned(std::chrono::milliseconds(kIdleIntervalMs), link);
    // The measured time and not the nominal one, so an interrupted wait shows how long the sensor
    // really had.
    f.powerUpWaitMs = msSince(poweredAt);
    checks.push_back({"supply", switchable ? Verdict::Ok : Verdict::Warning,
                      switchable
                          ? "RTS raised, the sensor powered for " + ms(f.powerUpWaitMs)
                          : "RTS could not be switched (status " + std::to_string(link.Status) +
                                "): a port without modem lines, such as a pseudo-terminal",
                      switchable ? std::string()
                                 : "On a real adapter this is a fault: the sensor stays "
                                   "unpowered; check the adapter and its driver.",
                      true});
    if (!waited) {
        f.interrupted = true;
        release();
        checks.push_back({"sensor", Verdict::Warning, "interrupted before the sensor was asked",
                          "Run doctor --sensor again and let it finish.", true});
        checks.push_back(supplyOffCheck());
        return f;
    }

    // The identification as the engine does it: the first reply may come from a sensor still
    // starting, then the poll time-out.
    const auto identifiedWhole = [&](const rozovuv::Command& c, std::string& text,
                                     std::size_t length) {
        // The reply is cut out straight after its command, since the next SendCommand brings
        // another. The text is filled even when the reply is short; only the returned value says
        // whether to use it.
        const bool whole = link.SendCommand(c);
        text = field(link.Reply(), 0, length);
        return whole;
    };
    std::string ident1, ident2, ident3;
    // The && stops at the first short reply, so a silent sensor costs one time-out here and not
    // three.
    f.identified = identifiedWhole(cmd::A0, ident1, reply::kIdent1Len) &&
                   identifiedWhole(cmd::A1, ident2, reply::kIdent2Len) &&
                   identifiedWhole(cmd::A2, ident3, reply::kIdent3Len);
    if (!f.identified) {
        // An abandoned read also counts as not whole; the flag tells a signal from a sensor that
        // did not answer.
        f.interrupted = link.abandoned();
        release();
        if (f.interrupted)
            checks.push_back({"identify", Verdict::Warning, "interrupted during the identification",
                              "Run doctor --sensor again and let it finish.", true});
        else
            checks.push_back({"identify", Verdict::Fault,
                              "no whole reply to the identification (\"A0\" ... \"A2\")",
                              "Check that the sensor is connected to the adapter and gets its "
                              "supply (the adapter's RTS line); a sensor that takes longer to "
                              "start is not known.",
                              true});
        checks.push_back(supplyOffCheck());
        return f;
    }
    const std::string serial = link.ReadSerialNumber();
    // Set after the identification and the serial number, so only the timed exchanges below run
    // under the polling time-out.
    link.SetTimeouts(kPollTimeoutMs);
    // The sensor's text is converted from Windows-1252 here; visible and the checks expect UTF-8.
    f.identification = cp1252ToUtf8(BuildIdentificationLine(ident1, ident2, ident3, serial));
    checks.push_back({"identify", Verdict::Ok, visible(f.identification), {}, true});
    say("identified; timing " + std::to_string(kDoctorRounds) + " exchanges of each command");

    constexpr std::array polled{cmd::ReadValues, cmd::ReadInputs, cmd::ReadSupply, cmd::ReadErrors};
    // samples[i] belongs to polled[i] throughout, so the two arrays must keep the same order.
    std::array<Samples, polled.size()> samples;
    for (std::size_t i = 0; i < polled.size(); ++i)
        samples[i].timing = {std::string(polled[i].text), polled[i].awaited, 0, 0,
                             wireMs(polled[i].text.size(), polled[i].awaited)};
    int shortTotal = 0;
    // Short replies are added up over all four commands, but the limit is looked at only between
    // rounds. A sensor that never answers gives 4 in the first round, still under 5, so a second
    // round runs and the loop ends with 8.
    for (int round = 0; round < kDoctorRounds && shortTotal < kDoctorShortRepliesMax; ++round) {
        for (std::size_t i = 0; i < polled.size() && !link.abandoned(); ++i) {
            const auto began = Clock::now();
            const bool whole = link.SendCommand(polled[i]);
            const double took = msSince(began);
            // The exchange a signal cut off is left out of the counts; otherwise it would pass for
            // a short reply and become a fault.
            if (link.abandoned())
                break;
            ++samples[i].timing.exchanges;
            if (!whole) {
                ++samples[i].timing.shortReplies;
                ++shortTotal;
                continue;
            }
            samples[i].whole.push_back(took);
            // Each whole reply overwrites the last, so the voltage reported is the latest one
            // read.
            if (polled[i].text == cmd::ReadSupply.text)
                f.supplyVolts = supplyVolts(atolC(field(link.Reply(), 0, reply::kSupplyRawLen)));
        }
        if (link.abandoned())
            break;
    }
    const bool interrupted = f.interrupted = link.abandoned();
    release();

    // One refresh cycle is taken as one exchange of each command plus two polling ticks, so the
    // medians are added up and not averaged.
    double sumMedians = 0, sumWire = 0;
    for (Samples& s : samples) {
        summarise(s);
        f.commands.push_back(s.timing);
        checks.push_back(timingCheck(s.timing));
        sumMedians += s.timing.medianMs;
        sumWire += s.timing.wireMs;
    }
    f.cycleMs = 2.0 * kPollIntervalMs + sumMedians;
    f.cycleIdealMs = 2.0 * kPollIntervalMs + sumWire;
    // The margin is allowed once for each of the four replies, 40 ms in all. A single command 15
    // ms late gets a warning in its own reply check while the cycle still passes.
    const bool cycleSlow = f.cycleMs > f.cycleIdealMs + 4 * kSlowReplyMarginMs;
    checks.push_back(
        {"refresh cycle", cycleSlow ? Verdict::Warning : Verdict::Ok,
         ms(f.cycleMs) + " from the medians against " + ms(f.cycleIdealMs) +
             " ideal (two ticks of " + std::to_string(kPollIntervalMs) + " ms and the wire time)",
         cycleSlow ? "The replies are slow: see the reply checks." : std::string(), true});
    // The verdict stays Ok even without a reading, as a short reply has already been made a fault
    // in its reply check.
    checks.push_back({"supply voltage",
                      Verdict::Ok,
                      f.supplyVolts ? trimmed(formatVolts(static_cast<float>(*f.supplyVolts))) +
                                          " as the sensor reads it"
                                    : std::string("not read (no whole \"G12\" reply)"),
                      {},
                      true});
    if (interrupted)
        checks.push_back({"sensor", Verdict::Warning,
                          "interrupted; the figures are of the exchanges made until then",
                          "Run doctor --sensor again and let it finish.", true});
    checks.push_back(supplyOffCheck());
    return f;
}

} // namespace rozovuv::cli
