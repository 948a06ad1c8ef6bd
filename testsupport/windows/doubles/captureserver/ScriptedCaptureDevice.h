// A capture device's filter as the Kernel Streaming proxy is one: created by
// the device moniker's bind, it learns from the moniker's values (standing in
// for its driver) which property sets the driver reports and what it answers,
// and for each set it creates the interface handler registered under
// MediaInterfaces, aggregated into itself. It lives until its last reference
// goes, which lets go of the handlers first.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "testsupport/windows/doubles/CaptureFilterDouble.h"

namespace testsupport::windows {

// Constructed before the filter that records into it.
struct OwnEventLog {
    EventLog ownLog;
};

class ScriptedCaptureDevice final : private OwnEventLog, public CaptureFilterDouble, public IPersistPropertyBag {
public:
    ScriptedCaptureDevice();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* classId) override;
    HRESULT STDMETHODCALLTYPE InitNew() override;
    HRESULT STDMETHODCALLTYPE Load(IPropertyBag* bag, IErrorLog* errorLog) override;
    HRESULT STDMETHODCALLTYPE Save(IPropertyBag* bag, BOOL clearDirty, BOOL saveAll) override;

    // A driver that does not report the state word's set does not answer it.
    HRESULT STDMETHODCALLTYPE Get(REFGUID setId, DWORD propertyId, LPVOID instanceData, DWORD instanceLength,
                                  LPVOID data, DWORD dataLength, DWORD* returned) override;
    HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID setId, DWORD propertyId, DWORD* support) override;

protected:
    HRESULT QueryOther(REFIID iid, void** object) override;

private:
    ~ScriptedCaptureDevice() override = default;
    bool Reports(REFGUID setId) const;
    void ReleaseHandlers();

    std::atomic<bool> destroying{false};
    mutable std::mutex mutex;
    std::vector<GUID> reportedSets;
    std::vector<IUnknown*> handlers;  // each aggregated object's own IUnknown
};

}  // namespace testsupport::windows
