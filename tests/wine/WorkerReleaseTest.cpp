// The application lets go of its graph while the handler's worker holds a
// reference on the capture filter, so that the worker's own release destroys
// the graph or the capture filter and with it the handler; the DLL is
// unloaded at once while the worker may still be on its way out of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/wine/StallingFilterDouble.h"
#include "testsupport/windows/doubles/KsIdentifiers.h"
#include "testsupport/windows/doubles/TestGraph.h"
#include "testsupport/windows/doubles/Timeline.h"
#include "testsupport/windows/harness/LoadedServer.h"

namespace tests {
namespace {

using namespace std::chrono_literals;
using testsupport::windows::Clock;
using testsupport::windows::CopyProtectionSupport;
using testsupport::windows::DRIVER_STATE_SET;
using testsupport::windows::Event;
using testsupport::windows::EventKind;
using testsupport::windows::EventLog;
using testsupport::windows::LoadedServer;
using testsupport::windows::RendererLayout;
using testsupport::windows::Seconds;
using testsupport::windows::TestGraph;
using testsupport::windows::TimeUntil;

constexpr int ROUNDS = 6;
constexpr int GRAPHS_PER_ROUND = 50;
// The first scan follows the first read, one poll interval after creation.
constexpr DWORD FIRST_SCAN_DEADLINE_MS = 15000;
// No poll is waited for, so a round takes milliseconds.
constexpr int EARLY_RELEASE_ROUNDS = 300;
constexpr double HANDLER_GONE_MS = 1000.0;

std::vector<RendererLayout> OneRenderer()
{
    return {{"Video Renderer",
             CopyProtectionSupport::Refusing(),
             {{"In", CopyProtectionSupport::Accepting(), true}},
             false}};
}

struct Lane {
    EventLog log;
    StallingFilterDouble stall{log, "Stall"};
    TestGraph graph{log, {{S_OK, 2}}, OneRenderer()};
};

// The registered server, and the slowest times of its rounds.
class WorkerRelease : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_HRESULT_SUCCEEDED(server.PathResult()) << "the class is not registered"; }

    // A graph the application let go of, and when its worker was let go.
    struct Released {
        const EventLog* log;
        Clock::time_point letGo;
    };

    // Waits for every handler to go once the graphs are released, then
    // unloads the DLL at once, while the last workers may still be leaving
    // the module. Each handler must have been released within
    // HANDLER_GONE_MS of its own worker being let go: timing the whole round
    // instead would add up the exits of every worker on a loaded machine.
    // False when a handler outlived its graph.
    bool AwaitHandlersGoneAndUnload(const std::vector<Released>& released)
    {
        TimeUntil([&] { return server.CanUnloadNow() == S_OK; }, 5s);
        if (server.CanUnloadNow() != S_OK) {
            ADD_FAILURE() << "a handler outlived its graph";
            return false;
        }
        for (const Released& graph : released) {
            for (const Event& event : graph.log->Events()) {
                if (event.kind == EventKind::HandlerReleased) {
                    const double goneMs = Seconds(event.time - graph.letGo) * 1000.0;
                    EXPECT_LT(goneMs, HANDLER_GONE_MS);
                    slowestGoneMs = std::max(slowestGoneMs, goneMs);
                }
            }
        }
        const double unloadMs = Seconds(TimeUntil(
                                    [&] {
                                        CoFreeUnusedLibrariesEx(0, 0);
                                        return !server.Loaded();
                                    },
                                    5s)) *
                                1000.0;
        slowestUnloadMs = std::max(slowestUnloadMs, unloadMs);
        EXPECT_FALSE(server.Loaded()) << "still loaded after CoFreeUnusedLibrariesEx";
        return true;
    }

    const LoadedServer server{DRIVER_STATE_SET};
    const Clock::time_point start = Clock::now();
    double slowestGoneMs = 0.0;
    double slowestUnloadMs = 0.0;
};

// Every reference given back, no level sent, the handler released once.
void ExpectGraphEnded(const TestGraph& graph, const EventLog& log, std::size_t driverReads)
{
    for (const auto& [part, count] : graph.References()) {
        EXPECT_EQ(count, 0) << part;
    }
    EXPECT_EQ(log.Count(EventKind::LevelSet), 0u);
    EXPECT_EQ(log.Count(EventKind::DriverRead), driverReads);
    EXPECT_EQ(log.Count(EventKind::HandlerReleased), 1u);
}

TEST_F(WorkerRelease, GraphReleasedDuringAScanEndsTheHandlerAndTheDllUnloads)
{
    for (int round = 1; round <= ROUNDS; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::unique_ptr<Lane>> lanes;
        for (int i = 0; i < GRAPHS_PER_ROUND; ++i) {
            auto lane = std::make_unique<Lane>();
            lane->graph.AddFilter(lane->stall);
            ASSERT_EQ(lane->graph.Build(), S_OK) << "while trying to " << lane->graph.FailedStep();
            lane->stall.HoldNextEnumPins();
            lanes.push_back(std::move(lane));
        }
        for (const auto& lane : lanes) {
            ASSERT_TRUE(lane->stall.WaitUntilHeld(FIRST_SCAN_DEADLINE_MS)) << "no scan reached the filter";
        }
        std::vector<Released> released;
        for (auto& lane : lanes) {
            EXPECT_GT(lane->graph.ReleaseGraph(), 0u) << "the worker holds the graph";
            released.push_back({&lane->log, Clock::now()});
            lane->stall.LetGo();
        }

        if (!AwaitHandlersGoneAndUnload(released)) {
            break;
        }
        for (const auto& lane : lanes) {
            // The scan was cut short with the graph: the level read never went out.
            ExpectGraphEnded(lane->graph, lane->log, 1u);
        }
        if (HasFatalFailure() || HasFailure()) {
            break;
        }
    }
    std::printf("[ measured ] %d graphs released during a scan in %d rounds: %.1f s; handler gone within %.1f ms, "
                "DLL unloaded within %.1f ms at the slowest\n",
                ROUNDS * GRAPHS_PER_ROUND, ROUNDS, Seconds(Clock::now() - start), slowestGoneMs, slowestUnloadMs);
}

// The capture filter is taken at creation, so a graph released at once meets
// a worker that has not called the proxy: one graph and one unload per round.
TEST_F(WorkerRelease, GraphReleasedBeforeTheFirstPollEndsTheHandlerAndTheDllUnloads)
{
    int rounds = 0;

    for (int round = 1; round <= EARLY_RELEASE_ROUNDS; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        EventLog log;
        TestGraph graph(log, {{S_OK, 2}}, OneRenderer());
        ASSERT_EQ(graph.Build(), S_OK) << "while trying to " << graph.FailedStep();
        const Released released{&log, Clock::now()};
        graph.ReleaseGraph();

        if (!AwaitHandlersGoneAndUnload({released})) {
            break;
        }
        // Gone before its first poll: the driver was never read.
        ExpectGraphEnded(graph, log, 0u);
        if (HasFatalFailure() || HasFailure()) {
            break;
        }
        rounds = round;
    }
    std::printf("[ measured ] %d graphs released before the first poll, one DLL unload each: %.1f s; "
                "handler gone within %.1f ms, DLL unloaded within %.1f ms at the slowest\n",
                rounds, Seconds(Clock::now() - start), slowestGoneMs, slowestUnloadMs);
}

}  // namespace
}  // namespace tests
