// Reading the settings file: arbitrary bytes as the INI file, loaded, used as the window uses them
// at start (language, position on a screen), saved and loaded again. What one start shows is what
// the next start shows: load → save → load gives the same values for any file, and saving what
// was loaded a second time changes no byte.

#include "app/settings.h"
#include "fuzz_support.h"
#include "recording_controls.h"
#include "window/language_table.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <string>

using namespace rozovuv;
using rozovuv::fuzz::utf8CodePoints;

namespace {

bool operator==(const FormSettings& a, const FormSettings& b) {
    return a.Top == b.Top && a.Left == b.Left && a.LanguageIndex == b.LanguageIndex &&
           a.ExpertMode == b.ExpertMode;
}

const QString& iniPath() {
    static const QTemporaryDir dir;
    static const QString path = dir.path() + QStringLiteral("/RozovuvIvod.ini");
    return path;
}

QByteArray contents(const QString& path) {
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString& path = iniPath();
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(file.write(input) == input.size());
    }

    int reports = 0;
    IniSettingsStore store(path, [&reports](const LoadProblem&) { ++reports; });
    const FormSettings loaded = store.load();
    FUZZ_CHECK(reports == 0); // a small regular file
    FUZZ_CHECK(loaded == parseSettings(input));

    test::RecordingControls controls;
    ApplyLanguage(controls, loaded.LanguageIndex);
    for (const auto& [control, state] : controls.state)
        FUZZ_CHECK(utf8CodePoints(state.text) >= 0);

    const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    const QSize frame(474, 555);
    const QPoint placed = placeOnScreen(QPoint(loaded.Left, loaded.Top), frame, screens);
    // Kept where it was saved, moved wholly onto a screen, or back at the default position.
    const bool onAScreen = std::any_of(screens.begin(), screens.end(), [&](const QRect& screen) {
        return screen.contains(QRect(placed, frame));
    });
    FUZZ_CHECK(placed == QPoint(loaded.Left, loaded.Top) || onAScreen ||
               placed == QPoint(kDefaultSettings.Left, kDefaultSettings.Top));

    // A save either keeps what was loaded, or says what failed and leaves the old file whole;
    // either way the next start shows what this one showed.
    if (const std::optional<SaveFailure> failure = store.save(loaded)) {
        FUZZ_CHECK(!settingsNotSavedText(*failure, loaded.LanguageIndex).isEmpty());
        FUZZ_CHECK(contents(path) == input);
        FUZZ_CHECK(store.load() == loaded);
    } else {
        const QByteArray saved = contents(path);
        FUZZ_CHECK(parseSettings(saved) == loaded);
        FUZZ_CHECK(store.load() == loaded);
        FUZZ_CHECK(!store.save(loaded));
        FUZZ_CHECK(contents(path) == saved);
    }
    // The values it saves are read back, whatever the file held besides them.
    const FormSettings other{loaded.Top ^ 1, ~loaded.Left, loaded.LanguageIndex ^ 1,
                             loaded.ExpertMode == 1 ? 0 : 1};
    if (!store.save(other))
        FUZZ_CHECK(store.load() == other);
    FUZZ_CHECK(reports == 0);
    return 0;
}
