#pragma once

// What the window needs from the application shell: its stored settings and the expert code
// check. The shell provides the real ones (an INI file, a provisioned hash); tests pass their own.

#include <QMetaType>
#include <QString>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace rozovuv {

struct FormSettings {
    int Top = 100;
    int Left = 100;
    int LanguageIndex = 0; // "App"/"Sprache"
    int ExpertMode = 0;    // "App"/"Exp"
    // The trend window as it was last left: its inside's top left corner on the desktop and its
    // size ("Trend": Left, Top, Width, Height). No width or height: it opens beside the window.
    int TrendLeft = 0;
    int TrendTop = 0;
    int TrendWidth = 0;
    int TrendHeight = 0;

    bool trendPlaced() const { return TrendWidth > 0 && TrendHeight > 0; }
};

// Why a save did not happen: what failed and where. The window words it for the operator.
struct SaveFailure {
    enum class Problem {
        CannotCreateFolder, // `path` is the folder
        CannotOpenFolder,   // `path` is the folder
        FolderNotWritable,  // `path` is the folder; there is no file to write in place
        NotWritable,        // the file, left as it was
        NotReadable,
        NotRegular, // a folder, FIFO, device...: never replaced
        TooLarge,
        UntrustedLink, // a symbolic link of another user to something not theirs
        TooManyLinks,
        Changed,       // swapped for something else while being saved
        WriteFailed,   // the new file; the old one is left as it was
        InPlaceFailed, // written in place (its folder is not writable): the file may be damaged
        ReplaceFailed, // the new file could not be renamed over the old one
    };
    Problem problem{};
    QString settingsPath; // as the store was given it
    QString path;         // the folder or file the problem is about
    int error = 0;        // errno, 0 when there is none
};

class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // Missing file or keys, and text that is not a number, give the defaults.
    virtual FormSettings load() = 0;
    // Nothing when the settings were written; otherwise what failed. A file replaced by a new one
    // is left whole; one written in place (its folder not writable) gets its old bytes back as far
    // as that is still possible.
    virtual std::optional<SaveFailure> save(const FormSettings& settings) = 0;
};

// Why no entry can unlock the expert page on this PC.
struct ExpertCodeProblem {
    enum Kind { None, NotProvisioned, Unreadable, OpenToOthers };
    Kind kind = None;
    // The file in question: where it is looked for, or the one that is damaged; for OpenToOthers
    // the file or folder that other users can write, and its mode.
    std::string file;
};

// An entered code, once checked, is overwritten where it was held, so a core file or a page of
// freed memory does not keep it. Through a volatile pointer: a plain fill of memory that is about
// to be freed is one the compiler may drop.
inline void wipe(char* bytes, std::size_t size) {
    volatile char* p = bytes;
    for (std::size_t i = 0; i < size; ++i)
        p[i] = 0;
}
inline void wipe(std::string& text) {
    wipe(text.data(), text.size());
    text.clear();
}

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

// Carried by the window's settingsSaveFailed signal.
Q_DECLARE_METATYPE(rozovuv::SaveFailure)
