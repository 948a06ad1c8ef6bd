/*
 * Passes every EnumPins call through the hold before the base class answers, so a held caller has
 * no enumerator yet.
 */
#include "testsupport/windows/doubles/StallingFilterDouble.h"

#include <utility>

namespace testsupport::windows {

StallingFilterDouble::StallingFilterDouble(EventLog& log, std::string filterName)
    : LoggingFilterDouble(log, std::move(filterName))
{
}

HRESULT STDMETHODCALLTYPE StallingFilterDouble::EnumPins(IEnumPins** enumerator)
{
    hold.Hold();
    return LoggingFilterDouble::EnumPins(enumerator);
}

}  // namespace testsupport::windows
