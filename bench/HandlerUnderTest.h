// One handler aggregated into a property set that plays the proxy filter,
// holding the one reference the proxy would hold; released on destruction.
#pragma once

#include "common/IMacrovisionBroadcast.h"
#include "common/MacrovisionBroadcast.h"
#include "common/NonDelegatingUnknown.h"
#include "common/Platform.h"
#include "handler/CreateHandlerInstance.h"

namespace bench {

using orvantek::IMacrovisionBroadcast;

class HandlerUnderTest {
public:
    explicit HandlerUnderTest(IKsPropertySet& proxy)
    {
        HRESULT result = E_UNEXPECTED;
        inner = orvantek::CreateHandlerInstance(&proxy, &result);
        if (inner != nullptr && SUCCEEDED(result)) {
            inner->InnerAddRef();
        } else {
            inner = nullptr;
        }
    }
    ~HandlerUnderTest() { Release(); }
    HandlerUnderTest(const HandlerUnderTest&) = delete;
    HandlerUnderTest& operator=(const HandlerUnderTest&) = delete;

    bool Created() const { return inner != nullptr; }

    // The handler's interface, for as long as the handler lives; the reference
    // the query counts on the proxy is given back at once.
    IMacrovisionBroadcast* Broadcast() const
    {
        void* broadcast = nullptr;
        if (inner == nullptr || FAILED(inner->InnerQueryInterface(orvantek::GUID_MacrovisionBroadcast, &broadcast))) {
            return nullptr;
        }
        auto* typed = static_cast<IMacrovisionBroadcast*>(broadcast);
        typed->Release();
        return typed;
    }

    // Drops the proxy's reference: the handler stops its worker and goes.
    void Release()
    {
        if (inner != nullptr) {
            inner->InnerRelease();
            inner = nullptr;
        }
    }

private:
    orvantek::NonDelegatingUnknown* inner = nullptr;
};

}  // namespace bench
