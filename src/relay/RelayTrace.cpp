/*
 * Formats the relay's events as debug output lines. Each event method takes a line from Begin,
 * which puts the process and handler ids in front, appends its own text and hands it to Write, so
 * Start has to come first for the ids and the elapsed time to be right. DriverRead keeps state
 * between calls: its counters fold a run of failed reads into one line, and Ended reports its poll
 * count. SinkFound calls back into the filter and pin it names.
 */
#include "relay/RelayTrace.h"

#include "common/InterfaceHolder.h"
#include "common/MacrovisionBroadcast.h"

namespace orvantek {
namespace {

// The characters of a fixed name buffer such as FILTER_INFO::achName.
template <std::size_t N>
constexpr std::size_t Capacity(const WCHAR (&)[N])
{
    return N;
}

// Frees a text that a COM call allocated for its caller.
class TaskMemoryText {
public:
    TaskMemoryText() = default;
    TaskMemoryText(const TaskMemoryText&) = delete;
    TaskMemoryText& operator=(const TaskMemoryText&) = delete;
    ~TaskMemoryText() { CoTaskMemFree(text); }

    // Frees nothing before handing out the address, so one object serves one call: a second text
    // would overwrite the first unfreed.
    LPWSTR* Receive() { return &text; }
    const WCHAR* Get() const { return text; }

private:
    LPWSTR text = nullptr;
};

// No terminator is promised beyond what the callee wrote: the id is read up
// to its own terminator, or to one character past what is shown.
constexpr std::size_t UNBOUNDED_CAPACITY = RelayTrace::NAME_SHOWN + 1;

// `what` may be empty: SetFailed passes "" so that " failed " carries on its own text.
void AppendFailure(TraceLine& line, const char* what, HRESULT result)
{
    line.Text(what).Text(" failed ").Hex(static_cast<DWORD>(result));
}

}  // namespace

void RelayTrace::Start(DWORD traceLevel, ULONG id)
{
    level = traceLevel;
    handlerId = id;
    processId = GetCurrentProcessId();
    startTick = GetTickCount();
}

TraceLine RelayTrace::Begin() const
{
    TraceLine line;
    line.Text("orvmvb ").Decimal(processId).Text(" h").Decimal(handlerId).Text(": ");
    return line;
}

void RelayTrace::Write(TraceLine& line)
{
    OutputDebugStringA(line.Finish());
}

void RelayTrace::Created(DWORD workerThreadId)
{
    TraceLine line = Begin();
    line.Text("created, trace level ").Decimal(level).Text(", worker thread ").Decimal(workerThreadId);
    Write(line);
}

void RelayTrace::DriverRead(HRESULT result, ULONG word)
{
    // Failed reads count too, so the number in a poll line and the total in Ended include them.
    ++polls;
    if (level >= 2) {
        TraceLine line = Begin();
        line.Text("poll ").Decimal(polls).Text(": ");
        if (SUCCEEDED(result)) {
            line.Text("word ").Hex(word);
        } else {
            AppendFailure(line, "read", result);
        }
        Write(line);
    }
    if (FAILED(result)) {
        // One line for a run of failures, however long.
        if (failedReadsInRow++ == 0) {
            TraceLine line = Begin();
            AppendFailure(line, "driver read", result);
            Write(line);
        }
        return;
    }
    // At level 1 a good read gets a line only when it is the first or ends a run of failures.
    // After three failures the counter stands at 3, and this read prints "driver read back after 3
    // failed" and sets it to 0; if no read had succeeded before, it prints "first good read"
    // instead.
    if (!goodReadSeen || failedReadsInRow != 0) {
        TraceLine line = Begin();
        if (!goodReadSeen) {
            line.Text("first good read");
        } else {
            line.Text("driver read back after ").Decimal(failedReadsInRow).Text(" failed");
        }
        line.Text(": word ").Hex(word).Text(", level ").Decimal(word & STATE_LEVEL_MASK);
        if ((word & STATE_RESCAN_FLAG) != 0) {
            line.Text(", rescan asked");
        }
        Write(line);
        goodReadSeen = true;
        failedReadsInRow = 0;
    }
}

void RelayTrace::SinkFound(LONG place, IBaseFilter* filter, IPin* pin)
{
    TraceLine line = Begin();
    if (place > 0) {
        line.Text("sink ").Decimal(static_cast<ULONG>(place));
    } else {
        line.Text("sink not held (no memory)");
    }
    line.Text(": filter ");
    // Zeroed so that pGraph is null when the call fails without filling the record. On success a
    // graph comes with a counted reference, which the holder takes over.
    FILTER_INFO filterInfo{};
    const HRESULT named = filter->QueryFilterInfo(&filterInfo);
    InterfaceHolder<IFilterGraph> graph;
    graph.Reset(filterInfo.pGraph);
    if (SUCCEEDED(named)) {
        line.Name(filterInfo.achName, Capacity(filterInfo.achName), NAME_SHOWN);
    } else {
        AppendFailure(line, "name", named);
    }
    graph.Reset();

    if (pin == nullptr) {
        line.Text(" itself");
        Write(line);
        return;
    }
    line.Text(", pin ");
    TaskMemoryText id;
    const HRESULT identified = pin->QueryId(id.Receive());
    if (SUCCEEDED(identified) && id.Get() != nullptr) {
        line.Name(id.Get(), UNBOUNDED_CAPACITY, NAME_SHOWN);
    } else {
        AppendFailure(line, "id", FAILED(identified) ? identified : E_POINTER);
    }
    // pFilter comes back counted as well. Only the name is used, but without the holder each
    // traced pin would leave a reference on its filter.
    PIN_INFO pinInfo{};
    const HRESULT pinNamed = pin->QueryPinInfo(&pinInfo);
    InterfaceHolder<IBaseFilter> owner;
    owner.Reset(pinInfo.pFilter);
    line.Text(" named ");
    if (SUCCEEDED(pinNamed)) {
        line.Name(pinInfo.achName, Capacity(pinInfo.achName), NAME_SHOWN);
    } else {
        AppendFailure(line, "name", pinNamed);
    }
    Write(line);
}

void RelayTrace::ScanStopped(const char* reason, HRESULT detail)
{
    TraceLine line = Begin();
    line.Text("scan stopped: ").Text(reason).Text(" (").Hex(static_cast<DWORD>(detail)).Text(")");
    Write(line);
}

void RelayTrace::ScanWalked(ULONG filters, ULONG pins, LONG sinks, HRESULT result)
{
    TraceLine line = Begin();
    line.Text("scan: ")
        .Decimal(filters)
        .Text(" filters and ")
        .Decimal(pins)
        .Text(" pins walked, ")
        .Decimal(static_cast<ULONG>(sinks))
        .Text(" sinks held (")
        .Hex(static_cast<DWORD>(result))
        .Text(")");
    Write(line);
}

void RelayTrace::SetFailed(LONG place, ULONG sentLevel, HRESULT result)
{
    TraceLine line = Begin();
    line.Text("sink ").Decimal(static_cast<ULONG>(place)).Text(": set level ").Decimal(sentLevel);
    AppendFailure(line, "", result);
    Write(line);
}

void RelayTrace::LevelSent(ULONG oldLevel, ULONG newLevel, LONG reached, LONG sinks)
{
    TraceLine line = Begin();
    line.Text("level ")
        .Decimal(oldLevel)
        .Text(" -> ")
        .Decimal(newLevel)
        .Text(": ")
        .Decimal(static_cast<ULONG>(reached))
        .Text(" of ")
        .Decimal(static_cast<ULONG>(sinks))
        .Text(" sinks reached");
    // ApplyLevel counts any success code as reached, so a capture pin that has gone (S_FALSE) is
    // not missing here. When the counts differ, it has kept its old level.
    if (reached != sinks) {
        line.Text(", sent again next poll");
    }
    Write(line);
}

// A start at 0xFFFFFF00 and an end at 0x00000100 give 0x200, so 512 ms. The tick count wraps after
// about 49.7 days, and a longer life shows only the remainder.
void RelayTrace::Ended()
{
    TraceLine line = Begin();
    // Unsigned difference: right across the tick count's wrap.
    line.Text("ended after ")
        .Decimal(polls)
        .Text(polls == 1 ? " poll, alive " : " polls, alive ")
        .Decimal(static_cast<DWORD>(GetTickCount() - startTick))
        .Text(" ms");
    Write(line);
}

}  // namespace orvantek
