#include <gtest/gtest.h>

#include "CreatedObjectDouble.h"
#include "hostplatform/TestHooks.h"
#include "module/ClassFactory.h"
#include "testsupport/LiveObjects.h"

namespace {

using namespace orvantek;

constexpr CLSID SOME_CLASS = {0x4B2C3D4E, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};
WCHAR g_name[] = {'a', 0};
const FactoryTemplate ROW = {g_name, &SOME_CLASS, &tests::CreateFromPlan, nullptr};

TEST(ClassFactoryAllocation, NoMemoryForTheFactoryGivesANullPointerAndNoCountedObject)
{
    hostplatform::Reset();
    const testsupport::LiveObjects objects;
    hostplatform::FailCall(hostplatform::HostFunction::Allocation, 1, 0);

    void* object = &object;
    EXPECT_EQ(GetClassObject({&ROW, 1}, SOME_CLASS, IID_IClassFactory, &object), E_OUTOFMEMORY);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(objects.Added(), 0);

    // The refusal was the injected one: the next factory is made.
    ASSERT_EQ(GetClassObject({&ROW, 1}, SOME_CLASS, IID_IClassFactory, &object), S_OK);
    EXPECT_EQ(static_cast<IClassFactory*>(object)->Release(), 0u);
    hostplatform::Reset();
}

}  // namespace
