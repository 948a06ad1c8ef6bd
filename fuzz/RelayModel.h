// What the relay must do with a fuzz case, worked out independently of the
// product: the sink list (sinks by name, spare nodes, node allocations and
// the level last applied to all) and the poll loop's state.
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

class RelayModel {
public:
    explicit RelayModel(const RelayCase& relayCase);

    // A new, empty list, as a new poll loop makes; what the doubles answer
    // next and how many nodes were allocated carry on.
    void StartNewList();

    HRESULT Scan();
    HRESULT ApplyLevel(ULONG level);
    void ReleaseAllSinks();
    void SetCurrentLevel(ULONG level) { currentLevel = level; }
    // One turn of the poll loop after its wait.
    void Poll(const DriverRead& read);

    const std::vector<std::string>& Sinks() const { return sinks; }
    // Whether the list holds this sink without a reference: the capture
    // filter's own and its pins' are borrowed.
    bool Borrowed(const std::string& propertySetName) const;
    int SpareCount() const { return spareCount; }
    ULONG CurrentLevel() const { return currentLevel; }
    // The Set calls the relay must have made since the last call, in order.
    std::vector<ExpectedSet> TakeSets();

private:
    // Whether the object passes the scan's support test.
    static bool Qualifies(const ObjectPlan& object);
    void AddSink(const std::string& propertySetName);
    HRESULT NextSetAnswer(const std::string& propertySetName);

    const RelayCase& relayCase;
    std::map<std::string, const ObjectPlan*> objects;  // by property set name
    std::map<std::string, std::size_t> setCalls;

    std::vector<std::string> sinks;
    int spareCount = 0;
    int nodeAllocations = 0;
    ULONG currentLevel = 0;
    bool driverStateValid = false;
    std::vector<ExpectedSet> sets;
};

}  // namespace relayfuzz
