// The IBaseFilter half of the filter doubles: a name, pins in a fixed order,
// and membership of one graph, enough for Wine's Filter Graph Manager to add,
// enumerate and remove the filter. The IKsPropertySet half is the derived
// class's. Pin enumerators handed out stay owned here, so that their counts
// can be read after the scan has released them.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/Platform.h"
#include "testsupport/ComObject.h"
#include "testsupport/windows/CopyProtectionSupport.h"
#include "testsupport/windows/FilterPinDouble.h"

namespace testsupport::windows {

class PinEnumeratorDouble;

class FilterDouble : public ComObject<IBaseFilter, IKsPropertySet> {
public:
    FilterDouble(EventLog& log, std::string name, bool offersPropertySet);
    ~FilterDouble() override;

    // Pins are added before the filter is handed to anyone.
    FilterPinDouble& AddPin(const std::string& pinName, PIN_DIRECTION direction, CopyProtectionSupport support);

    const std::string& Name() const { return filterName; }
    const std::vector<std::unique_ptr<FilterPinDouble>>& Pins() const { return pins; }
    IBaseFilter* Filter() { return this; }
    // References still held on the pin enumerators it has handed out.
    long EnumeratorReferences() const;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;

    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* classId) override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
    HRESULT STDMETHODCALLTYPE GetState(DWORD timeout, FILTER_STATE* state) override;
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override;
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override;
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** enumerator) override;
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;
    HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override;
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR graphName) override;
    HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* vendorInfo) override;

protected:
    HRESULT QueryOther(REFIID iid, void** object) override;
    EventLog& Log() { return eventLog; }

private:
    EventLog& eventLog;
    const std::string filterName;
    const bool offersPropertySet;
    std::vector<std::unique_ptr<FilterPinDouble>> pins;

    mutable std::mutex mutex;
    IFilterGraph* graph = nullptr;  // DirectShow filters hold no reference on their graph
    FILTER_STATE state = State_Stopped;
    std::vector<std::unique_ptr<PinEnumeratorDouble>> enumerators;
};

}  // namespace testsupport::windows
