#include "testsupport/windows/StallingFilterDouble.h"

#include <utility>

namespace testsupport::windows {
namespace {

// A held caller goes on by itself after this, so that a test that fails
// never leaves a thread stuck in a double.
constexpr DWORD LONGEST_HOLD_MS = 30000;

}  // namespace

StallingFilterDouble::StallingFilterDouble(EventLog& log, std::string filterName)
    : FilterDouble(log, std::move(filterName)),
      held(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      letGo(CreateEventA(nullptr, TRUE, FALSE, nullptr))
{
}

StallingFilterDouble::~StallingFilterDouble()
{
    CloseHandle(held);
    CloseHandle(letGo);
}

bool StallingFilterDouble::WaitUntilHeld(DWORD milliseconds) const
{
    return WaitForSingleObject(held, milliseconds) == WAIT_OBJECT_0;
}

void StallingFilterDouble::LetGo()
{
    SetEvent(letGo);
}

HRESULT STDMETHODCALLTYPE StallingFilterDouble::EnumPins(IEnumPins** enumerator)
{
    if (armed.exchange(false)) {
        SetEvent(held);
        WaitForSingleObject(letGo, LONGEST_HOLD_MS);
    }
    return FilterDouble::EnumPins(enumerator);
}

}  // namespace testsupport::windows
