/*
 * Keeps a growing list of events under one mutex and lets threads wait until enough of a kind have
 * arrived. Recording appends, runs the observer and then wakes the waiters, which recount the
 * whole list.
 */
#include "testsupport/windows/doubles/EventLog.h"

#include <algorithm>
#include <utility>

namespace testsupport::windows {

void EventLog::Record(EventKind kind, std::string source, HRESULT result, ULONG value)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Taken under the lock, so the times never decrease along the list.
        events.push_back(Event{kind, std::move(source), result, value, Clock::now()});
        if (observer) {
            observer(events.back());
        }
    }
    recorded.notify_all();
}

void EventLog::SetObserver(Observer newObserver)
{
    std::lock_guard<std::mutex> lock(mutex);
    observer = std::move(newObserver);
}

std::vector<Event> EventLog::Events() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return events;
}

std::size_t EventLog::Count(EventKind kind) const
{
    std::lock_guard<std::mutex> lock(mutex);
    return CountLocked(kind);
}

bool EventLog::WaitFor(EventKind kind, std::size_t count, Clock::duration timeout) const
{
    std::unique_lock<std::mutex> lock(mutex);
    // The count is checked before sleeping, so events recorded earlier satisfy the wait at once.
    return recorded.wait_for(lock, timeout, [&] { return CountLocked(kind) >= count; });
}

std::size_t EventLog::CountLocked(EventKind kind) const
{
    return static_cast<std::size_t>(
        std::count_if(events.begin(), events.end(), [kind](const Event& event) { return event.kind == kind; }));
}

}  // namespace testsupport::windows
