#pragma once

// rozovuvivod-cli once its command line has been read: the output and the log checked, the
// adapter from the backend's factory, then the scan or the conversation with the sensor. Data on
// the output, messages on `messages`. Returns the exit status.

#include "cli/options.h"
#include "link/adapter.h"
#include "session/adapter_factory.h"

#include <cstdio>
#include <functional>

namespace rozovuv::cli {

// How the adapter is made; tests hand in one of their own.
using AdapterMaker = std::function<AdapterChoice(const AdapterOptions&)>;

// `input` is where a session reads its commands.
int executeCommandLine(const Options& options,
                       const AdapterMaker& makeAdapter = rozovuv::makeAdapter,
                       std::FILE* messages = stderr, int input = 0);

} // namespace rozovuv::cli
