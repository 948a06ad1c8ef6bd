// One fuzz case of the relay, decoded from arbitrary bytes: a graph shape with
// the answers of each of its objects, an allocation fault, a few levels applied
// directly to a sink list, and a script of driver reads for the poll loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/Platform.h"

namespace relayfuzz {

// A filter or pin: whether it offers IKsPropertySet, how it answers the
// copy-protection support question, and what its Set calls return.
struct ObjectPlan {
    bool offersPropertySet = false;
    bool answersCopyProtection = true;  // false: asked for another property, it refuses
    HRESULT supportResult = S_OK;
    DWORD supportBits = 0;
    std::vector<HRESULT> setScript;  // answers of the first Set calls
    HRESULT setAnswer = S_OK;        // answer of every later one
};

// An enumeration call (EnumFilters, EnumPins) and the walk over what it gives.
struct EnumerationPlan {
    HRESULT result = S_OK;
    bool givesEnumerator = true;
    std::size_t endAt = SIZE_MAX;  // position whose Next ends the walk early
    HRESULT endResult = S_FALSE;
};

struct FilterPlan {
    ObjectPlan self;
    // It answers for a handler of this module, as another device's proxy
    // does: none of its sinks may be kept past the poll that found them.
    bool carriesHandler = false;
    EnumerationPlan pinEnumeration;
    std::vector<ObjectPlan> pins;
};

struct AllocationFault {
    int nth;  // 1 = the first node allocation of the case
    bool everyCallFrom;
};

struct DriverRead {
    HRESULT result;
    ULONG word;  // served even when the read fails
};

struct RelayCase {
    std::vector<FilterPlan> filters;  // enumeration order of the graph
    std::size_t captureIndex = 0;     // the proxy's own filter
    bool captureInGraph = true;       // false: the capture filter is left out of the graph
    bool proxyGivesFilter = true;     // false: the proxy refuses IBaseFilter
    EnumerationPlan filterEnumeration;
    std::optional<AllocationFault> allocationFault;
    std::vector<ULONG> directLevels;  // applied to a list filled by one scan
    bool stopBeforeStart = false;
    std::vector<DriverRead> reads;  // one per poll

    // Names of the doubles, as testsupport's doubles name themselves.
    static std::string FilterName(std::size_t filter);
    static std::string PinName(std::size_t filter, std::size_t pin);
    static std::string PropertySetName(const std::string& owner) { return owner + ":ks"; }

    // Every byte string decodes to a case; a short one to a small case.
    static RelayCase Decode(const std::uint8_t* data, std::size_t size);
    std::string Describe() const;
};

}  // namespace relayfuzz
