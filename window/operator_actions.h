#pragma once

// What the operator's clicks do. No widget in here: the window forwards its clicks, tests call
// the handlers directly. None of them exchanges bytes with the sensor; a command button only
// leaves its request in the one request slot for the poll engine, which sends it after its next
// status read. The link buttons switch the sensor's supply and send the engine back to idle.

#include "link/controls.h"
#include "link/sensor_link.h"
#include "link/shared_state.h"
#include "window/form_services.h"

#include <string_view>

namespace rozovuv {

inline constexpr std::string_view kConnect = "Connect";
inline constexpr std::string_view kDisconnect = "Disconnect";
inline constexpr std::string_view kPowerOn = "Power Veze on";
inline constexpr std::string_view kPowerOff = "Power Veze off";

class OperatorActions {
public:
    OperatorActions(Controls& controls, SensorLink& link, SharedState& state,
                    const ExpertCodeCheck& expertCode);

    // User page.
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void ComboBox2Change(int selectedIndex);
    // Expert page.
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void Button7Click();
    void Button8Click();
    // Start page.
    void Button9Click(std::string_view enteredCode);
    void Button10Click();
    void Button11Click();

    // 1 while the expert page is unlocked; kept across runs by the settings.
    int ExpertMode = 0;

private:
    void request(int state);
    // The two link buttons share one link; each writes only its own caption.
    void stopLink();
    void startLink();

    Controls& controls_;
    SensorLink& link_;
    SharedState& state_;
    const ExpertCodeCheck& expertCode_;
};

} // namespace rozovuv
