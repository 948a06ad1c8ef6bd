/*
 * Holds the canned answers for the copy-protection property and the IKsPropertySet object that
 * gives them. The factory functions fill in the answers, and CopyProtectionProperty checks each
 * request's set and id before returning the matching one and logging it under the part's name. Its
 * reference counting and interface queries go to the owner, so it has no lifetime of its own and
 * must not outlive that part.
 */
#include "testsupport/windows/doubles/CopyProtectionSupport.h"

#include <cstring>
#include <utility>

#include "testsupport/windows/doubles/KsIdentifiers.h"

namespace testsupport::windows {

// setResult does not affect Qualifies: Accepting(E_FAIL) still counts as a sink, yet each
// well-formed Set on it returns E_FAIL.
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
    // S_FALSE passes a SUCCEEDED check, so this case tells apart a caller that compares with S_OK
    // exactly.
    return {true, S_FALSE, KSPROPERTY_SUPPORT_SET, E_PROP_ID_UNSUPPORTED};
}

CopyProtectionSupport CopyProtectionSupport::Absent()
{
    return {false, E_NOINTERFACE, 0, E_NOINTERFACE};
}

CopyProtectionProperty::CopyProtectionProperty(IUnknown& part, EventLog& eventLog, std::string name,
                                               CopyProtectionSupport answers)
    : owner(part), log(eventLog), partName(std::move(name)), support(answers)
{
}

// On false, object is left untouched and the owner must go on to answer the query itself.
bool CopyProtectionProperty::Answer(REFIID iid, void** object)
{
    if (!support.offersPropertySet || !IsEqualGUID(iid, IID_IKsPropertySet)) {
        return false;
    }
    *object = static_cast<IKsPropertySet*>(this);
    // Counts on the owner, as each interface handed out must carry a reference.
    AddRef();
    return true;
}

HRESULT STDMETHODCALLTYPE CopyProtectionProperty::QueryInterface(REFIID iid, void** object)
{
    return owner.QueryInterface(iid, object);
}

ULONG STDMETHODCALLTYPE CopyProtectionProperty::AddRef()
{
    return owner.AddRef();
}

ULONG STDMETHODCALLTYPE CopyProtectionProperty::Release()
{
    return owner.Release();
}

HRESULT STDMETHODCALLTYPE CopyProtectionProperty::Set(REFGUID propertySet, DWORD propertyId, LPVOID instanceData,
                                                      DWORD instanceLength, LPVOID data, DWORD dataLength)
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
    // Copying the bytes puts no alignment demand on the caller's buffer.
    std::memcpy(&level, data, sizeof level);
    // The level is logged even when setResult is a failure, so the log shows attempts as well as
    // accepted levels.
    log.Record(EventKind::LevelSet, partName, support.setResult, level);
    return support.setResult;
}

HRESULT STDMETHODCALLTYPE CopyProtectionProperty::Get(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD, DWORD*)
{
    return E_PROP_SET_UNSUPPORTED;
}

HRESULT STDMETHODCALLTYPE CopyProtectionProperty::QuerySupported(REFGUID propertySet, DWORD propertyId,
                                                                 DWORD* supportBits)
{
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
    // The bits are written and logged whatever the result: Refusing gives 0 together with
    // E_PROP_ID_UNSUPPORTED. Requests for another set or id return earlier and leave no entry.
    log.Record(EventKind::SupportQuery, partName, support.queryResult, support.supportBits);
    return support.queryResult;
}

}  // namespace testsupport::windows
