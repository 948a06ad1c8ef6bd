// The DLL links no C++ runtime library: the few functions its code needs from
// one are defined here, allocation over the process heap. Linking libstdc++ or
// libsupc++ for them would bring their exception machinery and thread runtime,
// whose state is lost on every unload of the DLL. Anything else a C++ runtime
// would have to supply is a link error, which is the point. Only for the DLL
// built by GCC or clang for mingw-w64 (the Itanium C++ ABI); the host and test
// programs keep their own runtime's.
#if defined(_WIN32) && defined(__GNUC__)

#include <new>

#include "common/Platform.h"

// <new> declares it; with no libsupc++ linked, it is defined here.
const std::nothrow_t std::nothrow{};  // NOLINT(cert-dcl58-cpp)

void* operator new(std::size_t size, const std::nothrow_t& /*unused*/) noexcept
{
    return HeapAlloc(GetProcessHeap(), 0, size == 0 ? 1 : size);
}

void operator delete(void* object) noexcept
{
    if (object != nullptr) {
        HeapFree(GetProcessHeap(), 0, object);
    }
}

void operator delete(void* object, std::size_t /*size*/) noexcept
{
    operator delete(object);
}

// The entry of an abstract class's vtable. Reached only through an object
// under construction or destruction, a fault of this DLL's own: stop there
// rather than run on in the host.
extern "C" void __cxa_pure_virtual()  // NOLINT(bugprone-reserved-identifier)
{
    __builtin_trap();
}

#endif
