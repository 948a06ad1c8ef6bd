// A pin of a filter double whose IKsPropertySet (when it has one) answers the
// copy-protection property.
#pragma once

#include <string>

#include "common/Platform.h"
#include "testsupport/doubles/PinDouble.h"
#include "testsupport/windows/doubles/CopyProtectionSupport.h"

namespace testsupport::windows {

class FilterPinDouble : public PinDouble {
public:
    FilterPinDouble(IBaseFilter& owner, EventLog& log, std::string name, PIN_DIRECTION direction,
                    CopyProtectionSupport support);

protected:
    HRESULT QueryOther(REFIID iid, void** object) override;

private:
    CopyProtectionProperty property;
};

}  // namespace testsupport::windows
