/*
 * Provides ready-made sets of answers and the property object that gives them. A request passes
 * the set check, then the property check, and only after that is it logged and answered from the
 * fixed support value. Requests for other sets or properties leave no trace in the log.
 */
#include "testsupport/windows/CopyProtectionSupport.h"

#include <cstring>
#include <utility>

#include "testsupport/windows/KsIdentifiers.h"

namespace testsupport::windows {

CopyProtectionSupport CopyProtectionSupport::Accepting(HRESULT setResult)
{
    return {true, S_OK, KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET, setResult};
}

CopyProtectionSupport CopyProtectionSupport::Refusing()
{
    return {true, E_PROP_ID_UNSUPPORTED, 0, E_PROP_ID_UNSUPPORTED};
}

CopyProtectionSupport CopyProtectionSupport::GetOnly()
{
    return {true, S_OK, KSPROPERTY_SUPPORT_GET, E_PROP_ID_UNSUPPORTED};
}

CopyProtectionSupport CopyProtectionSupport::Undecided()
{
    // S_FALSE passes SUCCEEDED, so a caller that tests only that and the set bit would wrongly
    // take this part for a sink.
    return {true, S_FALSE, KSPROPERTY_SUPPORT_SET, E_PROP_ID_UNSUPPORTED};
}

CopyProtectionSupport CopyProtectionSupport::Absent()
{
    // FilterPinDouble reads the false flag and hides the interface, so its clients do not get to
    // ask for the other values.
    return {false, E_NOINTERFACE, 0, E_NOINTERFACE};
}

CopyProtectionProperty::CopyProtectionProperty(EventLog& eventLog, std::string name, CopyProtectionSupport answers)
    : log(eventLog), partName(std::move(name)), support(answers)
{
}

HRESULT CopyProtectionProperty::Set(REFGUID propertySet, DWORD propertyId, LPVOID instanceData, DWORD instanceLength,
                                    LPVOID data, DWORD dataLength)
{
    if (!IsEqualGUID(propertySet, COPY_PROTECTION_SET)) {
        return E_PROP_SET_UNSUPPORTED;
    }
    if (propertyId != COPY_MACROVISION_PROPERTY) {
        return E_PROP_ID_UNSUPPORTED;
    }
    // The level travels alone: no instance data, one 4-byte value.
    if (instanceData != nullptr || instanceLength != 0 || data == nullptr || dataLength != sizeof(ULONG)) {
        log.Record(EventKind::MalformedRequest, partName, E_INVALIDARG);
        return E_INVALIDARG;
    }
    ULONG level = 0;
    std::memcpy(&level, data, sizeof level);
    // The attempt is logged even when it fails: level 2 sent to a GetOnly part is recorded with
    // E_PROP_ID_UNSUPPORTED and 2.
    log.Record(EventKind::LevelSet, partName, support.setResult, level);
    return support.setResult;
}

HRESULT CopyProtectionProperty::QuerySupported(REFGUID propertySet, DWORD propertyId, DWORD* supportBits)
{
    // Each refusal here returns before the caller's bits are written.
    if (supportBits == nullptr) {
        return E_POINTER;
    }
    if (!IsEqualGUID(propertySet, COPY_PROTECTION_SET)) {
        return E_PROP_SET_UNSUPPORTED;
    }
    if (propertyId != COPY_MACROVISION_PROPERTY) {
        return E_PROP_ID_UNSUPPORTED;
    }
    *supportBits = support.supportBits;
    log.Record(EventKind::SupportQuery, partName, support.queryResult, support.supportBits);
    return support.queryResult;
}

}  // namespace testsupport::windows
