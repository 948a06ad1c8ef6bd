// The outer object the handler is aggregated on, standing in for the Kernel
// Streaming proxy filter: it offers IKsPropertySet (the handler needs it) and
// answers every driver request with "not supported", so the handler relays
// nothing while the check holds it.
#pragma once

#include "common/Platform.h"

namespace mvbcheck {

class StandInOuter final : public IKsPropertySet {
public:
    IUnknown* Unknown() { return this; }
    // References taken on this object and not yet given back.
    LONG References() const { return references; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE Set(REFGUID set, DWORD id, void* instance, DWORD instanceLength, void* data,
                                  DWORD dataLength) override;
    HRESULT STDMETHODCALLTYPE Get(REFGUID set, DWORD id, void* instance, DWORD instanceLength, void* data,
                                  DWORD dataLength, DWORD* returned) override;
    HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID set, DWORD id, DWORD* support) override;

private:
    volatile LONG references = 0;  // lives on the check's stack: never deleted through Release
};

}  // namespace mvbcheck
