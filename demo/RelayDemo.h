#pragma once

#include "common/Platform.h"

namespace demo {

enum class Outcome {
    AsScripted,
    NotAsScripted,  // the relay, the teardown or the unloading went wrong
    NotSetUp,       // no graph could be built around the handler
};

// Builds the graph, lets the handler relay the scripted driver's levels while
// printing the timeline, tears down and checks every reference and the
// module's unloading.
// With `traceLevel` above 0 the handler's trace is switched on in the
// registry for the run, and its lines are shown in the timeline.
Outcome RunRelayDemo(DWORD traceLevel);

}  // namespace demo
