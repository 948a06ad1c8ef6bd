#pragma once

namespace demo {

enum class Outcome {
    AsScripted,
    NotAsScripted,  // the relay, the teardown or the unloading went wrong
    NotSetUp,       // no graph could be built around the handler
};

// Builds the graph, lets the handler relay the scripted driver's levels while
// printing the timeline, tears down and checks every reference and the
// module's unloading.
Outcome RunRelayDemo();

}  // namespace demo
