// The module's count of live objects, seen from where a test started: what
// a test makes, it must find gone again at its end.
#pragma once

#include "common/CountedObject.h"

namespace testsupport {

class LiveObjects {
public:
    LiveObjects() : before(orvantek::g_activeObjectCount) {}

    // Objects made since this snapshot and still alive.
    LONG Added() const { return orvantek::g_activeObjectCount - before; }

private:
    LONG before;
};

}  // namespace testsupport
