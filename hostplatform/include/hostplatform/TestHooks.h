// What the host platform gives tests beyond the Win32 surface: fault
// injection, a test clock, captured debug output, counts of open handles and
// registry keys, an allocation gate, the module's file name, and the table of
// classes that CoCreateInstance creates.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hostplatform/AllocationGate.h"
#include "hostplatform/Win32.h"

namespace hostplatform {

enum class HostFunction {
    CreateEventA,
    SetEvent,
    WaitForSingleObject,
    CreateThread,
    CloseHandle,
    GetModuleFileNameW,
    StringFromGUID2,
    CoCreateInstance,
    RegCreateKeyExW,
    RegCreateKeyW,
    RegOpenKeyExW,
    RegEnumKeyExW,
    RegSetValueW,
    RegSetValueExW,
    RegQueryValueExW,
    RegDeleteKeyW,
    RegCloseKey,
    Allocation,  // AllowAllocation, the gate in front of the product's nothrow allocations
    GetModuleHandleExW,
    CoInitializeEx,
    TlsAlloc,
    WaitForMultipleObjects,
    // Counted only; these cannot fail.
    GetCurrentProcessId,
    GetTickCount,
    CoTaskMemFree,
    Count_
};

// Fault injection. The `nth` call of `function` from now on (1 = the next one)
// fails: Win32 functions return their failure value and set `error` as the last
// error (registry functions return `error`), CoCreateInstance returns `error`
// as an HRESULT, the allocation gate refuses. `everyCallFrom` makes that call
// and every later one fail.
void FailCall(HostFunction function, int nth, std::uint32_t error, bool everyCallFrom = false);
// Calls of `function` since the last Reset().
int CallCount(HostFunction function);
// The next `callers` calls of `function` (one that can be failed) each wait on
// entry until all of them have come, so that a test can have that many
// threads inside the call at once. After `timeout` in real time a waiting
// call goes on alone and the gathering is over; Reset() ends it too.
void GatherCalls(HostFunction function, int callers, std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Clears faults, call counts, captured output, the class table and the
// registry; leaves the test clock as it is. Open handles are not touched.
// Also: COM counts as initialised again, the module file name is the default
// again, protected keys and LastRegSetValueByteCount are cleared, and registry
// keys still open answer ERROR_KEY_DELETED (they still count until closed).
void Reset();

// Test clock. While enabled, a wait with a finite, non-zero time-out sleeps in
// virtual time: it returns WAIT_TIMEOUT only once Advance() has moved the clock
// past its deadline, and costs no real time. INFINITE waits are real waits.
class TestClock {
public:
    static void Enable();   // virtual time starts at 0
    static void Disable();  // wakes every virtual sleeper with WAIT_TIMEOUT
    static bool Enabled();
    static std::uint64_t NowMs();
    static void Advance(std::uint64_t milliseconds);
    // Blocks (in real time, at most `timeout`) until exactly `count` threads
    // are asleep in timed waits. Advance() removes the sleepers it wakes at
    // once, so Advance + WaitForSleepers(1) returns only after the woken
    // thread has done its work and gone back to sleep.
    static bool WaitForSleepers(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    static int Sleepers();
};

// Each OutputDebugStringA call, in order.
std::vector<std::string> DebugOutput();
void ClearDebugOutput();
// While false, OutputDebugStringA counts its lines without keeping them, for
// a benchmark that writes millions. True after Reset().
void KeepDebugOutput(bool keep);
// OutputDebugStringA calls since Reset() or ClearDebugOutput(), kept or not.
std::int64_t DebugOutputLineCount();

// Blocks from CoTaskMemAlloc not yet given back with CoTaskMemFree.
int OutstandingTaskMemory();

// Handles from CreateEventA/CreateThread not yet closed, and registry keys
// opened or created and not yet closed (the predefined roots never count).
int OpenHandleCount();
int OpenRegistryKeyCount();

// Calls of the allocation gate (hostplatform/AllocationGate.h) since Reset().
std::int64_t AllocationCount();

// References on the module taken with GetModuleHandleExW and not yet given
// back with FreeLibrary or FreeLibraryAndExitThread. Not cleared by Reset().
int ModuleReferences();
// Blocks (in real time, at most `timeout`) until ModuleReferences() is
// `count`; true when it is. A worker thread that ends with
// FreeLibraryAndExitThread has finished with every object it used once this
// sees its reference go.
bool WaitForModuleReferences(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// While held, a thread started with CreateThread waits before its start
// routine runs, so that a test can act between the creation of a thread and
// its first step. LetThreadsStart lets the waiting threads and every later
// one run; Reset() does too.
void HoldThreadStarts();
void LetThreadsStart();
// Windows reuses the ids of ended threads; host ids are never reused unless
// a test asks: the calling thread takes the id of the thread started with
// CreateThread whose start routine ended last. False, and no change, when
// none has ended since the program started.
bool TakeIdOfLastEndedThread();

// What GetModuleFileNameW reports for any module handle.
void SetModuleFileName(const std::u16string& path);

// CoCreateInstance: a class is created by calling its factory function; a
// class not in the table gives REGDB_E_CLASSNOTREG. With COM marked as not
// initialised, CoCreateInstance gives CO_E_NOTINITIALIZED.
using ClassCreator = HRESULT (*)(REFCLSID clsid, IUnknown* outer, REFIID riid, void** object);
void RegisterClass(const CLSID& clsid, ClassCreator creator);
void SetComInitialized(bool initialized);

// In-memory registry, read directly (no handle opened or counted).
namespace registry {
struct Value {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};
bool KeyExists(HKEY root, const std::u16string& path);
std::optional<Value> GetValue(HKEY root, const std::u16string& path, const std::u16string& valueName);
std::vector<std::u16string> ValueNames(HKEY root, const std::u16string& path);
std::vector<std::u16string> SubkeyNames(HKEY root, const std::u16string& path);
// RegDeleteKeyW of this key fails with ERROR_ACCESS_DENIED until Reset().
void ProtectKey(HKEY root, const std::u16string& path);
// The byte count passed by the last RegSetValueW call (which, as on Windows,
// stores the string's own length whatever count is passed).
DWORD LastRegSetValueByteCount();
// Registry views as on 64-bit Windows: HKEY_CLASSES_ROOT opened in the 32-bit
// view (KEY_WOW64_32KEY, or by default in a 32-bit process) reaches its
// "Wow6432Node" subkey; everything else is shared. The process is a 64-bit
// one until this says otherwise (Reset() makes it 64-bit again).
void SetProcessIs32Bit(bool is32Bit);
}  // namespace registry

}  // namespace hostplatform
