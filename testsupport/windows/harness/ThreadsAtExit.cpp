/*
 * Waits until no other thread of this process is running or the time is up. Each round takes a new
 * list of thread ids, opens and tests each one, and blocks on one that still runs; the fresh list
 * is what finds threads started meanwhile. At the deadline the handles still held are used to
 * describe where the remaining threads started.
 */
#include "testsupport/windows/harness/ThreadsAtExit.h"

#include "testsupport/OwnedHandle.h"

#include <tlhelp32.h>

#include <cstdio>
#include <utility>

namespace testsupport::windows {
namespace {

std::vector<DWORD> OtherThreadIds()
{
    std::vector<DWORD> ids;
    // A thread snapshot covers the whole system whatever process id is passed, hence the test of
    // the owner below.
    const OwnedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (snapshot.Get() == INVALID_HANDLE_VALUE) {
        return ids;
    }
    THREADENTRY32 entry{};
    // Thread32First fails unless the size is filled in beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot.Get(), &entry); more; more = Thread32Next(snapshot.Get(), &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId() && entry.th32ThreadID != GetCurrentThreadId()) {
            ids.push_back(entry.th32ThreadID);
        }
    }
    return ids;
}

// Where the thread started, as module+offset; the start address is what
// identifies a thread nobody named.
std::string StartOf(HANDLE thread)
{
    using QueryThread = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    constexpr int THREAD_QUERY_SET_WIN32_START_ADDRESS = 9;
    auto query = reinterpret_cast<QueryThread>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
    void* start = nullptr;
    if (query == nullptr || query(thread, THREAD_QUERY_SET_WIN32_START_ADDRESS, &start, sizeof(start), nullptr) != 0) {
        return "?";
    }
    HMODULE module = nullptr;
    char path[MAX_PATH] = "?";
    // The reference count is left unchanged, so there is no module reference to give back. When no
    // module holds the address, the name stays "?".
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<const char*>(start), &module)) {
        GetModuleFileNameA(module, path, MAX_PATH);
    }
    const char* name = path;
    for (const char* c = path; *c != '\0'; ++c) {
        if (*c == '\\' || *c == '/') {
            name = c + 1;
        }
    }
    char text[MAX_PATH + 32];
    std::snprintf(text, sizeof(text), "%s+0x%lx", name,
                  static_cast<unsigned long>(static_cast<const char*>(start) - reinterpret_cast<const char*>(module)));
    return text;
}

}  // namespace

std::vector<ThreadAtExit> WaitForOtherThreads(DWORD milliseconds)
{
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    for (;;) {
        std::vector<OwnedHandle> threads;
        std::vector<DWORD> ids;
        for (DWORD id : OtherThreadIds()) {
            // A thread that cannot be opened any more has ended.
            OwnedHandle thread(OpenThread(SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, id));
            // An ended thread can still be opened while someone holds a handle to it, so a wait of
            // zero length tells whether it is running.
            if (thread.Get() != nullptr && WaitForSingleObject(thread.Get(), 0) == WAIT_TIMEOUT) {
                threads.push_back(std::move(thread));
                ids.push_back(id);
            }
        }
        if (threads.empty()) {
            return {};
        }
        // Read once and used for both the test and the wait: a second reading could lie past the
        // deadline, and the unsigned difference would wrap to a huge timeout.
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) {
            std::vector<ThreadAtExit> left;
            for (size_t i = 0; i < threads.size(); ++i) {
                left.push_back({ids[i], StartOf(threads[i].Get())});
            }
            return left;
        }
        // One thread at a time: the set is small, and each wait either sees
        // it end or runs out the time.
        WaitForSingleObject(threads.front().Get(), static_cast<DWORD>(deadline - now));
    }
}

}  // namespace testsupport::windows
