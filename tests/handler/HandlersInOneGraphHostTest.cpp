// Two capture devices of this kind in one graph: each proxy's own
// IKsPropertySet accepts the copy-protection level, so each handler's scan
// finds the other proxy as a sink. A counted reference on it kept from one
// poll to the next would keep both proxies, their devices and their workers
// alive once the application has let go.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "relay/PollLoop.h"
#include "tests/handler/AggregatedHandler.h"
#include "tests/handler/HostHandlerFixture.h"
#include "testsupport/doubles/CopyProtectionSink.h"
#include "testsupport/doubles/FilterDouble.h"
#include "testsupport/doubles/GraphDouble.h"
#include "testsupport/doubles/ProxyFilterDouble.h"

namespace tests {
namespace {

using hostplatform::TestClock;
using orvantek::POLL_INTERVAL_MS;
using testsupport::ProxyFilterDouble;

class HandlersInOneGraphTest : public HostHandlerFixture {
protected:
    void SetUp() override
    {
        HostHandlerFixture::SetUp();
        TestClock::Enable();
        graph.Add(renderer);
        testsupport::MakeSink(rendererSink);
        for (ProxyFilterDouble* proxy : proxies) {
            graph.Add(*proxy);
            proxy->AnswerCopyProtection(S_OK, KSPROPERTY_SUPPORT_SET);
            proxy->SetDriverAnswer(S_OK, 2);
            proxy->AddRef();  // the application's
            HRESULT result = E_UNEXPECTED;
            ASSERT_NE(Aggregate(*proxy, &result), nullptr);
            ASSERT_EQ(result, S_OK);
        }
        ASSERT_TRUE(TestClock::WaitForSleepers(2));
    }

    static void Poll()
    {
        TestClock::Advance(POLL_INTERVAL_MS);
        ASSERT_TRUE(TestClock::WaitForSleepers(2)) << "a worker did not come back to its wait";
    }

    testsupport::GraphDouble graph;
    testsupport::FilterDouble renderer{"renderer"};
    testsupport::PropertySetDouble& rendererSink = renderer.AddPin("in").OfferPropertySet();
    ProxyFilterDouble first{"first proxy", ProxyFilterDouble::IdentityKind::SeparateObject};
    ProxyFilterDouble second{"second proxy", ProxyFilterDouble::IdentityKind::SeparateObject};
    std::array<ProxyFilterDouble*, 2> proxies{&first, &second};
};

TEST_F(HandlersInOneGraphTest, EachGetsTheLevelAndBothGoWhenTheApplicationLetsGo)
{
    Poll();
    for (ProxyFilterDouble* proxy : proxies) {
        EXPECT_EQ(proxy->References(), 1) << proxy->Name() << ": only the application's may outlast a poll";
        // Its own handler's level, and the other handler's scan's.
        EXPECT_EQ(proxy->SentLevels(), (std::vector<ULONG>{2, 2})) << proxy->Name();
    }
    for (ProxyFilterDouble* proxy : proxies) {
        proxy->SetDriverAnswer(S_OK, 3);
    }
    Poll();
    for (ProxyFilterDouble* proxy : proxies) {
        EXPECT_EQ(proxy->References(), 1) << proxy->Name();
        EXPECT_EQ(proxy->SentLevels(), (std::vector<ULONG>{2, 2, 3})) << proxy->Name() << ": its own level change";
    }
    EXPECT_EQ(rendererSink.SentValues(), (std::vector<ULONG>{2, 2, 3, 3}));

    for (ProxyFilterDouble* proxy : proxies) {
        graph.Remove(*proxy);
        EXPECT_EQ(proxy->Release(), 0u) << proxy->Name();
        EXPECT_TRUE(proxy->Destroyed()) << proxy->Name();
    }
    EXPECT_TRUE(WorkersHaveLeft());
    EXPECT_EQ(TestClock::Sleepers(), 0) << "a worker polls on";
    for (ProxyFilterDouble* proxy : proxies) {
        EXPECT_EQ(proxy->CallsAfterDestruction(), 0) << proxy->Name();
        EXPECT_EQ(proxy->ReferencesTakenAfterCountReachedZero(), 0) << proxy->Name();
    }
    EXPECT_EQ(rendererSink.References(), 0);
    EXPECT_EQ(graph.References(), 0);
}

}  // namespace
}  // namespace tests
