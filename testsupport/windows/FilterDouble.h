// The filter doubles as Wine's Filter Graph Manager holds them: the portable
// filter double whose pins answer the copy-protection property into the
// graph's event log. The IKsPropertySet of the filter itself is the derived
// class's.
#pragma once

#include <string>

#include "common/Platform.h"
#include "testsupport/FilterDouble.h"
#include "testsupport/windows/CopyProtectionSupport.h"
#include "testsupport/windows/FilterPinDouble.h"

namespace testsupport::windows {

class FilterDouble : public testsupport::FilterDouble {
public:
    FilterDouble(EventLog& log, std::string name);

    FilterPinDouble& AddPin(const std::string& pinName, PIN_DIRECTION direction, CopyProtectionSupport support);

    IBaseFilter* Filter() { return this; }

protected:
    EventLog& Log() { return eventLog; }

private:
    EventLog& eventLog;
};

}  // namespace testsupport::windows
