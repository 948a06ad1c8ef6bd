#pragma once

#include <atomic>
#include <string>
#include <utility>

#include "common/Platform.h"
#include "testsupport/doubles/PropertySetDouble.h"

namespace tests {

// A sink that keeps the proxy alive, as a renderer does that holds the graph
// that holds the proxy: its last release lets go of the proxy.
class SinkHoldingTheProxy : public testsupport::PropertySetDouble {
public:
    SinkHoldingTheProxy(std::string sinkName, IUnknown& heldProxy)
        : PropertySetDouble(std::move(sinkName)), proxy(heldProxy)
    {
        proxy.AddRef();
    }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = PropertySetDouble::Release();
        if (left == 0 && holding.exchange(false)) {
            proxy.Release();
        }
        return left;
    }

private:
    IUnknown& proxy;
    std::atomic<bool> holding{true};
};

}  // namespace tests
