// Cutting a scenario's timeline at the driver reads, and waiting on it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "testsupport/windows/doubles/EventLog.h"

namespace testsupport::windows {

// The events after read `read` (0-based) and before the next read; read -1
// stands for the time before the first read.
std::vector<Event> AfterRead(const std::vector<Event>& events, int read);

std::vector<Event> OfKind(const std::vector<Event>& events, EventKind kind);

// (receiver, level) of every level set, in the order they were sent.
std::vector<std::pair<std::string, ULONG>> LevelsSent(const std::vector<Event>& events);

double Seconds(Clock::duration duration);

// Polls `done` for at most `limit` without sleeping, so that what follows
// comes close behind the moment it turns true (an unload, say, while a worker
// may still be leaving the module); the time it took.
template <typename Done>
Clock::duration TimeUntil(Done done, Clock::duration limit)
{
    const Clock::time_point start = Clock::now();
    while (!done() && Clock::now() - start < limit) {
        SwitchToThread();
    }
    return Clock::now() - start;
}

}  // namespace testsupport::windows
