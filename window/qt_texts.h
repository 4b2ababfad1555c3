#pragma once

// Qt's own words in the window (message box buttons, the standard context menus of the text
// fields, Qt's own file dialog) in the window's language.

namespace rozovuv {

// German (0): Qt's German translation, where the system has it; English: Qt's own words. True
// when Qt now speaks the language asked for.
bool qtTextsFollow(int language);

} // namespace rozovuv
