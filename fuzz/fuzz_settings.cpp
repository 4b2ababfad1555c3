// Reading the settings file: arbitrary bytes as the INI file, loaded, used as the window uses them
// at start (language, position on a screen), saved and loaded again.

#include "app/settings.h"
#include "fuzz_support.h"
#include "recording_controls.h"
#include "window/language_table.h"

#include <QFile>
#include <QTemporaryDir>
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString& path = iniPath();
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) ==
                   static_cast<qint64>(size));
    }

    IniSettingsStore store(path);
    const FormSettings loaded = store.load();

    test::RecordingControls controls;
    ApplyLanguage(controls, loaded.LanguageIndex);
    for (const auto& [control, state] : controls.state)
        FUZZ_CHECK(utf8CodePoints(state.text) >= 0);

    const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    const QPoint placed = placeOnScreen(QPoint(loaded.Left, loaded.Top), QSize(474, 555), screens);
    FUZZ_CHECK(placed == QPoint(loaded.Left, loaded.Top) ||
               placed == QPoint(kDefaultSettings.Left, kDefaultSettings.Top));

    // A save either keeps what was loaded, or says why and leaves the old file whole.
    std::string error;
    if (store.save(loaded, error)) {
        FUZZ_CHECK(error.empty());
        FUZZ_CHECK(store.load() == loaded);
    } else {
        FUZZ_CHECK(!error.empty());
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::ReadOnly));
        FUZZ_CHECK(file.readAll() ==
                   QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    }
    return 0;
}
