#pragma once

#include "common/Platform.h"

namespace orvantek {

class WorkerThread;

// Which threads of the process are worker threads of this module, whichever
// object they serve: a dynamic thread-local slot, taken once by the first
// worker's start and given back when the module is unloaded. A last release
// on any of them must not wait for a worker, since that worker may be
// waiting the same way for this one.

// Takes the slot if no worker has yet; false with the thread's last error
// when none can be had.
bool ReserveWorkerThreadMarks();
// The calling thread serves `worker` from now on, or is still one of the
// module's workers but done with any object, when `worker` is null.
void MarkCurrentThreadAsWorker(WorkerThread* worker);
bool OnAnyWorkerThread();
bool OnWorkerThreadOf(const WorkerThread* worker);
// The module's unload: no worker remains, since each holds the module.
void FreeWorkerThreadMarks();

}  // namespace orvantek
