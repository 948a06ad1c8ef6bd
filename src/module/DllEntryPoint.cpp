// The DLL's entry point, in place of the C runtime's start-up code, which this
// DLL does not need: it has no static constructors, no thread-local variables
// and no atexit. That code would bring TLS callbacks that run on every thread
// start and end of the host, and a TLS directory, with which
// DisableThreadLibraryCalls fails. The linker names this function the entry
// point (cmake/MvbLeanDll.cmake).
#include "common/Platform.h"

// module/ModuleExports.cpp; declared here alone, as the exports' header would
// declare again what the SDK declares.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

extern "C" BOOL WINAPI DllEntryPoint(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    return DllMain(instance, reason, reserved);
}
