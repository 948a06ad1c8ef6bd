// Prints a graph's event log as it grows: seconds since the handler was
// created, what the driver reported, when the handler walked the graph, and
// what each renderer received.
#pragma once

#include "testsupport/windows/doubles/EventLog.h"

namespace demo {

class TimelinePrinter {
public:
    explicit TimelinePrinter(testsupport::windows::EventLog& log);
    ~TimelinePrinter();
    TimelinePrinter(const TimelinePrinter&) = delete;
    TimelinePrinter& operator=(const TimelinePrinter&) = delete;

private:
    void Print(const testsupport::windows::Event& event);

    testsupport::windows::EventLog& log;
    testsupport::windows::Clock::time_point start{};
    bool walkShown = false;
};

}  // namespace demo
