// The module's file name, ANSI-to-wide conversion and string lengths.
#include <algorithm>
#include <cstring>
#include <string>

#include "Internal.h"

namespace hostplatform {
namespace {

const char* const DEFAULT_ANSI_PATH = "C:\\orvantek\\orvmvb.dll";
const char16_t* const DEFAULT_WIDE_PATH = u"C:\\orvantek\\orvmvb.dll";

struct ModuleFileName {
    std::mutex mutex;
    std::string ansi = DEFAULT_ANSI_PATH;
    std::u16string wide = DEFAULT_WIDE_PATH;
};

ModuleFileName& FileName()
{
    static auto* name = new ModuleFileName;
    return *name;
}

// Windows XP and later: a name that does not fit is cut to size - 1
// characters, terminated, and reported as `size` with ERROR_INSUFFICIENT_BUFFER.
template <typename Char>
DWORD CopyFileName(HostFunction function, const std::basic_string<Char>& (*read)(const ModuleFileName&), Char* buffer,
                   DWORD size)
{
    if (auto error = internal::InjectedFault(function)) {
        SetLastError(*error);
        return 0;
    }
    if (buffer == nullptr && size != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    ModuleFileName& name = FileName();
    std::lock_guard<std::mutex> guard(name.mutex);
    const std::basic_string<Char>& path = read(name);
    if (size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (path.size() >= size) {
        std::copy_n(path.data(), size - 1, buffer);
        buffer[size - 1] = Char{};
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::copy_n(path.c_str(), path.size() + 1, buffer);
    return static_cast<DWORD>(path.size());
}

const std::string& AnsiName(const ModuleFileName& name)
{
    return name.ansi;
}

const std::u16string& WideName(const ModuleFileName& name)
{
    return name.wide;
}

}  // namespace

void SetModuleFileName(const std::string& ansiPath, const std::u16string& widePath)
{
    ModuleFileName& name = FileName();
    std::lock_guard<std::mutex> guard(name.mutex);
    name.ansi = ansiPath;
    name.wide = widePath;
}

void internal::ResetModuleFileName()
{
    SetModuleFileName(DEFAULT_ANSI_PATH, DEFAULT_WIDE_PATH);
}

}  // namespace hostplatform

using hostplatform::HostFunction;

BOOL DisableThreadLibraryCalls(HMODULE /*module*/)
{
    return TRUE;
}

DWORD GetModuleFileNameA(HMODULE /*module*/, LPSTR fileName, DWORD size)
{
    return hostplatform::CopyFileName(HostFunction::GetModuleFileNameA, &hostplatform::AnsiName, fileName, size);
}

DWORD GetModuleFileNameW(HMODULE /*module*/, LPWSTR fileName, DWORD size)
{
    return hostplatform::CopyFileName(HostFunction::GetModuleFileNameW, &hostplatform::WideName, fileName, size);
}

// The host's ANSI code page: ASCII below 0x80 and Latin-1 above, one wide
// character per byte. (Windows-1252 differs from Latin-1 in 0x80-0x9F; no path
// the product converts uses those bytes.) Flags are ignored.
int MultiByteToWideChar(UINT codePage, DWORD /*flags*/, LPCSTR multiByte, int multiByteCount, LPWSTR wide,
                        int wideCount)
{
    if (auto error = hostplatform::internal::InjectedFault(HostFunction::MultiByteToWideChar)) {
        SetLastError(*error);
        return 0;
    }
    if (codePage != CP_ACP || multiByte == nullptr || multiByteCount == 0 || multiByteCount < -1 || wideCount < 0 ||
        (wide == nullptr && wideCount != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // -1: the text up to and including its terminator.
    const int needed = multiByteCount == -1 ? static_cast<int>(std::strlen(multiByte)) + 1 : multiByteCount;
    if (wideCount == 0) {
        return needed;
    }
    if (wideCount < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    for (int i = 0; i < needed; ++i) {
        wide[i] = static_cast<WCHAR>(static_cast<unsigned char>(multiByte[i]));
    }
    return needed;
}

int lstrlenA(LPCSTR text)
{
    return text == nullptr ? 0 : static_cast<int>(std::strlen(text));
}

int lstrlenW(LPCWSTR text)
{
    return text == nullptr ? 0 : static_cast<int>(std::char_traits<char16_t>::length(text));
}
