#pragma once

#include "common/Platform.h"

namespace orvantek {

// Live COM objects of the module (handlers and class factories); the module
// may be unloaded only while it is 0.
extern LONG volatile g_activeObjectCount;

// Counts its derived object in g_activeObjectCount for the object's lifetime.
class CountedObject {
public:
    CountedObject() { InterlockedIncrement(&g_activeObjectCount); }
    ~CountedObject() { InterlockedDecrement(&g_activeObjectCount); }

    CountedObject(const CountedObject&) = delete;
    CountedObject& operator=(const CountedObject&) = delete;
};

}  // namespace orvantek
