// What the handler's tests share: making a handler aggregated into an outer
// double the way the proxy filter holds it, and reading counts.
#pragma once

#include <gtest/gtest.h>

#include "common/CountedObject.h"
#include "common/IMacrovisionBroadcast.h"
#include "common/MacrovisionBroadcast.h"
#include "handler/CreateHandlerInstance.h"
#include "testsupport/doubles/AggregatingOuter.h"
#include "testsupport/doubles/ProxyFilterDouble.h"

namespace tests {

// The handler's own reference count, read by a balanced AddRef/Release pair.
inline ULONG InnerReferences(orvantek::NonDelegatingUnknown& inner)
{
    const ULONG raised = inner.InnerAddRef();
    inner.InnerRelease();
    return raised - 1;
}

// Creates a handler into `outer`, which then holds the one reference to its
// inner IUnknown, as the proxy filter does. Null when creation failed;
// `result` gets CreateHandlerInstance's code.
inline orvantek::NonDelegatingUnknown* Aggregate(testsupport::AggregatingOuter& outer, HRESULT* result)
{
    orvantek::NonDelegatingUnknown* inner = orvantek::CreateHandlerInstance(outer.Unknown(), result);
    if (inner != nullptr) {
        inner->InnerAddRef();
        outer.SetInner(inner);
    }
    return inner;
}

// The same into a proxy double, created through its COM identity as the proxy
// creates its handlers; the proxy's own count is left as it was.
inline orvantek::NonDelegatingUnknown* Aggregate(testsupport::ProxyFilterDouble& proxy, HRESULT* result)
{
    orvantek::NonDelegatingUnknown* inner = orvantek::CreateHandlerInstance(proxy.Identity(), result);
    if (inner != nullptr) {
        inner->InnerAddRef();
        proxy.SetInner(inner);
    }
    return inner;
}

// The handler's interface as a client of the outer object gets it: through the
// outer's QueryInterface, holding a reference on the outer.
inline orvantek::IMacrovisionBroadcast* QueryBroadcast(testsupport::AggregatingOuter& outer)
{
    void* broadcast = nullptr;
    if (FAILED(outer.QueryInterface(orvantek::GUID_MacrovisionBroadcast, &broadcast))) {
        return nullptr;
    }
    return static_cast<orvantek::IMacrovisionBroadcast*>(broadcast);
}

}  // namespace tests
