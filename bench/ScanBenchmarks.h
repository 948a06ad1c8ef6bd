#pragma once

#include <vector>

#include "bench/RelatingReporter.h"

namespace bench {

// Per-pin scan time of each graph size against that of 16 filters x 4 pins.
std::vector<Relation> ScanLinearityRelations();

}  // namespace bench
