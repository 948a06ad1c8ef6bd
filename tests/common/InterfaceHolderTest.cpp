/*
 * Checks that InterfaceHolder owns one reference at a time and gives it back at scope end, on
 * early return and on an exception. PropertySetObject counts its references and queries. Its count
 * starts at 0 and the objects live on the stack, so 0 after the holder is gone means that each
 * reference taken was released once. Holders are filled either through Receive, as an
 * out-parameter, or by a query on an IUnknown.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "common/InterfaceHolder.h"
#include "testsupport/doubles/ComObject.h"

namespace {

using orvantek::InterfaceHolder;

// Offers IKsPropertySet beside IUnknown; the three property operations are
// never called here.
class PropertySetObject : public testsupport::ComObject<IKsPropertySet> {
public:
    HRESULT STDMETHODCALLTYPE Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Get(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID, DWORD, DWORD*) override { return E_NOTIMPL; }
};

// An operation that returns a new reference through an out-parameter.
HRESULT HandOutReference(PropertySetObject& object, IKsPropertySet** out)
{
    // By COM's rule the callee adds the reference and the receiver releases it.
    object.AddRef();
    *out = &object;
    return S_OK;
}

// The destructor is part of this test: a release through the null pointer would crash it.
TEST(InterfaceHolder, EmptyHolderReleasesNothing)
{
    InterfaceHolder<IKsPropertySet> holder;
    EXPECT_FALSE(holder);
    EXPECT_EQ(holder.Get(), nullptr);
    EXPECT_EQ(holder.Detach(), nullptr);
}

TEST(InterfaceHolder, FilledAsOutParameterReleasesOnceAtScopeEnd)
{
    PropertySetObject object;
    {
        InterfaceHolder<IKsPropertySet> holder;
        ASSERT_EQ(HandOutReference(object, holder.Receive()), S_OK);
        EXPECT_EQ(holder.Get(), static_cast<IKsPropertySet*>(&object));
        EXPECT_EQ(object.References(), 1);
    }
    EXPECT_EQ(object.References(), 0);
}

TEST(InterfaceHolder, ReceiveReleasesWhatWasHeldBeforeRefilling)
{
    PropertySetObject first;
    PropertySetObject second;
    InterfaceHolder<IKsPropertySet> holder;
    ASSERT_EQ(HandOutReference(first, holder.Receive()), S_OK);
    // Refilling without a release would lose the reference to first and leave its count at 1.
    ASSERT_EQ(HandOutReference(second, holder.Receive()), S_OK);
    EXPECT_EQ(first.References(), 0);
    EXPECT_EQ(second.References(), 1);
    holder.Reset();
    EXPECT_EQ(second.References(), 0);
}

TEST(InterfaceHolder, BuiltByQueryThatSucceedsHoldsTheQueriedReference)
{
    PropertySetObject object;
    {
        InterfaceHolder<IKsPropertySet> holder(object.Unknown());
        ASSERT_TRUE(holder);
        EXPECT_EQ(holder.Get(), static_cast<IKsPropertySet*>(&object));
        // This is the reference the query added; a holder that called AddRef as well would show 2.
        EXPECT_EQ(object.References(), 1);
        EXPECT_EQ(object.QueryInterfaceCalls(), 1);
    }
    EXPECT_EQ(object.References(), 0);
}

TEST(InterfaceHolder, BuiltByQueryThatFailsStaysEmpty)
{
    PropertySetObject object;
    // A refused query adds no reference, so a release at scope end would take the count below 0.
    object.refuseAllQueries = true;
    {
        InterfaceHolder<IKsPropertySet> holder(object.Unknown());
        EXPECT_FALSE(holder);
        EXPECT_EQ(object.QueryInterfaceCalls(), 1);
    }
    EXPECT_EQ(object.References(), 0);
}

TEST(InterfaceHolder, BuiltFromNullStaysEmpty)
{
    IUnknown* nothing = nullptr;
    // The null source has to be noticed before QueryInterface is called through it.
    InterfaceHolder<IKsPropertySet> holder(nothing);
    EXPECT_FALSE(holder);
}

TEST(InterfaceHolder, DetachHandsTheReferenceOver)
{
    PropertySetObject object;
    IKsPropertySet* taken = nullptr;
    {
        InterfaceHolder<IKsPropertySet> holder(object.Unknown());
        // From here the caller owes the Release; the emptied holder must leave the count alone
        // when it is destroyed.
        taken = holder.Detach();
        EXPECT_FALSE(holder);
    }
    ASSERT_EQ(taken, static_cast<IKsPropertySet*>(&object));
    EXPECT_EQ(object.References(), 1);
    taken->Release();
    EXPECT_EQ(object.References(), 0);
}

TEST(InterfaceHolder, MoveLeavesOneOwner)
{
    PropertySetObject object;
    {
        InterfaceHolder<IKsPropertySet> source(object.Unknown());
        // If source stayed filled, both holders would release the same single reference.
        InterfaceHolder<IKsPropertySet> target(std::move(source));
        EXPECT_FALSE(source);  // NOLINT(bugprone-use-after-move): the moved-from state is what is checked
        EXPECT_EQ(object.References(), 1);

        // Declared before replaced, so that it outlives the holder pointing to it.
        PropertySetObject other;
        InterfaceHolder<IKsPropertySet> replaced(other.Unknown());
        // Move assignment has to release the reference to other and take over the one to object
        // with its count unchanged.
        replaced = std::move(target);
        EXPECT_EQ(other.References(), 0);
        EXPECT_EQ(object.References(), 1);
    }
    EXPECT_EQ(object.References(), 0);
}

TEST(InterfaceHolder, ReleasesWhenAnExceptionLeavesTheScope)
{
    PropertySetObject object;
    try {
        InterfaceHolder<IKsPropertySet> holder(object.Unknown());
        // Shows that a reference was really taken; otherwise the 0 at the end would prove nothing.
        ASSERT_EQ(object.References(), 1);
        throw std::runtime_error("way out");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(object.References(), 0);
}

TEST(InterfaceHolder, ReleasesOnEarlyReturn)
{
    PropertySetObject object;
    // Runs both return paths; a reference leaked on either would leave the final count above 0.
    auto leaveEarly = [&object](bool early) {
        InterfaceHolder<IKsPropertySet> holder(object.Unknown());
        if (early) {
            return 1;
        }
        return 2;
    };
    EXPECT_EQ(leaveEarly(true), 1);
    EXPECT_EQ(leaveEarly(false), 2);
    EXPECT_EQ(object.References(), 0);
}

}  // namespace
