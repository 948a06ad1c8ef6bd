/*
 * A DirectShow filter written by hand in C for tests, with no pins and no streaming. One heap
 * object carries two interfaces, IBaseFilter and IKsPropertySet, over a single reference count.
 * Its role decides what the property set answers: a sink accepts the copy-protection level and
 * records it, a capture filter hands out its state word and counts the reads. A capture filter can
 * also hold an inner object, which answers for the broadcast interface and is released when the
 * filter's count reaches 0.
 */
#include "BlackBoxFilter.h"

#include "TestIds.h"

static BlackBoxFilter* FromFilter(IBaseFilter* filter)
{
    return CONTAINING_RECORD(filter, BlackBoxFilter, filter);
}

// The two interfaces sit at different offsets in the object, so each needs its own way back; using
// the wrong one would yield a pointer to the wrong place.
static BlackBoxFilter* FromPropertySet(IKsPropertySet* propertySet)
{
    return CONTAINING_RECORD(propertySet, BlackBoxFilter, propertySet);
}

// IUnknown is answered with the IBaseFilter pointer whichever interface was asked, because
// PropertySetQueryInterface comes here too. That keeps the COM identity unique, so comparing
// IUnknown pointers tells whether two interfaces belong to one filter.
static HRESULT STDMETHODCALLTYPE FilterQueryInterface(IBaseFilter* self, REFIID riid, void** object)
{
    BlackBoxFilter* filter = FromFilter(self);
    if (object == NULL) {
        return E_POINTER;
    }
    *object = NULL;
    if (IsEqualGUID(riid, &IID_IUnknown) || IsEqualGUID(riid, &IID_IPersist) || IsEqualGUID(riid, &IID_IMediaFilter) ||
        IsEqualGUID(riid, &IID_IBaseFilter)) {
        *object = &filter->filter;
    } else if (IsEqualGUID(riid, &IID_IKsPropertySet)) {
        *object = &filter->propertySet;
    } else if (filter->role == FILTER_CAPTURE && filter->inner != NULL &&
               IsEqualGUID(riid, &GUID_MacrovisionBroadcast)) {
        // The aggregate's part the handler serves: its inner object answers.
        return filter->inner->lpVtbl->QueryInterface(filter->inner, riid, object);
    } else {
        return E_NOINTERFACE;
    }
    // Reached only for the filter's own two interfaces. The inner object's answer has returned
    // already, with the counting left to its QueryInterface.
    InterlockedIncrement(&filter->references);
    return S_OK;
}

static ULONG STDMETHODCALLTYPE FilterAddRef(IBaseFilter* self)
{
    return (ULONG)InterlockedIncrement(&FromFilter(self)->references);
}

static ULONG STDMETHODCALLTYPE FilterRelease(IBaseFilter* self)
{
    BlackBoxFilter* filter = FromFilter(self);
    const LONG left = InterlockedDecrement(&filter->references);
    if (left == 0) {
        // The aggregate goes with its inner object, as the proxy filter's does.
        IUnknown* inner = filter->inner;
        // Cleared before the release, so that a query for the broadcast interface during the inner
        // object's teardown gets E_NOINTERFACE instead of being forwarded to an object on its way
        // out.
        filter->inner = NULL;
        if (inner != NULL) {
            // Alive for the inner object's end, which may still call on it.
            filter->references = 1;
            // With the count at 1, an AddRef and Release pair made from in here goes 1, 2, 1. From
            // 0 it would go 0, 1, 0 and free the filter a second time.
            inner->lpVtbl->Release(inner);
        }
        HeapFree(GetProcessHeap(), 0, filter);
    }
    // Taken from the local copy, since the filter may be freed by now.
    return (ULONG)left;
}

static HRESULT STDMETHODCALLTYPE FilterGetClassID(IBaseFilter* self, CLSID* clsid)
{
    (void)self;
    if (clsid == NULL) {
        return E_POINTER;
    }
    ZeroMemory(clsid, sizeof(*clsid));
    return S_OK;
}

// Fills both the Stop and the Pause slot of the table; no state is kept, and FilterGetState
// reports stopped even after a Run.
static HRESULT STDMETHODCALLTYPE FilterStateChange(IBaseFilter* self)
{
    (void)self;
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE FilterRun(IBaseFilter* self, REFERENCE_TIME start)
{
    (void)self;
    (void)start;
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE FilterGetState(IBaseFilter* self, DWORD timeout, FILTER_STATE* state)
{
    (void)self;
    (void)timeout;
    *state = State_Stopped;
    return S_OK;
}

// The clock is neither stored nor referenced, which is why FilterGetSyncSource hands back null.
static HRESULT STDMETHODCALLTYPE FilterSetSyncSource(IBaseFilter* self, IReferenceClock* clock)
{
    (void)self;
    (void)clock;
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE FilterGetSyncSource(IBaseFilter* self, IReferenceClock** clock)
{
    (void)self;
    *clock = NULL;
    return S_OK;
}

// IEnumPins over no pins.
typedef struct NoPins {
    IEnumPins enumerator;
    volatile LONG references;
} NoPins;

// Declared early because NoPinsClone needs it, while its body needs the table that names
// NoPinsClone.
static HRESULT NoPinsNew(IEnumPins** out);

static HRESULT STDMETHODCALLTYPE NoPinsQueryInterface(IEnumPins* self, REFIID riid, void** object)
{
    if (object == NULL) {
        return E_POINTER;
    }
    *object = NULL;
    if (!IsEqualGUID(riid, &IID_IUnknown) && !IsEqualGUID(riid, &IID_IEnumPins)) {
        return E_NOINTERFACE;
    }
    *object = self;
    self->lpVtbl->AddRef(self);
    return S_OK;
}

static ULONG STDMETHODCALLTYPE NoPinsAddRef(IEnumPins* self)
{
    return (ULONG)InterlockedIncrement(&CONTAINING_RECORD(self, NoPins, enumerator)->references);
}

static ULONG STDMETHODCALLTYPE NoPinsRelease(IEnumPins* self)
{
    NoPins* pins = CONTAINING_RECORD(self, NoPins, enumerator);
    const LONG left = InterlockedDecrement(&pins->references);
    if (left == 0) {
        HeapFree(GetProcessHeap(), 0, pins);
    }
    return (ULONG)left;
}

// S_FALSE with 0 fetched is the normal end of an enumeration, so a walk over the pins ends at its
// first call. The caller's array is left untouched.
static HRESULT STDMETHODCALLTYPE NoPinsNext(IEnumPins* self, ULONG count, IPin** pins, ULONG* fetched)
{
    (void)self;
    (void)count;
    (void)pins;
    if (fetched != NULL) {
        *fetched = 0;
    }
    return S_FALSE;
}

static HRESULT STDMETHODCALLTYPE NoPinsSkip(IEnumPins* self, ULONG count)
{
    (void)self;
    (void)count;
    return S_FALSE;
}

static HRESULT STDMETHODCALLTYPE NoPinsReset(IEnumPins* self)
{
    (void)self;
    return S_OK;
}

// There is no position to copy, so a new enumerator is as good as a clone.
static HRESULT STDMETHODCALLTYPE NoPinsClone(IEnumPins* self, IEnumPins** clone)
{
    (void)self;
    return NoPinsNew(clone);
}

static const IEnumPinsVtbl noPinsVtbl = {
    NoPinsQueryInterface, NoPinsAddRef, NoPinsRelease, NoPinsNext, NoPinsSkip, NoPinsReset, NoPinsClone,
};

// The caller owns the one reference the enumerator starts with. On a failed allocation `out` is
// already null.
static HRESULT NoPinsNew(IEnumPins** out)
{
    NoPins* pins;
    if (out == NULL) {
        return E_POINTER;
    }
    pins = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(*pins));
    *out = NULL;
    if (pins == NULL) {
        return E_OUTOFMEMORY;
    }
    pins->enumerator.lpVtbl = (IEnumPinsVtbl*)&noPinsVtbl;
    pins->references = 1;
    *out = &pins->enumerator;
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE FilterEnumPins(IBaseFilter* self, IEnumPins** pins)
{
    (void)self;
    return NoPinsNew(pins);
}

static HRESULT STDMETHODCALLTYPE FilterFindPin(IBaseFilter* self, LPCWSTR id, IPin** pin)
{
    (void)self;
    (void)id;
    *pin = NULL;
    return VFW_E_NOT_FOUND;
}

static HRESULT STDMETHODCALLTYPE FilterQueryFilterInfo(IBaseFilter* self, FILTER_INFO* info)
{
    BlackBoxFilter* filter = FromFilter(self);
    if (info == NULL) {
        return E_POINTER;
    }
    lstrcpynW(info->achName, filter->name, MAX_FILTER_NAME);
    info->pGraph = filter->graph;
    // The caller receives a counted reference and has to release it, as QueryFilterInfo's contract
    // demands.
    if (info->pGraph != NULL) {
        info->pGraph->lpVtbl->AddRef(info->pGraph);
    }
    return S_OK;
}

// The graph is kept without a reference: a graph holds its filters, and a counted pointer back
// would keep both alive. Joining null clears it, after which FilterQueryFilterInfo reports no
// graph. A null name leaves the earlier one in place.
static HRESULT STDMETHODCALLTYPE FilterJoinFilterGraph(IBaseFilter* self, IFilterGraph* graph, LPCWSTR name)
{
    BlackBoxFilter* filter = FromFilter(self);
    filter->graph = graph;
    if (name != NULL) {
        lstrcpynW(filter->name, name, MAX_FILTER_NAME);
    }
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE FilterQueryVendorInfo(IBaseFilter* self, LPWSTR* info)
{
    (void)self;
    *info = NULL;
    return E_NOTIMPL;
}

// The entries are matched by position, so their order must stay that of the interface's methods.
static const IBaseFilterVtbl filterVtbl = {
    FilterQueryInterface, FilterAddRef,  FilterRelease,         FilterGetClassID,      FilterStateChange,
    FilterStateChange,    FilterRun,     FilterGetState,        FilterSetSyncSource,   FilterGetSyncSource,
    FilterEnumPins,       FilterFindPin, FilterQueryFilterInfo, FilterJoinFilterGraph, FilterQueryVendorInfo,
};

static HRESULT STDMETHODCALLTYPE PropertySetQueryInterface(IKsPropertySet* self, REFIID riid, void** object)
{
    IBaseFilter* filter = &FromPropertySet(self)->filter;
    return filter->lpVtbl->QueryInterface(filter, riid, object);
}

static ULONG STDMETHODCALLTYPE PropertySetAddRef(IKsPropertySet* self)
{
    IBaseFilter* filter = &FromPropertySet(self)->filter;
    return filter->lpVtbl->AddRef(filter);
}

// Drops the shared count, so a release through this interface can free the whole filter.
static ULONG STDMETHODCALLTYPE PropertySetRelease(IKsPropertySet* self)
{
    IBaseFilter* filter = &FromPropertySet(self)->filter;
    return filter->lpVtbl->Release(filter);
}

static HRESULT STDMETHODCALLTYPE PropertySetSet(IKsPropertySet* self, REFGUID set, DWORD id, void* instance,
                                                DWORD instanceSize, void* data, DWORD dataSize)
{
    BlackBoxFilter* filter = FromPropertySet(self);
    (void)instance;
    (void)instanceSize;
    if (filter->role != FILTER_SINK || !IsEqualGUID(set, &AM_KSPROPSETID_CopyProt) ||
        id != AM_PROPERTY_COPY_MACROVISION) {
        return E_NOTIMPL;
    }
    // A larger buffer is accepted, but only its first DWORD is read.
    if (data == NULL || dataSize < sizeof(DWORD)) {
        return E_INVALIDARG;
    }
    // The level is stored before the counter moves, so a thread that sees the new count also finds
    // a level at least that recent. Setting the same level again still counts.
    InterlockedExchange(&filter->level, (LONG) * (const DWORD*)data);
    InterlockedIncrement(&filter->setCount);
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE PropertySetGet(IKsPropertySet* self, REFGUID set, DWORD id, void* instance,
                                                DWORD instanceSize, void* data, DWORD dataSize, DWORD* returned)
{
    BlackBoxFilter* filter = FromPropertySet(self);
    (void)instance;
    (void)instanceSize;
    if (filter->role != FILTER_CAPTURE || !IsEqualGUID(set, &GUID_MacrovisionBroadcast) || id != 0) {
        return E_NOTIMPL;
    }
    if (data == NULL || dataSize < sizeof(DWORD) || returned == NULL) {
        return E_INVALIDARG;
    }
    *(DWORD*)data = (DWORD)filter->stateWord;
    *returned = sizeof(DWORD);
    // Counts answered reads only; a refused one has returned above.
    InterlockedIncrement(&filter->stateReads);
    return S_OK;
}

// Claims support under the same conditions as PropertySetSet, so a capture filter does not pass
// for a sink. Only setting is offered: PropertySetGet refuses this property.
static HRESULT STDMETHODCALLTYPE PropertySetQuerySupported(IKsPropertySet* self, REFGUID set, DWORD id, DWORD* support)
{
    BlackBoxFilter* filter = FromPropertySet(self);
    if (filter->role != FILTER_SINK || !IsEqualGUID(set, &AM_KSPROPSETID_CopyProt) ||
        id != AM_PROPERTY_COPY_MACROVISION) {
        return E_NOTIMPL;
    }
    *support = KSPROPERTY_SUPPORT_SET;
    return S_OK;
}

static const IKsPropertySetVtbl propertySetVtbl = {
    PropertySetQueryInterface, PropertySetAddRef, PropertySetRelease, PropertySetSet, PropertySetGet,
    PropertySetQuerySupported,
};

BlackBoxFilter* BlackBoxFilterNew(FilterRole role, const WCHAR* name)
{
    // Zeroed memory leaves the graph, the inner object, the level and the counters empty. An inner
    // object stored later belongs to the filter, whose last release gives it back.
    BlackBoxFilter* filter = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(*filter));
    if (filter == NULL) {
        return NULL;
    }
    filter->filter.lpVtbl = (IBaseFilterVtbl*)&filterVtbl;
    filter->propertySet.lpVtbl = (IKsPropertySetVtbl*)&propertySetVtbl;
    filter->references = 1;
    filter->role = role;
    lstrcpynW(filter->name, name, MAX_FILTER_NAME);
    return filter;
}

// A momentary value: another thread may change the count right after the read.
ULONG BlackBoxFilterReferences(const BlackBoxFilter* filter)
{
    return (ULONG)filter->references;
}

// Adds no reference. The pointer equals the one a query for IUnknown returns, so it can serve as
// the filter's identity.
IUnknown* BlackBoxFilterUnknown(BlackBoxFilter* filter)
{
    return (IUnknown*)&filter->filter;
}
