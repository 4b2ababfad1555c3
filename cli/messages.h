#pragma once

// Error messages on standard error: every one names the command, the adapter and the reason, and
// where the reason is one a person can fix, says how.

#include <string>
#include <string_view>

namespace rozovuv::cli {

inline constexpr std::string_view kProgramName = "rozovuvivod-cli";

// "serial adapter /dev/ttyUSB0", "serial adapter" (no port known yet), "ftdi adapter",
// "virtual sensor (--adapter sim)".
std::string adapterLabel(std::string_view backend, std::string_view port);

// The reason with the hint that fixes it, where there is one: a tty without permission needs the
// group dialout, a USB device without permission the package's udev rule. A reason that already
// says which group to join is left as it is.
std::string withHint(std::string_view backend, std::string_view reason);

// "rozovuvivod-cli identify: serial adapter /dev/ttyUSB0: permission denied; ...".
std::string errorMessage(std::string_view command, std::string_view backend, std::string_view port,
                         std::string_view reason);

// A usage error: "rozovuvivod-cli read: --count needs ..." or, before a command is known,
// "rozovuvivod-cli: unknown command ...".
std::string usageMessage(std::string_view command, std::string_view reason);

} // namespace rozovuv::cli
