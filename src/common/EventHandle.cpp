/*
 * Creates and closes the owned event; a null handle means none is held, so closing twice is
 * harmless.
 */
#include "common/EventHandle.h"

namespace orvantek {

bool EventHandle::Create(bool manualReset, bool initiallySignalled)
{
    Close();
    handle = CreateEventA(nullptr, manualReset ? TRUE : FALSE, initiallySignalled ? TRUE : FALSE, nullptr);
    return handle != nullptr;
}

void EventHandle::Close()
{
    if (handle != nullptr) {
        CloseHandle(handle);
        handle = nullptr;
    }
}

}  // namespace orvantek
