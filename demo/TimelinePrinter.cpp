/*
 * Prints the events of a log as they are recorded, one case per kind of event. The constructor
 * registers Print as the log's observer and the destructor takes it away, so the log must outlive
 * the printer. Print keeps two pieces of state between events: the time of the handler's creation,
 * from which the other times are counted, and whether the current graph walk has already been
 * announced.
 */
#include "TimelinePrinter.h"

#include <cstdio>
#include <string>

#include "HresultName.h"
#include "testsupport/windows/doubles/KsIdentifiers.h"
#include "testsupport/windows/doubles/Timeline.h"

namespace demo {

using testsupport::windows::DRIVER_RESCAN_FLAG;
using testsupport::windows::Event;
using testsupport::windows::EventKind;

TimelinePrinter::TimelinePrinter(testsupport::windows::EventLog& eventLog) : log(eventLog)
{
    // The observer holds this object's address, so the printer must stay where it was constructed
    // while it is registered.
    log.SetObserver([this](const Event& event) { Print(event); });
}

TimelinePrinter::~TimelinePrinter()
{
    // Without this, the next recorded event would call into a destroyed printer.
    log.SetObserver(nullptr);
}

void TimelinePrinter::Print(const Event& event)
{
    if (event.kind == EventKind::HandlerCreated) {
        start = event.time;
    }
    // The trace's first line comes from within the creation, before it returns.
    const double at =
        start == testsupport::windows::Clock::time_point{} ? 0.0 : testsupport::windows::Seconds(event.time - start);
    switch (event.kind) {
    case EventKind::HandlerCreated:
        std::printf("%8.3f s  the capture filter creates its handler: %s\n", at, HresultName(event.result).c_str());
        break;
    case EventKind::DriverRead:
        // Each read allows one new walk line; the first support query prints it and the queries
        // after it stay silent.
        walkShown = false;
        if (FAILED(event.result)) {
            std::printf("%8.3f s  driver: the read fails with %s\n", at, HresultName(event.result).c_str());
        } else {
            const std::string code = event.result == S_OK ? "" : " (" + HresultName(event.result) + ")";
            // The flag is masked out of the number: DRIVER_RESCAN_FLAG | 3 prints as "level 3,
            // asks for a rescan".
            std::printf("%8.3f s  driver: level %lu%s%s\n", at,
                        static_cast<unsigned long>(event.value & ~DRIVER_RESCAN_FLAG),
                        (event.value & DRIVER_RESCAN_FLAG) != 0 ? ", asks for a rescan" : "", code.c_str());
        }
        break;
    case EventKind::SupportQuery:
        if (!walkShown) {
            std::printf("%8.3f s    handler walks the graph for copy-protection sinks\n", at);
            walkShown = true;
        }
        break;
    case EventKind::LevelSet:
        std::printf("%8.3f s      %-22s <- level %lu\n", at, event.source.c_str(),
                    static_cast<unsigned long>(event.value));
        break;
    case EventKind::MalformedRequest:
        std::printf("%8.3f s  !! %s got a request that breaks the property's layout\n", at, event.source.c_str());
        break;
    case EventKind::HandlerReleased:
        std::printf("%8.3f s  the capture filter lets go of its handler (last Release returned %lu)\n", at,
                    static_cast<unsigned long>(event.value));
        break;
    case EventKind::DebugLine: {
        const std::string& line = event.source;
        // A line that brings its own newline gets no second one.
        std::printf("%8.3f s  | %s%s", at, line.c_str(), !line.empty() && line.back() == '\n' ? "" : "\n");
        break;
    }
    }
    // Redirected output is usually buffered in blocks; flushing makes each event appear when it
    // happens.
    std::fflush(stdout);
}

}  // namespace demo
