// The capture filter in the Kernel Streaming proxy's role: it serves the
// driver's state word from a script, finds its interface handler in the
// registry as the proxy does and aggregates it, passing on the queries it
// cannot answer itself. Its last reference going stands for the proxy's
// destruction, which lets go of the handler.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/windows/doubles/CallerHold.h"
#include "testsupport/windows/doubles/DriverScript.h"
#include "testsupport/windows/doubles/LoggingFilterDouble.h"
#include "testsupport/windows/harness/RegisteredServers.h"

namespace testsupport::windows {

class CaptureFilterDouble : public LoggingFilterDouble, public IKsPropertySet {
public:
    struct Options {
        // Without IKsPropertySet no handler can read the driver.
        bool offersPropertySet = true;
        // How its own IKsPropertySet, and its pin "Out", answer the
        // copy-protection property: a driver may support it on either.
        CopyProtectionSupport ownSupport = CopyProtectionSupport::Refusing();
        CopyProtectionSupport pinSupport = CopyProtectionSupport::Absent();
    };

    CaptureFilterDouble(EventLog& log, const std::string& name, std::vector<DriverAnswer> script);
    CaptureFilterDouble(EventLog& log, const std::string& name, std::vector<DriverAnswer> script,
                        Options captureOptions);
    ~CaptureFilterDouble() override;

    // Creates the handler registered for the driver's property set,
    // aggregated into this filter, through the COM loader.
    HRESULT CreateHandler();
    // Lets go of the handler, as the proxy's destruction does; timed.
    void ReleaseHandler();

    bool HoldsHandler() const;
    // Its parts that take the level, by name: its pin, or failing that itself.
    std::vector<std::string> OwnReceivers() const;
    // The registry entry that CreateHandler found.
    const InterfaceHandlerEntry& Registration() const { return registration; }
    // How long the handler's last Release took, once it has been released.
    std::optional<Clock::duration> HandlerReleaseDuration() const;
    // Once armed, holds the next IBaseFilter query from another thread after
    // it has taken its reference: the handler's worker asks the proxy's
    // IKsPropertySet for it before anything else.
    CallerHold& FilterQueryHold() { return filterQueryHold; }
    // Once armed, holds the next EnumPins: a scan, of its own handler or of
    // another one in the same graph, then sits there holding this filter.
    CallerHold& EnumPinsHold() { return enumPinsHold; }
    // Once armed, holds the next driver read after it has been answered and
    // logged: the worker then sits inside its gated call to the proxy.
    CallerHold& DriverReadHold() { return driverReadHold; }
    // The thread of the last read of the driver's word: the handler's worker.
    DWORD ReaderThread() const { return readerThread.load(); }

    // One identity for both bases: the IBaseFilter one.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** enumerator) override;

    HRESULT STDMETHODCALLTYPE Set(REFGUID propertySet, DWORD propertyId, LPVOID instanceData, DWORD instanceLength,
                                  LPVOID data, DWORD dataLength) override;
    HRESULT STDMETHODCALLTYPE Get(REFGUID propertySet, DWORD propertyId, LPVOID instanceData, DWORD instanceLength,
                                  LPVOID data, DWORD dataLength, DWORD* returned) override;
    HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID propertySet, DWORD propertyId, DWORD* support) override;

protected:
    HRESULT QueryOther(REFIID iid, void** object) override;
    void ReplaceScript(std::vector<DriverAnswer> answers) { script.Replace(std::move(answers)); }

private:
    const bool offersPropertySet;
    const Options options;
    DriverScript script;
    CopyProtectionProperty copyProtection;
    InterfaceHandlerEntry registration{};
    CallerHold filterQueryHold;
    CallerHold enumPinsHold;
    CallerHold driverReadHold;
    std::atomic<DWORD> readerThread{0};

    mutable std::mutex handlerMutex;
    IUnknown* handler = nullptr;  // the aggregated object's own IUnknown
    std::optional<Clock::duration> handlerReleaseDuration;
};

}  // namespace testsupport::windows
