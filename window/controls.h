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
    PageControl1,
    TabSheet1,
    TabSheet2,
    TabSheet3,
    Timer1,
    Memo1,
    Panel1,
    Label1,
    ComboBox2,
    Button1,
    Button2,
    Button3,
    Memo3,
    Memo4,
    Memo5,
    Memo6,
    Label2,
    Label3,
    Label4,
    Label5,
    Label6,
    Label7,
    Memo9,
    Label10,
    Button4,
    Button5,
    Button6,
    Button7,
    Button8,
    Memo10,
    Button9,
    Label14,
    Label15,
    Label16,
    Label17,
    Label18,
    ComboBox4,
    Label9,
    Edit1,
    TabSheet4,
    Image2,
    Label19,
    Label20,
    Label21,
    Memo11,
    Button10,
    Shape1,
    Shape2,
    Shape3,
    Shape4,
    Shape5,
    Shape6,
    Shape7,
    Label8,
    GroupBox1,
    Label100,
    Label101,
    CheckBox1,
    Button11,
};

inline constexpr int kControlCount = static_cast<int>(Control::Button11) + 1;

// The control's name in the form description ("Button10"), for messages and tests.
std::string_view controlName(Control c);

// 0x00BBGGRR: red in the low byte, as the sensor tool's colours were always written.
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
