#pragma once

// What the adapter link reports, in its own words. A front end decides what to show of it.

#include "link/adapter_problem.h"

#include <string>

namespace rozovuv {

enum class AdapterState {
    ListingFailed, // the device listing itself failed
    Absent,        // the listing found no adapter
    Found,         // device 0 described, about to be opened
    OpenFailed,    // device 0 could not be opened
    Opened,        // open and configured
    Closed,        // closed because it vanished, or released at the end
};

struct AdapterReport {
    AdapterState state = AdapterState::Absent;
    // Found and Opened: device 0's description as UTF-8 (see descriptionUtf8).
    std::string description;
    // The backend's own reason, where it has one; empty otherwise.
    AdapterProblem problem;
};

class LinkEvents {
public:
    virtual ~LinkEvents() = default;
    virtual void adapterState(const AdapterReport& report) = 0;
};

} // namespace rozovuv
