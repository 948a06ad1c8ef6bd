// The capture filter's own sinks, as a proxy may really offer them: its
// IKsPropertySet, or a pin's, a tear-off that lives only while referenced,
// or a pin it lets go of while it lives on. No counted reference on them may
// outlast a poll (it would keep the proxy alive), and no call may go through
// a pointer whose reference was given back; so they get the levels of the
// polls that scan, in graph order like any other sink, and not the changes
// in between.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/MacrovisionBroadcast.h"
#include "relay/PollLoop.h"
#include "tests/handler/AggregatedHandler.h"
#include "tests/handler/HostHandlerFixture.h"
#include "tests/handler/TearOffPropertySets.h"
#include "testsupport/doubles/CopyProtectionSink.h"
#include "testsupport/doubles/FilterDouble.h"
#include "testsupport/doubles/GraphDouble.h"

namespace {

using hostplatform::TestClock;
using orvantek::POLL_INTERVAL_MS;
using tests::TearOffPropertySets;
using testsupport::PropertySetDouble;

class TearOffPin : public testsupport::PinDouble {
public:
    TearOffPin(std::string pinName, IBaseFilter* filter)
        : PinDouble(std::move(pinName), PINDIR_OUTPUT, filter), tearOffs(Name() + ":ks", *Unknown())
    {
    }
    const TearOffPropertySets& TearOffs() const { return tearOffs; }

protected:
    HRESULT QueryOther(REFIID iid, void** object) override
    {
        if (IsEqualGUID(iid, IID_IKsPropertySet)) {
            return tearOffs.Query(object);
        }
        return PinDouble::QueryOther(iid, object);
    }

private:
    TearOffPropertySets tearOffs;
};

// The proxy's filter side as the graph holds it; the outer answers IBaseFilter
// with it, so that it is the capture filter.
class CaptureFilter : public testsupport::FilterDouble {
public:
    CaptureFilter() : FilterDouble("capture"), tearOffs("capture:ks", *Unknown()) {}

    void OfferTearOffPropertySets() { offersTearOffs = true; }
    TearOffPin& AddTearOffPin(const std::string& pinName)
    {
        return AdoptPin(std::make_unique<TearOffPin>(Name() + "." + pinName, this));
    }
    const TearOffPropertySets& TearOffs() const { return tearOffs; }

protected:
    HRESULT QueryOther(REFIID iid, void** object) override
    {
        if (offersTearOffs && IsEqualGUID(iid, IID_IKsPropertySet)) {
            return tearOffs.Query(object);
        }
        return FilterDouble::QueryOther(iid, object);
    }

private:
    TearOffPropertySets tearOffs;
    bool offersTearOffs = false;
};

// The capture filter, then a renderer whose pin is a sink. The driver answers
// level 2 on the first poll, 3 on the second, and 3 with a rescan request on
// the third.
class CaptureSinkLifetime : public tests::HostHandlerFixture {
protected:
    void SetUp() override
    {
        HostHandlerFixture::SetUp();
        TestClock::Enable();
        graph.Add(capture);
        graph.Add(renderer);
        testsupport::MakeSink(rendererSink);
        proxy.AnswerFilterQueriesWith(&capture);
    }

    // Three polls, `betweenPolls` done by the graph after the first, then the
    // release. After each poll nothing of the capture filter is referenced.
    void RunThreePolls(const std::function<void()>& betweenPolls = [] {})
    {
        proxy.SetDriverAnswer(S_OK, 2);
        HRESULT result = E_UNEXPECTED;
        ASSERT_NE(tests::Aggregate(proxy, &result), nullptr);
        ASSERT_TRUE(TestClock::WaitForSleepers(1));
        Poll();
        betweenPolls();
        proxy.SetDriverAnswer(S_OK, 3);
        Poll();
        proxy.SetDriverAnswer(S_OK, orvantek::STATE_RESCAN_FLAG | 3);
        Poll();
        EXPECT_EQ(proxy.ReleaseInner(), 0u);
        EXPECT_EQ(rendererSink.SentValues(), (std::vector<ULONG>{2, 3, 0, 3}));
    }

    // What a sink of the capture filter receives: the two scans' levels, the
    // second one's closing 0 first.
    const std::vector<ULONG> scannedLevels{2, 0, 3};

    void Poll()
    {
        TestClock::Advance(POLL_INTERVAL_MS);
        ASSERT_TRUE(TestClock::WaitForSleepers(1));
        EXPECT_EQ(capture.References(), 0) << "a reference on the capture filter outlasted the poll";
    }

    testsupport::GraphDouble graph;
    CaptureFilter capture;
    testsupport::FilterDouble renderer{"renderer"};
    PropertySetDouble& rendererSink = renderer.AddPin("in").OfferPropertySet();
    testsupport::AggregatingOuter proxy;
};

TEST_F(CaptureSinkLifetime, TheFiltersPropertySetIsATearOff)
{
    capture.OfferTearOffPropertySets();
    RunThreePolls([&] { EXPECT_EQ(capture.TearOffs().References(), 0); });

    EXPECT_EQ(capture.TearOffs().SentValues(), scannedLevels);
    EXPECT_EQ(capture.TearOffs().CallsWhileReleased(), 0) << "called through a reference given back";
    EXPECT_EQ(capture.TearOffs().References(), 0);
}

TEST_F(CaptureSinkLifetime, APinsPropertySetIsATearOff)
{
    const TearOffPin& pin = capture.AddTearOffPin("out");
    RunThreePolls([&] { EXPECT_EQ(pin.TearOffs().References(), 0); });

    EXPECT_EQ(pin.TearOffs().SentValues(), scannedLevels);
    EXPECT_EQ(pin.TearOffs().CallsWhileReleased(), 0) << "called through a reference given back";
    EXPECT_EQ(pin.TearOffs().References(), 0);
    EXPECT_EQ(pin.References(), 0);
}

// The preview pin goes after the first poll; the next scan's levels reach the
// pin that stayed, and nothing reaches the one that went.
TEST_F(CaptureSinkLifetime, TheFilterLetsGoOfOneOfItsPins)
{
    testsupport::PinDouble& capturePin = capture.AddPin("capture", PINDIR_OUTPUT);
    PropertySetDouble& captureSink = capturePin.OfferPropertySet();
    testsupport::MakeSink(captureSink);
    testsupport::PinDouble& previewPin = capture.AddPin("preview", PINDIR_OUTPUT);
    PropertySetDouble& previewSink = previewPin.OfferPropertySet();
    testsupport::MakeSink(previewSink);

    RunThreePolls([&] {
        ASSERT_EQ(previewSink.SentValues(), std::vector<ULONG>{2});
        capture.LetGoOfPin(previewPin);
    });

    EXPECT_EQ(captureSink.SentValues(), scannedLevels);
    EXPECT_EQ(previewSink.SentValues(), std::vector<ULONG>{2}) << "the level reached a pin the filter let go of";
    EXPECT_EQ(previewSink.CallsWhileReleased(), 0) << "called through a reference given back";
    EXPECT_EQ(captureSink.References(), 0);
    EXPECT_EQ(previewSink.References(), 0);
}

// A sink of the capture filter that refuses the scan's level is reached again
// only by a scan: the next poll scans, sends the level to every sink again,
// and then the level stands.
TEST_F(CaptureSinkLifetime, APinThatRefusedTheLevelGetsItFromTheNextPollsScan)
{
    PropertySetDouble& pinSink = capture.AddPin("out", PINDIR_OUTPUT).OfferPropertySet();
    testsupport::MakeSink(pinSink);
    pinSink.ScriptSet({E_FAIL});
    proxy.SetDriverAnswer(S_OK, 2);
    HRESULT result = E_UNEXPECTED;
    ASSERT_NE(tests::Aggregate(proxy, &result), nullptr);
    ASSERT_TRUE(TestClock::WaitForSleepers(1));
    for (int poll = 0; poll < 3; ++poll) {
        Poll();
    }
    EXPECT_EQ(proxy.ReleaseInner(), 0u);

    EXPECT_EQ(pinSink.SentValues(), (std::vector<ULONG>{2, 2})) << "the refused level was not sent again";
    EXPECT_EQ(rendererSink.SentValues(), (std::vector<ULONG>{2, 2}));
    EXPECT_EQ(graph.EnumFiltersCalls(), 2) << "one scan for the first read, one for the refusal, none after";
    EXPECT_EQ(pinSink.References(), 0);
}

}  // namespace
