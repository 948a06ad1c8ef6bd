/*
 * Builds pins that log under the filter's name: pin "in" of filter "video" becomes "video.in".
 */
#include "testsupport/windows/FilterDouble.h"

#include <memory>
#include <utility>

namespace testsupport::windows {

FilterDouble::FilterDouble(EventLog& log, std::string filterName)
    : testsupport::FilterDouble(std::move(filterName)), eventLog(log)
{
}

FilterPinDouble& FilterDouble::AddPin(const std::string& pinName, PIN_DIRECTION direction,
                                      CopyProtectionSupport support)
{
    // The filter takes ownership; callers get only a reference.
    return AdoptPin(std::make_unique<FilterPinDouble>(*this, eventLog, Name() + "." + pinName, direction, support));
}

}  // namespace testsupport::windows
