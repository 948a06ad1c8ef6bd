// Cutting a scenario's timeline at the driver reads.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "testsupport/windows/EventLog.h"

namespace testsupport::windows {

// The events after read `read` (0-based) and before the next read; read -1
// stands for the time before the first read.
std::vector<Event> AfterRead(const std::vector<Event>& events, int read);

std::vector<Event> OfKind(const std::vector<Event>& events, EventKind kind);

// (receiver, level) of every level set, in the order they were sent.
std::vector<std::pair<std::string, ULONG>> LevelsSent(const std::vector<Event>& events);

double Seconds(Clock::duration duration);

}  // namespace testsupport::windows
