// The filter doubles as Wine's Filter Graph Manager holds them: the portable
// filter double whose pins answer the copy-protection property into the
// graph's event log. The IKsPropertySet of the filter itself is the derived
// class's.
#pragma once

#include <string>

#include "common/Platform.h"
#include "testsupport/doubles/FilterDouble.h"
#include "testsupport/windows/doubles/CopyProtectionSupport.h"
#include "testsupport/windows/doubles/FilterPinDouble.h"

namespace testsupport::windows {

class LoggingFilterDouble : public testsupport::FilterDouble {
public:
    LoggingFilterDouble(EventLog& log, std::string name);

    FilterPinDouble& AddPin(const std::string& pinName, PIN_DIRECTION direction, CopyProtectionSupport support);

    IBaseFilter* Filter() { return this; }

protected:
    EventLog& Log() { return eventLog; }

private:
    EventLog& eventLog;
};

}  // namespace testsupport::windows
