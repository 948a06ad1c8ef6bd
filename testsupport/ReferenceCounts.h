// Reference counts of test doubles by name, and the check that a scenario
// gave back every reference it took.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace testsupport {

using ReferenceCounts = std::map<std::string, long>;

// Records the counts of the given doubles (and of everything they contain:
// a graph its filters, a filter its pins and property sets, each its
// enumerators) at construction, and tells later which of them moved.
class OwnershipCheck {
public:
    template <typename... Doubles>
    explicit OwnershipCheck(const Doubles&... doubles)
        : collect([&doubles...](ReferenceCounts& counts) { (doubles.CollectReferences(counts), ...); }),
          before(Counts())
    {
    }

    ReferenceCounts Counts() const
    {
        ReferenceCounts counts;
        collect(counts);
        return counts;
    }

    // Name -> (count now - count then) of every double whose count moved; a
    // double made since (an enumerator) is compared with 0.
    ReferenceCounts Changes() const
    {
        ReferenceCounts changes;
        for (const auto& [name, count] : Counts()) {
            const auto earlier = before.find(name);
            const long difference = count - (earlier == before.end() ? 0 : earlier->second);
            if (difference != 0) {
                changes[name] = difference;
            }
        }
        return changes;
    }

private:
    std::function<void(ReferenceCounts&)> collect;
    ReferenceCounts before;
};

}  // namespace testsupport
