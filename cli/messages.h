#pragma once

// Error messages on standard error: every one names the command, the adapter and the reason, and
// where the reason is one a person can fix, says how.

#include "link/adapter_problem.h"

#include <string>
#include <string_view>

namespace rozovuv::cli {

inline constexpr std::string_view kProgramName = "rozovuvivod-cli";

// "serial adapter /dev/ttyUSB0", "serial adapter" (no port known yet), "ftdi adapter",
// "virtual sensor (--adapter sim)".
std::string adapterLabel(std::string_view backend, std::string_view port);

// Why the adapter cannot be used, with the hint that fixes it where there is one: a tty without
// permission needs a group that may use it, a USB device the package's udev rule. The path is
// named unless it is `port`, which the adapter's label names already.
std::string problemText(std::string_view backend, std::string_view port,
                        const AdapterProblem& problem);

// The CLI's words for a kind, with "{path}" and "{detail}" for what the problem holds.
std::string_view problemWords(AdapterProblemKind kind);

// "rozovuvivod-cli identify: serial adapter /dev/ttyUSB0: permission denied; ...".
std::string errorMessage(std::string_view command, std::string_view backend, std::string_view port,
                         std::string_view reason);
std::string errorMessage(std::string_view command, std::string_view backend, std::string_view port,
                         const AdapterProblem& problem);

// A usage error: "rozovuvivod-cli read: --count needs ..." or, before a command is known,
// "rozovuvivod-cli: unknown command ...".
std::string usageMessage(std::string_view command, std::string_view reason);

} // namespace rozovuv::cli
