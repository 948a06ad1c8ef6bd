/*
 * Offers an interface query to the copy-protection property first and falls back to the base pin.
 */
#include "testsupport/windows/doubles/FilterPinDouble.h"

#include <utility>

namespace testsupport::windows {

// The base gets a copy of pinName; the move waits for the property, which is initialised later.
FilterPinDouble::FilterPinDouble(IBaseFilter& filter, EventLog& log, std::string pinName, PIN_DIRECTION pinDirection,
                                 CopyProtectionSupport support)
    : PinDouble(pinName, pinDirection, &filter), property(*Unknown(), log, std::move(pinName), support)
{
}

HRESULT FilterPinDouble::QueryOther(REFIID iid, void** object)
{
    if (property.Answer(iid, object)) {
        return S_OK;
    }
    return PinDouble::QueryOther(iid, object);
}

}  // namespace testsupport::windows
