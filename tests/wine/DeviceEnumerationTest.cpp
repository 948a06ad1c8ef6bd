// The whole application path on the built DLL: a capture device found by the
// system device enumerator, bound through its moniker (its filter, like the
// Kernel Streaming proxy, finds the handler under MediaInterfaces and
// aggregates it), put in Wine's graph beside a renderer, and the driver's
// level relayed to the renderer by the handler's first poll.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "common/DirectShowInterfaceIds.h"
#include "common/IMacrovisionBroadcast.h"
#include "common/InterfaceHolder.h"
#include "testsupport/WideName.h"
#include "testsupport/windows/doubles/KsIdentifiers.h"
#include "testsupport/windows/doubles/RegisteredCaptureDevice.h"
#include "testsupport/windows/doubles/RendererDouble.h"
#include "testsupport/windows/doubles/Timeline.h"
#include "testsupport/windows/harness/SelfRegisteredServer.h"

namespace tests {
namespace {

using namespace std::chrono_literals;
using orvantek::IMacrovisionBroadcast;
using orvantek::InterfaceHolder;
using testsupport::windows::Clock;
using testsupport::windows::CopyProtectionSupport;
using testsupport::windows::EventKind;
using testsupport::windows::EventLog;
using testsupport::windows::LevelsSent;
using testsupport::windows::Seconds;
using testsupport::windows::TimeUntil;

const wchar_t DEVICE_NAME[] = L"Orvantek Enumerated Capture";

// Loose: the poll waits 5000 ms, but a loaded machine may be late.
constexpr double EARLIEST_READ_SECONDS = 4.5;
constexpr double LATEST_READ_SECONDS = 7.0;

std::wstring FriendlyName(IMoniker& moniker)
{
    InterfaceHolder<IPropertyBag> bag;
    std::wstring name;
    if (SUCCEEDED(moniker.BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.ReceiveVoid()))) {
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_BSTR;
        if (SUCCEEDED(bag->Read(L"FriendlyName", &value, nullptr)) && value.vt == VT_BSTR) {
            name = value.bstrVal;
        }
        VariantClear(&value);
    }
    return name;
}

// The device's moniker from the video input category, as an application finds it.
HRESULT FindDevice(const std::wstring& friendlyName, InterfaceHolder<IMoniker>& found)
{
    InterfaceHolder<ICreateDevEnum> devices;
    HRESULT result = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                      devices.ReceiveVoid());
    InterfaceHolder<IEnumMoniker> monikers;
    if (SUCCEEDED(result)) {
        result = devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Receive(), 0);
    }
    if (result != S_OK) {
        return FAILED(result) ? result : HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    }
    InterfaceHolder<IMoniker> moniker;
    while (monikers->Next(1, moniker.Receive(), nullptr) == S_OK) {
        if (FriendlyName(*moniker.Get()) == friendlyName) {
            found = std::move(moniker);
            return S_OK;
        }
    }
    return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
}

TEST(DeviceEnumeration, TheBoundDeviceCarriesTheHandlerWhoseFirstPollRelaysTheLevelToTheRenderer)
{
    const testsupport::windows::SelfRegisteredServer deviceServer(L"mvb_capture_server.dll");
    ASSERT_EQ(deviceServer.Register(), S_OK);
    const testsupport::windows::RegisteredCaptureDevice device(
        {DEVICE_NAME, {testsupport::windows::DRIVER_STATE_SET}, {{S_OK, 2}}});
    ASSERT_EQ(device.Result(), S_OK);

    InterfaceHolder<IMoniker> moniker;
    ASSERT_EQ(FindDevice(DEVICE_NAME, moniker), S_OK);
    InterfaceHolder<IBaseFilter> capture;
    ASSERT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, capture.ReceiveVoid()), S_OK);
    const Clock::time_point bound = Clock::now();
    {
        // The handler answers on the filter's identity, as an aggregate's inner object does.
        const InterfaceHolder<IMacrovisionBroadcast> broadcast(capture.Get());
        ASSERT_TRUE(broadcast);
        EXPECT_EQ(orvantek::ComIdentity(broadcast.Get()), orvantek::ComIdentity(capture.Get()));
    }

    EventLog log;
    testsupport::windows::RendererDouble renderer(log, "Video Renderer", CopyProtectionSupport::Refusing());
    renderer.AddPin("In", PINDIR_INPUT, CopyProtectionSupport::Accepting());
    {
        InterfaceHolder<IFilterGraph> graph;
        ASSERT_EQ(
            CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterGraph, graph.ReceiveVoid()),
            S_OK);
        ASSERT_EQ(graph->AddFilter(capture.Get(), L"Capture"), S_OK);
        ASSERT_EQ(graph->AddFilter(renderer.Filter(), testsupport::WideFromAscii(renderer.Name()).c_str()), S_OK);
        // From here the graph holds the device, as in an application.
        capture.Reset();
        moniker.Reset();

        ASSERT_TRUE(log.WaitFor(EventKind::LevelSet, 1, 10s)) << "no level reached the renderer";
        const std::vector<testsupport::windows::Event> sets =
            testsupport::windows::OfKind(log.Events(), EventKind::LevelSet);
        const double afterBind = Seconds(sets.front().time - bound);
        EXPECT_GE(afterBind, EARLIEST_READ_SECONDS);
        EXPECT_LE(afterBind, LATEST_READ_SECONDS);
        EXPECT_THAT(LevelsSent(log.Events()),
                    testing::ElementsAre(std::make_pair(std::string("Video Renderer.In"), 2ul)));
        // The graph's filter and the handler's sink.
        EXPECT_EQ(renderer.Pins().front()->References(), 1);

        // The graph's last reference: it lets go of the device, whose
        // handler ends before the release returns.
        EXPECT_EQ(graph.Detach()->Release(), 0u);
    }
    // The worker gives its sink back once it is done with the handler.
    TimeUntil([&] { return renderer.Pins().front()->References() == 0; }, 5s);
    EXPECT_EQ(renderer.References(), 0);
    EXPECT_EQ(renderer.Pins().front()->References(), 0);
    EXPECT_EQ(renderer.EnumeratorReferences(), 0);
    EXPECT_THAT(testsupport::windows::OfKind(log.Events(), EventKind::MalformedRequest), testing::IsEmpty());
}

}  // namespace
}  // namespace tests
