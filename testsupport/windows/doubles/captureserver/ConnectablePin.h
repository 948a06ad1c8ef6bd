// A pin of the capture server's filters that a graph builder can connect:
// one media type of video, of a subtype no other filter knows, so that the
// only renderer for it is the server's own. An output pin may name its pin
// category, as a capture driver's preview pin does. Its references are its
// filter's, as DirectShow pins count them.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "testsupport/windows/doubles/FilterPinDouble.h"

namespace testsupport::windows {

// {5C1E7A44-2B8D-4F0E-9D63-8A17C4E2B590}
inline constexpr GUID SCRIPTED_VIDEO_SUBTYPE = {
    0x5C1E7A44, 0x2B8D, 0x4F0E, {0x9D, 0x63, 0x8A, 0x17, 0xC4, 0xE2, 0xB5, 0x90}};

class ConnectablePin : public FilterPinDouble {
public:
    ConnectablePin(IBaseFilter& filter, EventLog& log, std::string name, PIN_DIRECTION direction,
                   CopyProtectionSupport support, std::optional<GUID> category = std::nullopt);
    ~ConnectablePin() override;

    ULONG STDMETHODCALLTYPE AddRef() override { return filter.AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return filter.Release(); }

    HRESULT STDMETHODCALLTYPE Connect(IPin* receivePin, const AM_MEDIA_TYPE* mediaType) override;
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mediaType) override;
    HRESULT STDMETHODCALLTYPE Disconnect() override;
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override;
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* mediaType) override;
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* mediaType) override;
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** mediaTypes) override;

protected:
    HRESULT QueryOther(REFIID iid, void** object) override;

private:
    // The pin's category, read as AMPROPSETID_Pin's AMPROPERTY_PIN_CATEGORY.
    class CategoryProperty final : public IKsPropertySet {
    public:
        CategoryProperty(ConnectablePin& owner, GUID category) : pin(owner), pinCategory(category) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
        {
            return pin.QueryInterface(iid, object);
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return pin.AddRef(); }
        ULONG STDMETHODCALLTYPE Release() override { return pin.Release(); }
        HRESULT STDMETHODCALLTYPE Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) override
        {
            return E_PROP_ID_UNSUPPORTED;
        }
        HRESULT STDMETHODCALLTYPE Get(REFGUID propertySet, DWORD propertyId, LPVOID instanceData, DWORD instanceLength,
                                      LPVOID data, DWORD dataLength, DWORD* returned) override;
        HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID propertySet, DWORD propertyId, DWORD* support) override;

    private:
        ConnectablePin& pin;
        const GUID pinCategory;
    };

    static bool Matches(const AM_MEDIA_TYPE* mediaType);

    IBaseFilter& filter;
    std::optional<CategoryProperty> category;
    std::mutex mutex;
    IPin* connected = nullptr;  // held
};

}  // namespace testsupport::windows
