// The two ways of asking for the handler that it must refuse, through the
// COM loader as an application or a proxy would.
#pragma once

#include "common/Platform.h"

namespace testsupport::windows {

// Each answers what the creation returned, or E_UNEXPECTED when the refused
// creation left an object or a reference behind.
HRESULT CreateHandlerWithoutOuter();
HRESULT CreateHandlerInOuterWithoutPropertySet();

}  // namespace testsupport::windows
