// Fault injection and call counts for every HostFunction, and Reset().
#include <algorithm>
#include <array>
#include <vector>

#include "Internal.h"

namespace hostplatform {
namespace {

// With everyCallFrom the fault covers atCall and every later call; without it, just that one call.
struct Fault {
    int atCall;  // absolute call number
    std::uint32_t error;
    bool everyCallFrom;
};

struct FunctionFaults {
    int calls = 0;
    std::vector<Fault> faults;
};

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

// Expects the caller to hold the table's mutex. at() throws for a value outside the array, such as
// Count_ itself.
FunctionFaults& Entry(FaultTable& table, HostFunction function)
{
    return table.functions.at(static_cast<std::size_t>(function));
}

}  // namespace

void FailCall(HostFunction function, int nth, std::uint32_t error, bool everyCallFrom)
{
    FaultTable& table = Faults();
    std::lock_guard<std::mutex> guard(table.mutex);
    FunctionFaults& entry = Entry(table, function);
    // nth is relative to the calls made so far: after 3 calls, nth 2 gives atCall 5. Zero or a
    // negative nth means the next call.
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
    // Asking counts as one allocation, whether or not it is allowed, and AllocationCount reads
    // that same counter.
    return !internal::InjectedFault(HostFunction::Allocation).has_value();
}

std::int64_t AllocationCount()
{
    return CallCount(HostFunction::Allocation);
}

void Reset()
{
    // The parts lock their own state one after another, so a thread running meanwhile can see some
    // parts reset and others not.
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
    FaultTable& table = Faults();
    std::lock_guard<std::mutex> guard(table.mutex);
    FunctionFaults& entry = Entry(table, function);
    // Counted before the faults are searched, so the first call is number 1 and failing calls
    // count too.
    const int call = ++entry.calls;
    // When several faults match the same call, the one added first supplies the error.
    for (const Fault& fault : entry.faults) {
        if (call == fault.atCall || (fault.everyCallFrom && call > fault.atCall)) {
            return fault.error;
        }
    }
    return std::nullopt;
}

void ResetFaults()
{
    FaultTable& table = Faults();
    std::lock_guard<std::mutex> guard(table.mutex);
    // Clears the call counters along with the faults, so numbering starts again at 1.
    table.functions = {};
}

}  // namespace internal
}  // namespace hostplatform
