// The scenarios of this program, started together on first use, each on a
// thread of its own, so that the program takes about as long as its longest
// scenario rather than the sum of them.
#pragma once

#include <string>
#include <vector>

#include "Scenario.h"

namespace tests {

const std::vector<ScenarioPlan>& AllScenarios();
const ScenarioPlan& ScenarioNamed(const std::string& name);

// Blocks until the scenario has finished (starting all of them if needed).
const ScenarioRecord& FinishedScenario(const std::string& name);
// Blocks until every scenario has finished: from then on no handler made by
// a scenario is alive.
void WaitForAllScenarios();

}  // namespace tests
