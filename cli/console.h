#pragma once

// The program's text is UTF-8 (file names, the sensor's own text). A Windows console shows bytes
// in its output code page, by default an OEM one in which "Prüfstand" comes out garbled; for the
// run it is switched to UTF-8 and given back at the end. Elsewhere a terminal takes UTF-8 as it is.

namespace rozovuv::cli {

void useUtf8Console();

} // namespace rozovuv::cli
