#pragma once

#include <atomic>

#include "common/IMacrovisionBroadcast.h"
#include "common/Platform.h"
#include "relay/RelayTrace.h"

namespace orvantek {

inline constexpr DWORD POLL_INTERVAL_MS = 5000;

// What the poll loop reads of the handler that runs it.
struct PollLoopContext {
    IKsPropertySet* propertySet;             // the proxy filter's; no reference held
    HANDLE stopEvent;                        // manual-reset; signalled when the loop must end
    const std::atomic<bool>* stopRequested;  // tested before every wait
    IMacrovisionBroadcast* broadcast;        // GetDriverState is read through this
    // Raised on the loop's own thread when one of its releases destroyed the
    // outer object: the loop then ends at once and calls neither the outer
    // nor any sink again. May be null: never.
    const bool* outerGone = nullptr;
    RelayTrace* trace = nullptr;  // null while tracing is off
};

// The worker thread's body: every POLL_INTERVAL_MS reads the driver state
// word and carries its level to the graph's copy-protection sinks, until the
// stop event is signalled, a wait fails or a stop is requested, or at once
// when the outer object went during a poll.
void PollLoop(const PollLoopContext& context);

}  // namespace orvantek
