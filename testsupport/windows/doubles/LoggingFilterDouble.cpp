/*
 * Hands its event log to the pins it creates, so that filter and pins share one timeline.
 */
#include "testsupport/windows/doubles/LoggingFilterDouble.h"

#include <memory>
#include <utility>

namespace testsupport::windows {

LoggingFilterDouble::LoggingFilterDouble(EventLog& log, std::string filterName)
    : testsupport::FilterDouble(std::move(filterName)), eventLog(log)
{
}

FilterPinDouble& LoggingFilterDouble::AddPin(const std::string& pinName, PIN_DIRECTION direction,
                                             CopyProtectionSupport support)
{
    // Filter "Video" with pin "In" gives "Video.In", which keeps equal pin names on different
    // filters apart.
    return AdoptPin(std::make_unique<FilterPinDouble>(*this, eventLog, Name() + "." + pinName, direction, support));
}

}  // namespace testsupport::windows
