/*
 * Implements the test environment twice, with _WIN32 choosing between the real system and the host
 * layer's hooks. On Windows each DebugOutputLines owns a capture object. On the host all of them
 * read one shared record, which the constructor clears, so a second instance would erase what the
 * first had collected.
 */
#include "ContractEnvironment.h"

#ifdef _WIN32
#include "testsupport/windows/harness/DebugOutputCapture.h"
#else
#include <unistd.h>

#include "hostplatform/TestHooks.h"
#endif

namespace tests {

#ifdef _WIN32

std::uint32_t ProcessId()
{
    return GetCurrentProcessId();
}

bool RunningUnderWine()
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // Wine's ntdll exports this name and Windows' does not, so finding it is enough.
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

ComNotInitialised::ComNotInitialised() = default;
ComNotInitialised::~ComNotInitialised() = default;

struct DebugOutputLines::Capture {
    testsupport::windows::DebugOutputCapture capture;
};

DebugOutputLines::DebugOutputLines() : capture(std::make_unique<Capture>()) {}
// Defaulted here because unique_ptr can delete Capture only where that type is complete.
DebugOutputLines::~DebugOutputLines() = default;
bool DebugOutputLines::Active() const
{
    return capture->capture.Active();
}
std::vector<std::string> DebugOutputLines::Lines() const
{
    return capture->capture.Lines();
}

#else

std::uint32_t ProcessId()
{
    return static_cast<std::uint32_t>(getpid());
}

bool RunningUnderWine()
{
    return false;
}

ComNotInitialised::ComNotInitialised()
{
    hostplatform::SetComInitialized(false);
}
// Switches COM on whatever the state was before, so these guards do not nest.
ComNotInitialised::~ComNotInitialised()
{
    hostplatform::SetComInitialized(true);
}

struct DebugOutputLines::Capture {};

DebugOutputLines::DebugOutputLines()
{
    hostplatform::ClearDebugOutput();
}
DebugOutputLines::~DebugOutputLines() = default;
bool DebugOutputLines::Active() const
{
    return true;
}
std::vector<std::string> DebugOutputLines::Lines() const
{
    return hostplatform::DebugOutput();
}

#endif

}  // namespace tests
