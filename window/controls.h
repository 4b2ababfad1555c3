#pragma once

// The window's controls as its logic sees them: named as in the form description, with the
// handful of operations the logic needs. The form implements this; tests use a recording fake.
// Nothing here knows a widget.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rozovuv {

// In the order the form declares its controls.
enum class Control {
    PageControl1, // the pages: Start, User, Expert, Info
    TabSheet1,    // User page
    TabSheet2,    // Expert page, shown after a login
    TabSheet3,    // Start page
    Timer1,       // the poll tick; no widget
    Memo1,        // device value, User page
    Panel1,       // frame of the identification line, above the pages
    Label1,       // the sensor's identification line
    ComboBox2,    // output range list, User page
    Button1,      // set lower limit, User page
    Button2,      // set upper limit, User page
    Button3,      // reset limits, User page
    Memo3,        // device value, Expert page
    Memo4,        // position value, Expert page
    Memo5,        // output value, Expert page
    Memo6,        // error and tolerance flags, Expert page
    Label2,       // caption of Memo3
    Label3,       // caption of Memo4
    Label4,       // caption of Memo5
    Label5,       // caption of Memo6
    Label6,       // caption of Edit1
    Label7,       // caption of Memo1
    Memo9,        // supply voltage, User page
    Label10,      // caption of Memo9
    Button4,      // restart the sensor, Expert page
    Button5,      // clear limits and shift values, Expert page
    Button6,      // factory defaults, Expert page
    Button7,      // start calibration, Expert page
    Button8,      // set zero point, Expert page; enabled again when a calibration log ends
    Memo10,       // calibration log box, Expert page
    Button9,      // login with the code in Edit1, Start page
    Label14,      // caption of the input 1 lamp
    Label15,      // caption of the input 2 lamp
    Label16,      // caption of the lower limit lamp
    Label17,      // caption of the upper limit lamp
    Label18,      // caption of the hardware error lamp
    ComboBox4,    // language list, Start page
    Label9,       // caption of ComboBox4
    Edit1,        // expert code field, Start page
    TabSheet4,    // Info page
    Image2,       // maker's logo, Info page
    Label19,      // maker's name, Info page
    Label20,      // maker's address, Info page
    Label21,      // maker's contact line, Info page
    Memo11,       // disclaimer, Info page
    Button10,     // Connect / Disconnect, Start page
    Shape1,       // input 1 lamp, User page
    Shape2,       // input 2 lamp, User page
    Shape3,       // lower limit underrun lamp, User page
    Shape4,       // upper limit exceeded lamp, User page
    Shape5,       // hardware error lamp, User page
    Shape6,       // level bar frame, under the pages
    Shape7,       // level bar fill: the device value, lime, or red on an error
    Label8,       // hidden, never written
    GroupBox1,    // USB communication frame, Start page
    Label100,     // the adapter's state, in GroupBox1
    Label101,     // hidden, never written
    CheckBox1,    // hidden; checked while a link started by Button11 runs (the power-on mode)
    Button11,     // Power Veze on / off, Start page
};

inline constexpr int kControlCount = static_cast<int>(Control::Button11) + 1;

// The control's name in the form description ("Button10"), for messages and tests.
std::string_view controlName(Control c);

// 0x00BBGGRR: red in the low byte, the order the colour constants below are written in.
struct Colour {
    std::uint32_t bgr = 0;
    constexpr std::uint8_t red() const { return static_cast<std::uint8_t>(bgr & 0xFF); }
    constexpr std::uint8_t green() const { return static_cast<std::uint8_t>((bgr >> 8) & 0xFF); }
    constexpr std::uint8_t blue() const { return static_cast<std::uint8_t>((bgr >> 16) & 0xFF); }
    friend constexpr bool operator==(Colour, Colour) = default;
};

inline constexpr Colour clLime{0x00FF00};
inline constexpr Colour clGray{0x808080};
inline constexpr Colour clRed{0x0000FF};
inline constexpr Colour clPaleYellow{0xC0FFFF};

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

class Controls {
public:
    virtual ~Controls() = default;

    // Text is UTF-8. Labels and fields show it as plain text: sensor and USB descriptor text
    // must never be interpreted as markup.
    virtual void setText(Control c, std::string_view utf8) = 0;
    // New text = old text followed by `utf8` (the calibration log box).
    virtual void appendText(Control c, std::string_view utf8) = 0;
    // Puts the caret at the start of the last line and scrolls it into view.
    virtual void scrollToLastLine(Control c) = 0;
    // Brush colour of a shape, background of any other control.
    virtual void setColour(Control c, Colour colour) = 0;
    virtual void setEnabled(Control c, bool enabled) = 0;
    virtual void setChecked(Control c, bool checked) = 0;
    virtual bool isChecked(Control c) const = 0;
    // Selects entry `index` of a list; -1 clears the selection. Raises no change event.
    virtual void setSelection(Control c, int index) = 0;
    // Replaces the entries of a list. Raises no change event.
    virtual void setItems(Control c, const std::vector<std::string>& utf8Items) = 0;
    virtual void setTabVisible(Control c, bool visible) = 0;
    virtual void setGeometry(Control c, Rect r) = 0;
    // Plain text shown when the pointer rests on the control; empty removes it. Only the window
    // shows tooltips: a fake may leave them.
    virtual void setToolTip(Control, std::string_view /*utf8*/) {}
};

} // namespace rozovuv
