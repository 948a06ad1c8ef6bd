// A pin without media or connection whose IKsPropertySet (when it has one)
// answers the copy-protection property. The graph asks it about its
// connection when it removes the filter; the scan asks it for the property.
#pragma once

#include <string>

#include "common/Platform.h"
#include "testsupport/ComObject.h"
#include "testsupport/windows/CopyProtectionSupport.h"

namespace testsupport::windows {

// Apart from its reference count, a pin has no state that changes: direction, name and support are
// fixed at construction, so its answers do not depend on earlier calls.
class FilterPinDouble : public ComObject<IPin, IKsPropertySet> {
public:
    // The log and the filter are kept by reference, so both must outlive the pin.
    FilterPinDouble(IBaseFilter& owner, EventLog& log, std::string name, PIN_DIRECTION direction,
                    CopyProtectionSupport support);

    // The name lives in the property object, so the log and QueryPinInfo use the same string.
    const std::string& Name() const { return property.PartName(); }

    // The choice rests on a constant value, so a pin offers or hides IKsPropertySet for its whole
    // life, as COM expects of an object's interfaces.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;

    // Both ways of connecting fail, which keeps the unconnected answers below true.
    HRESULT STDMETHODCALLTYPE Connect(IPin* receivePin, const AM_MEDIA_TYPE* mediaType) override;
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mediaType) override;
    HRESULT STDMETHODCALLTYPE Disconnect() override;
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override;
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* mediaType) override;
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* pinDirection) override;
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* mediaType) override;
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** mediaTypes) override;
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** pins, ULONG* count) override;
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    HRESULT STDMETHODCALLTYPE Set(REFGUID propertySet, DWORD propertyId, LPVOID instanceData, DWORD instanceLength,
                                  LPVOID data, DWORD dataLength) override;
    HRESULT STDMETHODCALLTYPE Get(REFGUID propertySet, DWORD propertyId, LPVOID instanceData, DWORD instanceLength,
                                  LPVOID data, DWORD dataLength, DWORD* returned) override;
    // A null support pointer gives E_POINTER, and that request is not logged.
    HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID propertySet, DWORD propertyId, DWORD* support) override;

private:
    // Not counted: the filter owns its pins, and a counted pointer back would keep the filter's
    // count from reaching zero.
    IBaseFilter& owner;
    const PIN_DIRECTION direction;
    CopyProtectionProperty property;
};

}  // namespace testsupport::windows
