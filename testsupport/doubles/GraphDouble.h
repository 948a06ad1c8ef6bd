// A filter graph holding filter doubles in enumeration order, whose filter
// enumeration can fail, give no enumerator, or end early. Thread-safe: two
// handlers' workers may walk it at once.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/Platform.h"
#include "testsupport/ReferenceCounts.h"
#include "testsupport/doubles/ComObject.h"
#include "testsupport/doubles/EnumeratorDouble.h"
#include "testsupport/doubles/FilterDouble.h"

namespace testsupport {

class GraphDouble : public ComObject<IFilterGraph> {
public:
    explicit GraphDouble(std::string name = "graph");

    // Joins the filter to this graph, after the filters added before. The
    // graph does not own it: the test does.
    void Add(FilterDouble& filter);
    // Takes the filter out, as a graph does before its last release of it.
    void Remove(FilterDouble& filter);
    // EnumFilters answers `result`, with a new enumerator only if `withEnumerator`.
    void AnswerEnumFilters(HRESULT result, bool withEnumerator);
    // How the filter enumerators made from now on behave.
    void ScriptFilterEnumeration(const EnumerationScript& script);

    int EnumFiltersCalls() const { return enumFiltersCalls.load(); }
    // Reset calls on every filter enumerator handed out.
    int EnumeratorResets() const;
    const std::string& Name() const { return name; }
    // The graph, its enumerators and every filter in it.
    void CollectReferences(ReferenceCounts& counts) const;

    HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter* filter, LPCWSTR filterName) override;
    HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter* filter) override;
    HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters** filters) override;
    HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR filterName, IBaseFilter** filter) override;
    HRESULT STDMETHODCALLTYPE ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* mediaType) override;
    HRESULT STDMETHODCALLTYPE Reconnect(IPin* pin) override;
    HRESULT STDMETHODCALLTYPE Disconnect(IPin* pin) override;
    HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() override;

private:
    const std::string name;
    mutable std::mutex mutex;
    std::vector<FilterDouble*> filters;
    HRESULT enumFiltersResult = S_OK;
    bool enumFiltersGivesEnumerator = true;
    EnumerationScript filterScript;
    std::vector<std::unique_ptr<FilterEnumeratorDouble>> enumerators;
    std::atomic<int> enumFiltersCalls{0};
};

}  // namespace testsupport
