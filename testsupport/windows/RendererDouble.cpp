/*
 * Gives a filter its own copy-protection property: a query goes to that property first, and what
 * it declines goes on to the base filter.
 */
#include "testsupport/windows/RendererDouble.h"

#include <utility>

namespace testsupport::windows {

// The base takes a copy of the name, because the property then moves it away.
RendererDouble::RendererDouble(EventLog& log, std::string filterName, CopyProtectionSupport filterSupport)
    : FilterDouble(log, filterName), property(*Unknown(), log, std::move(filterName), filterSupport)
{
}

HRESULT RendererDouble::QueryOther(REFIID iid, void** object)
{
    if (property.Answer(iid, object)) {
        return S_OK;
    }
    return FilterDouble::QueryOther(iid, object);
}

}  // namespace testsupport::windows
