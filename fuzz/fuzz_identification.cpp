// The identification step of the real poll engine with arbitrary "A0", "A1", "A2" and "A4"
// replies (short, long, zero bytes, high bytes, line breaks, accepted short in the power-on
// mode), and the identification line itself from fields of any length.
//
// Input: one flag byte (bit 0: power-on mode), four length bytes, then the four replies in turn;
// what follows cuts the "A4" reply into parts with pauses between them, for the comparison of the
// serial number read that ends with its text against the whole read (12 bytes or the time-out).

#include "fuzz_support.h"
#include "link/clock.h"
#include "scripted_adapter.h"
#include "session_rig.h"
#include "sim/sim_adapter.h"

#include <algorithm>
#include <array>
#include <string>

using namespace rozovuv;
using rozovuv::fuzz::utf8CodePoints;

namespace {

constexpr std::size_t kSeparators = 2 * kIdentSeparator.size() + kSerialSeparator.size();

void checkLine(const std::string& line) {
    FUZZ_CHECK(line.size() <= kMaxStatusText);
    FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos);
}

class NoLinkEvents final : public LinkEvents {
public:
    void adapterState(const AdapterReport&) override {}
};

struct Arrival {
    std::int64_t afterMs; // after the command was written
    std::string bytes;
};

// The "A4" exchange on the in-process sensor, silent but for the parts given, on the simulated
// clock. With `whole` the read is the one that only the count or the time-out ends; the text is
// then cut as always.
std::pair<std::string, std::int64_t> readSerial(const std::vector<Arrival>& parts, bool whole) {
    SimulatedClock clock;
    sim::SensorModel model(clock);
    model.setFault(sim::Fault::Silent);
    sim::SimAdapter adapter(model, clock);
    NoLinkEvents events;
    SensorLink link(adapter, events);
    FUZZ_CHECK(link.AdapterCheck());
    link.PowerOn();
    link.SetTimeouts(kPollTimeoutMs);
    // Scheduled from the moment the command goes out: the exchange purges first.
    const std::int64_t start = clock.nowMs();
    for (const auto& part : parts)
        model.arriveAt(start + part.afterMs, part.bytes);
    if (!whole) {
        std::string text = link.ReadSerialNumber();
        return {std::move(text), clock.nowMs() - start};
    }
    const AdapterHandle h = link.Handle;
    adapter.purge(h, kPurgeTx);
    adapter.purge(h, kPurgeRx);
    std::uint32_t written = 0;
    adapter.write(h, reinterpret_cast<const std::uint8_t*>("A4"), 2, written);
    std::array<std::uint8_t, reply::kSerialMax> buffer{};
    std::uint32_t received = 0;
    adapter.read(h, buffer.data(), static_cast<std::uint32_t>(buffer.size()), received);
    return {serialNumber(std::span<const std::uint8_t>(buffer).first(received)),
            clock.nowMs() - start};
}

void compareSerialReads(std::string_view reply, std::span<const std::uint8_t> cuts) {
    std::vector<Arrival> parts;
    std::int64_t at = 1;
    std::size_t i = 0;
    reply = reply.substr(0, 40);
    for (std::size_t from = 0; from < reply.size(); ++i) {
        const std::uint8_t cut = i < cuts.size() ? cuts[i] : 0;
        const std::size_t length = std::min<std::size_t>(1 + cut % 4, reply.size() - from);
        parts.push_back({at, std::string(reply.substr(from, length))});
        from += length;
        // Up to 63 ms apart: within the quiet a ">" needs and beyond it; a whole stream may run
        // past the read's time-out.
        at += (cut / 4) % 64;
    }
    const auto [fast, fastMs] = readSerial(parts, false);
    const auto [whole, wholeMs] = readSerial(parts, true);
    FUZZ_CHECK(fast == whole);
    FUZZ_CHECK(fastMs <= wholeMs);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5)
        return 0;
    const bool powerOnMode = (data[0] & 1) != 0;
    std::array<std::string, 4> replies;
    std::size_t at = 5;
    for (std::size_t i = 0; i < replies.size(); ++i) {
        const std::size_t n = std::min<std::size_t>(data[1 + i] % 48, size - at);
        replies[i].assign(reinterpret_cast<const char*>(data + at), n);
        at += n;
    }
    compareSerialReads(replies[3], std::span(data + at, size - at));

    // The line on its own, from texts of any length.
    const std::string direct =
        BuildIdentificationLine(replies[0], replies[1], replies[2], replies[3]);
    checkLine(direct);
    const std::size_t total =
        kSeparators + replies[0].size() + replies[1].size() + replies[2].size() + replies[3].size();
    FUZZ_CHECK(direct.size() == std::min(total, kMaxStatusText));

    // The engine: connect, an idle tick, then the identification tick.
    auto owned = std::make_unique<test::ScriptedAdapter>();
    test::ScriptedAdapter& adapter = *owned;
    adapter.strictHandles = true;
    adapter.replies["A0"] = replies[0];
    adapter.replies["A1"] = replies[1];
    adapter.replies["A2"] = replies[2];
    adapter.replies["A4"] = replies[3];
    test::RecordingControls controls;
    test::RecordingTimer timer;
    FormView view(controls);
    Session session(std::move(owned), view, test::withTimer(timer));
    SensorLink& link = session.link();
    link.PowerOnMode = powerOnMode;
    PollEngine& engine = session.engine();
    PollFields& state = PollControlTestAccess::fields(session.control());
    state.LinkActive = 1;
    engine.Timer1Timer();
    FUZZ_CHECK(state.PollState == StateIdentify);
    link.PowerOn();
    engine.Timer1Timer();

    FUZZ_CHECK(utf8CodePoints(controls.text(Control::Label1)) >= 0);
    FUZZ_CHECK(timer.enabled);
    const int selection = controls.at(Control::ComboBox2).selection;
    FUZZ_CHECK(selection >= -1 && selection < static_cast<int>(kOutputRanges.size()));
    for (const auto& entry : adapter.log)
        FUZZ_CHECK(!entry.starts_with("stale"));

    const auto complete = [&](std::size_t i, std::size_t awaited) {
        return replies[i].size() >= awaited;
    };
    const bool identified =
        powerOnMode || (complete(0, cmd::A0.awaited) && complete(1, cmd::A1.awaited) &&
                        complete(2, cmd::A2.awaited));
    if (identified) {
        FUZZ_CHECK(state.PollState == StateReadValues);
        checkLine(engine.StatusText());
        FUZZ_CHECK(adapter.readTimeoutMs == kPollTimeoutMs);
        FUZZ_CHECK(adapter.rts);
    } else {
        // A short reply ended the link: supply off, nothing identified.
        FUZZ_CHECK(state.PollState == StateIdle && state.LinkActive == 0);
        FUZZ_CHECK(!adapter.rts);
        FUZZ_CHECK(controls.text(Control::Label1) == " ");
    }
    return 0;
}
