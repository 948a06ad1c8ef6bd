/*
 * Walks one handler through creation by CoCreateInstance, first without an outer object, then as
 * the inner part of an aggregate, until the outer double releases it. The outer's reference count
 * and the unload answer are checked at each stage, so the order of the steps matters.
 */
#include "tests/module/AggregatedCreation.h"

#include <gtest/gtest.h>

#include "common/IMacrovisionBroadcast.h"
#include "common/InterfaceHolder.h"
#include "common/MacrovisionBroadcast.h"
#include "testsupport/doubles/AggregatingOuter.h"

namespace tests {

void RunAggregatedCreationThroughCom(const std::function<HRESULT()>& canUnloadNow,
                                     const std::function<void()>& whileAlive)
{
    using orvantek::GUID_MacrovisionBroadcast;

    void* refused = nullptr;
    EXPECT_EQ(CoCreateInstance(GUID_MacrovisionBroadcast, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &refused),
              VFW_E_NEED_OWNER);
    EXPECT_EQ(refused, nullptr);

    testsupport::AggregatingOuter outer;
    outer.SetDriverAnswer(S_OK, 0x80000003u);
    void* inner = nullptr;
    ASSERT_EQ(CoCreateInstance(GUID_MacrovisionBroadcast, outer.Unknown(), CLSCTX_INPROC_SERVER, IID_IUnknown, &inner),
              S_OK);
    ASSERT_NE(inner, nullptr);
    // The creation asked for IID_IUnknown, so the void pointer is the inner object's
    // non-delegating unknown and this cast restores its type.
    outer.SetInner(static_cast<orvantek::NonDelegatingUnknown*>(inner));
    EXPECT_EQ(outer.References(), 0) << "the inner object holds no reference on its outer";
    EXPECT_EQ(canUnloadNow(), S_FALSE) << "the handler is alive";
    if (whileAlive) {
        whileAlive();
    }
    {
        // The holder's scope ends before ReleaseInner, so the reference counted on the outer is
        // back from 1 to 0 by then.
        orvantek::InterfaceHolder<orvantek::IMacrovisionBroadcast> broadcast;
        ASSERT_EQ(outer.QueryInterface(GUID_MacrovisionBroadcast, broadcast.ReceiveVoid()), S_OK);
        EXPECT_EQ(outer.References(), 1) << "the handler's interface counts on the outer";
        ULONG word = 0;
        // The word set on the outer double above must come back through the handler unchanged.
        EXPECT_EQ(broadcast->GetDriverState(&word), S_OK);
        EXPECT_EQ(word, 0x80000003u);
    }
    EXPECT_EQ(outer.References(), 0);
    EXPECT_EQ(outer.ReleaseInner(), 0u);
    EXPECT_EQ(canUnloadNow(), S_OK);
}

}  // namespace tests
