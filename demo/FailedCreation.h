#pragma once

namespace demo {

// Shows the two failed creations of a handler with the debug line each one
// writes; true when both failed with their codes and wrote their lines.
bool ShowFailedCreations();

}  // namespace demo
