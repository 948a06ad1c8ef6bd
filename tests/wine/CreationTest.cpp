// Creating the handler through the COM loader, seen from the outer object.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

#include "common/IMacrovisionBroadcast.h"
#include "testsupport/CaseName.h"
#include "testsupport/windows/doubles/CaptureFilterDouble.h"
#include "testsupport/windows/doubles/KsIdentifiers.h"
#include "testsupport/windows/doubles/Timeline.h"
#include "testsupport/windows/harness/DebugOutputCapture.h"
#include "testsupport/windows/harness/LoadedServer.h"
#include "testsupport/windows/harness/RefusedCreations.h"

namespace tests {
namespace {

using testsupport::windows::CaptureFilterDouble;
using testsupport::windows::CreateHandlerInOuterWithoutPropertySet;
using testsupport::windows::CreateHandlerWithoutOuter;
using testsupport::windows::DebugOutputCapture;
using testsupport::windows::DRIVER_STATE_SET;
using testsupport::windows::EventKind;
using testsupport::windows::EventLog;
using testsupport::windows::LoadedServer;

// One way for a creation to fail. The creation is stored as a function, so that it runs inside the
// test body, while the debug output is being captured.
struct FailedCreation {
    const char* name;
    std::function<HRESULT()> create;
    HRESULT expected;
    const char* debugLine;
};

// GoogleTest finds this by argument type; without it, it would print the raw bytes of the struct
// in its messages.
void PrintTo(const FailedCreation& creation, std::ostream* out)
{
    *out << creation.name;
}

class FailedCreationTest : public testing::TestWithParam<FailedCreation> {};

TEST_P(FailedCreationTest, FailsWithItsCodeAndWritesOneDebugLine)
{
    // Has to exist before the creation, or the line would be written unobserved.
    const DebugOutputCapture debugOutput;
    // Stops here if nothing can be captured, since a missing line would then say nothing about the
    // handler.
    ASSERT_TRUE(debugOutput.Active());
    EXPECT_EQ(GetParam().create(), GetParam().expected);
    // Matches the complete output, so a second line fails the test as much as a missing one.
    EXPECT_THAT(debugOutput.Lines(), testing::ElementsAre(GetParam().debugLine));
}

INSTANTIATE_TEST_SUITE_P(Wine, FailedCreationTest,
                         testing::Values(FailedCreation{"WithoutOuter", CreateHandlerWithoutOuter, VFW_E_NEED_OWNER,
                                                        "No outer unknown object passed to interface handler!\n"},
                                         // The factory turns the missing object into E_OUTOFMEMORY.
                                         FailedCreation{"OuterWithoutPropertySet",
                                                        CreateHandlerInOuterWithoutPropertySet, E_OUTOFMEMORY,
                                                        "Outer unknown doesn't support IKsPropertySet\n"}),
                         testsupport::CaseName());

TEST(AggregatedHandler, IsFoundThroughTheRegistryAndAnswersAsPartOfTheCaptureFilter)
{
    EventLog log;
    // The answers to two driver reads, in order: a success code with a word, then a failure whose
    // 7 must not reach the caller.
    CaptureFilterDouble capture(log, "Capture", {{S_FALSE, 0x80000002u}, {E_PROP_ID_UNSUPPORTED, 7}});
    capture.AddRef();  // the application's
    ASSERT_EQ(capture.CreateHandler(), S_OK);
    EXPECT_EQ(capture.Registration().name, L"Orvantek Macrovision Broadcast Handler");
    // The handler is registered under the identifier of the property set, which also serves as its
    // interface identifier in the queries below.
    EXPECT_TRUE(IsEqualGUID(capture.Registration().interfaceId, DRIVER_STATE_SET));
    // The capture filter was taken and let go during the creation, on this thread.
    EXPECT_EQ(capture.References(), 1) << "the handler holds a reference on its outer object";

    const LoadedServer server(DRIVER_STATE_SET);
    EXPECT_EQ(server.CanUnloadNow(), S_FALSE) << "a handler is alive";

    orvantek::IMacrovisionBroadcast* broadcast = nullptr;
    ASSERT_EQ(capture.QueryInterface(DRIVER_STATE_SET, reinterpret_cast<void**>(&broadcast)), S_OK);
    ASSERT_NE(broadcast, nullptr);
    EXPECT_EQ(capture.References(), 2) << "the handler's interface counts on the outer object";

    IUnknown* identity = nullptr;
    // Under COM aggregation an inner interface must pass QueryInterface on to the outer object, so
    // asking for IUnknown has to give the capture filter's own identity.
    ASSERT_EQ(broadcast->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, capture.Unknown());
    identity->Release();
    IBaseFilter* filter = nullptr;
    ASSERT_EQ(broadcast->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
    EXPECT_EQ(filter, capture.Filter());
    filter->Release();
    // Both queries were balanced by a Release, which leaves the application's reference and that
    // of broadcast.
    EXPECT_EQ(capture.References(), 2);

    ULONG word = 0;
    // The driver's S_FALSE arrives unchanged, not flattened to S_OK, and the word keeps its top
    // bit.
    EXPECT_EQ(broadcast->GetDriverState(&word), S_FALSE);
    EXPECT_EQ(word, 0x80000002u);
    EXPECT_EQ(broadcast->GetDriverState(&word), E_PROP_ID_UNSUPPORTED);
    EXPECT_EQ(word, 0x80000002u) << "a failed read wrote the word";
    EXPECT_EQ(broadcast->GetDriverState(nullptr), E_POINTER);
    // Two reads for three calls: the null pointer was turned down before the driver was asked.
    EXPECT_EQ(log.Count(EventKind::DriverRead), 2u);
    EXPECT_EQ(log.Count(EventKind::MalformedRequest), 0u);

    // The count returned is the outer object's, and the 1 left is the application's reference.
    EXPECT_EQ(broadcast->Release(), 1u);
    // The last reference makes the capture filter let go of its handler. The double is a local and
    // outlives its count of zero, so it can still be questioned below.
    EXPECT_EQ(capture.Release(), 0u);  // stands for the proxy's destruction
    EXPECT_FALSE(capture.HoldsHandler());
    // The handler's release must be the last thing logged, with no driver read after it.
    const auto released = log.Events().back();
    EXPECT_EQ(released.kind, EventKind::HandlerReleased);
    EXPECT_EQ(released.value, 0u);
    // Still zero, so the handler's teardown left no reference behind on the outer object.
    EXPECT_EQ(capture.References(), 0);
}

}  // namespace
}  // namespace tests
