/*
 * Prints the text in the locale's encoding and flushes it at once, errors to stderr.
 */
#include "app/starter_console.h"

#include <cstdio>

namespace rozovuv {

void tellStarter(const QString& text, bool isError) {
    std::FILE* const stream = isError ? stderr : stdout;
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

} // namespace rozovuv
