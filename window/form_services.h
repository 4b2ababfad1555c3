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
    // False with a reason for the operator when the file could not be written; the previous file
    // is then left whole.
    virtual bool save(const FormSettings& settings, std::string& error) = 0;
};

class ExpertCodeCheck {
public:
    virtual ~ExpertCodeCheck() = default;
    // Exactly the provisioned code (case and length); false when none is provisioned.
    virtual bool matches(std::string_view entered) const = 0;
};

} // namespace rozovuv
