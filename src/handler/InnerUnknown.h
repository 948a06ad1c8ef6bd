#pragma once

#include "common/CountedObject.h"
#include "common/NonDelegatingUnknown.h"
#include "common/Platform.h"

namespace orvantek {

// The own IUnknown identity of an aggregated object: it counts the object's
// references and destroys it at the last release. It holds no reference on
// the outer object, which always outlives it.
class InnerUnknown : public NonDelegatingUnknown, public CountedObject {
public:
    ULONG STDMETHODCALLTYPE InnerAddRef() override;
    ULONG STDMETHODCALLTYPE InnerRelease() override;

protected:
    explicit InnerUnknown(IUnknown* controllingUnknown) : owner(controllingUnknown) {}

    // What the last release does with the object: destroys it, unless a
    // derived class knows better.
    virtual void OnLastRelease() { delete this; }

    // The outer object, to which the IUnknown operations of the object's
    // other interfaces delegate.
    IUnknown* const owner;
    LONG volatile referenceCount = 0;
};

}  // namespace orvantek
