// Many threads creating, using and releasing handlers at once.
#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "tests/handler/AggregatedHandler.h"

namespace tests {

struct StressOutcome {
    int cyclesDone = 0;
    int failedCalls = 0;
    long referencesLeftOnOuters = 0;
};

// Each thread has its own outer object and, per cycle, takes a handler through
// what the class factory and a client do with it: create, take the identity,
// read the driver state through the interface, release everything.
inline StressOutcome RunCreateReleaseStress(int threadCount, int cyclesPerThread)
{
    std::vector<std::unique_ptr<testsupport::AggregatingOuter>> outers;
    for (int i = 0; i < threadCount; ++i) {
        outers.push_back(std::make_unique<testsupport::AggregatingOuter>());
        outers.back()->SetDriverAnswer(S_OK, static_cast<ULONG>(i));
    }
    std::atomic<int> cyclesDone{0};
    std::atomic<int> failedCalls{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(threadCount));
    for (int i = 0; i < threadCount; ++i) {
        threads.emplace_back([&, i] {
            testsupport::AggregatingOuter& outer = *outers[static_cast<std::size_t>(i)];
            while (!go.load()) {
                std::this_thread::yield();
            }
            for (int cycle = 0; cycle < cyclesPerThread; ++cycle) {
                HRESULT result = E_UNEXPECTED;
                orvantek::NonDelegatingUnknown* created = orvantek::CreateHandlerInstance(outer.Unknown(), &result);
                if (created == nullptr || result != S_OK) {
                    ++failedCalls;
                    continue;
                }
                void* identity = nullptr;
                created->InnerAddRef();
                failedCalls += created->InnerQueryInterface(IID_IUnknown, &identity) == S_OK ? 0 : 1;
                created->InnerRelease();
                auto* inner = static_cast<orvantek::NonDelegatingUnknown*>(identity);
                if (inner == nullptr) {
                    continue;
                }
                outer.SetInner(inner);
                // Every other cycle releases at once, racing the new thread's start.
                if (cycle % 2 == 0) {
                    if (orvantek::IMacrovisionBroadcast* broadcast = QueryBroadcast(outer)) {
                        ULONG word = 0xFFFFFFFFu;
                        failedCalls +=
                            broadcast->GetDriverState(&word) == S_OK && word == static_cast<ULONG>(i) ? 0 : 1;
                        broadcast->Release();
                    } else {
                        ++failedCalls;
                    }
                }
                failedCalls += outer.ReleaseInner() == 0 ? 0 : 1;
                ++cyclesDone;
            }
        });
    }
    go = true;
    for (std::thread& thread : threads) {
        thread.join();
    }
    StressOutcome outcome;
    outcome.cyclesDone = cyclesDone.load();
    outcome.failedCalls = failedCalls.load();
    for (const auto& outer : outers) {
        outcome.referencesLeftOnOuters += outer->References();
    }
    return outcome;
}

}  // namespace tests
