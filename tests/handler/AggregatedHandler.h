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

// Creates a handler into `outer`, created through `identity` as the proxy
// filter creates its handlers; `outer` then holds the one reference to its
// inner IUnknown, as the proxy filter does. Null when creation failed;
// `result` gets CreateHandlerInstance's code.
template <typename Outer>
orvantek::NonDelegatingUnknown* AggregateThrough(Outer& outer, IUnknown* identity, HRESULT* result)
{
    orvantek::NonDelegatingUnknown* inner = orvantek::CreateHandlerInstance(identity, result);
    if (inner != nullptr) {
        inner->InnerAddRef();
        outer.SetInner(inner);
    }
    return inner;
}

inline orvantek::NonDelegatingUnknown* Aggregate(testsupport::AggregatingOuter& outer, HRESULT* result)
{
    return AggregateThrough(outer, outer.Unknown(), result);
}

// The proxy's own count is left as it was.
inline orvantek::NonDelegatingUnknown* Aggregate(testsupport::ProxyFilterDouble& proxy, HRESULT* result)
{
    return AggregateThrough(proxy, proxy.Identity(), result);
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
