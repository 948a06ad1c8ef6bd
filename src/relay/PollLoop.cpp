#include "relay/PollLoop.h"

#include <optional>

#include "common/MacrovisionBroadcast.h"
#include "relay/MacrovisionSinkList.h"

namespace orvantek {
namespace {

// The driver read, through the gate in front of the outer; none once the
// outer's destruction has closed it.
std::optional<HRESULT> ReadThroughGate(const PollLoopContext& context, ULONG& stateWord)
{
    const OuterCall call(context.outerCalls);
    if (!call) {
        return std::nullopt;
    }
    return context.broadcast->GetDriverState(&stateWord);
}

}  // namespace

DetachedSinks PollLoop(const PollLoopContext& context)
{
    // The list carries the capture filter without a reference: an aggregated
    // handler must not keep its outer object alive. The first call of the
    // loop on the outer is a driver read after a full wait; the proxy's
    // destruction closes the gate, and the loop then calls nothing more.
    MacrovisionSinkList sinks(context.captureFilter, context.captureIdentity, context.outerCalls,
                              context.outerPropertySet);
    sinks.SetTrace(context.trace);

    // True once a read succeeded and its scan ran; the list is empty while false.
    bool driverStateValid = false;
    // A sink that only a scan reaches refused the level of the last one.
    bool scanAgain = false;
    while (!context.stopRequested->load() && !sinks.CaptureFilterGone()) {
        if (WaitForSingleObject(context.stopEvent, POLL_INTERVAL_MS) != WAIT_TIMEOUT) {
            break;
        }
        ULONG stateWord = 0;
        const std::optional<HRESULT> gated = ReadThroughGate(context, stateWord);
        if (!gated) {
            break;
        }
        const HRESULT read = *gated;
        if (context.trace != nullptr) {
            context.trace->DriverRead(read, stateWord);
        }
        if (FAILED(read)) {
            // The graph may have changed unseen: drop the sinks and scan again
            // on the next good read.
            if (driverStateValid) {
                sinks.ReleaseAllSinks();
                driverStateValid = false;
            }
            continue;
        }
        const bool rescan = !driverStateValid || (stateWord & STATE_RESCAN_FLAG) != 0 || scanAgain;
        if (rescan) {
            sinks.ReleaseAllSinks();
            sinks.ScanGraph();
            // So that the level read now reaches every sink just found, even
            // when it equals the one applied before the scan.
            sinks.SetCurrentLevel(0);
            driverStateValid = true;
        }
        sinks.ApplyLevel(stateWord & STATE_LEVEL_MASK);
        if (rescan) {
            // The sinks of a handler's proxy have had this poll's level; no
            // reference on that proxy outlives the poll. One that refused it
            // gets it again from the next poll's scan, as a refusing sink
            // held from poll to poll gets it again from the next poll.
            scanAgain = sinks.ReleasePollSinks();
        }
    }
    if (context.trace != nullptr) {
        context.trace->Ended();
    }
    return sinks.DetachAll();
}

}  // namespace orvantek
