#pragma once

// The report command: a service report of one sensor as PDF, from the history alone.

#include "cli/options.h"

#include <cstdio>

namespace rozovuv::cli {

// Needs a QGuiApplication (the PDF's fonts); the exit status.
int makeReport(const Options& options, std::FILE* messages);

} // namespace rozovuv::cli
