/*
 * Checks how GetClassObject finds a class in a table of rows and how the resulting factory counts
 * references, locks the server and creates objects. Creation goes through CreateFromPlan, which
 * follows the plan given to CreationRecord::Begin, while the record keeps the calls made on the
 * object and the outer pointer received. A plan therefore has to be set before CreateInstance
 * runs. The fixture compares the live object count with a baseline, so a factory leaked by a test
 * shows up in TearDown.
 */
#include <gtest/gtest.h>

#include "CreatedObjectDouble.h"
#include "common/InterfaceHolder.h"
#include "module/ClassFactory.h"
#include "testsupport/LiveObjects.h"
#include "testsupport/doubles/ComObject.h"

namespace {

using namespace orvantek;
using tests::CreatedObjectDouble;
using tests::CreateFromPlan;
using tests::CreationPlan;
using tests::CreationRecord;

constexpr CLSID FIRST_CLASS = {0x1B2C3D4E, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};
// Differs from FIRST_CLASS in its last byte only.
constexpr CLSID NEAR_FIRST_CLASS = {0x1B2C3D4E, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x02}};
constexpr IID SOME_OTHER_INTERFACE = {0x5A5A5A5A, 0x0002, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x03}};

// If the lookup picked this row, CreateInstance would answer E_ACCESSDENIED and the creation
// record would stay at zero creations.
NonDelegatingUnknown* CreateNothingWithAccessDenied(IUnknown*, HRESULT* result)
{
    *result = E_ACCESSDENIED;
    return nullptr;
}

WCHAR g_name[] = {'c', 0};
const FactoryTemplate PLAN_ROW = {g_name, &FIRST_CLASS, &CreateFromPlan, nullptr};
// A second row of the same class must never be the one found.
const FactoryTemplate TWO_ROWS[] = {PLAN_ROW, {g_name, &FIRST_CLASS, &CreateNothingWithAccessDenied, nullptr}};
const FactoryTemplateTable TABLE = {TWO_ROWS, 2};

// Stands for an outer object; the factory only passes it on.
struct OuterDouble : testsupport::ComObject<IPersist> {
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID*) override { return E_NOTIMPL; }
};

// A marker that is compared but never dereferenced; it tells an out pointer that was left alone
// from one that was set to null.
void* const UNTOUCHED = reinterpret_cast<void*>(static_cast<ULONG_PTR>(0xBADC0DE));

class ClassFactoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test starts with a fresh record and takes its own baseline, so counts from earlier
        // tests do not matter.
        CreationRecord::Begin();
        objects = testsupport::LiveObjects{};
    }
    // Factories held by a test's local holders are already released here, because the test body
    // has ended.
    void TearDown() override { EXPECT_EQ(objects.Added(), 0) << "a factory was left alive"; }

    // A factory of TABLE's class, held by the test.
    InterfaceHolder<IClassFactory> MakeFactory()
    {
        InterfaceHolder<IClassFactory> factory;
        EXPECT_EQ(GetClassObject(TABLE, FIRST_CLASS, IID_IClassFactory, factory.ReceiveVoid()), S_OK);
        return factory;
    }

    testsupport::LiveObjects objects;
};

struct LookupCase {
    const char* name;
    FactoryTemplateTable table;
    const CLSID* clsid;
    const IID* riid;
    HRESULT expected;
};

// The first case has both identifiers wrong and expects E_NOINTERFACE, which shows that the
// interface is checked before the table is searched. The last two cases keep a matching row in
// memory, so only the row count, 0 or -1, can make the search fail.
TEST_F(ClassFactoryTest, GetClassObjectComparesTheInterfaceFirstThenEveryByteOfTheClass)
{
    const LookupCase cases[] = {
        {"unknown interface and unknown class", TABLE, &NEAR_FIRST_CLASS, &SOME_OTHER_INTERFACE, E_NOINTERFACE},
        {"unknown interface, known class", TABLE, &FIRST_CLASS, &SOME_OTHER_INTERFACE, E_NOINTERFACE},
        {"class differing in its last byte", TABLE, &NEAR_FIRST_CLASS, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        {"table without rows", {TWO_ROWS, 0}, &FIRST_CLASS, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        {"negative row count", {TWO_ROWS, -1}, &FIRST_CLASS, &IID_IUnknown, CLASS_E_CLASSNOTAVAILABLE},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.name);
        void* object = UNTOUCHED;
        EXPECT_EQ(GetClassObject(c.table, *c.clsid, *c.riid, &object), c.expected);
        // A refused lookup leaves the caller's pointer as it was; it is not cleared to null.
        EXPECT_EQ(object, UNTOUCHED);
        EXPECT_EQ(objects.Added(), 0);
    }
}

TEST_F(ClassFactoryTest, GetClassObjectRefusesANullOutPointer)
{
    EXPECT_EQ(GetClassObject(TABLE, FIRST_CLASS, IID_IClassFactory, nullptr), E_POINTER);
    EXPECT_EQ(objects.Added(), 0);
}

TEST_F(ClassFactoryTest, EachCallMakesADistinctCountedFactoryThatLivesUntilItsLastRelease)
{
    void* first = nullptr;
    void* second = nullptr;
    ASSERT_EQ(GetClassObject(TABLE, FIRST_CLASS, IID_IUnknown, &first), S_OK);
    ASSERT_EQ(GetClassObject(TABLE, FIRST_CLASS, IID_IClassFactory, &second), S_OK);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first, second);
    EXPECT_EQ(objects.Added(), 2);

    auto* firstFactory = static_cast<IClassFactory*>(first);
    // GetClassObject hands the factory over with one reference, so AddRef gives 2 and the two
    // releases give 1 and then 0, which destroys it.
    EXPECT_EQ(firstFactory->AddRef(), 2u);
    EXPECT_EQ(firstFactory->Release(), 1u);
    EXPECT_EQ(firstFactory->Release(), 0u);
    EXPECT_EQ(objects.Added(), 1);
    EXPECT_EQ(static_cast<IClassFactory*>(second)->Release(), 0u);
    EXPECT_EQ(objects.Added(), 0);
}

TEST_F(ClassFactoryTest, QueryInterfaceAnswersItsTwoInterfacesWithTheOnePointer)
{
    InterfaceHolder<IClassFactory> factory = MakeFactory();
    ASSERT_TRUE(factory);

    for (const IID* riid : {&IID_IClassFactory, &IID_IUnknown}) {
        void* object = nullptr;
        ASSERT_EQ(factory->QueryInterface(*riid, &object), S_OK);
        EXPECT_EQ(object, static_cast<void*>(factory.Get()));
        // The holder has one reference and the query adds a second, so this AddRef returns 3. The
        // two releases below bring the count back to 1 for the next interface.
        EXPECT_EQ(factory->AddRef(), 3u) << "the query added one reference";
        factory->Release();
        factory->Release();
    }

    void* refused = UNTOUCHED;
    EXPECT_EQ(factory->QueryInterface(SOME_OTHER_INTERFACE, &refused), E_NOINTERFACE);
    // Unlike GetClassObject, a failed QueryInterface clears the out pointer.
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(factory->QueryInterface(IID_IClassFactory, nullptr), E_POINTER);
    EXPECT_EQ(factory->AddRef(), 2u) << "failed queries add no reference";
    factory->Release();
}

TEST_F(ClassFactoryTest, LockServerCountsBothWaysWithoutALowerBound)
{
    InterfaceHolder<IClassFactory> factory = MakeFactory();
    const LONG locksBefore = g_serverLockCount;

    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(factory->LockServer(7), S_OK) << "any value other than FALSE locks";
    EXPECT_EQ(g_serverLockCount, locksBefore + 2);
    // Three unlocks against two locks take the count from +2 to -1 relative to the start, so the
    // factory does not stop at the starting value.
    for (int unlock = 0; unlock < 3; ++unlock) {
        EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    }
    EXPECT_EQ(g_serverLockCount, locksBefore - 1);

    // The lock count is a global that outlives this test, so the missing lock is added back.
    factory->LockServer(TRUE);
    EXPECT_EQ(g_serverLockCount, locksBefore);
}

struct CreateCase {
    const char* name;
    bool withOuter;
    const IID* riid;
    // The plan says whether the creation function returns an object and which HRESULT it reports;
    // the two are independent, so contradictory pairs can be tested.
    CreationPlan plan;
    HRESULT expected;
    int creations;
    bool objectHandedOut;
    // Calls expected on the created object, in order; "destroyed" stands for its destructor.
    std::vector<std::string> objectCalls;
};

TEST_F(ClassFactoryTest, CreateInstanceFollowsTheCreationFunctionsOutcome)
{
    // The object starts at zero references: AddRef makes 1, a successful query 2, and Release
    // leaves the caller's 1. If the query fails, the same Release goes from 1 to 0 and destroys
    // the object.
    const std::vector<std::string> queried = {"AddRef", "QueryInterface", "Release"};
    const std::vector<std::string> queriedAndGone = {"AddRef", "QueryInterface", "Release", "destroyed"};
    // With no object, a failure code is passed on, but a success code such as S_OK or S_FALSE
    // becomes E_OUTOFMEMORY. An outer object combined with an interface other than IUnknown is
    // refused before the creation function runs, hence zero creations.
    const CreateCase cases[] = {
        {"aggregate asks for the inner IUnknown", true, &IID_IUnknown, {true, S_OK}, S_OK, 1, true, queried},
        {"standalone object", false, &IID_IUnknown, {true, S_OK}, S_OK, 1, true, queried},
        {"outer with another interface", true, &SOME_OTHER_INTERFACE, {true, S_OK}, E_NOINTERFACE, 0, false, {}},
        {"no object, failure code", false, &IID_IUnknown, {false, VFW_E_NEED_OWNER}, VFW_E_NEED_OWNER, 1, false, {}},
        {"no object, S_OK", true, &IID_IUnknown, {false, S_OK}, E_OUTOFMEMORY, 1, false, {}},
        {"no object, S_FALSE", true, &IID_IUnknown, {false, S_FALSE}, E_OUTOFMEMORY, 1, false, {}},
        // Never referenced, so it must go through its destructor, not Release.
        {"object with a failure code",
         true,
         &IID_IUnknown,
         {true, E_ACCESSDENIED},
         E_ACCESSDENIED,
         1,
         false,
         {"destroyed"}},
        {"inner query fails", false, &SOME_OTHER_INTERFACE, {true, S_OK}, E_NOINTERFACE, 1, false, queriedAndGone},
    };
    OuterDouble outer;

    for (const CreateCase& c : cases) {
        SCOPED_TRACE(c.name);
        CreationRecord& record = CreationRecord::Begin(c.plan);
        InterfaceHolder<IClassFactory> factory = MakeFactory();
        const LONG withFactory = objects.Added();
        IUnknown* outerArgument = c.withOuter ? outer.Unknown() : nullptr;

        void* object = UNTOUCHED;
        EXPECT_EQ(factory->CreateInstance(outerArgument, *c.riid, &object), c.expected);
        EXPECT_EQ(record.creations, c.creations);
        EXPECT_EQ(record.calls, c.objectCalls);
        // Without a creation the record has seen no outer pointer, so there is nothing to compare.
        if (c.creations > 0) {
            EXPECT_EQ(record.outerSeen, outerArgument);
        }
        if (c.objectHandedOut) {
            ASSERT_NE(object, UNTOUCHED);
            // The void pointer holds a NonDelegatingUnknown, so it is cast back to exactly that
            // type before the downcast to the double.
            auto* created = static_cast<CreatedObjectDouble*>(static_cast<NonDelegatingUnknown*>(object));
            EXPECT_EQ(created->References(), 1);
            EXPECT_EQ(record.liveObjects, 1);
            // The object outlives the factory that made it.
            factory.Reset();
            // Zero while the created double still lives: only the factory was part of this count.
            EXPECT_EQ(objects.Added(), 0);
            EXPECT_EQ(created->InnerRelease(), 0u);
        } else if (c.expected == E_NOINTERFACE && c.creations > 0) {
            EXPECT_EQ(object, nullptr) << "as the inner query left it";
        } else {
            EXPECT_EQ(object, UNTOUCHED);
        }
        EXPECT_EQ(record.liveObjects, 0);
        // The holder is empty only where the factory was released above; in the other cases the
        // factory must still be the one live object.
        EXPECT_EQ(objects.Added(), factory ? withFactory : 0);
        EXPECT_EQ(outer.References(), 0);
    }
}

TEST_F(ClassFactoryTest, CreateInstanceRefusesANullOutPointerBeforeCreating)
{
    InterfaceHolder<IClassFactory> factory = MakeFactory();
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
    // SetUp began the record, so zero means that the pointer check came before the creation
    // function.
    EXPECT_EQ(CreationRecord::Current().creations, 0);
}

TEST_F(ClassFactoryTest, ARowWithoutACreationFunctionMakesNothing)
{
    // The lookup accepts such a row and still makes a factory; the missing function is reported
    // only by CreateInstance.
    const FactoryTemplate row = {g_name, &FIRST_CLASS, nullptr, nullptr};
    InterfaceHolder<IClassFactory> factory;
    ASSERT_EQ(GetClassObject({&row, 1}, FIRST_CLASS, IID_IClassFactory, factory.ReceiveVoid()), S_OK);
    void* object = UNTOUCHED;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, &object), E_UNEXPECTED);
    EXPECT_EQ(object, UNTOUCHED);
}

}  // namespace
