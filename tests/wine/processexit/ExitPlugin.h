// The plugin's one export, shared by the plugin and the program that loads it.
#pragma once

namespace tests::processexit {

// Where the handler's worker is when the program exits.
enum class WorkerAt : int {
    PollWait = 0,    // between two polls, after its first read
    DriverRead = 1,  // inside the driver read, which never returns
};

// Builds the graph and returns once the worker is where asked: 0, or the
// failing step's HRESULT.
using OpenGraphFunction = long (*)(int workerAt);
inline constexpr const char* OPEN_GRAPH_EXPORT = "OpenGraph";

// The code the loading program exits with, so that the parent can tell an
// exit that ran to its end from a process ended otherwise.
inline constexpr unsigned EXIT_CODE = 23;

}  // namespace tests::processexit
