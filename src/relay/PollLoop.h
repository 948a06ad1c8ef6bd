#pragma once

#include <atomic>

#include "common/IMacrovisionBroadcast.h"
#include "common/Platform.h"

namespace orvantek {

inline constexpr DWORD POLL_INTERVAL_MS = 5000;

// What the poll loop reads of the handler that runs it.
struct PollLoopContext {
    IKsPropertySet* propertySet;             // the proxy filter's; no reference held
    HANDLE stopEvent;                        // manual-reset; signalled when the loop must end
    const std::atomic<bool>* stopRequested;  // tested before every wait
    IMacrovisionBroadcast* broadcast;        // GetDriverState is read through this
};

// The worker thread's body: every POLL_INTERVAL_MS reads the driver state
// word and carries its level to the graph's copy-protection sinks, until the
// stop event is signalled, a wait fails or a stop is requested.
void PollLoop(const PollLoopContext& context);

}  // namespace orvantek
