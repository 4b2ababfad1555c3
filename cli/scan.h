#pragma once

// The adapters a backend finds. The serial backend knows each port's path and product string; the
// adapter interface reaches device 0 only, so the other backends describe their first device and
// list the rest by index.

#include "cli/format.h"
#include "link/adapter.h"

#include <string>
#include <vector>

namespace rozovuv::cli {

struct ScanResult {
    bool listed = false; // false: the backend could not list its devices at all
    std::string problem; // why, when not listed
    bool withPorts = false;
    std::vector<ScanEntry> entries;
};

ScanResult scanAdapters(Adapter& adapter);

} // namespace rozovuv::cli
