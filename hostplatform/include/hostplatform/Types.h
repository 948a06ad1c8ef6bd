// Win32 base types with their Windows sizes. On Linux `long` is 8 bytes and
// `wchar_t` 4, so neither is used here: every width is spelled out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#define WINAPI
#define STDMETHODCALLTYPE
// Supplies both the C linkage and the return type, so a declaration using it names neither; the
// exported name stays unmangled.
#define STDAPI extern "C" HRESULT
#define STDAPI_(type) extern "C" type

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using BOOL = std::int32_t;
using INT = std::int32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using DWORD = std::uint32_t;
using LONGLONG = std::int64_t;
using ULONG_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using HRESULT = std::int32_t;
using CHAR = char;
using WCHAR = char16_t;  // UTF-16 code unit, as on Windows
using OLECHAR = WCHAR;
using LPCSTR = const CHAR*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPOLESTR = OLECHAR*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using REGSAM = DWORD;
using REFERENCE_TIME = LONGLONG;

using HANDLE = void*;
// Never given a body here, so a handle can be copied and compared but not followed. Having its own
// type also keeps an HMODULE from being passed where an HKEY is expected, though both still
// convert to HANDLE, which is void*.
struct HostModule;
using HINSTANCE = HostModule*;
using HMODULE = HINSTANCE;
using FARPROC = long long (*)();
struct HostKey;
using HKEY = HostKey*;
using PHKEY = HKEY*;

struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
// The 64-bit value is (dwHighDateTime << 32) | dwLowDateTime. The struct needs only 4-byte
// alignment, so combine the halves instead of casting its address to a LONGLONG pointer.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
using PFILETIME = FILETIME*;

// A three-letter string with its terminator is 4 * 2 = 8 bytes; with a 4-byte character it would
// be 16.
static_assert(sizeof(WCHAR) == 2, "registry byte counts assume 2-byte characters");
static_assert(sizeof(ULONG) == 4 && sizeof(LONG) == 4 && sizeof(DWORD) == 4, "32-bit words");

// BOOL is an integer in which any nonzero value means true, so test against FALSE: a result of 2
// is true but does not equal TRUE.
inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

// HRESULTs
inline constexpr HRESULT S_OK = 0;
// A success code: SUCCEEDED(S_FALSE) holds, so a caller that must tell it from S_OK has to compare
// the value itself.
inline constexpr HRESULT S_FALSE = 1;
// Failure codes have the top bit set and do not fit a signed 32-bit literal, hence the unsigned
// literal and the cast. The result is negative, which is what FAILED tests.
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
inline constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
// Equals HRESULT_FROM_WIN32(ERROR_OUTOFMEMORY), since 14 is 0xE. ERROR_NOT_ENOUGH_MEMORY converts
// to 0x80070008 instead and does not compare equal to this.
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
inline constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
inline constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106u);
inline constexpr HRESULT VFW_E_NEED_OWNER = static_cast<HRESULT>(0x80040202u);
inline constexpr HRESULT VFW_E_ENUM_OUT_OF_SYNC = static_cast<HRESULT>(0x80040203u);
inline constexpr HRESULT VFW_E_NOT_CONNECTED = static_cast<HRESULT>(0x80040209u);
inline constexpr HRESULT VFW_E_NOT_FOUND = static_cast<HRESULT>(0x80040216u);

constexpr bool SUCCEEDED(HRESULT hr)
{
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr)
{
    return hr < 0;
}
// Zero stays S_OK, and a value whose 32-bit form is already negative passes through, so converting
// twice changes nothing. Other codes keep their low 16 bits under 0x8007: 2 becomes 0x80070002.
constexpr HRESULT HRESULT_FROM_WIN32(unsigned long code)
{
    return static_cast<HRESULT>(code) <= 0 ? static_cast<HRESULT>(code)
                                           : static_cast<HRESULT>((code & 0x0000FFFFu) | 0x80070000u);
}

// Win32 error codes
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_OUTOFMEMORY = 14;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
inline constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_MORE_DATA = 234;
inline constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
inline constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;
inline constexpr DWORD ERROR_KEY_DELETED = 1018;
inline constexpr DWORD ERROR_NOT_ENOUGH_QUOTA = 1816;

// Waits
inline constexpr DWORD INFINITE = 0xFFFFFFFFu;
// WaitForMultipleObjects adds the index of the signalled handle to this, so the third handle gives
// 2. With at most 64 handles the largest such result is 63, well clear of WAIT_TIMEOUT.
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
// Same bits as INFINITE, but this one is a wait's result and the other its time-out argument.
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;
inline constexpr DWORD STILL_ACTIVE = 259;  // GetExitCodeThread of a running thread

// DLL entry reasons
inline constexpr DWORD DLL_PROCESS_DETACH = 0;
inline constexpr DWORD DLL_PROCESS_ATTACH = 1;
inline constexpr DWORD DLL_THREAD_ATTACH = 2;
inline constexpr DWORD DLL_THREAD_DETACH = 3;

// GetModuleHandleExW
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x2;
// Makes the name parameter an address inside the module; GetModuleHandleExW fails with
// ERROR_MOD_NOT_FOUND without it. Unless the unchanged-refcount flag is given too, a success adds
// a reference that the caller must give back.
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x4;

inline constexpr DWORD MAX_PATH = 260;

// Registry
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_QWORD = 11;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;  // RegCreateKeyExW dispositions
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
// Contains the KEY_QUERY_VALUE bit, which KEY_WRITE lacks, so ask for both to read and write
// through one handle.
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;
inline constexpr REGSAM MAXIMUM_ALLOWED = 0x02000000;
// This and the next flag choose a registry view and are or-ed into the access rights;
// KEY_ALL_ACCESS contains neither.
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
// The predefined keys are fixed handle values, as on Windows.
// NOLINTBEGIN(performance-no-int-to-ptr)
inline const HKEY HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u));
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u));
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u));
// NOLINTEND(performance-no-int-to-ptr)

// COM
inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
// Being zero, it cannot be found with a bit test; check for COINIT_APARTMENTTHREADED instead.
inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
enum APTTYPE { APTTYPE_CURRENT = -1, APTTYPE_STA = 0, APTTYPE_MTA = 1, APTTYPE_NA = 2, APTTYPE_MAINSTA = 3 };
enum APTTYPEQUALIFIER { APTTYPEQUALIFIER_NONE = 0, APTTYPEQUALIFIER_IMPLICIT_MTA = 1 };

// Thread-local storage
inline constexpr DWORD TLS_OUT_OF_INDEXES = 0xFFFFFFFFu;
