#pragma once

#include "common/NonDelegatingUnknown.h"
#include "common/Platform.h"

namespace orvantek {

// Creation function of the handler class: makes a handler aggregated into
// `outer`, or returns null with the reason in `result`.
NonDelegatingUnknown* CreateHandlerInstance(IUnknown* outer, HRESULT* result);

}  // namespace orvantek
