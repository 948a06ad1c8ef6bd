/*
 * Selects parts of an event list by value. Nothing here touches the log or its lock, so the
 * functions suit the copy that EventLog::Events returns.
 */
#include "testsupport/windows/doubles/Timeline.h"

#include <chrono>

namespace testsupport::windows {

// For the events A, read, B, read, C, read -1 gives A, read 0 gives B and read 1 gives C. The
// reads themselves are in no window.
std::vector<Event> AfterRead(const std::vector<Event>& events, int read)
{
    std::vector<Event> window;
    int reads = 0;
    for (const Event& event : events) {
        if (event.kind == EventKind::DriverRead) {
            ++reads;
            continue;
        }
        // The index of the latest read is one less than the number seen so far.
        if (reads - 1 == read) {
            window.push_back(event);
        }
    }
    return window;
}

std::vector<Event> OfKind(const std::vector<Event>& events, EventKind kind)
{
    std::vector<Event> selected;
    for (const Event& event : events) {
        if (event.kind == kind) {
            selected.push_back(event);
        }
    }
    return selected;
}

std::vector<std::pair<std::string, ULONG>> LevelsSent(const std::vector<Event>& events)
{
    std::vector<std::pair<std::string, ULONG>> sent;
    for (const Event& event : OfKind(events, EventKind::LevelSet)) {
        sent.emplace_back(event.source, event.value);
    }
    return sent;
}

double Seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

}  // namespace testsupport::windows
