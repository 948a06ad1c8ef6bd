#pragma once

#include <atomic>

#include "common/EventHandle.h"
#include "common/Platform.h"

namespace orvantek {

// The worker's calls through the outer object's borrowed pointers (the
// driver read and the capture filter's QueryFilterInfo, none of which takes
// a counted reference on the outer) pass this gate. The outer's destruction
// closes it from whatever thread it runs on, and waits out a call in flight,
// so that once the handler's last release has returned no call of the worker
// reaches the outer. A gate spans one call and never a release: a release may run the
// destruction of another handler, whose closing must not wait for this one.
class OuterCallGate {
public:
    OuterCallGate() = default;
    OuterCallGate(const OuterCallGate&) = delete;
    OuterCallGate& operator=(const OuterCallGate&) = delete;

    // The event that Close waits on; false with the thread's last error.
    bool Create() { return drained.Create(true, false); }

    // True when the call may go ahead; Leave follows it.
    bool Enter()
    {
        if ((calls.fetch_add(1) & CLOSED) != 0) {
            Leave();
            return false;
        }
        return true;
    }
    void Leave()
    {
        if (calls.fetch_sub(1) - 1 == CLOSED) {
            drained.Signal();
        }
    }
    bool Closed() const { return (calls.load() & CLOSED) != 0; }
    // No call enters from now on; returns once a call in flight has left,
    // or once `caller`, the thread that makes the calls, has ended: at
    // process exit a call in flight may belong to a thread that ExitProcess
    // killed, and will never leave. A null `caller` waits for the call alone.
    void Close(HANDLE caller)
    {
        const LONG before = calls.fetch_or(CLOSED);
        if ((before & CLOSED) != 0 || before == 0) {
            return;
        }
        if (caller == nullptr) {
            WaitForSingleObject(drained.Get(), INFINITE);
            return;
        }
        const HANDLE ends[] = {drained.Get(), caller};
        WaitForMultipleObjects(2, ends, FALSE, INFINITE);
    }

private:
    static constexpr LONG CLOSED = 0x40000000;
    std::atomic<LONG> calls{0};  // calls in flight, with CLOSED once closed
    EventHandle drained;
};

// One call through the gate, or none when `gate` is closed. A null gate is
// always open: for a relay whose outer nobody destroys under it.
class OuterCall {
public:
    explicit OuterCall(OuterCallGate* callGate) : gate(callGate), entered(callGate == nullptr || callGate->Enter()) {}
    ~OuterCall()
    {
        if (entered && gate != nullptr) {
            gate->Leave();
        }
    }
    OuterCall(const OuterCall&) = delete;
    OuterCall& operator=(const OuterCall&) = delete;

    explicit operator bool() const { return entered; }

private:
    OuterCallGate* const gate;
    const bool entered;
};

}  // namespace orvantek
