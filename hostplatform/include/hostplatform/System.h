// The Win32 and COM functions the product calls, over host implementations:
// events and threads on the C++ runtime, an in-memory registry, a table of
// creatable classes, and a captured debug output.
#pragma once

#include "hostplatform/Com.h"

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);

// Threads, events and handles
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// For the first of `count` objects only: waitAll must be FALSE.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE startAddress,
                    LPVOID parameter, DWORD creationFlags, LPDWORD threadId);
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
BOOL CloseHandle(HANDLE handle);
DWORD GetLastError();
void SetLastError(DWORD code);
void Sleep(DWORD milliseconds);
DWORD GetCurrentThreadId();
// A fixed number of slots; a freed slot reads null again on every thread.
DWORD TlsAlloc();
BOOL TlsFree(DWORD index);
LPVOID TlsGetValue(DWORD index);
BOOL TlsSetValue(DWORD index, LPVOID value);

LONG InterlockedIncrement(LONG volatile* value);
LONG InterlockedDecrement(LONG volatile* value);

void OutputDebugStringA(LPCSTR text);

// Process and time. GetTickCount follows the test clock while it is enabled.
DWORD GetCurrentProcessId();
DWORD GetTickCount();

// Module
BOOL DisableThreadLibraryCalls(HMODULE module);
// One module, this one, whatever address is given; its references are
// counted (see hostplatform::ModuleReferences). FreeLibraryAndExitThread
// gives one back and ends the calling thread, which must be one that
// CreateThread started.
BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module);
BOOL FreeLibrary(HMODULE module);
[[noreturn]] void FreeLibraryAndExitThread(HMODULE module, DWORD exitCode);
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
// The host module has no export table: never an address, ERROR_PROC_NOT_FOUND.
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
int lstrlenA(LPCSTR text);
int lstrlenW(LPCWSTR text);

// COM
int StringFromGUID2(REFGUID guid, LPOLESTR text, int capacity);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, LPVOID* object);
LPVOID CoTaskMemAlloc(SIZE_T bytes);
void CoTaskMemFree(LPVOID memory);  // null is allowed
// Apartments, per thread as on Windows: the first CoInitializeEx answers S_OK,
// a repeated one with the same model S_FALSE, another model
// RPC_E_CHANGED_MODE; each success needs its CoUninitialize. A thread that
// joined none is in the implicit multithreaded apartment while any thread
// has joined the multithreaded one explicitly, and otherwise in none.
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
void CoUninitialize();
HRESULT CoGetApartmentType(APTTYPE* type, APTTYPEQUALIFIER* qualifier);

// Registry
LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM desired,
                     LPSECURITY_ATTRIBUTES attributes, PHKEY result, LPDWORD disposition);
LONG RegCreateKeyW(HKEY key, LPCWSTR subKey, PHKEY result);
LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result);
LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved, LPWSTR keyClass,
                   LPDWORD classLength, PFILETIME lastWriteTime);
LONG RegSetValueW(HKEY key, LPCWSTR subKey, DWORD type, LPCWSTR data, DWORD byteCount);
LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD byteCount);
LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD byteCount);
LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey);
LONG RegCloseKey(HKEY key);
