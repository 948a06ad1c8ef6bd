// A filter with pins in enumeration order, which may offer an IKsPropertySet
// of its own and whose pin enumeration can fail or end early. Thread-safe
// where a graph walk on the handler's thread meets the test or a real graph:
// pin enumeration, graph membership, state and the counts read back.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/Platform.h"
#include "testsupport/ReferenceCounts.h"
#include "testsupport/doubles/ComObject.h"
#include "testsupport/doubles/EnumeratorDouble.h"
#include "testsupport/doubles/PinDouble.h"
#include "testsupport/doubles/PropertySetDouble.h"

namespace testsupport {

class FilterDouble : public ComObject<IBaseFilter> {
public:
    explicit FilterDouble(std::string name);

    // Pins are named "<filter>.<pin>" and enumerated in the order added.
    // They are added before the filter is handed to anyone.
    PinDouble& AddPin(const std::string& pinName, PIN_DIRECTION direction = PINDIR_INPUT);
    // The filter lets go of the pin, as one does that reconfigures itself:
    // the pin is enumerated no more, and its property set lives on only while
    // referenced. The double itself is kept, so that a call still made on it
    // is recorded rather than undefined.
    void LetGoOfPin(const PinDouble& pin);
    // From now on the filter answers IKsPropertySet with this double, named
    // "<filter>:ks".
    PropertySetDouble& OfferPropertySet();
    // EnumPins answers `result`, with a new enumerator only if `withEnumerator`.
    void AnswerEnumPins(HRESULT result, bool withEnumerator);
    // How the pin enumerators made from now on behave.
    void ScriptPinEnumeration(const EnumerationScript& script);
    // QueryFilterInfo fails with `failure` from now on, giving neither name
    // nor graph; S_OK answers again.
    void AnswerQueryFilterInfo(HRESULT failure);

    PropertySetDouble* PropertySet() const { return propertySet.get(); }
    IFilterGraph* Graph() const;
    int EnumPinsCalls() const;
    const std::string& Name() const { return name; }
    const std::vector<std::unique_ptr<PinDouble>>& Pins() const { return pins; }
    // References still held on the pin enumerators handed out, together.
    long EnumeratorReferences() const;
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
    // Answers IPersist and IMediaFilter, which IBaseFilter extends.
    HRESULT QueryOther(REFIID iid, void** object) override;
    // For pins of a derived double's own kind, named as AddPin names them.
    template <typename Pin>
    Pin& AdoptPin(std::unique_ptr<Pin> pin)
    {
        pins.push_back(std::move(pin));
        return static_cast<Pin&>(*pins.back());
    }

private:
    const std::string name;
    std::vector<std::unique_ptr<PinDouble>> pins;
    std::vector<std::unique_ptr<PinDouble>> pinsLetGo;
    std::unique_ptr<PropertySetDouble> propertySet;

    mutable std::mutex mutex;
    IFilterGraph* graph = nullptr;
    FILTER_STATE state = State_Stopped;
    HRESULT enumPinsResult = S_OK;
    HRESULT queryFilterInfoResult = S_OK;
    bool enumPinsGivesEnumerator = true;
    EnumerationScript pinScript;
    std::vector<std::unique_ptr<PinEnumeratorDouble>> enumerators;
    int enumPinsCalls = 0;
};

}  // namespace testsupport
