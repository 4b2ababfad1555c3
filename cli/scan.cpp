#include "cli/scan.h"

#include <algorithm>

namespace rozovuv::cli {

ScanResult scanAdapters(Adapter& adapter) {
    ScanResult result;
    std::uint32_t count = 0;
    const AdapterStatus s = adapter.deviceCount(count);
    result.status = s;
    if (s != status::Ok) {
        result.problem = adapter.lastProblem();
        return result;
    }
    result.listed = true;
    const std::vector<AdapterDevice> devices = adapter.devices();
    // Why none was found (or none fits --device or --serial), in the backend's words.
    if (count == 0 || devices.empty())
        result.problem = adapter.lastProblem();
    result.withPorts = std::any_of(devices.begin(), devices.end(),
                                   [](const AdapterDevice& d) { return !d.path.empty(); });
    int index = 0;
    for (const AdapterDevice& d : devices)
        result.entries.push_back({index++, d.description, d.path, d.serialNumber});
    // Without a product string in sysfs the serial backend asks udev, for the device it takes.
    if (count > 0 && !result.entries.empty() && result.entries.front().description.empty()) {
        std::string text;
        if (adapter.description(text) == status::Ok)
            result.entries.front().description = text;
    }
    return result;
}

} // namespace rozovuv::cli
