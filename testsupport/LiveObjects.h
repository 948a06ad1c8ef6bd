// The module's count of live objects, seen from where a test started: what
// a test makes, it must find gone again at its end.
#pragma once

#include "common/CountedObject.h"

namespace testsupport {

class LiveObjects {
public:
    LiveObjects() : before(Count()) {}

    // The module's live objects now. A worker thread may change the count
    // while a test reads it, so it is read as an atomic.
    static LONG Count() { return __atomic_load_n(&orvantek::g_activeObjectCount, __ATOMIC_SEQ_CST); }

    // The count when this snapshot was taken.
    LONG Before() const { return before; }
    // Objects made since this snapshot and still alive.
    LONG Added() const { return Count() - before; }

private:
    LONG before;
};

}  // namespace testsupport
