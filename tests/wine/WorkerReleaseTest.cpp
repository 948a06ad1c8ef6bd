// The application lets go of its graph while the handler's worker is inside
// a scan, so that the worker's own release destroys the graph, the capture
// filter and with it the handler. Many graphs side by side per round, the
// DLL unloaded after each round while the last workers are on their way out.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "testsupport/windows/KsIdentifiers.h"
#include "testsupport/windows/LoadedServer.h"
#include "testsupport/windows/StallingFilterDouble.h"
#include "testsupport/windows/TestGraph.h"
#include "testsupport/windows/Timeline.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using testsupport::windows::Clock;
using testsupport::windows::CopyProtectionSupport;
using testsupport::windows::DRIVER_STATE_SET;
using testsupport::windows::EventKind;
using testsupport::windows::EventLog;
using testsupport::windows::LoadedServer;
using testsupport::windows::Seconds;
using testsupport::windows::StallingFilterDouble;
using testsupport::windows::TestGraph;

constexpr int ROUNDS = 6;
constexpr int GRAPHS_PER_ROUND = 50;
// The first scan follows the first read, one poll interval after creation.
constexpr DWORD FIRST_SCAN_DEADLINE_MS = 15000;
constexpr double HANDLER_GONE_MS = 1000.0;

struct Lane {
    EventLog log;
    StallingFilterDouble stall{log, "Stall"};
    TestGraph graph{log,
                    {{S_OK, 2}},
                    {{"Video Renderer",
                      CopyProtectionSupport::Refusing(),
                      {{"In", CopyProtectionSupport::Accepting(), true}},
                      false}}};
};

// Polls `done` every millisecond for at most `limit`; the time it took.
template <typename Done>
Clock::duration TimeUntil(Done done, Clock::duration limit)
{
    const Clock::time_point start = Clock::now();
    while (!done() && Clock::now() - start < limit) {
        Sleep(1);
    }
    return Clock::now() - start;
}

TEST(WorkerRelease, GraphReleasedDuringAScanEndsTheHandlerAndTheDllUnloads)
{
    const LoadedServer server(DRIVER_STATE_SET);
    ASSERT_HRESULT_SUCCEEDED(server.PathResult()) << "the class is not registered";
    double slowestGoneMs = 0.0;
    double slowestUnloadMs = 0.0;
    const Clock::time_point start = Clock::now();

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
        for (auto& lane : lanes) {
            ASSERT_TRUE(lane->stall.WaitUntilHeld(FIRST_SCAN_DEADLINE_MS)) << "no scan reached the filter";
        }
        for (auto& lane : lanes) {
            EXPECT_GT(lane->graph.ReleaseGraph(), 0u) << "the worker holds the graph";
            lane->stall.LetGo();
        }

        const double goneMs = Seconds(TimeUntil([&] { return server.CanUnloadNow() == S_OK; }, 5s)) * 1000.0;
        EXPECT_LT(goneMs, HANDLER_GONE_MS);
        slowestGoneMs = std::max(slowestGoneMs, goneMs);
        ASSERT_EQ(server.CanUnloadNow(), S_OK) << "a handler outlived its graph";
        // At once: the last workers may still be leaving the module.
        const double unloadMs = Seconds(TimeUntil(
                                    [&] {
                                        CoFreeUnusedLibrariesEx(0, 0);
                                        return !server.Loaded();
                                    },
                                    5s)) *
                                1000.0;
        slowestUnloadMs = std::max(slowestUnloadMs, unloadMs);
        EXPECT_FALSE(server.Loaded()) << "still loaded after CoFreeUnusedLibrariesEx";

        for (auto& lane : lanes) {
            for (const auto& [part, count] : lane->graph.References()) {
                EXPECT_EQ(count, 0) << part;
            }
            // The scan was cut short with the graph: the level read never went out.
            EXPECT_EQ(lane->log.Count(EventKind::LevelSet), 0u);
            EXPECT_EQ(lane->log.Count(EventKind::DriverRead), 1u);
            EXPECT_EQ(lane->log.Count(EventKind::HandlerReleased), 1u);
        }
        if (HasFatalFailure() || HasFailure()) {
            break;
        }
    }
    std::printf("[ measured ] %d graphs released during a scan in %d rounds: %.1f s; handler gone within %.1f ms, "
                "DLL unloaded within %.1f ms at the slowest\n",
                ROUNDS * GRAPHS_PER_ROUND, ROUNDS, Seconds(Clock::now() - start), slowestGoneMs, slowestUnloadMs);
}

}  // namespace
}  // namespace e2e
