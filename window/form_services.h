#pragma once

// What the window needs from the application shell: its stored settings and the expert code
// check. The shell provides the real ones (an INI file, a provisioned hash); tests pass their own.

#include <string>
#include <string_view>

namespace rozovuv {

struct FormSettings {
    int Top = 100;
    int Left = 100;
    int LanguageIndex = 0; // "App"/"Sprache"
    int ExpertMode = 0;    // "App"/"Exp"
};

class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // Missing file or keys, and text that is not a number, give the defaults.
    virtual FormSettings load() = 0;
    // False with a reason for the operator (naming the file or the folder) when the file could
    // not be written. A file replaced by a new one is left whole; one written in place (its folder
    // not writable) gets its old bytes back as far as that is still possible.
    virtual bool save(const FormSettings& settings, std::string& error) = 0;
};

// Why no entry can unlock the expert page on this PC.
struct ExpertCodeProblem {
    enum Kind { None, NotProvisioned, Unreadable };
    Kind kind = None;
    std::string file; // the file in question: where it is looked for, or the one that is damaged
};

class ExpertCodeCheck {
public:
    virtual ~ExpertCodeCheck() = default;
    // Exactly the provisioned code (case and length); false when none is provisioned. Called on
    // a worker thread: the check takes a key derivation's time.
    virtual bool matches(std::string_view entered) const = 0;
    // Kind None while a code is provisioned and readable.
    virtual ExpertCodeProblem problem() const = 0;
};

} // namespace rozovuv
