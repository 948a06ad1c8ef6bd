// Once every handler has ended, the module lets itself be unloaded.
#include <gtest/gtest.h>

#include "Scenarios.h"
#include "testsupport/windows/doubles/KsIdentifiers.h"
#include "testsupport/windows/harness/LoadedServer.h"

namespace tests {
namespace {

using testsupport::windows::DRIVER_STATE_SET;
using testsupport::windows::LoadedServer;

TEST(ModuleUnload, FreesTheDllOnceEveryHandlerHasEnded)
{
    // Starts the scenarios itself when this test runs alone. A handler still alive would keep the
    // module from agreeing to unload.
    WaitForAllScenarios();
    const LoadedServer server(DRIVER_STATE_SET);
    ASSERT_HRESULT_SUCCEEDED(server.PathResult()) << "the class is not registered";
    // Without this, the last check would also pass for a DLL that had not been loaded at all.
    ASSERT_TRUE(server.Loaded()) << "the COM loader did not load the registered file";

    EXPECT_EQ(server.CanUnloadNow(), S_OK);
    // A delay of 0 asks COM to unload at once instead of after its usual wait.
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_FALSE(server.Loaded()) << "still loaded after CoFreeUnusedLibrariesEx";
}

}  // namespace
}  // namespace tests
