#pragma once

#include "common/Platform.h"

namespace orvantek {

// The handler's interface; its identifier is GUID_MacrovisionBroadcast.
struct IMacrovisionBroadcast : IUnknown {
    // Reads the capture driver's state word through the proxy filter.
    virtual HRESULT STDMETHODCALLTYPE GetDriverState(ULONG* stateWord) = 0;

protected:
    ~IMacrovisionBroadcast() = default;
};

}  // namespace orvantek
