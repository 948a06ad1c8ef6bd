#pragma once

#include "common/InterfaceId.h"
#include "common/Platform.h"

namespace orvantek {

// Owns at most one reference to a COM interface and releases it on every way
// out of the scope that holds it.
template <typename Interface>
class InterfaceHolder {
public:
    InterfaceHolder() = default;

    // Queries `source` for this holder's interface; stays empty when the
    // query fails or `source` is null.
    template <typename Source>
    explicit InterfaceHolder(Source* source)
    {
        if (source != nullptr) {
            void* queried = nullptr;
            if (SUCCEEDED(source->QueryInterface(InterfaceId<Interface>::Get(), &queried))) {
                pointer = static_cast<Interface*>(queried);
            }
        }
    }

    InterfaceHolder(const InterfaceHolder&) = delete;
    InterfaceHolder& operator=(const InterfaceHolder&) = delete;

    InterfaceHolder(InterfaceHolder&& other) noexcept : pointer(other.Detach()) {}
    InterfaceHolder& operator=(InterfaceHolder&& other) noexcept
    {
        if (this != &other) {
            Reset(other.Detach());
        }
        return *this;
    }

    ~InterfaceHolder() { Reset(); }

    // For an out-parameter that returns a new reference: releases what the
    // holder had, then gives the address to fill.
    Interface** Receive()
    {
        Reset();
        return &pointer;
    }
    // The same, typed for QueryInterface-style `void**` out-parameters.
    void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }

    // Hands the pointer and its reference to a new owner; the holder is empty afterwards.
    Interface* Detach()
    {
        Interface* detached = pointer;
        pointer = nullptr;
        return detached;
    }

    // Releases the held reference (if any) and takes ownership of `replacement`.
    void Reset(Interface* replacement = nullptr)
    {
        Interface* old = pointer;
        pointer = replacement;
        if (old != nullptr) {
            old->Release();
        }
    }

    Interface* Get() const { return pointer; }
    Interface* operator->() const { return pointer; }
    explicit operator bool() const { return pointer != nullptr; }

private:
    Interface* pointer = nullptr;
};

// The COM identity of `object` (its IUnknown), or null when it has none;
// only for comparing, since no reference is kept.
template <typename Source>
const IUnknown* ComIdentity(Source* object)
{
    const InterfaceHolder<IUnknown> identity(object);
    return identity.Get();
}

}  // namespace orvantek
