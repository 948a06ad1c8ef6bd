/*
 * Passes each EnumPins call through the hold before the base filter enumerates, so a held caller
 * has no enumerator yet.
 */
#include "testsupport/windows/StallingFilterDouble.h"

#include <utility>

namespace testsupport::windows {

StallingFilterDouble::StallingFilterDouble(EventLog& log, std::string filterName)
    : FilterDouble(log, std::move(filterName))
{
}

HRESULT STDMETHODCALLTYPE StallingFilterDouble::EnumPins(IEnumPins** enumerator)
{
    hold.Hold();
    return FilterDouble::EnumPins(enumerator);
}

}  // namespace testsupport::windows
