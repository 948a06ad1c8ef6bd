#pragma once

#include "common/Platform.h"
#include "common/TraceLine.h"

namespace orvantek {

// The handler's trace, written with OutputDebugStringA one line per event for
// a support engineer (DebugView on Windows). Every line starts with
// "orvmvb <process id> h<handler id>: ". The relay meets it only through a
// pointer that is null while tracing is off, so that an untraced handler
// makes no call it would not make without it.
//
// Threads: Start runs on the creating thread before the worker starts, and
// Created there after, reading only what Start wrote; every other operation
// runs on the worker thread only.
class RelayTrace {
public:
    // Shown characters of a filter's or pin's name or id before it is cut.
    static constexpr std::size_t NAME_SHOWN = 64;

    RelayTrace() = default;
    RelayTrace(const RelayTrace&) = delete;
    RelayTrace& operator=(const RelayTrace&) = delete;

    // Turns the trace on at `level` (1: events, 2 and above: every poll too).
    void Start(DWORD level, ULONG handlerId);
    bool Enabled() const { return level != 0; }

    void Created(DWORD workerThreadId);
    // Every read of the driver state word; `word` counts only on success.
    void DriverRead(HRESULT result, ULONG word);
    // A sink the scan added (its 1-based place in the list) or could not
    // add (place 0), named through the filter and, for a pin, the pin. Every
    // reference the naming calls return is given back here.
    void SinkFound(LONG place, IBaseFilter* filter, IPin* pin);
    // The scan stopped before walking: no capture filter, no graph, or no
    // filter enumeration (`detail` is the enumeration's code).
    void ScanStopped(const char* reason, HRESULT detail);
    void ScanWalked(ULONG filters, ULONG pins, LONG sinks, HRESULT result);
    void SetFailed(LONG place, ULONG level, HRESULT result);
    // A level sent to the sinks because it differed from the one they held.
    void LevelSent(ULONG oldLevel, ULONG newLevel, LONG reached, LONG sinks);
    void Ended();

private:
    TraceLine Begin() const;
    static void Write(TraceLine& line);

    DWORD level = 0;
    DWORD processId = 0;
    ULONG handlerId = 0;
    DWORD startTick = 0;
    // Worker-thread state.
    ULONG polls = 0;
    bool goodReadSeen = false;
    ULONG failedReadsInRow = 0;
};

}  // namespace orvantek
