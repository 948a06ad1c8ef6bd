// The handler's worker among the threads of a real process: released by a
// thread that holds the loader lock, with or without a sink whose last
// release waits for a thread of its own, two handlers whose workers each make
// the other's last release, and the apartment its calls come from. Every
// thread of this program that joins COM joins a single-threaded apartment,
// so that only the worker itself can bring it into the multithreaded one.
//
// A worker that hangs is ended by force once its test has failed, so that
// the program always ends.
#include <gtest/gtest.h>

#include <dshow.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/InterfaceHolder.h"
#include "tests/wine/LoaderLock.h"
#include "testsupport/OwnedHandle.h"
#include "testsupport/windows/doubles/CaptureFilterDouble.h"
#include "testsupport/windows/doubles/KsIdentifiers.h"
#include "testsupport/windows/doubles/LoggingFilterDouble.h"
#include "testsupport/windows/doubles/TestGraph.h"
#include "testsupport/windows/doubles/Timeline.h"
#include "testsupport/windows/harness/ComApartment.h"
#include "testsupport/windows/harness/LoadedServer.h"

namespace tests {
namespace {

using namespace std::chrono_literals;
using testsupport::OwnedHandle;
using testsupport::windows::CaptureFilterDouble;
using testsupport::windows::Clock;
using testsupport::windows::CopyProtectionProperty;
using testsupport::windows::CopyProtectionSupport;
using testsupport::windows::DRIVER_STATE_SET;
using testsupport::windows::EventKind;
using testsupport::windows::EventLog;
using testsupport::windows::LoadedServer;
using testsupport::windows::Seconds;
using testsupport::windows::TestGraph;
using testsupport::windows::TimeUntil;

// The first read comes one poll interval after creation.
constexpr auto FIRST_READ_WITHIN = 15s;
// Apart enough for one scan to be held before the other starts.
constexpr DWORD HALF_A_POLL_INTERVAL_MS = 2500;
// Far beyond what a release takes (milliseconds) on a loaded machine.
constexpr DWORD RELEASE_WITHIN_MS = 10000;
// How long a sink's last release waits for its own thread: far beyond what a
// thread's end takes, and well within RELEASE_WITHIN_MS, so that a release
// held up by it still returns and the test can tell.
constexpr DWORD SINK_THREAD_END_WITHIN_MS = 3000;

class SingleThreadedApartment : public testing::Environment {
public:
    void SetUp() override
    {
        apartment = std::make_unique<testsupport::windows::ComApartment>(COINIT_APARTMENTTHREADED);
        ASSERT_HRESULT_SUCCEEDED(apartment->Result());
    }
    void TearDown() override { apartment.reset(); }

private:
    std::unique_ptr<testsupport::windows::ComApartment> apartment;
};

[[maybe_unused]] testing::Environment* const APARTMENT_ENVIRONMENT =
    testing::AddGlobalTestEnvironment(new SingleThreadedApartment);

// After a failed test: ends the first of the hung workers by force, gives
// the others a moment to end by themselves once it is gone, then ends those
// still there. The handlers they were in leak; the program goes on. Asks
// nothing of the loader, whose lock a hung release may hold.
void EndHungWorkers(const std::vector<DWORD>& workers)
{
    for (std::size_t index = 0; index < workers.size(); ++index) {
        const OwnedHandle worker(OpenThread(THREAD_TERMINATE | SYNCHRONIZE, FALSE, workers[index]));
        if (worker.Get() == nullptr) {
            continue;  // ended and gone
        }
        const DWORD grace = index == 0 ? 0 : 5000;
        if (WaitForSingleObject(worker.Get(), grace) == WAIT_TIMEOUT) {
            std::printf("[ ending   ] hung worker thread %lu\n", static_cast<unsigned long>(workers[index]));
            TerminateThread(worker.Get(), 1);
            WaitForSingleObject(worker.Get(), RELEASE_WITHIN_MS);
        }
    }
}

// The application's last reference on the capture filter, given back on a
// thread of its own that holds the loader lock meanwhile; with `create`, the
// handler is created under the same lock just before, so that its worker
// cannot have started by the release.
struct ReleaseUnderTheLoaderLock {
    CaptureFilterDouble* capture;
    bool create = false;
    HRESULT created = E_UNEXPECTED;
    LONG lockStatus = -1;
    ULONG released = ~0u;
    bool returned = false;

    static DWORD WINAPI Run(void* parameter)
    {
        auto* release = static_cast<ReleaseUnderTheLoaderLock*>(parameter);
        // Joined before the lock is taken, as an application's thread would be.
        const testsupport::windows::ComApartment apartment(COINIT_APARTMENTTHREADED);
        const LoaderLock lock;
        release->lockStatus = lock.Status();
        if (release->create) {
            release->created = release->capture->CreateHandler();
        }
        release->released = release->capture->Release();
        return 0;
    }
};

class HandlerThreads : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_HRESULT_SUCCEEDED(server.PathResult()) << "the class is not registered"; }

    // Gives the application's last reference on `capture` back on a thread
    // that holds the loader lock. A release that has not returned in time
    // fails the test; its worker is then ended by force, and the process too
    // if the release still hangs, since it holds the loader lock.
    static ReleaseUnderTheLoaderLock ReleasedUnderTheLoaderLock(CaptureFilterDouble& capture, bool create = false)
    {
        ReleaseUnderTheLoaderLock release{&capture, create};
        const OwnedHandle releasing(CreateThread(nullptr, 0, &ReleaseUnderTheLoaderLock::Run, &release, 0, nullptr));
        EXPECT_NE(releasing.Get(), nullptr);
        if (releasing.Get() == nullptr) {
            return release;
        }
        release.returned = WaitForSingleObject(releasing.Get(), RELEASE_WITHIN_MS) == WAIT_OBJECT_0;
        if (!release.returned) {
            ADD_FAILURE() << "the release under the loader lock had not returned after " << RELEASE_WITHIN_MS << " ms";
            EndHungWorkers({capture.ReaderThread()});
            if (WaitForSingleObject(releasing.Get(), RELEASE_WITHIN_MS) != WAIT_OBJECT_0) {
                std::printf("[ ending   ] the process: the release is still hung and holds the loader lock\n");
                std::fflush(stdout);
                TerminateProcess(GetCurrentProcess(), 3);
            }
        }
        return release;
    }

    const LoadedServer server{DRIVER_STATE_SET};
};

// A plugin that releases its graph from DllMain, or from a static destructor
// while FreeLibrary unloads it, holds the loader lock; a thread cannot end
// without it. The release must return all the same, and promptly.
TEST_F(HandlerThreads, ReleasedByAThreadThatHoldsTheLoaderLockItReturns)
{
    EventLog log;
    CaptureFilterDouble capture(log, "Capture", {{S_OK, 0}});
    capture.AddRef();  // the application's, whose release destroys it
    ASSERT_EQ(capture.CreateHandler(), S_OK);
    ASSERT_TRUE(log.WaitFor(EventKind::DriverRead, 1, FIRST_READ_WITHIN)) << "the worker never polled";

    const ReleaseUnderTheLoaderLock release = ReleasedUnderTheLoaderLock(capture);
    EXPECT_EQ(release.lockStatus, 0) << "the loader lock was not taken";
    EXPECT_EQ(release.released, 0u);
    EXPECT_FALSE(capture.HoldsHandler());
    ASSERT_TRUE(capture.HandlerReleaseDuration().has_value());
    if (release.returned) {
        std::printf("[ measured ] release under the loader lock: %.1f ms\n",
                    Seconds(*capture.HandlerReleaseDuration()) * 1000.0);
    }
    TimeUntil([&] { return server.CanUnloadNow() == S_OK; }, 5s);
    EXPECT_EQ(server.CanUnloadNow(), S_OK) << "the handler was not freed";
}

// A device probed from DllMain: the handler created and released by a thread
// that holds the loader lock all along, so that its worker, whose start needs
// that lock, has not entered its routine by the release. The release must
// not wait for it; once the lock is free the worker starts, finds the
// handler gone, touches nothing and leaves the module, which can unload.
TEST_F(HandlerThreads, CreatedAndReleasedUnderTheLoaderLockBeforeItsWorkerStartsItReturns)
{
    EventLog log;
    CaptureFilterDouble capture(log, "Capture", {{S_OK, 0}});
    capture.AddRef();  // the application's, whose release destroys it

    const ReleaseUnderTheLoaderLock release = ReleasedUnderTheLoaderLock(capture, true);
    EXPECT_EQ(release.lockStatus, 0) << "the loader lock was not taken";
    ASSERT_EQ(release.created, S_OK);
    EXPECT_EQ(release.released, 0u);
    EXPECT_FALSE(capture.HoldsHandler());
    if (release.returned && capture.HandlerReleaseDuration().has_value()) {
        std::printf("[ measured ] create and release under the loader lock: release %.1f ms\n",
                    Seconds(*capture.HandlerReleaseDuration()) * 1000.0);
    }
    // The worker's own reference keeps the module loaded until it has left.
    TimeUntil(
        [&] {
            CoFreeUnusedLibrariesEx(0, 0);
            return !server.Loaded();
        },
        10s);
    EXPECT_FALSE(server.Loaded()) << "the module was not unloaded: a worker or a handler still holds it";
    EXPECT_EQ(log.Count(EventKind::DriverRead), 0u) << "the worker of a released handler read the driver";
}

// A renderer's copy-protection sink whose last release waits for a thread of
// its own to end, as a renderer's destruction waits for its streaming
// thread. The wait is bounded, so that a release it holds up still returns
// and the test can say so. The test owns the object.
class SinkWithAThreadOfItsOwn : public IKsPropertySet {
public:
    SinkWithAThreadOfItsOwn()
        : stop(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          thread(stop.Get() != nullptr ? CreateThread(nullptr, 0, &Run, this, 0, nullptr) : nullptr)
    {
    }
    ~SinkWithAThreadOfItsOwn()
    {
        if (thread.Get() != nullptr) {
            SetEvent(stop.Get());
            WaitForSingleObject(thread.Get(), RELEASE_WITHIN_MS);
        }
    }
    SinkWithAThreadOfItsOwn(const SinkWithAThreadOfItsOwn&) = delete;
    SinkWithAThreadOfItsOwn& operator=(const SinkWithAThreadOfItsOwn&) = delete;

    enum class ThreadEnd { NotReleased, Ended, TimedOut };

    bool Started() const { return thread.Get() != nullptr; }
    int LevelsSet() const { return levelsSet.load(); }
    // How the wait of the last release for the thread ended.
    ThreadEnd End() const { return end.load(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IKsPropertySet)) {
            *object = static_cast<IKsPropertySet*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references)); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const LONG left = InterlockedDecrement(&references);
        if (left == 0) {
            SetEvent(stop.Get());
            end = WaitForSingleObject(thread.Get(), SINK_THREAD_END_WITHIN_MS) == WAIT_OBJECT_0 ? ThreadEnd::Ended
                                                                                                : ThreadEnd::TimedOut;
        }
        return static_cast<ULONG>(left);
    }

    HRESULT STDMETHODCALLTYPE Set(REFGUID propertySet, DWORD propertyId, LPVOID, DWORD, LPVOID, DWORD) override
    {
        if (!IsCopyProtection(propertySet, propertyId)) {
            return E_PROP_SET_UNSUPPORTED;
        }
        ++levelsSet;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Get(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD, DWORD*) override
    {
        return E_PROP_SET_UNSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID propertySet, DWORD propertyId, DWORD* support) override
    {
        if (support == nullptr) {
            return E_POINTER;
        }
        *support = IsCopyProtection(propertySet, propertyId) ? KSPROPERTY_SUPPORT_SET : 0;
        return *support != 0 ? S_OK : E_PROP_SET_UNSUPPORTED;
    }

private:
    static bool IsCopyProtection(REFGUID propertySet, DWORD propertyId)
    {
        return IsEqualGUID(propertySet, testsupport::windows::COPY_PROTECTION_SET) &&
               propertyId == testsupport::windows::COPY_MACROVISION_PROPERTY;
    }
    static DWORD WINAPI Run(void* parameter)
    {
        WaitForSingleObject(static_cast<SinkWithAThreadOfItsOwn*>(parameter)->stop.Get(), INFINITE);
        return 0;
    }

    LONG references = 1;  // the test's
    std::atomic<int> levelsSet{0};
    std::atomic<ThreadEnd> end{ThreadEnd::NotReleased};
    const OwnedHandle stop;
    const OwnedHandle thread;
};

void PrintTo(SinkWithAThreadOfItsOwn::ThreadEnd end, std::ostream* out)
{
    switch (end) {
    case SinkWithAThreadOfItsOwn::ThreadEnd::NotReleased:
        *out << "not released";
        break;
    case SinkWithAThreadOfItsOwn::ThreadEnd::Ended:
        *out << "its thread ended";
        break;
    case SinkWithAThreadOfItsOwn::ThreadEnd::TimedOut:
        *out << "its thread did not end within " << SINK_THREAD_END_WITHIN_MS << " ms";
        break;
    }
}

// A renderer whose IKsPropertySet is that sink.
class RendererWithAThreadedSink : public testsupport::windows::LoggingFilterDouble {
public:
    RendererWithAThreadedSink(EventLog& log, SinkWithAThreadOfItsOwn& rendererSink)
        : LoggingFilterDouble(log, "Renderer"), sink(rendererSink)
    {
    }

protected:
    HRESULT QueryOther(REFIID iid, void** object) override
    {
        if (IsEqualGUID(iid, IID_IKsPropertySet)) {
            return sink.QueryInterface(iid, object);
        }
        return LoggingFilterDouble::QueryOther(iid, object);
    }

private:
    SinkWithAThreadOfItsOwn& sink;
};

// The same release, when the handler holds the last reference on a sink
// whose destruction waits for a thread of its own: that thread's end needs
// the loader lock too, so the worker must be done with the handler before
// it gives its sinks back, and the sink's thread then ends.
TEST_F(HandlerThreads, ReleasedUnderTheLoaderLockWhileASinksLastReleaseWaitsForItsThreadItReturns)
{
    EventLog log;
    SinkWithAThreadOfItsOwn sink;
    ASSERT_TRUE(sink.Started());
    RendererWithAThreadedSink renderer(log, sink);
    TestGraph graph(log, {{S_OK, 2}}, {});
    graph.AddFilter(renderer);
    ASSERT_EQ(graph.Build(), S_OK) << "while trying to " << graph.FailedStep();
    TimeUntil([&] { return sink.LevelsSet() > 0; }, FIRST_READ_WITHIN);
    ASSERT_GT(sink.LevelsSet(), 0) << "no level reached the sink";
    CaptureFilterDouble& capture = graph.Capture();
    capture.AddRef();  // the application's, whose release destroys it
    graph.ReleaseGraph();
    sink.Release();  // the test's: the handler holds the last one now

    const ReleaseUnderTheLoaderLock release = ReleasedUnderTheLoaderLock(capture);
    EXPECT_EQ(release.lockStatus, 0) << "the loader lock was not taken";
    EXPECT_EQ(release.released, 0u);
    EXPECT_FALSE(capture.HoldsHandler());
    TimeUntil([&] { return sink.End() != SinkWithAThreadOfItsOwn::ThreadEnd::NotReleased; }, 10s);
    EXPECT_EQ(sink.End(), SinkWithAThreadOfItsOwn::ThreadEnd::Ended)
        << "the sink's last release waited in vain for its thread: it came while the loader lock was held";
    if (release.returned && capture.HandlerReleaseDuration().has_value()) {
        std::printf("[ measured ] release under the loader lock with a threaded sink: %.1f ms\n",
                    Seconds(*capture.HandlerReleaseDuration()) * 1000.0);
    }
    TimeUntil([&] { return server.CanUnloadNow() == S_OK; }, 5s);
    EXPECT_EQ(server.CanUnloadNow(), S_OK) << "the handler was not freed";
}

// Two capture devices in one graph, as in a multi-camera application. The
// first handler's scan sits in the second capture filter and the second's
// in the first when the application takes both out of the graph and lets
// go of everything: each worker's release of the filter it holds is that
// filter's last, and so is the other handler's.
TEST_F(HandlerThreads, TwoHandlersWhoseWorkersMakeEachOthersLastReleaseBothEnd)
{
    EventLog log;
    CaptureFilterDouble first(log, "First", {{S_OK, 0}});
    CaptureFilterDouble second(log, "Second", {{S_OK, 0}});
    orvantek::InterfaceHolder<IFilterGraph> graph;
    ASSERT_HRESULT_SUCCEEDED(
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterGraph, graph.ReceiveVoid()));
    ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(first.Filter(), L"First"));
    ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(second.Filter(), L"Second"));

    // The first handler's scan comes half a poll interval before the
    // second's: it is held in the second capture filter, and then the
    // second's scan in the first.
    second.EnumPinsHold().Arm();
    ASSERT_EQ(first.CreateHandler(), S_OK);
    Sleep(HALF_A_POLL_INTERVAL_MS);
    ASSERT_EQ(second.CreateHandler(), S_OK);
    ASSERT_TRUE(second.EnumPinsHold().WaitUntilHeld(15000)) << "the first handler's scan never reached the second";
    first.EnumPinsHold().Arm();
    ASSERT_TRUE(first.EnumPinsHold().WaitUntilHeld(15000)) << "the second handler's scan never reached the first";
    const std::vector<DWORD> workers{second.EnumPinsHold().HeldThread(), first.EnumPinsHold().HeldThread()};
    ASSERT_NE(workers[0], workers[1]) << "one worker was held in both";
    ASSERT_EQ(first.ReaderThread(), workers[0]) << "a handler's own worker was held in its own filter";
    ASSERT_EQ(second.ReaderThread(), workers[1]) << "a handler's own worker was held in its own filter";

    EXPECT_HRESULT_SUCCEEDED(graph->RemoveFilter(first.Filter()));
    EXPECT_HRESULT_SUCCEEDED(graph->RemoveFilter(second.Filter()));
    graph.Reset();
    EXPECT_EQ(first.References(), 1) << "only the second handler's scan holds it";
    EXPECT_EQ(second.References(), 1) << "only the first handler's scan holds it";
    const Clock::time_point letGo = Clock::now();
    first.EnumPinsHold().LetGo();
    second.EnumPinsHold().LetGo();

    const bool bothReleased = log.WaitFor(EventKind::HandlerReleased, 2, std::chrono::milliseconds(RELEASE_WITHIN_MS));
    if (!bothReleased) {
        ADD_FAILURE() << "the handlers were not released within " << RELEASE_WITHIN_MS
                      << " ms: each worker waits in the other's destruction";
        EndHungWorkers(workers);
        return;
    }
    std::printf("[ measured ] both handlers released %.1f ms after the scans went on\n",
                Seconds(Clock::now() - letGo) * 1000.0);
    TimeUntil([&] { return server.CanUnloadNow() == S_OK; }, 5s);
    EXPECT_EQ(server.CanUnloadNow(), S_OK) << "a handler was not freed";
    for (DWORD worker : workers) {
        const OwnedHandle thread(OpenThread(SYNCHRONIZE, FALSE, worker));
        EXPECT_TRUE(thread.Get() == nullptr || WaitForSingleObject(thread.Get(), 5000) == WAIT_OBJECT_0)
            << "worker " << worker << " still runs";
    }
}

// A sink that notes the apartment of the thread its Set comes from.
class ApartmentProbe : public testsupport::windows::LoggingFilterDouble {
public:
    struct Apartment {
        HRESULT result = E_UNEXPECTED;
        APTTYPE type = APTTYPE_CURRENT;
        APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
    };

    explicit ApartmentProbe(EventLog& log)
        : LoggingFilterDouble(log, "Probe"), property(*Unknown(), log, "Probe", *this)
    {
    }

    // Of the first Set; E_UNEXPECTED before one came.
    Apartment FirstSetApartment() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return firstSet;
    }

protected:
    HRESULT QueryOther(REFIID iid, void** object) override
    {
        if (property.Answer(iid, object)) {
            return S_OK;
        }
        return LoggingFilterDouble::QueryOther(iid, object);
    }

private:
    class RecordingProperty : public CopyProtectionProperty {
    public:
        RecordingProperty(IUnknown& part, EventLog& eventLog, std::string name, ApartmentProbe& apartmentProbe)
            : CopyProtectionProperty(part, eventLog, std::move(name), CopyProtectionSupport::Accepting()),
              probe(apartmentProbe)
        {
        }
        HRESULT STDMETHODCALLTYPE Set(REFGUID propertySet, DWORD propertyId, LPVOID instanceData, DWORD instanceLength,
                                      LPVOID data, DWORD dataLength) override
        {
            Apartment seen;
            seen.result = CoGetApartmentType(&seen.type, &seen.qualifier);
            {
                std::lock_guard<std::mutex> lock(probe.mutex);
                if (probe.firstSet.result == E_UNEXPECTED) {
                    probe.firstSet = seen;
                }
            }
            return CopyProtectionProperty::Set(propertySet, propertyId, instanceData, instanceLength, data, dataLength);
        }

    private:
        ApartmentProbe& probe;
    };

    RecordingProperty property;
    mutable std::mutex mutex;
    Apartment firstSet;
};

// The worker calls the graph's filters and may destroy the graph itself, so
// it must be a COM thread of its own: in the multithreaded apartment, joined
// explicitly. Wine's filter graph keeps a thread of its own in that
// apartment, which makes it exist implicitly for every other thread; the
// qualifier tells the two apart.
TEST_F(HandlerThreads, ASinksSetComesFromAThreadThatJoinedTheMultithreadedApartment)
{
    EventLog log;
    ApartmentProbe probe(log);
    TestGraph graph(log, {{S_OK, 2}}, {});
    graph.AddFilter(probe);
    ASSERT_EQ(graph.Build(), S_OK) << "while trying to " << graph.FailedStep();
    ASSERT_TRUE(log.WaitFor(EventKind::LevelSet, 1, FIRST_READ_WITHIN)) << "no level reached the probe";
    graph.ReleaseGraph();
    EXPECT_EQ(log.Count(EventKind::HandlerReleased), 1u);

    const ApartmentProbe::Apartment seen = probe.FirstSetApartment();
    std::printf("[ seen     ] CoGetApartmentType in the sink's Set: 0x%08lX, type %d, qualifier %d\n",
                static_cast<unsigned long>(seen.result), static_cast<int>(seen.type), static_cast<int>(seen.qualifier));
    EXPECT_EQ(seen.result, S_OK);
    EXPECT_EQ(seen.type, APTTYPE_MTA);
    EXPECT_NE(seen.qualifier, APTTYPEQUALIFIER_IMPLICIT_MTA) << "the worker never joined the apartment";
}

}  // namespace
}  // namespace tests
