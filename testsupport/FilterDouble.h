// A filter with pins in enumeration order, which may offer an IKsPropertySet
// of its own and whose pin enumeration can fail or end early.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/Platform.h"
#include "testsupport/ComObject.h"
#include "testsupport/EnumeratorDouble.h"
#include "testsupport/PinDouble.h"
#include "testsupport/PropertySetDouble.h"
#include "testsupport/ReferenceCounts.h"

namespace testsupport {

class FilterDouble : public ComObject<IBaseFilter> {
public:
    explicit FilterDouble(std::string name);

    // Pins are named "<filter>.<pin>" and enumerated in the order added.
    PinDouble& AddPin(const std::string& pinName, PIN_DIRECTION direction = PINDIR_INPUT);
    // From now on the filter answers IKsPropertySet with this double, named
    // "<filter>:ks".
    PropertySetDouble& OfferPropertySet();
    // EnumPins answers `result`, with a new enumerator only if `withEnumerator`.
    void AnswerEnumPins(HRESULT result, bool withEnumerator);
    // How the pin enumerators made from now on behave.
    void ScriptPinEnumeration(const EnumerationScript& script);

    PropertySetDouble* PropertySet() const { return propertySet.get(); }
    IFilterGraph* Graph() const { return graph; }
    int EnumPinsCalls() const { return enumPinsCalls; }
    const std::string& Name() const { return name; }
    void CollectReferences(ReferenceCounts& counts) const;

    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* classId) override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
    HRESULT STDMETHODCALLTYPE GetState(DWORD timeout, FILTER_STATE* state) override;
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override;
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override;
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** pins) override;
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;
    // Gives the graph it joined with a reference, or null.
    HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override;
    // Keeps the graph without a reference, as filters do: the graph owns them.
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* joined, LPCWSTR joinedName) override;
    HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* vendorInfo) override;

protected:
    HRESULT QueryOther(REFIID iid, void** object) override;

private:
    const std::string name;
    std::vector<std::unique_ptr<PinDouble>> pins;
    std::unique_ptr<PropertySetDouble> propertySet;
    IFilterGraph* graph = nullptr;
    HRESULT enumPinsResult = S_OK;
    bool enumPinsGivesEnumerator = true;
    EnumerationScript pinScript;
    std::vector<std::unique_ptr<PinEnumeratorDouble>> enumerators;
    int enumPinsCalls = 0;
};

}  // namespace testsupport
