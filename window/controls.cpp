/*
 * Turns a control's enum value into its name through a table indexed by that value.
 */
#include "window/controls.h"

#include <array>

namespace rozovuv {

namespace {

// The order must match the enum, as position is the only link: Timer1 has value 4 and is the fifth
// entry. A missing entry still compiles and leaves an empty name at the end.
constexpr std::array<std::string_view, kControlCount> kNames{
    "PageControl1", "TabSheet1", "TabSheet2", "TabSheet3", "Timer1",    "Memo1",     "Panel1",
    "Label1",       "ComboBox2", "Button1",   "Button2",   "Button3",   "Memo3",     "Memo4",
    "Memo5",        "Memo6",     "Label2",    "Label3",    "Label4",    "Label5",    "Label6",
    "Label7",       "Memo9",     "Label10",   "Button4",   "Button5",   "Button6",   "Button7",
    "Button8",      "Memo10",    "Button9",   "Label14",   "Label15",   "Label16",   "Label17",
    "Label18",      "ComboBox4", "Label9",    "Edit1",     "TabSheet4", "Image2",    "Label19",
    "Label20",      "Label21",   "Memo11",    "Button10",  "Shape1",    "Shape2",    "Shape3",
    "Shape4",       "Shape5",    "Shape6",    "Shape7",    "Label8",    "GroupBox1", "Label100",
    "Label101",     "CheckBox1", "Button11",
};

} // namespace

std::string_view controlName(Control c) {
    // A value outside the enum makes at() throw std::out_of_range.
    return kNames.at(static_cast<std::size_t>(c));
}

} // namespace rozovuv
