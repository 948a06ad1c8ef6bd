#include "handler/ModuleWorkerThreads.h"

#include <atomic>

namespace orvantek {
namespace {

std::atomic<DWORD> g_markSlot{TLS_OUT_OF_INDEXES};

// What a worker's slot holds once it is done with its object: not null, and
// the address of no object.
const char g_doneWithItsObject = 0;

const void* CurrentMark()
{
    const DWORD slot = g_markSlot.load();
    return slot == TLS_OUT_OF_INDEXES ? nullptr : TlsGetValue(slot);
}

}  // namespace

bool ReserveWorkerThreadMarks()
{
    if (g_markSlot.load() != TLS_OUT_OF_INDEXES) {
        return true;
    }
    const DWORD taken = TlsAlloc();
    if (taken == TLS_OUT_OF_INDEXES) {
        return false;
    }
    // Two first starts at once: one slot stays, the other goes back.
    DWORD expected = TLS_OUT_OF_INDEXES;
    if (!g_markSlot.compare_exchange_strong(expected, taken)) {
        TlsFree(taken);
    }
    return true;
}

void MarkCurrentThreadAsWorker(const WorkerThread* worker)
{
    const void* mark = worker != nullptr ? static_cast<const void*>(worker) : &g_doneWithItsObject;
    // Only ever compared: the slot never gives a pointer back to be used.
    TlsSetValue(g_markSlot.load(), const_cast<void*>(mark));  // NOLINT(cppcoreguidelines-pro-type-const-cast)
}

bool OnAnyWorkerThread()
{
    return CurrentMark() != nullptr;
}

bool OnWorkerThreadOf(const WorkerThread* worker)
{
    return worker != nullptr && CurrentMark() == worker;
}

void FreeWorkerThreadMarks()
{
    const DWORD slot = g_markSlot.exchange(TLS_OUT_OF_INDEXES);
    if (slot != TLS_OUT_OF_INDEXES) {
        TlsFree(slot);
    }
}

}  // namespace orvantek
