// The module's file name and string lengths.
#include <algorithm>
#include <cstring>
#include <string>

#include "Internal.h"

namespace hostplatform {
namespace {

const char16_t* const DEFAULT_PATH = u"C:\\orvantek\\orvmvb.dll";

// The mutex guards path, which SetModuleFileName may replace while another thread is copying it
// out.
struct ModuleFileName {
    std::mutex mutex;
    std::u16string path = DEFAULT_PATH;
};

ModuleFileName& FileName()
{
    static auto* name = new ModuleFileName;
    return *name;
}

}  // namespace

void SetModuleFileName(const std::u16string& path)
{
    ModuleFileName& name = FileName();
    std::lock_guard<std::mutex> guard(name.mutex);
    name.path = path;
}

void internal::ResetModuleFileName()
{
    SetModuleFileName(DEFAULT_PATH);
}

}  // namespace hostplatform

BOOL DisableThreadLibraryCalls(HMODULE /*module*/)
{
    // Accepts any module and changes nothing.
    return TRUE;
}

// Windows XP and later: a name that does not fit is cut to size - 1
// characters, terminated, and reported as `size` with ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameW(HMODULE /*module*/, LPWSTR fileName, DWORD size)
{
    if (auto error = hostplatform::internal::InjectedFault(hostplatform::HostFunction::GetModuleFileNameW)) {
        SetLastError(*error);
        return 0;
    }
    // A null buffer is allowed past this check only with size 0, which the check below then turns
    // into a failure without writing.
    if (fileName == nullptr && size != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    hostplatform::ModuleFileName& name = hostplatform::FileName();
    std::lock_guard<std::mutex> guard(name.mutex);
    if (size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Equality is already too small, because the terminator needs a place. A 5-character path with
    // size 5 yields 4 characters and returns 5; with size 6 it fits and also returns 5, so only
    // the last error tells the two apart.
    if (name.path.size() >= size) {
        std::copy_n(name.path.data(), size - 1, fileName);
        fileName[size - 1] = WCHAR{};
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    // The extra character copied is the terminator, which the returned length leaves out.
    std::copy_n(name.path.c_str(), name.path.size() + 1, fileName);
    return static_cast<DWORD>(name.path.size());
}

int lstrlenA(LPCSTR text)
{
    return text == nullptr ? 0 : static_cast<int>(std::strlen(text));
}

int lstrlenW(LPCWSTR text)
{
    // Counts 16-bit units up to the terminator, so a surrogate pair counts as 2. wcslen would not
    // do, since wchar_t may be wider than 16 bits.
    return text == nullptr ? 0 : static_cast<int>(std::char_traits<char16_t>::length(text));
}
