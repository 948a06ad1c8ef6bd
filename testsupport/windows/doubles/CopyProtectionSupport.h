// How a renderer part answers the copy-protection property: whether it
// offers IKsPropertySet at all, what QuerySupported says, what Set returns.
// Every request is recorded in the graph's event log under the part's name.
#pragma once

#include <string>

#include "common/Platform.h"
#include "testsupport/windows/doubles/EventLog.h"

namespace testsupport::windows {

struct CopyProtectionSupport {
    bool offersPropertySet;
    HRESULT queryResult;
    DWORD supportBits;
    HRESULT setResult;

    // A sink: QuerySupported answers exactly S_OK with the set bit.
    static CopyProtectionSupport Accepting(HRESULT setResult = S_OK);
    // Offers IKsPropertySet but not the copy-protection property.
    static CopyProtectionSupport Refusing();
    // Can report the property, not set it.
    static CopyProtectionSupport GetOnly();
    // Has the set bit, but answers S_FALSE, which is no.
    static CopyProtectionSupport Undecided();
    // No IKsPropertySet at all.
    static CopyProtectionSupport Absent();

    // Whether the relay takes a part answering so as a sink.
    bool Qualifies() const
    {
        return offersPropertySet && queryResult == S_OK && (supportBits & KSPROPERTY_SUPPORT_SET) != 0;
    }
};

// One part's IKsPropertySet, which knows only the copy-protection property.
// It lives inside the part and shares its identity and reference count, so a
// sink held by the handler shows as a reference on the part itself.
class CopyProtectionProperty : public IKsPropertySet {
public:
    CopyProtectionProperty(IUnknown& owner, EventLog& log, std::string partName, CopyProtectionSupport support);
    CopyProtectionProperty(const CopyProtectionProperty&) = delete;
    CopyProtectionProperty& operator=(const CopyProtectionProperty&) = delete;
    virtual ~CopyProtectionProperty() = default;

    // The owner's answer to a query for IKsPropertySet, when it offers one:
    // true with `object` set and counted.
    bool Answer(REFIID iid, void** object);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE Set(REFGUID propertySet, DWORD propertyId, LPVOID instanceData, DWORD instanceLength,
                                  LPVOID data, DWORD dataLength) override;
    HRESULT STDMETHODCALLTYPE Get(REFGUID propertySet, DWORD propertyId, LPVOID instanceData, DWORD instanceLength,
                                  LPVOID data, DWORD dataLength, DWORD* returned) override;
    HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID propertySet, DWORD propertyId, DWORD* supportBits) override;

private:
    IUnknown& owner;
    EventLog& log;
    const std::string partName;
    const CopyProtectionSupport support;
};

}  // namespace testsupport::windows
