// The live check: what an application does with each video capture device,
// read-only apart from opening it. For each device: whether its filter,
// once bound, answers the handler's interface, which file serves it, and the
// driver state word read through it; with a preview graph, which of the
// graph's filters and pins the level reaches.
#pragma once

#include "Report.h"

namespace mvbcheck {

struct LiveCheckOptions {
    bool previewGraph = false;
};

// True when at least one device has the handler and its driver state was read.
bool CheckDevicesLive(Report& report, const LiveCheckOptions& options);

}  // namespace mvbcheck
