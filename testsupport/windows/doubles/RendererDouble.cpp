/*
 * Lets the copy-protection property answer interface queries on the filter itself before the base
 * filter does; each pin has a property of its own.
 */
#include "testsupport/windows/doubles/RendererDouble.h"

#include <utility>

namespace testsupport::windows {

RendererDouble::RendererDouble(EventLog& log, std::string filterName, CopyProtectionSupport filterSupport)
    : LoggingFilterDouble(log, filterName), property(*Unknown(), log, std::move(filterName), filterSupport)
{
}

HRESULT RendererDouble::QueryOther(REFIID iid, void** object)
{
    if (property.Answer(iid, object)) {
        return S_OK;
    }
    return LoggingFilterDouble::QueryOther(iid, object);
}

}  // namespace testsupport::windows
