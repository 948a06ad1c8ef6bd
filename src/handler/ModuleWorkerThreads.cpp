#include "handler/ModuleWorkerThreads.h"

#include <atomic>

namespace orvantek {
namespace {

std::atomic<DWORD> g_markSlot{TLS_OUT_OF_INDEXES};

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

void MarkCurrentThreadAsWorker(WorkerThread* worker)
{
    // Done with its object, a worker still holds a mark that is not null: the
    // address of the slot's own number, which no worker serves. A mark is
    // only ever compared, never used.
    void* const mark = worker != nullptr ? static_cast<void*>(worker) : static_cast<void*>(&g_markSlot);
    TlsSetValue(g_markSlot.load(), mark);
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
