#include "Scenarios.h"

#include <future>
#include <map>
#include <mutex>
#include <stdexcept>

#include "testsupport/windows/doubles/KsIdentifiers.h"

namespace tests {

using namespace std::chrono_literals;
using testsupport::windows::CopyProtectionSupport;
using testsupport::windows::DRIVER_RESCAN_FLAG;

namespace {

const CopyProtectionSupport ACCEPTS = CopyProtectionSupport::Accepting();
const CopyProtectionSupport REFUSES = CopyProtectionSupport::Refusing();
const CopyProtectionSupport GET_ONLY = CopyProtectionSupport::GetOnly();
const CopyProtectionSupport UNDECIDED = CopyProtectionSupport::Undecided();
const CopyProtectionSupport ABSENT = CopyProtectionSupport::Absent();

// Every way a filter or pin can stand towards the copy-protection property.
const std::vector<RendererLayout> MIXED_GRAPH = {
    // name, the filter's support, its pins (name, support, receives), whether the filter receives
    {"Video Renderer", REFUSES, {{"In", ACCEPTS, true}}, false},
    // A filter with a qualifying pin is not asked itself.
    {"Mixer", ACCEPTS, {{"In0", ACCEPTS, true}, {"In1", ACCEPTS, true}}, false},
    {"Overlay", ACCEPTS, {{"In", ABSENT, false}, {"Vbi", REFUSES, false}}, true},
    {"Audio Renderer", ABSENT, {{"In", GET_ONLY, false}, {"Aux", UNDECIDED, false}}, false},
    {"Null Renderer", REFUSES, {}, false},
};

// One receiver of each kind: a pin whose filter refuses, and a filter without pins that accepts
// for itself.
const std::vector<RendererLayout> SMALL_GRAPH = {
    {"Video Renderer", REFUSES, {{"In", ACCEPTS, true}}, false},
    {"Overlay", ACCEPTS, {}, true},
};

// A driver error as the proxy passes it on.
constexpr HRESULT DRIVER_FAILURE = HRESULT_FROM_WIN32(ERROR_GEN_FAILURE);

std::vector<ScenarioPlan> MakeScenarios()
{
    return {
        {"OneChangeOfLevel",
         MIXED_GRAPH,
         {
             // driver's answer, walks the graph, levels sent, sinks held afterwards,
             // whether the capture filter's own receivers get the levels too
             {{S_OK, 0}, true, {}, true},
             {{S_OK, 2}, false, {2}, true},
             {{S_OK, 3}, false, {3}, true},
             {{S_OK, DRIVER_RESCAN_FLAG | 3}, true, {0, 3}, true},
             {{DRIVER_FAILURE, 0}, false, {}, false},
             {{S_OK, 1}, true, {0, 1}, true},
         },
         2500ms},
        {"FailingDriver",
         SMALL_GRAPH,
         {
             {{E_PROP_ID_UNSUPPORTED, 0}, false, {}, false},
             {{S_FALSE, 2}, true, {2}, true},
             {{DRIVER_FAILURE, 0}, false, {}, false},
             {{DRIVER_FAILURE, 0}, false, {}, false},
             {{S_OK, 2}, true, {0, 2}, true},
         },
         2500ms},
        {"ReleaseBeforeFirstRead", SMALL_GRAPH, {}, 2500ms},
        {"ReleaseEarlyInWait", SMALL_GRAPH, {{{S_OK, 2}, true, {2}, true}}, 500ms},
        {"ReleaseLateInWait", SMALL_GRAPH, {{{S_OK, 2}, true, {2}, true}}, 4000ms},
        // A driver that supports the property itself, or on its pin: the
        // capture filter is then a sink of its own graph. Its own set is the
        // outer's, which the handler reaches at every poll.
        {"CaptureFilterIsASink",
         SMALL_GRAPH,
         {{{S_OK, 2}, true, {2}, true}, {{S_OK, 3}, false, {3}, true}},
         2500ms,
         {true, ACCEPTS, ABSENT}},
        // Its pin gets only what the polls that walk the graph send.
        {"CapturePinIsASink",
         SMALL_GRAPH,
         {
             {{S_OK, 2}, true, {2}, true},
             {{S_OK, 3}, false, {3}, true, false},
             {{S_OK, DRIVER_RESCAN_FLAG | 1}, true, {0, 1}, true},
         },
         2500ms,
         {true, REFUSES, ACCEPTS}},
    };
}

class ScenarioRuns {
public:
    // The static local is initialised once even when several threads arrive together, so no
    // scenario is started twice.
    static ScenarioRuns& Instance()
    {
        static ScenarioRuns runs;
        return runs;
    }

    const ScenarioRecord& Finished(const std::string& name)
    {
        std::shared_future<std::shared_ptr<ScenarioRun>> future;
        {
            std::lock_guard<std::mutex> lock(mutex);
            const auto found = runs.find(name);
            if (found == runs.end()) {
                throw std::invalid_argument("no scenario " + name);
            }
            // The future is copied under the lock and waited for outside it, so a long wait for
            // one scenario does not hold up a lookup of another. An exception thrown by the run
            // comes out of get().
            future = found->second;
        }
        return future.get()->record;
    }

private:
    ScenarioRuns()
    {
        for (const ScenarioPlan& plan : AllScenarios()) {
            // The async policy is needed: a deferred task would start only inside get(), and the
            // runs would follow one another. Capturing the plan by reference works because the
            // static table is complete before this object is, and so is destroyed after it.
            runs.emplace(plan.name, std::async(std::launch::async, [&plan] {
                                        return std::shared_ptr<ScenarioRun>(RunScenario(plan));
                                    }).share());
        }
    }

    std::mutex mutex;
    std::map<std::string, std::shared_future<std::shared_ptr<ScenarioRun>>> runs;
};

}  // namespace

const std::vector<ScenarioPlan>& AllScenarios()
{
    static const std::vector<ScenarioPlan> SCENARIOS = MakeScenarios();
    return SCENARIOS;
}

const ScenarioPlan& ScenarioNamed(const std::string& name)
{
    for (const ScenarioPlan& plan : AllScenarios()) {
        if (plan.name == name) {
            return plan;
        }
    }
    throw std::invalid_argument("no scenario " + name);
}

const ScenarioRecord& FinishedScenario(const std::string& name)
{
    return ScenarioRuns::Instance().Finished(name);
}

void WaitForAllScenarios()
{
    // Waiting in turn costs no more than the slowest run, since all of them are already under way
    // after the first call.
    for (const ScenarioPlan& plan : AllScenarios()) {
        FinishedScenario(plan.name);
    }
}

}  // namespace tests
