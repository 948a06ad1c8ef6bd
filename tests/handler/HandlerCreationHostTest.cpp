// CreateHandlerInstance on every way it can fail: its code, its line to the
// debugger (or none), and nothing left behind.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "handler/ModuleWorkerThreads.h"
#include "tests/handler/AggregatedHandler.h"
#include "tests/handler/HostHandlerFixture.h"
#include "tests/handler/HostTraceLevel.h"

namespace {

using hostplatform::HostFunction;
using orvantek::CreateHandlerInstance;

struct CreationFailure {
    const char* name;
    bool passOuter;
    bool outerOffersPropertySet;
    HostFunction failingFunction;
    std::uint32_t error;
    HRESULT expectedResult;
    const char* expectedDebugLine;  // null: nothing is written
};

class HandlerCreationFailure : public tests::HostHandlerFixture,
                               public ::testing::WithParamInterface<std::tuple<CreationFailure, int>> {};

// The same with the trace off (no value) and at levels 1 and 2: a creation
// that fails writes what it always wrote, and nothing more.
TEST_P(HandlerCreationFailure, ReportsItsCodeAndLeavesNothingBehind)
{
    const auto& [failure, traceLevel] = GetParam();
    if (traceLevel > 0) {
        ASSERT_TRUE(tests::WriteTraceLevel(static_cast<DWORD>(traceLevel)));
    }
    // As the module's first handler: its worker's start takes the slot.
    orvantek::FreeWorkerThreadMarks();
    testsupport::AggregatingOuter outer;
    outer.refuseAllQueries = !failure.outerOffersPropertySet;
    if (failure.failingFunction != HostFunction::Count_) {
        hostplatform::FailCall(failure.failingFunction, 1, failure.error);
    }

    HRESULT result = static_cast<HRESULT>(0xCCCCCCCCu);
    orvantek::NonDelegatingUnknown* const created =
        CreateHandlerInstance(failure.passOuter ? outer.Unknown() : nullptr, &result);
    EXPECT_EQ(created, nullptr);
    if (created != nullptr) {
        // Released before the outer goes, so that the failure is reported
        // rather than a worker's call on a destroyed outer.
        created->InnerAddRef();
        created->InnerRelease();
    }
    EXPECT_EQ(result, failure.expectedResult);
    const std::vector<std::string> expectedOutput = failure.expectedDebugLine == nullptr
                                                        ? std::vector<std::string>{}
                                                        : std::vector<std::string>{failure.expectedDebugLine};
    EXPECT_EQ(hostplatform::DebugOutput(), expectedOutput);
    EXPECT_EQ(outer.References(), 0);
    if (failure.failingFunction == HostFunction::CreateEventA || failure.failingFunction == HostFunction::TlsAlloc ||
        failure.failingFunction == HostFunction::GetModuleHandleExW) {
        EXPECT_EQ(hostplatform::CallCount(HostFunction::CreateThread), 0) << "no thread without what it needs";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HandlerCreationFailure,
    ::testing::Combine(
        ::testing::Values(CreationFailure{"NoOuter", false, true, HostFunction::Count_, 0, VFW_E_NEED_OWNER,
                                          "No outer unknown object passed to interface handler!\n"},
                          // Not a failure code: the class factory turns the missing object into E_OUTOFMEMORY.
                          CreationFailure{"OuterWithoutPropertySet", true, false, HostFunction::Count_, 0, S_OK,
                                          "Outer unknown doesn't support IKsPropertySet\n"},
                          CreationFailure{"NoMemory", true, true, HostFunction::Allocation, 0, E_OUTOFMEMORY,
                                          "Out of memory\n"},
                          CreationFailure{"NoStopEvent", true, true, HostFunction::CreateEventA, ERROR_NOT_ENOUGH_QUOTA,
                                          HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_QUOTA), nullptr},
                          // A failure that left no error code must still read as a failure.
                          CreationFailure{"NoStopEventAndNoErrorCode", true, true, HostFunction::CreateEventA,
                                          ERROR_SUCCESS, E_FAIL, nullptr},
                          CreationFailure{"NoThread", true, true, HostFunction::CreateThread, ERROR_NOT_ENOUGH_MEMORY,
                                          HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY), nullptr},
                          // The first handler of the module takes the slot that marks its workers.
                          CreationFailure{"NoWorkerMark", true, true, HostFunction::TlsAlloc, ERROR_NOT_ENOUGH_MEMORY,
                                          HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY), nullptr},
                          CreationFailure{"NoModuleReference", true, true, HostFunction::GetModuleHandleExW,
                                          ERROR_MOD_NOT_FOUND, HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), nullptr}),
        ::testing::Values(0, 1, 2)),
    [](const ::testing::TestParamInfo<std::tuple<CreationFailure, int>>& row) {
        return std::string(std::get<0>(row.param).name) + "_TraceLevel" + std::to_string(std::get<1>(row.param));
    });

class HandlerCreation : public tests::HostHandlerFixture {};

// The stop event, the outer-call gate's event, the thread and the event it
// sets when done with the handler.
TEST_F(HandlerCreation, SucceedsSilentlyWithThreeEventsAndOneThreadThatTheReleaseCloses)
{
    testsupport::AggregatingOuter outer;
    HRESULT result = E_UNEXPECTED;
    orvantek::NonDelegatingUnknown* inner = tests::Aggregate(outer, &result);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(result, S_OK);
    EXPECT_TRUE(hostplatform::DebugOutput().empty());
    EXPECT_EQ(hostplatform::OpenHandleCount(), handlesBefore + 4);
    EXPECT_EQ(objects.Added(), 1);
    EXPECT_EQ(outer.References(), 0);

    EXPECT_EQ(outer.ReleaseInner(), 0u);
    EXPECT_EQ(hostplatform::CallCount(HostFunction::CloseHandle), 4);
}

}  // namespace
