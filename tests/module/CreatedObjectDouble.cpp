/*
 * Keeps the one record the doubles share and answers each creation call from its plan. Begin must
 * come before the calls a test wants counted, because it wipes the counters.
 */
#include "CreatedObjectDouble.h"

namespace tests {

CreationRecord& CreationRecord::Current()
{
    static CreationRecord record;
    return record;
}

CreationRecord& CreationRecord::Begin(CreationPlan plan)
{
    CreationRecord& record = Current();
    // Clears liveObjects too, so an object made before Begin would pull the new count below zero
    // when destroyed.
    record = CreationRecord{};
    record.plan = plan;
    return record;
}

orvantek::NonDelegatingUnknown* CreateFromPlan(IUnknown* outer, HRESULT* result)
{
    CreationRecord& record = CreationRecord::Current();
    ++record.creations;
    record.outerSeen = outer;
    *result = record.plan.result;
    return record.plan.returnObject ? new CreatedObjectDouble : nullptr;
}

}  // namespace tests
