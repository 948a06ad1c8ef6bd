#include "StandInOuter.h"

namespace mvbcheck {

HRESULT STDMETHODCALLTYPE StandInOuter::QueryInterface(REFIID riid, void** object)
{
    if (object == nullptr) {
        return E_POINTER;
    }
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IKsPropertySet)) {
        *object = static_cast<IKsPropertySet*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE StandInOuter::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&references));
}

ULONG STDMETHODCALLTYPE StandInOuter::Release()
{
    return static_cast<ULONG>(InterlockedDecrement(&references));
}

HRESULT STDMETHODCALLTYPE StandInOuter::Set(REFGUID, DWORD, void*, DWORD, void*, DWORD)
{
    return E_PROP_SET_UNSUPPORTED;
}

HRESULT STDMETHODCALLTYPE StandInOuter::Get(REFGUID, DWORD, void*, DWORD, void*, DWORD, DWORD* returned)
{
    if (returned != nullptr) {
        *returned = 0;
    }
    return E_PROP_SET_UNSUPPORTED;
}

HRESULT STDMETHODCALLTYPE StandInOuter::QuerySupported(REFGUID, DWORD, DWORD* support)
{
    if (support != nullptr) {
        *support = 0;
    }
    return E_PROP_SET_UNSUPPORTED;
}

}  // namespace mvbcheck
