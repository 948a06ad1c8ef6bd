// Fault injection, call counts and gathered calls for every HostFunction, and Reset().
#include <algorithm>
#include <array>
#include <vector>

#include "Internal.h"

namespace hostplatform {
namespace {

struct Fault {
    int atCall;  // absolute call number
    std::uint32_t error;
    bool everyCallFrom;
};

// Rules stay in the list after they fire. The call number only climbs until a reset, so a rule for
// a single call cannot fire twice.
struct FunctionFaults {
    int calls = 0;
    std::vector<Fault> faults;
};

// Works as an array size only while the enumerators before Count_ run from 0 without gaps.
constexpr std::size_t FUNCTION_COUNT = static_cast<std::size_t>(HostFunction::Count_);

struct FaultTable {
    std::mutex mutex;
    std::array<FunctionFaults, FUNCTION_COUNT> functions;
};

// Never destroyed: detached threads may still call in while the process exits.
FaultTable& Faults()
{
    static auto* table = new FaultTable;
    return *table;
}

// The caller must hold table.mutex for as long as it uses the reference. An out-of-range function
// throws from at().
FunctionFaults& Entry(FaultTable& table, HostFunction function)
{
    return table.functions.at(static_cast<std::size_t>(function));
}

// Callers of one function held at its entry until they are all there.
struct Gathering {
    // Separate from the fault table's mutex, so callers held here do not stop other functions from
    // being counted.
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<HostFunction> function;
    int stillToCome = 0;
    std::chrono::milliseconds timeout{0};
    std::uint64_t round = 0;  // moves on when a gathering ends, however it ends
};

Gathering& TheGathering()
{
    static auto* gathering = new Gathering;
    return *gathering;
}

// Needs gathering.mutex held. The new round number is what lets waiters go; the notification only
// wakes them to look.
void EndGatheringLocked(Gathering& gathering)
{
    gathering.function.reset();
    gathering.stillToCome = 0;
    ++gathering.round;
    gathering.changed.notify_all();
}

// With three callers expected, the first two wait and the third brings stillToCome to 0 and frees
// them without waiting itself.
void PassGathering(HostFunction function)
{
    Gathering& gathering = TheGathering();
    std::unique_lock<std::mutex> lock(gathering.mutex);
    if (gathering.function != function) {
        return;
    }
    if (--gathering.stillToCome == 0) {
        EndGatheringLocked(gathering);
        return;
    }
    // Waiters watch the round, not the function, because a new gathering for the same function may
    // start before they wake.
    const std::uint64_t round = gathering.round;
    // False means this round is still open at the time-out, so the first waiter to give up
    // releases the others as well.
    if (!gathering.changed.wait_for(lock, gathering.timeout, [&] { return gathering.round != round; })) {
        EndGatheringLocked(gathering);
    }
}

}  // namespace

// Lets go the callers of an earlier gathering first. With callers at 1 or less, that is all it
// does.
void GatherCalls(HostFunction function, int callers, std::chrono::milliseconds timeout)
{
    Gathering& gathering = TheGathering();
    std::lock_guard<std::mutex> guard(gathering.mutex);
    EndGatheringLocked(gathering);
    if (callers > 1) {
        gathering.function = function;
        gathering.stillToCome = callers;
        gathering.timeout = timeout;
    }
}

void FailCall(HostFunction function, int nth, std::uint32_t error, bool everyCallFrom)
{
    FaultTable& table = Faults();
    std::lock_guard<std::mutex> guard(table.mutex);
    FunctionFaults& entry = Entry(table, function);
    // Counts from the next call: after 4 calls, nth 1 (or anything lower) gives atCall 5.
    entry.faults.push_back({entry.calls + std::max(nth, 1), error, everyCallFrom});
}

int CallCount(HostFunction function)
{
    FaultTable& table = Faults();
    std::lock_guard<std::mutex> guard(table.mutex);
    return Entry(table, function).calls;
}

bool AllowAllocation(std::size_t /*bytes*/)
{
    return !internal::InjectedFault(HostFunction::Allocation).has_value();
}

std::int64_t AllocationCount()
{
    return CallCount(HostFunction::Allocation);
}

void Reset()
{
    internal::ResetFaults();
    internal::ResetDebugOutput();
    internal::ResetClasses();
    internal::ResetRegistry();
    internal::ResetModuleFileName();
    internal::ResetThreadStarts();
}

namespace internal {

std::optional<std::uint32_t> InjectedFault(HostFunction function)
{
    // Must come before the table lock: a caller held while owning it would block every other
    // counted call. Held callers are therefore not yet in CallCount.
    PassGathering(function);
    FaultTable& table = Faults();
    std::lock_guard<std::mutex> guard(table.mutex);
    FunctionFaults& entry = Entry(table, function);
    const int call = ++entry.calls;
    for (const Fault& fault : entry.faults) {
        if (call == fault.atCall || (fault.everyCallFrom && call > fault.atCall)) {
            return fault.error;
        }
    }
    return std::nullopt;
}

void ResetFaults()
{
    {
        Gathering& gathering = TheGathering();
        std::lock_guard<std::mutex> guard(gathering.mutex);
        EndGatheringLocked(gathering);
    }
    FaultTable& table = Faults();
    std::lock_guard<std::mutex> guard(table.mutex);
    // Counts and rules go together, since atCall is measured against the count.
    table.functions = {};
}

}  // namespace internal
}  // namespace hostplatform
