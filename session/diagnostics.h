#pragma once

// The diagnostics log: the link's and the poll engine's categories (one line per exchange, per
// opening and closing, per state change) with time stamps into a file.

#include <QString>

namespace rozovuv {

// Switches the "rozovuv.*" debug categories on and writes every message, time-stamped, to the
// file at `path` (appended, flushed line by line). False with the reason when it cannot be opened.
bool logToFile(const QString& path, QString& error);

} // namespace rozovuv
