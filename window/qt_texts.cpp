#include "window/qt_texts.h"

#include "window/language_table.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

namespace rozovuv {

bool qtTextsFollow(int language) {
    // Loaded once and kept for the program's run: a language change only installs or removes it.
    static const std::unique_ptr<QTranslator> german = [] {
        auto t = std::make_unique<QTranslator>();
        if (!t->load(QStringLiteral("qtbase_de"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            t.reset();
        return t;
    }();
    // Installed once at most: Qt would keep a second installation as a second entry.
    if (german)
        QCoreApplication::removeTranslator(german.get());
    if (languageColumn(language) != kLanguageGerman)
        return true;
    return german && QCoreApplication::installTranslator(german.get());
}

} // namespace rozovuv
