/*
 * Holds an unnamed Win32 event; Close nulls the handle, so repeating it, or a failed creation, is
 * harmless.
 */
#include "handler/EventHandle.h"

namespace orvantek {

EventHandle::EventHandle(bool manualReset, bool initiallySignalled)
    : handle(CreateEventA(nullptr, manualReset ? TRUE : FALSE, initiallySignalled ? TRUE : FALSE, nullptr))
{
}

void EventHandle::Close()
{
    if (handle != nullptr) {
        CloseHandle(handle);
        handle = nullptr;
    }
}

}  // namespace orvantek
