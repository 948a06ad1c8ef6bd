// A worker thread with a body given by the test, and a record of what the body
// and the exit steps saw that outlives the worker.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "handler/WorkerThread.h"

namespace tests {

struct WorkerObservations {
    std::atomic<bool> bodyRan{false};
    std::atomic<bool> bodySawStop{false};
    std::atomic<int> exitSteps{0};
    // Written on the worker, read once it has ended.
    std::thread::id bodyThread;
    std::thread::id exitThread;
};

class TestWorker : public orvantek::WorkerThread {
public:
    using Body = std::function<void(TestWorker&)>;

    TestWorker(WorkerObservations& observations, Body testBody) : seen(observations), body(std::move(testBody)) {}
    // As every owner whose body may still be running must: stop and wait
    // before the derived part is taken apart.
    ~TestWorker() override
    {
        RequestStop();
        Wait();
    }

    HANDLE Begin() { return Start(this, &TestWorker::Run); }

    using WorkerThread::RequestStop;
    bool StopIsRequested() const { return stopRequested.load(); }

    // Returns when a stop is requested; records that it saw it.
    static void UntilStopped(TestWorker& worker)
    {
        while (!worker.StopIsRequested()) {
            std::this_thread::yield();
        }
        worker.seen.bodySawStop = true;
    }

    void OnThreadExit() override
    {
        seen.exitThread = std::this_thread::get_id();
        ++seen.exitSteps;
    }

private:
    void Run()
    {
        seen.bodyThread = std::this_thread::get_id();
        seen.bodyRan = true;
        body(*this);
    }

    WorkerObservations& seen;
    Body body;
};

}  // namespace tests
