#pragma once

#include "common/Platform.h"

namespace orvantek {

// The own, non-delegating IUnknown identity of an object that can be
// aggregated. Its table ends with the virtual destructor, so that the class
// factory can destroy an object it must not hand out.
class NonDelegatingUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE InnerAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE InnerRelease() = 0;
    virtual ~NonDelegatingUnknown() = default;
};

// Makes one object with a reference count of 0, or returns null; always
// writes `result`.
using CreateFunction = NonDelegatingUnknown* (*)(IUnknown* outer, HRESULT* result);

}  // namespace orvantek
