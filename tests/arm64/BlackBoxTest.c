// The ARM64 DLL's black-box test, run under ARM64 Wine: C without the C
// runtime (none exists for this target), using only the DLL's exports and
// COM. One case a run, named on the command line:
//   exports         the four exports, the class factory's answers, creation
//                   with and without an outer object, aggregation and the
//                   handler's interface
//   relay           a level through Wine's filter graph manager to a sink,
//                   over two polls
//   registry-relay  the same with the handler made by CoCreateInstance from
//                   the registered file, which is then unloaded
//   release-in-wait a handler released while its worker waits for the poll
//   load-cycles N   N loads and unloads by the COM loader, with the process's
//                   handle, TLS and memory figures
//   shared-key      the ARM64 DLL's unregistration keeps the shared handler
//                   key while the x86 class is registered
//   registered | unregistered   what regsvr32 left in the registry
#include "BlackBoxFilter.h"
#include "DllUnderTest.h"
#include "ProcessFigures.h"
#include "Tally.h"
#include "TestIds.h"

// The handler's interface: IUnknown, then GetDriverState.
typedef struct MacrovisionBroadcast MacrovisionBroadcast;
// Calls go through slot position, not name, so the order here is a binary contract with the DLL:
// the three IUnknown methods first, GetDriverState fourth. Reordering still compiles but calls the
// wrong method.
typedef struct MacrovisionBroadcastVtbl {
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(MacrovisionBroadcast*, REFIID, void**);
    ULONG(STDMETHODCALLTYPE* AddRef)(MacrovisionBroadcast*);
    ULONG(STDMETHODCALLTYPE* Release)(MacrovisionBroadcast*);
    HRESULT(STDMETHODCALLTYPE* GetDriverState)(MacrovisionBroadcast*, ULONG*);
} MacrovisionBroadcastVtbl;
struct MacrovisionBroadcast {
    const MacrovisionBroadcastVtbl* lpVtbl;
};

// Must agree with the interval the DLL's worker really waits. The limits below derive from it:
// 10000 ms for a poll to arrive, 4900 ms as the earliest first level, 1000 ms before the early
// release, 2500 ms as that release's limit.
static const DWORD POLL_INTERVAL_MS = 5000;
// A non-null marker for out pointers, so a test can tell "not written" from "cleared to NULL". It
// is compared and must not be dereferenced or released.
static void* const UNTOUCHED = (void*)(ULONG_PTR)0x5A5A5A5A;

// Waits until *value equals wanted or the deadline passes; TRUE if it did.
static BOOL WaitForValue(const volatile LONG* value, LONG wanted, DWORD timeoutMs)
{
    // Unsigned subtraction of ticks stays right when the counter wraps: from 0xFFFFFFF0 to 0x10
    // gives 0x20, that is 32 ms.
    const DWORD start = GetTickCount();
    // The value is tested before the deadline, so one that is already there succeeds even with a
    // timeout of 0.
    while (*value != wanted) {
        if (GetTickCount() - start > timeoutMs) {
            return FALSE;
        }
        Sleep(20);
    }
    return TRUE;
}

// The handler aggregated into the capture double, its inner IUnknown kept by
// the double as the proxy filter keeps it.
static BOOL Aggregate(IClassFactory* factory, BlackBoxFilter* capture)
{
    // COM lets an aggregated object be created only for IUnknown, because that pointer is the one
    // interface that does not delegate to the outer object. On failure the double's inner field
    // stays as it was.
    IUnknown* inner = NULL;
    if (!ExpectHr(
            factory->lpVtbl->CreateInstance(factory, BlackBoxFilterUnknown(capture), &IID_IUnknown, (void**)&inner),
            S_OK, "CreateInstance aggregated, for IUnknown")) {
        return FALSE;
    }
    // Ownership of the one reference passes to the double here; ReleaseHandler takes it back.
    capture->inner = inner;
    return TRUE;
}

// The handler as the proxy filter makes it: COM loads the registered file.
static BOOL AggregateThroughRegistry(BlackBoxFilter* capture)
{
    IUnknown* inner = NULL;
    if (!ExpectHr(CoCreateInstance(&GUID_MacrovisionBroadcast, BlackBoxFilterUnknown(capture), CLSCTX_INPROC_SERVER,
                                   &IID_IUnknown, (void**)&inner),
                  S_OK, "CoCreateInstance of the registered handler, aggregated")) {
        return FALSE;
    }
    capture->inner = inner;
    return TRUE;
}

// Needs a preceding successful Aggregate, since inner is used without a null test. An answer of 0
// is possible because references on the handler's other interface count on the outer object, not
// on this one.
static void ReleaseHandler(BlackBoxFilter* capture)
{
    IUnknown* inner = capture->inner;
    // The field is cleared before the release, so a query that reaches the double meanwhile is not
    // passed to an object that is going away.
    capture->inner = NULL;
    Expect(inner->lpVtbl->Release(inner) == 0, "the inner object's last release answers 0");
}

// Checks refusals first, then factory lifetime, then the server lock. DllCanUnloadNow is asked
// between the stages, so each stage has to give back its factories and locks or the later answers
// change.
static void ClassObjectAnswers(const DllUnderTest* dll)
{
    // The first two rows each spoil one argument. The third spoils both, and is the one that shows
    // which check comes first.
    static const struct {
        const GUID* clsid;
        const GUID* iid;
        HRESULT expected;
        const char* what;
    } refusals[] = {
        {&GUID_MacrovisionBroadcast, &IID_IBaseFilter, E_NOINTERFACE, "an interface no factory has"},
        {&IID_IBaseFilter, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE, "a class the DLL does not serve"},
        {&IID_IBaseFilter, &IID_IBaseFilter, E_NOINTERFACE, "both wrong: the interface is compared first"},
    };
    for (size_t index = 0; index < sizeof(refusals) / sizeof(refusals[0]); ++index) {
        // Set afresh for each row, so a write made in one case cannot show up in the next.
        void* object = UNTOUCHED;
        ExpectHr(dll->getClassObject(refusals[index].clsid, refusals[index].iid, &object), refusals[index].expected,
                 refusals[index].what);
        Expect(object == UNTOUCHED, "a refused DllGetClassObject leaves the out pointer alone");
    }
    ExpectHr(dll->canUnloadNow(), S_OK, "DllCanUnloadNow before any factory");

    IClassFactory* first = HandlerFactory(dll);
    IUnknown* second = NULL;
    ExpectHr(dll->getClassObject(&GUID_MacrovisionBroadcast, &IID_IUnknown, (void**)&second), S_OK,
             "DllGetClassObject for IUnknown");
    if (first == NULL || second == NULL) {
        return;
    }
    // Both factories are still held here, so memory reused after a release cannot confuse the
    // comparison.
    Expect((void*)first != (void*)second, "each DllGetClassObject makes a new factory");
    ExpectHr(dll->canUnloadNow(), S_FALSE, "DllCanUnloadNow with factories alive");
    IClassFactory* again = NULL;
    ExpectHr(first->lpVtbl->QueryInterface(first, &IID_IClassFactory, (void**)&again), S_OK,
             "the factory's QueryInterface for IClassFactory");
    Expect(again == first, "the same pointer");
    // HandlerFactory gave the first reference and the query a second, so dropping one leaves 1.
    ExpectCount(again->lpVtbl->Release(again), 1, "the factory's count after that reference is dropped");
    // QueryInterface differs from the other two calls: a refusal here writes NULL, while
    // DllGetClassObject and CreateInstance leave the marker in place.
    void* none = UNTOUCHED;
    ExpectHr(first->lpVtbl->QueryInterface(first, &IID_IBaseFilter, &none), E_NOINTERFACE,
             "the factory's QueryInterface for another interface");
    Expect(none == NULL, "a refused query clears the out pointer");
    ExpectHr(first->lpVtbl->QueryInterface(first, &IID_IUnknown, NULL), E_POINTER,
             "QueryInterface with no out pointer");
    ExpectCount(second->lpVtbl->Release(second), 0, "the second factory's last release");

    // The outer object is missing as well, yet E_POINTER is expected rather than VFW_E_NEED_OWNER:
    // the out pointer is checked first.
    ExpectHr(first->lpVtbl->CreateInstance(first, NULL, &IID_IUnknown, NULL), E_POINTER,
             "CreateInstance with no out pointer");
    void* object = UNTOUCHED;
    ExpectHr(first->lpVtbl->CreateInstance(first, NULL, &IID_IUnknown, &object), VFW_E_NEED_OWNER,
             "CreateInstance without an outer object: the handler exists only aggregated");
    Expect(object == UNTOUCHED, "and the out pointer is not written");

    BlackBoxFilter* capture = BlackBoxFilterNew(FILTER_CAPTURE, L"capture");
    if (!Expect(capture != NULL, "the capture double")) {
        first->lpVtbl->Release(first);
        return;
    }
    object = UNTOUCHED;
    // The double does have an IKsPropertySet of its own, so the refusal must come from the rule
    // that aggregated creation asks for IUnknown.
    ExpectHr(first->lpVtbl->CreateInstance(first, BlackBoxFilterUnknown(capture), &IID_IKsPropertySet, &object),
             E_NOINTERFACE, "CreateInstance aggregated, for an interface other than IUnknown");
    Expect(object == UNTOUCHED, "and the out pointer is not written");

    // The lock is taken through one factory and dropped through another, which shows that it
    // belongs to the server and outlives the factory that set it.
    ExpectHr(first->lpVtbl->LockServer(first, TRUE), S_OK, "LockServer(TRUE)");
    // With this release no factory is left, so the S_FALSE that follows can come from the lock
    // alone.
    ExpectCount(first->lpVtbl->Release(first), 0, "the first factory's last release");
    ExpectHr(dll->canUnloadNow(), S_FALSE, "DllCanUnloadNow with the server locked and no object");
    // A new factory is needed to reach LockServer again. It keeps the DLL busy too, so it must be
    // released before the final DllCanUnloadNow.
    IClassFactory* locked = HandlerFactory(dll);
    if (locked != NULL) {
        ExpectHr(locked->lpVtbl->LockServer(locked, FALSE), S_OK, "LockServer(FALSE)");
        locked->lpVtbl->Release(locked);
    }
    ExpectHr(dll->canUnloadNow(), S_OK, "DllCanUnloadNow once the lock and every object are gone");
    capture->filter.lpVtbl->Release(&capture->filter);
}

// Follows the outer object's count through one aggregation: 1 after creation, 2 while the
// handler's interface is held, 1 once it is given back, 0 at the end. Each step relies on the one
// before having returned its references.
static void AggregationFromTheOuterSide(const DllUnderTest* dll)
{
    IClassFactory* factory = HandlerFactory(dll);
    BlackBoxFilter* capture = BlackBoxFilterNew(FILTER_CAPTURE, L"capture");
    if (factory == NULL || !Expect(capture != NULL, "the capture double")) {
        return;
    }
    // The top bit and the two lowest bits are set, so a read that truncates the word or changes
    // its sign bit shows in the comparison below. It is set before the handler exists, so no read
    // can see an earlier value.
    capture->stateWord = 0x80000003;
    if (!Aggregate(factory, capture)) {
        factory->lpVtbl->Release(factory);
        capture->filter.lpVtbl->Release(&capture->filter);
        return;
    }
    // Released before the DllCanUnloadNow check, so that the S_FALSE there is due to the handler
    // and not to the factory.
    factory->lpVtbl->Release(factory);
    // The double owns the inner object; a counted reference in the other direction would make a
    // cycle in which neither count reaches 0.
    ExpectCount(BlackBoxFilterReferences(capture), 1, "the handler holds no counted reference on its outer object");
    ExpectHr(dll->canUnloadNow(), S_FALSE, "DllCanUnloadNow with a handler alive");

    MacrovisionBroadcast* handler = NULL;
    IUnknown* outer = BlackBoxFilterUnknown(capture);
    // The query goes to the double, which hands it on to the inner object. The pointer that comes
    // back adds its reference to the double, hence the count of 2 below.
    ExpectHr(outer->lpVtbl->QueryInterface(outer, &GUID_MacrovisionBroadcast, (void**)&handler), S_OK,
             "the aggregate answers for the handler's interface");
    if (handler != NULL) {
        ExpectCount(BlackBoxFilterReferences(capture), 2, "a reference on the handler's interface counts on the outer");
        ULONG word = 0;
        ExpectHr(handler->lpVtbl->GetDriverState(handler, &word), S_OK, "GetDriverState");
        ExpectCount(word, 0x80000003, "GetDriverState reads the word through the outer's IKsPropertySet");
        ExpectHr(handler->lpVtbl->GetDriverState(handler, NULL), E_POINTER, "GetDriverState with no out pointer");
        IKsPropertySet* propertySet = NULL;
        // This query runs the other way, from the handler to the double, and must end at the
        // propertySet member embedded in the double itself.
        ExpectHr(handler->lpVtbl->QueryInterface(handler, &IID_IKsPropertySet, (void**)&propertySet), S_OK,
                 "the handler's interface delegates its queries to the outer object");
        Expect(propertySet == &capture->propertySet, "and finds the outer's IKsPropertySet");
        if (propertySet != NULL) {
            propertySet->lpVtbl->Release(propertySet);
        }
        // COM identity: a query for IUnknown through any interface of one object must give the
        // same pointer. If the inner object answered for itself, the aggregate would look like two
        // objects.
        IUnknown* identity = NULL;
        handler->lpVtbl->QueryInterface(handler, &IID_IUnknown, (void**)&identity);
        Expect(identity == outer, "the aggregate's identity is the outer object's");
        if (identity != NULL) {
            identity->lpVtbl->Release(identity);
        }
        // The property set and identity references were already returned, so this one takes the
        // outer count from 2 back to 1.
        handler->lpVtbl->Release(handler);
        ExpectCount(BlackBoxFilterReferences(capture), 1, "every reference through the handler is given back");
    }
    void* other = UNTOUCHED;
    // Asked on the inner IUnknown directly. If that pointer delegated like the handler's interface
    // does, the double would answer with its own IBaseFilter and the query would succeed.
    ExpectHr(capture->inner->lpVtbl->QueryInterface(capture->inner, &IID_IBaseFilter, &other), E_NOINTERFACE,
             "the inner object offers no interface of the outer's");
    Expect(other == NULL, "and clears the out pointer");

    // The handler must go before the double's last release, because it refers to the double
    // without holding a reference that would keep it alive.
    ReleaseHandler(capture);
    ExpectHr(dll->canUnloadNow(), S_OK, "DllCanUnloadNow once the handler is gone");
    ExpectCount(capture->filter.lpVtbl->Release(&capture->filter), 0, "the outer object's last release");
}

// Both checks share one loaded DLL, and the first has to leave it idle for the second to measure
// its own handler. The tally's result travels through Run to become the exit code.
static int RunExports(void)
{
    DllUnderTest dll;
    if (!LoadDllUnderTest(&dll)) {
        return ReportTally();
    }
    ClassObjectAnswers(&dll);
    AggregationFromTheOuterSide(&dll);
    UnloadDllUnderTest(&dll);
    return ReportTally();
}

// Waits until the module is unloaded or the deadline passes; TRUE if it was.
static BOOL WaitForUnload(const WCHAR* name, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    while (GetModuleHandleW(name) != NULL) {
        if (GetTickCount() - start > timeoutMs) {
            return FALSE;
        }
        Sleep(1);
    }
    return TRUE;
}

// The release does not wait for the worker's end: the worker's own reference
// keeps the DLL loaded until it has left, under emulation a little later.
static const DWORD UNLOAD_LIMIT_MS = 10000;

// Through the registry, the DLL under test is not loaded by this program:
// what COM loaded for the class must be unloaded at the end.
static int RunRelay(BOOL throughRegistry)
{
    DllUnderTest dll = {0};
    IFilterGraph* graph = NULL;
    if ((!throughRegistry && !LoadDllUnderTest(&dll)) ||
        !ExpectHr(CoInitializeEx(NULL, COINIT_MULTITHREADED), S_OK, "CoInitializeEx")) {
        return ReportTally();
    }
    if (ExpectHr(CoCreateInstance(&CLSID_FilterGraph, NULL, CLSCTX_INPROC_SERVER, &IID_IFilterGraph, (void**)&graph),
                 S_OK, "Wine's filter graph manager")) {
        BlackBoxFilter* capture = BlackBoxFilterNew(FILTER_CAPTURE, L"capture");
        BlackBoxFilter* sink = BlackBoxFilterNew(FILTER_SINK, L"sink");
        IClassFactory* factory = throughRegistry ? NULL : HandlerFactory(&dll);
        if (capture != NULL && sink != NULL && (throughRegistry || factory != NULL) &&
            ExpectHr(graph->lpVtbl->AddFilter(graph, &capture->filter, L"capture"), S_OK, "AddFilter capture") &&
            ExpectHr(graph->lpVtbl->AddFilter(graph, &sink->filter, L"sink"), S_OK, "AddFilter sink")) {
            const ULONG sinkBaseline = BlackBoxFilterReferences(sink);
            // First poll: a first good read scans the graph and applies level 2.
            capture->stateWord = 2;
            if (throughRegistry ? AggregateThroughRegistry(capture) : Aggregate(factory, capture)) {
                const DWORD start = GetTickCount();
                Expect(WaitForValue(&sink->level, 2, POLL_INTERVAL_MS * 2), "the first poll's level reaches the sink");
                const DWORD first = GetTickCount() - start;
                Expect(first >= POLL_INTERVAL_MS - 100, "not before the first poll interval has passed");
                // Second poll: a new level, no rescan, the same sink.
                capture->stateWord = 3;
                Expect(WaitForValue(&sink->level, 3, POLL_INTERVAL_MS * 2), "the second poll's level reaches the sink");
                ExpectCount((ULONG)sink->setCount, 2, "one Set per change of level");
                Expect(capture->stateReads >= 2, "the worker read the driver's word at each poll");
                Say("relay: level 2 after %lu ms, level 3 after %lu ms, %ld reads\n", (unsigned long)first,
                    (unsigned long)(GetTickCount() - start), (long)capture->stateReads);
                ReleaseHandler(capture);
                // The worker gives its sinks back after the release has
                // returned, once it is done with the handler.
                WaitForValue(&sink->references, (LONG)sinkBaseline, POLL_INTERVAL_MS);
                ExpectCount(BlackBoxFilterReferences(sink), sinkBaseline,
                            "the handler's end gives back its reference on the sink");
            }
            graph->lpVtbl->RemoveFilter(graph, &sink->filter);
            graph->lpVtbl->RemoveFilter(graph, &capture->filter);
        }
        if (factory != NULL) {
            factory->lpVtbl->Release(factory);
        }
        if (sink != NULL) {
            ExpectCount(sink->filter.lpVtbl->Release(&sink->filter), 0, "the sink's last release");
        }
        if (capture != NULL) {
            ExpectCount(capture->filter.lpVtbl->Release(&capture->filter), 0, "the capture double's last release");
        }
        graph->lpVtbl->Release(graph);
    }
    if (throughRegistry) {
        CoFreeUnusedLibrariesEx(0, 0);
        Expect(WaitForUnload(DLL_FILE_NAME, UNLOAD_LIMIT_MS), "the COM loader unloaded the registered file");
        // ARM64 Wine 8 keeps the forwarder's target loaded after the
        // forwarder is gone (seen here: it was still loaded 10 s later;
        // Windows unloads it with the forwarder). What is left to see of it
        // is that it holds nothing.
        HMODULE target = GetModuleHandleW(L"orvmvb_arm64.dll");
        if (target != NULL) {
            PlainExportFunction canUnloadNow = (PlainExportFunction)(void*)GetProcAddress(target, "DllCanUnloadNow");
            Expect(canUnloadNow != NULL, "the forwarder's target exports DllCanUnloadNow");
            if (canUnloadNow != NULL) {
                ExpectHr(canUnloadNow(), S_OK, "the forwarder's target has no object and no lock left");
            }
        }
    } else {
        ExpectHr(dll.canUnloadNow(), S_OK, "DllCanUnloadNow after the relay");
    }
    CoUninitialize();
    UnloadDllUnderTest(&dll);
    return ReportTally();
}

// Releases the handler one fifth into the first poll interval, then checks that the release was
// quick, that no poll happened and that the DLL is idle again. It needs no graph, as the worker
// should not get as far as a poll.
static int RunReleaseInWait(void)
{
    DllUnderTest dll;
    if (!LoadDllUnderTest(&dll)) {
        return ReportTally();
    }
    IClassFactory* factory = HandlerFactory(&dll);
    BlackBoxFilter* capture = BlackBoxFilterNew(FILTER_CAPTURE, L"capture");
    if (factory != NULL && capture != NULL) {
        capture->stateWord = 1;
        if (Aggregate(factory, capture)) {
            // In the middle of the first wait: the worker is blocked on its stop event.
            Sleep(POLL_INTERVAL_MS / 5);
            // About 1000 ms of the 5000 have passed, so a release that sat out the wait would take
            // about 4000 ms, well over the 2500 ms limit below.
            const DWORD start = GetTickCount();
            ReleaseHandler(capture);
            const DWORD took = GetTickCount() - start;
            Say("release in the wait: %lu ms\n", (unsigned long)took);
            Expect(took < POLL_INTERVAL_MS / 2, "the release ends the wait rather than sitting it out");
            // The first read is due only at the end of the interval, so any read here means the
            // stop led to a poll.
            ExpectCount((ULONG)capture->stateReads, 0, "the worker ended without a poll");
            ExpectCount(BlackBoxFilterReferences(capture), 1, "the outer object's count is as before");
        }
        // The factory goes first, so the answer below depends on the handler and its worker alone.
        factory->lpVtbl->Release(factory);
        ExpectHr(dll.canUnloadNow(), S_OK, "DllCanUnloadNow right after the release");
    }
    if (capture != NULL) {
        capture->filter.lpVtbl->Release(&capture->filter);
    }
    UnloadDllUnderTest(&dll);
    return ReportTally();
}

static void PrintFigures(const char* when, const ProcessFigures* figures)
{
    Say("%s: %lu handles, next TLS index %lu, %lu KiB committed private\n", when, (unsigned long)figures->handles,
        (unsigned long)figures->nextTlsIndex, (unsigned long)(figures->privateBytes / 1024));
}

// Ends at once: RunLoadCycles needs a thread that has come and gone before it takes its baseline.
static DWORD WINAPI NothingThread(void* unused)
{
    (void)unused;
    return 0;
}

// One cycle as an application that opens and closes the device: the COM
// loader loads the registered DLL, a handler lives aggregated, and the
// unused library is freed at once.
static BOOL LoadCycle(BlackBoxFilter* capture)
{
    IUnknown* inner = NULL;
    HRESULT result = CoCreateInstance(&GUID_MacrovisionBroadcast, BlackBoxFilterUnknown(capture), CLSCTX_INPROC_SERVER,
                                      &IID_IUnknown, (void**)&inner);
    if (!ExpectHr(result, S_OK, "CoCreateInstance of the registered handler")) {
        return FALSE;
    }
    inner->lpVtbl->Release(inner);
    CoFreeUnusedLibrariesEx(0, 0);
    return Expect(WaitForUnload(DLL_FILE_NAME, UNLOAD_LIMIT_MS), "the COM loader unloaded the DLL within 10 s");
}

// Registers the DLL, warms the process up, takes a baseline, runs the cycles and compares the
// figures. The registration lasts for the whole run, because each cycle finds the DLL through the
// registry.
static int RunLoadCycles(LONG cycles)
{
    DllUnderTest dll;
    // Registration reaches the filter mapper through COM.
    if (!ExpectHr(CoInitializeEx(NULL, COINIT_MULTITHREADED), S_OK, "CoInitializeEx") || !LoadDllUnderTest(&dll) ||
        !ExpectHr(dll.registerServer(), S_OK, "DllRegisterServer")) {
        return ReportTally();
    }
    // The test's own reference must go, or the module would stay loaded and WaitForUnload would
    // time out in every cycle.
    UnloadDllUnderTest(&dll);
    BlackBoxFilter* capture = BlackBoxFilterNew(FILTER_CAPTURE, L"capture");
    if (!Expect(capture != NULL, "the capture double")) {
        return ReportTally();
    }
    // Wine keeps memory of the first thread that ends in a process and of the
    // first load: both happen before the baseline.
    HANDLE thread = CreateThread(NULL, 0, NothingThread, NULL, 0, NULL);
    if (thread != NULL) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    // The warm-up cycle is not counted in done, though its checks do enter the tally.
    LoadCycle(capture);
    const ProcessFigures baseline = ReadProcessFigures();
    PrintFigures("baseline", &baseline);
    const DWORD start = GetTickCount();
    LONG done = 0;
    for (; done < cycles; ++done) {
        if (!LoadCycle(capture)) {
            break;
        }
        // Prints about ten times a run: 1000 cycles give a line every 100. Under 10 cycles the
        // quotient is 0, and the 1 in its place avoids a division by zero.
        if ((done + 1) % (cycles / 10 > 0 ? cycles / 10 : 1) == 0) {
            const ProcessFigures now = ReadProcessFigures();
            Say("cycle %ld: ", (long)(done + 1));
            PrintFigures("now", &now);
        }
    }
    const DWORD took = GetTickCount() - start;
    const ProcessFigures after = ReadProcessFigures();
    PrintFigures("after", &after);
    // Each figure is made signed before the subtraction, so a drop below the baseline prints as a
    // negative number.
    Say("%ld load/unload cycles in %lu ms; handles %+ld, TLS indexes %+ld, private memory %+ld KiB\n", (long)done,
        (unsigned long)took, (long)after.handles - (long)baseline.handles,
        (long)after.nextTlsIndex - (long)baseline.nextTlsIndex,
        ((long)after.privateBytes - (long)baseline.privateBytes) / 1024);
    // The loop breaks at the first failed cycle, so done falls short of cycles if any failed.
    ExpectCount((ULONG)done, (ULONG)cycles, "every cycle loaded, created, released and unloaded");
    // The allowance is for the whole run, not per cycle: a leak of one handle a cycle shows from 5
    // cycles on.
    Expect(after.handles <= baseline.handles + 4, "handles back at the baseline, within 4");
    // No allowance here: a slot that is not freed at unload pushes the next free index up.
    ExpectCount(after.nextTlsIndex, baseline.nextTlsIndex, "no TLS slot lost");
    // Over 1000 cycles this allows about 524 bytes a cycle, so a longer run finds smaller leaks.
    Expect(after.privateBytes <= baseline.privateBytes + 512 * 1024, "committed memory back within 512 KiB");
    capture->filter.lpVtbl->Release(&capture->filter);
    // The DLL was unloaded by the last cycle and has to be loaded again to remove its own
    // registration.
    if (LoadDllUnderTest(&dll)) {
        ExpectHr(dll.unregisterServer(), S_OK, "DllUnregisterServer");
        UnloadDllUnderTest(&dll);
    }
    CoUninitialize();
    return ReportTally();
}

// Reads a key's string value (NULL name: the default) into text.
static LONG ReadText(HKEY root, const WCHAR* path, const WCHAR* name, WCHAR* text, DWORD size)
{
    HKEY key;
    LONG status = RegOpenKeyExW(root, path, 0, KEY_READ, &key);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    DWORD type = 0;
    // size is in bytes, not characters: it goes in as the buffer's capacity. A value that does not
    // fit fails with ERROR_MORE_DATA.
    status = RegQueryValueExW(key, name, NULL, &type, (BYTE*)text, &size);
    RegCloseKey(key);
    // A value that was read but is not a plain string becomes ERROR_INVALID_DATA; a failed read
    // keeps its own code. Use text only after ERROR_SUCCESS.
    return status == ERROR_SUCCESS && type != REG_SZ ? ERROR_INVALID_DATA : status;
}

// The first two paths are relative to HKEY_CLASSES_ROOT, the third to HKEY_LOCAL_MACHINE. All
// three spell out the same class id, and a change to one must be made in the others.
static const WCHAR classKey[] = L"CLSID\\{095016DF-E8C6-401E-907F-76776BB70AAD}";
static const WCHAR serverKey[] = L"CLSID\\{095016DF-E8C6-401E-907F-76776BB70AAD}\\InprocServer32";
static const WCHAR handlerKey[] =
    L"System\\CurrentControlSet\\Control\\MediaInterfaces\\{095016DF-E8C6-401E-907F-76776BB70AAD}";

// view picks the 32-bit or 64-bit registry view, and 0 means the process's own. Any failure to
// open counts as absent, not just a missing key.
static BOOL KeyExists(HKEY root, const WCHAR* path, REGSAM view)
{
    HKEY key;
    if (RegOpenKeyExW(root, path, 0, KEY_READ | view, &key) != ERROR_SUCCESS) {
        return FALSE;
    }
    RegCloseKey(key);
    return TRUE;
}

// The x86 DLL's class in the 32-bit view, as its registration writes it (the
// x86 DLL itself cannot run here: this ARM64 Wine has no x86 emulation).
static BOOL WriteX86Class(void)
{
    static const WCHAR path[] = L"C:\\windows\\syswow64\\orvmvb.dll";
    HKEY key;
    // Creating the subkey also creates the class key above it, which is the one RunSharedKey looks
    // for in this view.
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, serverKey, 0, NULL, 0, KEY_WRITE | KEY_WOW64_32KEY, NULL, &key, NULL) !=
        ERROR_SUCCESS) {
        return FALSE;
    }
    // sizeof counts bytes and includes the terminating null, as REG_SZ data should. The path is
    // only stored; nothing here loads it.
    const LONG status = RegSetValueExW(key, NULL, 0, REG_SZ, (const BYTE*)path, sizeof(path));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

static void DeleteX86Class(void)
{
    // The subkey goes first, because RegDeleteKeyExW refuses to delete a key that still has
    // subkeys.
    RegDeleteKeyExW(HKEY_CLASSES_ROOT, serverKey, KEY_WOW64_32KEY, 0);
    RegDeleteKeyExW(HKEY_CLASSES_ROOT, classKey, KEY_WOW64_32KEY, 0);
}

// The ARM64 DLL's unregistration and the shared handler key: it stays while
// the 32-bit view still has the class (the x86 DLL's, which on ARM64 Windows
// runs under WOW64), and goes with the last class.
static int RunSharedKey(void)
{
    DllUnderTest dll;
    if (!ExpectHr(CoInitializeEx(NULL, COINIT_MULTITHREADED), S_OK, "CoInitializeEx") || !LoadDllUnderTest(&dll)) {
        return ReportTally();
    }
    ExpectHr(dll.registerServer(), S_OK, "DllRegisterServer");
    if (Expect(WriteX86Class(), "the x86 class written in the 32-bit view")) {
        ExpectHr(dll.unregisterServer(), S_OK, "DllUnregisterServer with the x86 class registered");
        Expect(!KeyExists(HKEY_CLASSES_ROOT, classKey, KEY_WOW64_64KEY), "the 64-bit view's class is gone");
        Expect(KeyExists(HKEY_CLASSES_ROOT, classKey, KEY_WOW64_32KEY), "the 32-bit view's class is left alone");
        Expect(KeyExists(HKEY_LOCAL_MACHINE, handlerKey, 0), "the shared handler key stays for the x86 class");
        // The x86 class is removed by hand, which leaves the handler key behind for the second
        // round to clear.
        DeleteX86Class();
        Expect(!KeyExists(HKEY_CLASSES_ROOT, classKey, KEY_WOW64_32KEY), "the x86 class removed");
    }
    // The first unregistration took the 64-bit class away, so it is registered again. This time
    // the other view is empty, and unregistration must find itself the last.
    ExpectHr(dll.registerServer(), S_OK, "DllRegisterServer again");
    ExpectHr(dll.unregisterServer(), S_OK, "DllUnregisterServer as the last architecture");
    Expect(!KeyExists(HKEY_CLASSES_ROOT, classKey, KEY_WOW64_64KEY), "no class left");
    Expect(!KeyExists(HKEY_LOCAL_MACHINE, handlerKey, 0), "the handler key goes with the last class");
    UnloadDllUnderTest(&dll);
    CoUninitialize();
    return ReportTally();
}

static int RunRegistration(BOOL registered)
{
    WCHAR text[MAX_PATH];
    HKEY key;
    const LONG handler = RegOpenKeyExW(HKEY_LOCAL_MACHINE, handlerKey, 0, KEY_READ, &key);
    if (handler == ERROR_SUCCESS) {
        RegCloseKey(key);
    }
    if (!registered) {
        Expect(RegOpenKeyExW(HKEY_CLASSES_ROOT, classKey, 0, KEY_READ, &key) == ERROR_FILE_NOT_FOUND,
               "no class key after unregistration");
        Expect(handler == ERROR_FILE_NOT_FOUND, "no interface handler key after unregistration");
        return ReportTally();
    }
    Expect(handler == ERROR_SUCCESS, "the interface handler key");
    if (Expect(ReadText(HKEY_CLASSES_ROOT, classKey, NULL, text, sizeof(text)) == ERROR_SUCCESS,
               "the class key's name")) {
        Expect(lstrcmpW(text, L"Orvantek Macrovision Broadcast Handler") == 0, "is the handler's name");
    }
    if (Expect(ReadText(HKEY_CLASSES_ROOT, serverKey, L"ThreadingModel", text, sizeof(text)) == ERROR_SUCCESS,
               "ThreadingModel")) {
        Expect(lstrcmpW(text, L"Both") == 0, "is Both");
    }
    if (Expect(ReadText(HKEY_CLASSES_ROOT, serverKey, NULL, text, sizeof(text)) == ERROR_SUCCESS,
               "InprocServer32's path")) {
        // The registered path must be that of the orvmvb.dll beside the
        // program (the forwarder, where there is one), not of the DLL that
        // did the work.
        HMODULE registeredModule = LoadLibraryW(text);
        HMODULE besideModule = LoadLibraryW(DLL_FILE_NAME);
        Expect(registeredModule != NULL && registeredModule == besideModule, "names the DLL under test");
        WCHAR besidePath[MAX_PATH] = {0};
        if (besideModule != NULL && GetModuleFileNameW(besideModule, besidePath, MAX_PATH) > 0) {
            Expect(lstrcmpiW(text, besidePath) == 0, "is the full path of the orvmvb.dll beside the program");
        }
        if (registeredModule != NULL) {
            FreeLibrary(registeredModule);
        }
        if (besideModule != NULL) {
            FreeLibrary(besideModule);
        }
    }
    return ReportTally();
}

// The command line's words after the program's name, ASCII.
static const char* NextWord(const char* text, char* word, int size)
{
    // From "C:\my dir\t.exe" load-cycles 50, with the path in quotes, the first call yields C:\my
    // dir\t.exe and returns the rest from the space before load-cycles. At the end of the text the
    // word is empty.
    int length = 0;
    BOOL quoted = FALSE;
    while (*text == ' ') {
        ++text;
    }
    while (*text != '\0' && (quoted || *text != ' ')) {
        if (*text == '"') {
            // Quotes are dropped from the word and only switch whether a space ends it.
            quoted = !quoted;
        } else if (length < size - 1) {
            // One place is kept for the terminator. Characters beyond that are skipped but still
            // consumed, so an overlong word does not spill into the next one.
            word[length++] = *text;
        }
        ++text;
    }
    word[length] = '\0';
    return text;
}

// Accepts a positive decimal number and nothing else: "50" gives 50, while an empty text, "0",
// "-5" and "12x" all give otherwise.
static LONG ParseCount(const char* text, LONG otherwise)
{
    LONG value = 0;
    if (*text == '\0') {
        return otherwise;
    }
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
    }
    return *text == '\0' && value > 0 ? value : otherwise;
}

static int Run(void)
{
    char program[MAX_PATH];
    char mode[32];
    char argument[32];
    const char* rest = NextWord(GetCommandLineA(), program, sizeof(program));
    rest = NextWord(rest, mode, sizeof(mode));
    NextWord(rest, argument, sizeof(argument));
    if (lstrcmpA(mode, "exports") == 0) {
        return RunExports();
    }
    if (lstrcmpA(mode, "relay") == 0) {
        return RunRelay(FALSE);
    }
    if (lstrcmpA(mode, "registry-relay") == 0) {
        return RunRelay(TRUE);
    }
    if (lstrcmpA(mode, "release-in-wait") == 0) {
        return RunReleaseInWait();
    }
    if (lstrcmpA(mode, "load-cycles") == 0) {
        return RunLoadCycles(ParseCount(argument, 1000));
    }
    if (lstrcmpA(mode, "shared-key") == 0) {
        return RunSharedKey();
    }
    if (lstrcmpA(mode, "registered") == 0 || lstrcmpA(mode, "unregistered") == 0) {
        return RunRegistration(mode[0] == 'r');
    }
    Say("usage: arm64_black_box exports | relay | registry-relay | release-in-wait | load-cycles [N] | shared-key | "
        "registered | "
        "unregistered\n");
    return 2;
}

// The program's entry point: there is no C runtime to call a main.
void WINAPI BlackBoxEntry(void)
{
    // An entry point without a C runtime has no startup code to return to, so the process is ended
    // explicitly and Run's result becomes its exit code.
    ExitProcess((UINT)Run());
}
