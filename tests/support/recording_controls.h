/*
 * Implements the window and timer interfaces in memory. A setter stores its value in the map entry
 * of its control and then, except for tool tips, appends one record to a call list common to all
 * controls. Values are flattened to text in that list, so writes of different kinds can be
 * compared as one sequence. The timer keeps its latest settings beside a history of them and never
 * fires by itself, so a tick has to be run by the test.
 */
#pragma once

// A window stand-in for tests: keeps every control's current state and a log of every call, so a
// test can check both what the window shows and the order it was written in.

#include "poll/timer.h"
#include "window/controls.h"

#include <map>
#include <string>
#include <vector>

namespace rozovuv::test {

// The defaults are what a test sees for a control nobody has written to: enabled, tab visible,
// unchecked, and -1 for no selection.
struct ControlState {
    std::string text;
    Colour colour{};
    bool enabled = true;
    bool checked = false;
    int selection = -1;
    bool tabVisible = true;
    Rect geometry{};
    int scrolls = 0;
    std::vector<std::string> items;
    std::string toolTip;
};

class RecordingControls final : public Controls {
public:
    struct Call {
        std::string op; // "text", "append", "scroll", "colour", "enabled", "checked", ...
        Control control;
        std::string value;
    };

    void setText(Control c, std::string_view utf8) override {
        at(c).text = std::string(utf8);
        log("text", c, std::string(utf8));
    }
    void appendText(Control c, std::string_view utf8) override {
        at(c).text += std::string(utf8);
        log("append", c, std::string(utf8));
    }
    void scrollToLastLine(Control c) override {
        ++at(c).scrolls;
        log("scroll", c, {});
    }
    void setColour(Control c, Colour colour) override {
        at(c).colour = colour;
        // Logged as the decimal value of bgr, so 0x0000FF appears as "255".
        log("colour", c, std::to_string(colour.bgr));
    }
    void setEnabled(Control c, bool enabled) override {
        at(c).enabled = enabled;
        log("enabled", c, enabled ? "1" : "0");
    }
    void setChecked(Control c, bool checked) override {
        at(c).checked = checked;
        log("checked", c, checked ? "1" : "0");
    }
    bool isChecked(Control c) const override {
        // Uses find() because this method is const and operator[] would insert an entry; a control
        // not yet written to counts as unchecked.
        const auto it = state.find(c);
        return it != state.end() && it->second.checked;
    }
    void setSelection(Control c, int index) override {
        at(c).selection = index;
        log("selection", c, std::to_string(index));
    }
    void setItems(Control c, const std::vector<std::string>& items) override {
        at(c).items = items;
        std::string joined;
        // {"a", "b"} is logged as "a|b". The separator depends on the text joined so far, so {"",
        // "a"} is logged as "a", while the stored list keeps both items.
        for (const auto& i : items)
            joined += (joined.empty() ? "" : "|") + i;
        log("items", c, joined);
    }
    void setTabVisible(Control c, bool visible) override {
        at(c).tabVisible = visible;
        log("tab", c, visible ? "1" : "0");
    }
    void setGeometry(Control c, Rect r) override {
        at(c).geometry = r;
        log("geometry", c,
            std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.width) +
                "," + std::to_string(r.height));
    }

    // Kept, not logged: the order of the visible writes stays what the tests compare.
    void setToolTip(Control c, std::string_view utf8) override {
        at(c).toolTip = std::string(utf8);
    }

    // Creates a default entry on first use, so even reading through text() adds the control to the
    // map. References stay valid while other controls are added.
    ControlState& at(Control c) { return state[c]; }
    const std::string& text(Control c) { return at(c).text; }

    std::map<Control, ControlState> state;
    std::vector<Call> calls;

private:
    void log(std::string op, Control c, std::string value) {
        calls.push_back({std::move(op), c, std::move(value)});
    }
};

class RecordingTimer final : public Timer {
public:
    void setInterval(int milliseconds) override {
        interval = milliseconds;
        intervals.push_back(milliseconds);
    }
    void setEnabled(bool on) override {
        enabled = on;
        enables.push_back(on);
    }
    // Only counted: the interval, the enabled flag and their histories stay as they are.
    void restart() override { ++restarts; }

    // Starting value before any call; it does not appear in intervals, which holds only what was
    // set.
    int interval = 500;
    bool enabled = true;
    std::vector<int> intervals;
    std::vector<bool> enables;
    int restarts = 0;
};

} // namespace rozovuv::test
