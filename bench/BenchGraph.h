// A filter graph model for timing: filters, pins and property sets that do no
// bookkeeping and allocate nothing while they are walked, so that a timing is
// the relay's own work. (The doubles of testsupport record every call and keep
// every enumerator they hand out, which is what tests need and what would
// swamp a figure taken over millions of scans.)
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "common/Platform.h"
#include "testsupport/doubles/ComObject.h"

namespace bench {

// Every call the relay makes on the graph's objects, counted while a
// benchmark asks for it; calls that one object makes on another inside such a
// call (a query passed on, the AddRef of a query) are not the relay's and are
// not counted. Off, a call costs one relaxed load more.
class GraphCalls {
public:
    static void StartCounting()
    {
        count.store(0, std::memory_order_relaxed);
        counting.store(true, std::memory_order_relaxed);
    }
    static long StopCounting()
    {
        counting.store(false, std::memory_order_relaxed);
        return count.load(std::memory_order_relaxed);
    }

    // One call, for the scope of the callee.
    class Scope {
    public:
        Scope() : counted(counting.load(std::memory_order_relaxed))
        {
            if (!counted) {
                return;
            }
            // cppcheck-suppress knownConditionTrueFalse ; a call made inside another comes here with depth above 0
            if (depth == 0) {
                count.fetch_add(1, std::memory_order_relaxed);
            }
            ++depth;
        }
        ~Scope()
        {
            if (counted) {
                --depth;
            }
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        const bool counted;
    };

private:
    static inline std::atomic<bool> counting{false};
    static inline std::atomic<long> count{0};
    static inline thread_local int depth = 0;
};

// The IUnknown calls of a bench object, counted.
template <typename Base>
class CallCounted : public Base {
public:
    using Base::Base;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        const GraphCalls::Scope call;
        return Base::QueryInterface(iid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override
    {
        const GraphCalls::Scope call;
        return Base::AddRef();
    }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const GraphCalls::Scope call;
        return Base::Release();
    }
};

// An IKsPropertySet that answers the copy-protection support question with
// fixed bits, counts Set calls, and serves a driver state word to Get.
class CountingPropertySet : public CallCounted<testsupport::ComObject<IKsPropertySet>> {
public:
    // Interfaces it lacks are asked of `owner` (the pin or filter it belongs to).
    CountingPropertySet(IUnknown* ownerObject, DWORD support) : owner(ownerObject), supportBits(support) {}

    void SetDriverWord(ULONG word) { driverWord.store(word, std::memory_order_relaxed); }
    long SetCalls() const { return setCalls.load(std::memory_order_relaxed); }
    long GetCalls() const { return getCalls.load(std::memory_order_relaxed); }

    HRESULT STDMETHODCALLTYPE Set(REFGUID propertySet, DWORD propertyId, LPVOID instanceData, DWORD instanceLength,
                                  LPVOID data, DWORD dataLength) override;
    HRESULT STDMETHODCALLTYPE Get(REFGUID propertySet, DWORD propertyId, LPVOID instanceData, DWORD instanceLength,
                                  LPVOID data, DWORD dataLength, DWORD* returned) override;
    HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID propertySet, DWORD propertyId, DWORD* support) override;

protected:
    HRESULT QueryOther(REFIID iid, void** object) override;

private:
    IUnknown* const owner;
    const DWORD supportBits;
    std::atomic<ULONG> driverWord{0};
    std::atomic<long> setCalls{0};
    std::atomic<long> getCalls{0};
};

// An enumerator over a fixed array that is rewound each time it is handed out,
// instead of a new one being made.
template <typename Enumerator, typename Item>
class RewindingEnumerator : public CallCounted<testsupport::ComObject<Enumerator>> {
public:
    explicit RewindingEnumerator(const std::vector<Item*>& enumerated) : items(enumerated) {}

    Enumerator* HandOut()
    {
        position = 0;
        this->AddRef();
        return this;
    }

    HRESULT STDMETHODCALLTYPE Next(ULONG count, Item** out, ULONG* fetched) override
    {
        const GraphCalls::Scope call;
        ULONG served = 0;
        while (served < count && position < items.size()) {
            Item* item = items[position++];
            item->AddRef();
            out[served++] = item;
        }
        if (fetched != nullptr) {
            *fetched = served;
        }
        return served == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override
    {
        position += count;
        return position <= items.size() ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override
    {
        position = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(Enumerator** clone) override
    {
        *clone = nullptr;
        return E_NOTIMPL;
    }

private:
    const std::vector<Item*>& items;
    std::size_t position = 0;
};

class BenchPin : public CallCounted<testsupport::ComObject<IPin>> {
public:
    explicit BenchPin(DWORD supportBits) : propertySet(Unknown(), supportBits) {}

    CountingPropertySet& PropertySet() { return propertySet; }

    HRESULT STDMETHODCALLTYPE Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Disconnect() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override;
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override;
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EndOfStream() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE BeginFlush() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EndFlush() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return E_NOTIMPL; }

protected:
    HRESULT QueryOther(REFIID iid, void** object) override;

private:
    CountingPropertySet propertySet;
};

class BenchFilter : public CallCounted<testsupport::ComObject<IBaseFilter>> {
public:
    BenchFilter(int pinCount, DWORD pinSupport, DWORD firstPinSupport, DWORD filterSupport);

    void JoinGraph(IFilterGraph* joined) { graph = joined; }
    CountingPropertySet& PropertySet() { return propertySet; }
    BenchPin& Pin(std::size_t index) { return *pins[index]; }
    std::size_t PinCount() const { return pins.size(); }

    HRESULT STDMETHODCALLTYPE GetClassID(CLSID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Stop() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Pause() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetState(DWORD, FILTER_STATE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** out) override;
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR, IPin**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override;
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph*, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }

protected:
    HRESULT QueryOther(REFIID iid, void** object) override;

private:
    std::vector<std::unique_ptr<BenchPin>> pins;
    std::vector<IPin*> pinItems;
    RewindingEnumerator<IEnumPins, IPin> pinEnumerator{pinItems};
    CountingPropertySet propertySet;
    IFilterGraph* graph = nullptr;
};

// Which filters and pins of a graph are copy-protection sinks. Every pin and
// filter offers IKsPropertySet, so each one costs the scan a query and a
// support test; only the first pin of each of the last `sinkFilters` filters
// says it can be set.
struct GraphShape {
    int filters;
    int pinsPerFilter;
    int sinkFilters;
};

class BenchGraph : public CallCounted<testsupport::ComObject<IFilterGraph>> {
public:
    explicit BenchGraph(const GraphShape& shape);

    // The first filter, where the scan starts: the capture filter.
    BenchFilter& CaptureFilter() { return *filters.front(); }
    BenchFilter& Filter(std::size_t index) { return *filters[index]; }
    std::size_t FilterCount() const { return filters.size(); }
    // Set calls received by every sink of the graph.
    long SinkSetCalls() const;

    HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters** out) override;
    HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Disconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() override { return E_NOTIMPL; }

private:
    std::vector<std::unique_ptr<BenchFilter>> filters;
    std::vector<IBaseFilter*> filterItems;
    RewindingEnumerator<IEnumFilters, IBaseFilter> filterEnumerator{filterItems};
};

}  // namespace bench
