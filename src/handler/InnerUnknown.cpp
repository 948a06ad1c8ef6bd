#include "handler/InnerUnknown.h"

namespace orvantek {

ULONG STDMETHODCALLTYPE InnerUnknown::InnerAddRef()
{
    const auto count = static_cast<ULONG>(InterlockedIncrement(&referenceCount));
    return count == 0 ? 1 : count;
}

ULONG STDMETHODCALLTYPE InnerUnknown::InnerRelease()
{
    const LONG remaining = InterlockedDecrement(&referenceCount);
    if (remaining != 0) {
        return static_cast<ULONG>(remaining);
    }
    // Back to 1 so that reference calls made during the destruction cannot
    // bring the count to zero a second time.
    InterlockedIncrement(&referenceCount);
    OnLastRelease();
    return 0;
}

}  // namespace orvantek
