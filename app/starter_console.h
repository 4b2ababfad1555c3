#pragma once

// Text for whoever started the program: help, version, a wrong command line. A Windows window
// program has no standard output of its own, so there it goes to the output the starter
// redirected, else to the console the program was started from, and only without either (started
// from Explorer) into a message box.

#include <QString>

namespace rozovuv {

void tellStarter(const QString& text, bool isError);

} // namespace rozovuv
