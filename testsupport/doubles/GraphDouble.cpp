/*
 * Keeps a list of borrowed filter doubles and hands out enumerators over copies of it, with the
 * answer and script the test has set. Add and Remove change the list under the mutex, then tell
 * the filter which graph it is in. The enumerators made stay in the graph's own list, so that
 * their resets and references can be read after a walk.
 */
#include "testsupport/doubles/GraphDouble.h"

#include <algorithm>

namespace testsupport {

GraphDouble::GraphDouble(std::string graphName) : name(std::move(graphName))
{
    LogCallsAs(name);
}

void GraphDouble::Add(FilterDouble& filter)
{
    {
        std::lock_guard<std::mutex> guard(mutex);
        filters.push_back(&filter);
    }
    // Called after the guard's block has ended: the mutex is not recursive, so a filter that
    // called back into the graph would otherwise deadlock.
    filter.JoinFilterGraph(this, nullptr);
}

void GraphDouble::Remove(FilterDouble& filter)
{
    {
        std::lock_guard<std::mutex> guard(mutex);
        // Takes out every entry for the filter, even if it was added twice; a filter not in the
        // list changes nothing here.
        filters.erase(std::remove(filters.begin(), filters.end(), &filter), filters.end());
    }
    filter.JoinFilterGraph(nullptr, nullptr);
}

void GraphDouble::AnswerEnumFilters(HRESULT result, bool withEnumerator)
{
    std::lock_guard<std::mutex> guard(mutex);
    enumFiltersResult = result;
    enumFiltersGivesEnumerator = withEnumerator;
}

void GraphDouble::ScriptFilterEnumeration(const EnumerationScript& script)
{
    std::lock_guard<std::mutex> guard(mutex);
    filterScript = script;
}

int GraphDouble::EnumeratorResets() const
{
    std::lock_guard<std::mutex> guard(mutex);
    int resets = 0;
    for (const auto& enumerator : enumerators) {
        resets += enumerator->ResetCalls();
    }
    return resets;
}

void GraphDouble::CollectReferences(ReferenceCounts& counts) const
{
    std::lock_guard<std::mutex> guard(mutex);
    counts[name] = References();
    for (const auto& enumerator : enumerators) {
        counts[enumerator->Name()] = enumerator->References();
    }
    for (const FilterDouble* filter : filters) {
        filter->CollectReferences(counts);
    }
}

HRESULT STDMETHODCALLTYPE GraphDouble::EnumFilters(IEnumFilters** out)
{
    Record("EnumFilters");
    ++enumFiltersCalls;
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    std::lock_guard<std::mutex> guard(mutex);
    if (enumFiltersGivesEnumerator) {
        // A copy, so a later Add or Remove does not disturb a walk under way. The pointers carry
        // no reference until Next adds one.
        std::vector<IBaseFilter*> items(filters.begin(), filters.end());
        // Numbered from 1: the first enumerator of "graph" is "graph.filters#1".
        enumerators.push_back(std::make_unique<FilterEnumeratorDouble>(
            name + ".filters#" + std::to_string(enumerators.size() + 1), std::move(items), filterScript));
        *out = enumerators.back().get();
        (*out)->AddRef();
    }
    // Independent of the enumerator: a failure may come with one, and S_OK with null.
    return enumFiltersResult;
}

// Only Add() builds the graph, so that it knows its filters as doubles.
HRESULT STDMETHODCALLTYPE GraphDouble::AddFilter(IBaseFilter*, LPCWSTR)
{
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE GraphDouble::RemoveFilter(IBaseFilter*)
{
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE GraphDouble::FindFilterByName(LPCWSTR, IBaseFilter** filter)
{
    if (filter != nullptr) {
        *filter = nullptr;
    }
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE GraphDouble::ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*)
{
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE GraphDouble::Reconnect(IPin*)
{
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE GraphDouble::Disconnect(IPin*)
{
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE GraphDouble::SetDefaultSyncSource()
{
    return S_OK;
}

}  // namespace testsupport
