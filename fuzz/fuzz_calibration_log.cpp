// The calibration log: arbitrary bytes queued by the sensor, taken by the real poll engine tick
// after tick. Every byte but zero arrives in order, each carriage return gains one line feed, a
// tick takes at most its buffer's worth, and the first "A" ends the log.

#include "fuzz_support.h"
#include "link/text.h"
#include "scripted_adapter.h"
#include "session_rig.h"

#include <algorithm>
#include <string>

using namespace rozovuv;
using rozovuv::fuzz::asText;
using rozovuv::fuzz::utf8CodePoints;

namespace {

// The log text a byte sequence must give, worked out independently of the engine's own code.
void checkConversion(std::span<const std::uint8_t> bytes) {
    bool sawA = false;
    const std::string text = ConvertLogBytes(bytes, sawA);
    FUZZ_CHECK(sawA == (asText(bytes).find('A') != std::string_view::npos));
    FUZZ_CHECK(text.size() <= 2 * bytes.size());
    std::size_t t = 0;
    for (const std::uint8_t b : bytes) {
        if (b == 0)
            continue;
        FUZZ_CHECK(t < text.size() && static_cast<std::uint8_t>(text[t]) == b);
        ++t;
        if (b == '\r') {
            FUZZ_CHECK(t < text.size() && text[t] == '\n');
            ++t;
        }
    }
    FUZZ_CHECK(t == text.size());

    bool already = true; // never cleared once set
    ConvertLogBytes(bytes, already);
    FUZZ_CHECK(already);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    checkConversion(input);

    auto owned = std::make_unique<test::ScriptedAdapter>();
    test::ScriptedAdapter& adapter = *owned;
    adapter.queue.assign(data, data + size);
    test::RecordingControls controls;
    test::RecordingTimer timer;
    FormView view(controls);
    Session session(std::move(owned), view, test::withTimer(timer));
    PollFields& state = PollControlTestAccess::fields(session.control());
    state.CalibrationLog = 1;
    state.PollState = StateReadValues;
    PollEngine& engine = session.engine();

    std::size_t taken = 0;
    while (state.CalibrationLog != 0) {
        const std::size_t before = adapter.queue.size();
        engine.Timer1Timer();
        const std::size_t took = before - adapter.queue.size();
        FUZZ_CHECK(took == std::min(before, kLogRawSize));
        taken += took;
        FUZZ_CHECK(utf8CodePoints(controls.text(Control::Memo10)) >= 0);
        FUZZ_CHECK(state.PollState == StateReadValues); // the machine rests meanwhile
        if (before == 0)
            break; // a log without "A" goes on for ever; nothing more to take
    }

    const auto consumed = input.first(taken);
    const bool ended = asText(consumed).find('A') != std::string_view::npos;
    FUZZ_CHECK((state.CalibrationLog == 0) == ended);
    FUZZ_CHECK(ended == (!controls.calls.empty() &&
                         std::any_of(controls.calls.begin(), controls.calls.end(), [](auto& c) {
                             return c.op == "enabled" && c.control == Control::Button8;
                         })));
    // Taken tick by tick or all at once, the box shows the same text.
    bool sawA = false;
    FUZZ_CHECK(controls.text(Control::Memo10) == cp1252ToUtf8(ConvertLogBytes(consumed, sawA)));
    return 0;
}
