/*
 * Puts a hold in front of the logging filter's EnumPins.
 */
#include "tests/wine/StallingFilterDouble.h"

#include <utility>

namespace tests {

StallingFilterDouble::StallingFilterDouble(testsupport::windows::EventLog& log, std::string filterName)
    : LoggingFilterDouble(log, std::move(filterName))
{
}

HRESULT STDMETHODCALLTYPE StallingFilterDouble::EnumPins(IEnumPins** enumerator)
{
    // Comes before the base call, so a held caller has no pin enumerator yet.
    hold.Hold();
    return LoggingFilterDouble::EnumPins(enumerator);
}

}  // namespace tests
