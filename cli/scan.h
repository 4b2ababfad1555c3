#pragma once

// The adapters a backend finds, as its listing has them: index, USB serial number, description,
// and the port where the backend knows one.

#include "cli/format.h"
#include "link/adapter.h"

#include <string>
#include <vector>

namespace rozovuv::cli {

struct ScanResult {
    bool listed = false;               // false: the backend could not list its devices at all
    AdapterProblem problem;            // why, when not listed or when none was found
    AdapterStatus status = status::Ok; // the listing's
    bool withPorts = false;
    std::vector<ScanEntry> entries;
};

ScanResult scanAdapters(Adapter& adapter);

} // namespace rozovuv::cli
