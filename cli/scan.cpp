#include "cli/scan.h"

#include "link/backends/serial_backend.h"

namespace rozovuv::cli {

ScanResult scanAdapters(Adapter& adapter) {
    ScanResult result;
    std::uint32_t count = 0;
    const AdapterStatus s = adapter.deviceCount(count);
    if (s != status::Ok) {
        result.problem = adapter.lastProblem();
        if (result.problem.empty())
            result.problem = "the adapters could not be listed (status " + std::to_string(s) + ")";
        return result;
    }
    result.listed = true;
    // Why none was found, in the backend's words.
    if (count == 0)
        result.problem = adapter.lastProblem();
    if (const auto ports = serialPortsOf(adapter)) {
        result.withPorts = true;
        int index = 0;
        for (const SerialPortEntry& d : *ports)
            result.entries.push_back({index++, d.description, d.path});
        // Without a product string in sysfs the adapter asks udev, for the first device only.
        if (!result.entries.empty() && result.entries.front().description.empty()) {
            std::string text;
            if (adapter.description(text) == status::Ok)
                result.entries.front().description = text;
        }
        return result;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        ScanEntry e{static_cast<int>(i), {}, {}};
        if (i == 0 && adapter.description(e.description) != status::Ok)
            e.description.clear();
        result.entries.push_back(std::move(e));
    }
    return result;
}

} // namespace rozovuv::cli
