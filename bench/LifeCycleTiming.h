// The measurements of the handler's life cycle and of the bare thread work it
// is compared with, shared by the host benchmark and the timing program that
// runs under Wine.
#pragma once

#include <chrono>
#include <thread>

#include "bench/HandlerUnderTest.h"
#include "bench/Samples.h"
#include "common/Platform.h"
#include "relay/PollLoop.h"

namespace bench {

using Clock = std::chrono::steady_clock;

// Long enough for a new thread to have reached its wait on an idle machine.
inline constexpr auto SETTLE_TIME = std::chrono::milliseconds(2);
inline constexpr int RELEASE_SAMPLES = 200;

inline double MicrosecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

inline DWORD WINAPI ReturnAtOnce(LPVOID)
{
    return 0;
}

inline DWORD WINAPI WaitOneInterval(LPVOID event)
{
    WaitForSingleObject(static_cast<HANDLE>(event), orvantek::POLL_INTERVAL_MS);
    return 0;
}

// Microseconds for creating a handler and dropping its one reference, or a
// negative value when it could not be created.
inline double HandlerCreateRelease(IKsPropertySet& proxy)
{
    const Clock::time_point start = Clock::now();
    {
        HandlerUnderTest handler(proxy);
        if (!handler.Created()) {
            return -1.0;
        }
    }
    return MicrosecondsSince(start);
}

inline double BareThreadCreateJoin()
{
    const Clock::time_point start = Clock::now();
    HANDLE thread = CreateThread(nullptr, 0, ReturnAtOnce, nullptr, 0, nullptr);
    if (thread == nullptr) {
        return -1.0;
    }
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return MicrosecondsSince(start);
}

// The release of a handler whose worker sits in its 5000 ms wait.
inline double HandlerReleaseDuringWait(IKsPropertySet& proxy)
{
    HandlerUnderTest handler(proxy);
    if (!handler.Created()) {
        return -1.0;
    }
    std::this_thread::sleep_for(SETTLE_TIME);
    const Clock::time_point start = Clock::now();
    handler.Release();
    return MicrosecondsSince(start);
}

// What the release does to the thread, bare: signal the event it waits on,
// join it, close both handles.
inline double BareThreadStopDuringWait()
{
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = event == nullptr ? nullptr : CreateThread(nullptr, 0, WaitOneInterval, event, 0, nullptr);
    if (thread == nullptr) {
        if (event != nullptr) {
            CloseHandle(event);
        }
        return -1.0;
    }
    std::this_thread::sleep_for(SETTLE_TIME);
    const Clock::time_point start = Clock::now();
    SetEvent(event);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(event);
    return MicrosecondsSince(start);
}

// Runs the two measurements of one iteration, the first one first on even
// iterations and second on odd ones.
template <typename Measured, typename Reference>
bool MeasureInTurns(bool measuredFirst, Measured measured, Reference reference, Samples& measuredSamples,
                    Samples& referenceSamples, double& measuredValue)
{
    double referenceValue = 0.0;
    if (measuredFirst) {
        measuredValue = measured();
        referenceValue = reference();
    } else {
        referenceValue = reference();
        measuredValue = measured();
    }
    if (measuredValue < 0.0 || referenceValue < 0.0) {
        return false;
    }
    measuredSamples.Add(measuredValue);
    referenceSamples.Add(referenceValue);
    return true;
}

}  // namespace bench
