#pragma once

// What the session reports, shown on the form: every event becomes the texts, colours, lamps and
// captions of the window's controls, each event writing its controls in one fixed order (the
// tests compare that order). No widget in here; the form is reached only through Controls.

#include "poll/poll_events.h"
#include "window/controls.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace rozovuv {

inline constexpr std::string_view kMsgUsbError = " USB ERROR";
inline constexpr std::string_view kMsgNoAdapter = " >>>  NO USB ADAPTER FOUND <<<";
inline constexpr std::string_view kMsgOpenFailed = "USB ERROR";
// " USB adapter device name:   %s " with the description as the link reports it (UTF-8).
std::string adapterNameLine(std::string_view description);

inline constexpr std::string_view kConnect = "Connect";
inline constexpr std::string_view kDisconnect = "Disconnect";
inline constexpr std::string_view kPowerOn = "Power Veze on";
inline constexpr std::string_view kPowerOff = "Power Veze off";

// The level bar under the pages: a frame and a fill two pixels narrower.
inline constexpr Rect kLevelFrame{32, 500, 413, 8};
inline constexpr int kLevelFillLeft = 33;
inline constexpr int kLevelFillTop = 501;
inline constexpr int kLevelFillHeight = 6;
inline constexpr long kLevelFullScale = 5000;
inline constexpr int kLevelFillMaxWidth = kLevelFrame.width - 2;

// Width of the level bar's fill for a device value: clamped to 0 ... full scale, then scaled to
// the fill's 411 pixels, truncated.
int LevelFillWidth(long value);

// Memo1, Memo9, Memo3, Memo4, Memo5, Memo6 and Memo10 get " " in this order, then the lamps
// Shape1 to Shape5 turn grey. The level bar and Label1 are left alone.
void ClearReadout(Controls& controls);

class FormView final : public PollEvents {
public:
    explicit FormView(Controls& controls) : controls_(controls) {}

    // Places the level bar and sizes its fill for a device value (full scale 5000).
    void ShowLevel(long value);

    // The language of the tooltips that give the reason the adapter cannot be used; shown again
    // in the new one.
    void setLanguage(int languageIndex);

    // The wall clock the link stop is told with; the system's unless a test sets one.
    void setClock(std::function<std::chrono::system_clock::time_point()> now) {
        now_ = std::move(now);
    }

    // The operator chose an output range: the choice stays on screen until a request has been
    // served or the link stops or starts, whatever an identification under way reports meanwhile.
    void rangeChosen() { rangeChosen_ = true; }

    // What the window has been told so far: the adapter is open, the sensor identified and its
    // readings coming (until the link stops or goes idle).
    bool adapterOpen() const { return adapterOpen_; }
    bool polling() const { return polling_; }

    void adapterState(const AdapterReport& report) override;
    void idle() override;
    void identified(const Identification& id) override;
    void valuesRead(const ValuesReading& values) override;
    void inputsRead(const InputsReading& inputs) override;
    void supplyRead(const SupplyReading& supply) override;
    void errorsRead(const ErrorsReading& errors) override;
    // Any request served: the slot held the range command or a later click replaced it.
    void requestServed(Request) override { rangeChosen_ = false; }
    void calibrationLog(std::string_view utf8, bool ended) override;
    void linkStarted(LinkButton button) override;
    void linkStopped(LinkStop reason) override;

private:
    void showAdapterProblem();
    void showLinkStop();

    Controls& controls_;
    bool adapterOpen_ = false;
    bool polling_ = false;
    int language_ = 0;
    bool rangeChosen_ = false;
    AdapterProblem adapterProblem_; // empty while the adapter is open
    std::function<std::chrono::system_clock::time_point()> now_ = std::chrono::system_clock::now;
    // The last link stop, until the next link starts: its reason and local time of day.
    std::optional<LinkStop> lastStop_;
    std::string lastStopClock_;
};

} // namespace rozovuv
