#include "cli/port_probe.h"

namespace rozovuv::cli {

// A COM port has one user at a time and opening it says why it failed (in use, no such port):
// the backend's own reason is complete, there are no lock files to ask.
AdapterProblem portProblem(const std::string&, const std::vector<std::filesystem::path>&) {
    return {};
}

} // namespace rozovuv::cli
