#include "ThreadsAtEnd.h"

#include <tlhelp32.h>

#include <vector>

namespace mvbcheck {
namespace {

std::vector<DWORD> OtherThreadIds()
{
    std::vector<DWORD> ids;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return ids;
    }
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId() && entry.th32ThreadID != GetCurrentThreadId()) {
            ids.push_back(entry.th32ThreadID);
        }
    }
    CloseHandle(snapshot);
    return ids;
}

}  // namespace

void WaitForOtherThreads(DWORD milliseconds)
{
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    for (;;) {
        HANDLE running = nullptr;
        for (const DWORD id : OtherThreadIds()) {
            // A thread that can no longer be opened has ended.
            const HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, id);
            if (thread == nullptr) {
                continue;
            }
            if (WaitForSingleObject(thread, 0) == WAIT_TIMEOUT) {
                running = thread;
                break;
            }
            CloseHandle(thread);
        }
        if (running == nullptr) {
            return;
        }
        const ULONGLONG now = GetTickCount64();
        if (now < deadline) {
            WaitForSingleObject(running, static_cast<DWORD>(deadline - now));
        }
        CloseHandle(running);
        if (now >= deadline) {
            return;
        }
    }
}

}  // namespace mvbcheck
