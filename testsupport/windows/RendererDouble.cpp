#include "testsupport/windows/RendererDouble.h"

#include <utility>

namespace testsupport::windows {

RendererDouble::RendererDouble(EventLog& log, std::string name, CopyProtectionSupport filterSupport)
    : FilterDouble(log, name, filterSupport.offersPropertySet), property(log, std::move(name), filterSupport)
{
}

HRESULT STDMETHODCALLTYPE RendererDouble::Set(REFGUID propertySet, DWORD propertyId, LPVOID instanceData,
                                              DWORD instanceLength, LPVOID data, DWORD dataLength)
{
    return property.Set(propertySet, propertyId, instanceData, instanceLength, data, dataLength);
}

HRESULT STDMETHODCALLTYPE RendererDouble::Get(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD, DWORD*)
{
    return E_PROP_SET_UNSUPPORTED;
}

HRESULT STDMETHODCALLTYPE RendererDouble::QuerySupported(REFGUID propertySet, DWORD propertyId, DWORD* support)
{
    return property.QuerySupported(propertySet, propertyId, support);
}

}  // namespace testsupport::windows
