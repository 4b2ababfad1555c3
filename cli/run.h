#pragma once

// One run of rozovuvivod-cli once its command line has been read: the adapter from the backend's
// factory, the command on the session core, the data on the output, messages on `messages`.
// Returns the exit status.

#include "cli/options.h"
#include "link/adapter.h"
#include "session/adapter_factory.h"

#include <cstdio>
#include <functional>

namespace rozovuv::cli {

// How the adapter is made; tests hand in one of their own.
using AdapterMaker = std::function<AdapterChoice(const AdapterOptions&)>;

int runCli(const Options& options, const AdapterMaker& makeAdapter = rozovuv::makeAdapter,
           std::FILE* messages = stderr);

} // namespace rozovuv::cli
