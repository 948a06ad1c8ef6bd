// A pin that may offer an IKsPropertySet; it has no media and no connection.
// A pin made by a filter double names that filter in QueryPinInfo.
#pragma once

#include <memory>
#include <string>

#include "common/Platform.h"
#include "testsupport/ReferenceCounts.h"
#include "testsupport/doubles/ComObject.h"
#include "testsupport/doubles/PropertySetDouble.h"

namespace testsupport {

class PinDouble : public ComObject<IPin> {
public:
    explicit PinDouble(std::string name, PIN_DIRECTION direction = PINDIR_INPUT, IBaseFilter* owner = nullptr);

    // From now on the pin answers IKsPropertySet with this double, named
    // "<pin>:ks".
    PropertySetDouble& OfferPropertySet();
    PropertySetDouble* PropertySet() const { return propertySet.get(); }
    const std::string& Name() const { return name; }
    // QueryId answers `id` (at first the part of the name after the filter's),
    // in task memory for the caller to free, or fails with `failure`.
    void AnswerQueryId(std::string id);
    void FailQueryId(HRESULT failure);
    void CollectReferences(ReferenceCounts& counts) const;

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

protected:
    HRESULT QueryOther(REFIID iid, void** object) override;

private:
    const std::string name;
    const PIN_DIRECTION direction;
    IBaseFilter* const owner;  // not held: the filter owns its pins
    std::unique_ptr<PropertySetDouble> propertySet;
    std::string pinId;
    HRESULT queryIdResult = S_OK;
};

}  // namespace testsupport
