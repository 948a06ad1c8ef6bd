// A filter whose EnumPins, once armed, holds the next thread that calls it
// until the test lets it go: the handler's worker then sits inside a scan, holding the
// graph, the filter enumerator and this filter, while the application lets
// go of the graph.
#pragma once

#include <string>

#include "testsupport/windows/doubles/CallerHold.h"
#include "testsupport/windows/doubles/LoggingFilterDouble.h"

namespace tests {

class StallingFilterDouble : public testsupport::windows::LoggingFilterDouble {
public:
    StallingFilterDouble(testsupport::windows::EventLog& log, std::string name);

    // The next EnumPins from another thread holds its caller.
    void HoldNextEnumPins() { hold.Arm(); }
    // True once a caller is held in EnumPins (within `milliseconds`).
    bool WaitUntilHeld(DWORD milliseconds) const { return hold.WaitUntilHeld(milliseconds); }
    // Lets the held caller go on.
    void LetGo() { hold.LetGo(); }

    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** enumerator) override;

private:
    testsupport::windows::CallerHold hold;
};

}  // namespace tests
