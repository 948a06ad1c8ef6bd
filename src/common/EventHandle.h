#pragma once

#include "common/Platform.h"

namespace orvantek {

// Owns one unnamed Win32 event and closes it on every way out.
class EventHandle {
public:
    // No event until Create.
    EventHandle() = default;
    // On failure the handle stays null and the thread's last error says why.
    EventHandle(bool manualReset, bool initiallySignalled) { Create(manualReset, initiallySignalled); }
    ~EventHandle() { Close(); }

    EventHandle(const EventHandle&) = delete;
    EventHandle& operator=(const EventHandle&) = delete;

    bool IsValid() const { return handle != nullptr; }
    HANDLE Get() const { return handle; }
    // Signals the event; false when there is none or signalling fails.
    bool Signal() const { return handle != nullptr && SetEvent(handle) != FALSE; }
    // Replaces the event held, if any, with a new one; false as the
    // constructor fails.
    bool Create(bool manualReset, bool initiallySignalled);
    void Close();

private:
    HANDLE handle = nullptr;
};

}  // namespace orvantek
