// What the relay must do with a fuzz case, worked out independently of the
// product: the sink list (sinks by name with how each is held, spare nodes,
// node allocations and the level last applied to all) and the poll loop's
// state.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "common/Platform.h"
#include "fuzz/RelayCase.h"

namespace relayfuzz {

struct ExpectedSet {
    std::string sink;
    ULONG value;

    bool operator==(const ExpectedSet& other) const { return sink == other.sink && value == other.value; }
};

// How long the list keeps a sink, and whether by a reference of its own.
enum class SinkHold {
    UntilRescan,    // counted, until the list is emptied
    UntilPollEnds,  // counted, given back once the poll that scanned has sent its level
    Uncounted,      // the outer's own property set, which the list never references
};

struct ModelSink {
    std::string name;  // of the property set double
    SinkHold hold;
};

class RelayModel {
public:
    explicit RelayModel(const RelayCase& relayCase);

    // A new, empty list, as a new poll loop makes, given the outer's property
    // set or not; what the doubles answer next and how many nodes were
    // allocated carry on.
    void StartNewList(bool outerPropertySetGiven);
    // The node allocations count from 0 again, as a fault armed afresh does.
    void RestartAllocationCount() { nodeAllocations = 0; }

    HRESULT Scan();
    HRESULT ApplyLevel(ULONG level);
    void ReleaseAllSinks();
    // The give-back at the end of a poll that scanned.
    // True when one of them refused the last level sent to it.
    bool ReleasePollSinks();
    // One turn of the poll loop after its wait.
    void Poll(const DriverRead& read);

    const std::vector<ModelSink>& Sinks() const { return sinks; }
    int SpareCount() const { return spareCount; }
    ULONG CurrentLevel() const { return currentLevel; }
    // The Set calls the relay must have made since the last call, in order.
    std::vector<ExpectedSet> TakeSets();

private:
    // Whether the object passes the scan's support test.
    static bool Qualifies(const ObjectPlan& object);
    void AddSink(const std::string& propertySetName, SinkHold hold);
    void FreeNode();
    HRESULT NextSetAnswer(const std::string& propertySetName);

    const RelayCase& relayCase;
    std::map<std::string, const ObjectPlan*> objects;  // by property set name
    std::map<std::string, std::size_t> setCalls;

    bool outerPropertySet = false;
    std::vector<ModelSink> sinks;
    int spareCount = 0;
    int nodeAllocations = 0;
    ULONG currentLevel = 0;
    bool driverStateValid = false;
    bool pollSinkRefused = false;  // by a sink held until its poll ends, at the last ApplyLevel that sent
    bool scanAgain = false;        // the next good read scans, to reach such a sink again
    std::vector<ExpectedSet> sets;
};

}  // namespace relayfuzz
