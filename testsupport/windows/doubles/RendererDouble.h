// A renderer as the relay meets it: a filter whose pins, or the filter
// itself, may accept the copy-protection level.
#pragma once

#include <string>

#include "testsupport/windows/doubles/LoggingFilterDouble.h"

namespace testsupport::windows {

class RendererDouble : public LoggingFilterDouble {
public:
    RendererDouble(EventLog& log, std::string name, CopyProtectionSupport filterSupport);

protected:
    HRESULT QueryOther(REFIID iid, void** object) override;

private:
    CopyProtectionProperty property;
};

}  // namespace testsupport::windows
