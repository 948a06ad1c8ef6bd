// A filter whose EnumPins, once armed, holds the next thread that calls it
// until the test lets it go: the handler's worker then sits inside a scan, holding the
// graph, the filter enumerator and this filter, while the application lets
// go of the graph.
#pragma once

#include <atomic>
#include <string>

#include "testsupport/windows/FilterDouble.h"

namespace testsupport::windows {

class StallingFilterDouble : public FilterDouble {
public:
    StallingFilterDouble(EventLog& log, std::string name);
    ~StallingFilterDouble() override;
    StallingFilterDouble(const StallingFilterDouble&) = delete;
    StallingFilterDouble& operator=(const StallingFilterDouble&) = delete;

    // The next EnumPins holds its caller.
    void HoldNextEnumPins() { armed.store(true); }
    // True once a caller is held in EnumPins (within `milliseconds`).
    bool WaitUntilHeld(DWORD milliseconds) const;
    // Lets the held caller go on.
    void LetGo();

    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** enumerator) override;

private:
    std::atomic<bool> armed{false};
    HANDLE held;
    HANDLE letGo;
};

}  // namespace testsupport::windows
