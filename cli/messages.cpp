#include "cli/messages.h"

#include <algorithm>
#include <cctype>

namespace rozovuv::cli {

namespace {

bool containsNoCase(std::string_view text, std::string_view word) {
    const auto it =
        std::search(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) ==
                   std::tolower(static_cast<unsigned char>(b));
        });
    return it != text.end();
}

} // namespace

std::string adapterLabel(std::string_view backend, std::string_view port) {
    if (backend == "sim")
        return "virtual sensor (--adapter sim)";
    std::string label = std::string(backend) + " adapter";
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about a short literal added in
    // front of a temporary string at -O2 and above.
    if (!port.empty()) {
        label += ' ';
        label += port;
    }
    return label;
}

std::string withHint(std::string_view backend, std::string_view reason) {
    std::string text(reason);
    // A backend may already name the group the device belongs to.
    const bool denied =
        containsNoCase(reason, "permission denied") && !containsNoCase(reason, "join the group");
    if (denied && backend == "serial")
        text += "; join the group dialout (sudo adduser $USER dialout, then log in again)";
    else if (denied && backend == "ftdi")
        text += "; the package's udev rule gives the user at the seat access to FTDI devices "
                "(replug the adapter after installing it), or use --adapter serial";
    return text;
}

std::string errorMessage(std::string_view command, std::string_view backend, std::string_view port,
                         std::string_view reason) {
    // Backends name the path in their reasons; the label already does.
    const std::string prefix = std::string(port) + ": ";
    if (!port.empty() && reason.starts_with(prefix))
        reason.remove_prefix(prefix.size());
    return std::string(kProgramName) + " " + std::string(command) + ": " +
           adapterLabel(backend, port) + ": " + withHint(backend, reason);
}

std::string usageMessage(std::string_view command, std::string_view reason) {
    std::string text(kProgramName);
    if (!command.empty()) {
        text += ' ';
        text += command;
    }
    text += ": ";
    text += reason;
    return text;
}

} // namespace rozovuv::cli
