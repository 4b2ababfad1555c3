#pragma once

// The commands that talk to the sensor, each one a run of the session core: the same tick, link
// and poll engine as the window, the operator's actions made by the program, the events turned
// into rows and messages. Returns the exit status.

#include "cli/options.h"
#include "cli/output.h"
#include "link/adapter.h"

#include <cstdio>
#include <memory>

namespace rozovuv::cli {

int runSession(const Options& options, std::unique_ptr<Adapter> adapter, DataOutput& output,
               Format format, std::FILE* messages);

} // namespace rozovuv::cli
