#pragma once

#include <atomic>

#include "common/IMacrovisionBroadcast.h"
#include "common/Platform.h"
#include "relay/DetachedSinks.h"
#include "relay/OuterCallGate.h"
#include "relay/RelayTrace.h"

namespace orvantek {

inline constexpr DWORD POLL_INTERVAL_MS = 5000;

// What the poll loop reads of the handler that runs it.
struct PollLoopContext {
    // The proxy filter's IBaseFilter and COM identity, taken by the creating
    // thread while it held the proxy; no reference held. Null when the proxy
    // has no IBaseFilter.
    IBaseFilter* captureFilter;
    const IUnknown* captureIdentity;
    HANDLE stopEvent;                        // manual-reset; signalled when the loop must end
    const std::atomic<bool>* stopRequested;  // tested before every wait
    IMacrovisionBroadcast* broadcast;        // GetDriverState is read through this
    // The outer's own IKsPropertySet, the one the driver read goes through,
    // borrowed: where the capture filter itself is a sink, its level goes
    // there. May be null: the capture filter's own set is then held like a
    // pin of it.
    IKsPropertySet* outerPropertySet = nullptr;
    // Every call that reaches the outer passes it. Closed by the outer's
    // destruction: the loop then ends at once and calls neither the outer
    // nor any sink again. May be null: never closed.
    OuterCallGate* outerCalls = nullptr;
    RelayTrace* trace = nullptr;  // null while tracing is off
};

// The worker thread's body: every POLL_INTERVAL_MS reads the driver state
// word and carries its level to the graph's copy-protection sinks, until the
// stop event is signalled, a wait fails or a stop is requested, or at once
// when the outer object goes. Returns the sinks still referenced, for the
// caller to give back once it is done with everything the context names.
DetachedSinks PollLoop(const PollLoopContext& context);

}  // namespace orvantek
