// A filter graph of Wine's own Filter Graph Manager holding the capture
// filter double and renderer doubles laid out by a table, each part saying
// whether it should receive the level. Expected receivers are given in the
// graph's own enumeration order, read back from the graph.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/InterfaceHolder.h"
#include "testsupport/windows/doubles/CaptureFilterDouble.h"
#include "testsupport/windows/doubles/RendererDouble.h"

namespace testsupport::windows {

struct PinLayout {
    std::string name;
    CopyProtectionSupport support;
    bool receives;
};

struct RendererLayout {
    std::string name;
    CopyProtectionSupport support;
    std::vector<PinLayout> pins;
    bool receives;
};

// Part name -> references held on it by others; a filter's pin enumerators
// count under "<filter> enumerators".
using PartCounts = std::map<std::string, long>;

class TestGraph {
public:
    static constexpr const char* CAPTURE_NAME = "Capture";

    TestGraph(EventLog& log, std::vector<DriverAnswer> script, std::vector<RendererLayout> renderers,
              CaptureFilterDouble::Options captureOptions = {});
    ~TestGraph();
    TestGraph(const TestGraph&) = delete;
    TestGraph& operator=(const TestGraph&) = delete;

    // Creates the capture filter's handler, as the proxy does on its own
    // creation, then the graph with the capture filter and the renderers.
    // Afterwards the graph holds the only reference on the capture filter.
    HRESULT Build();
    // What Build was doing when it failed.
    const std::string& FailedStep() const { return failedStep; }

    CaptureFilterDouble& Capture() { return *capture; }
    // Adds a filter of the test's own after the renderers; added before
    // Build, owned by the test, and counted in References().
    void AddFilter(LoggingFilterDouble& filter) { extraFilters.push_back(&filter); }

    const std::vector<std::string>& FilterOrder() const { return filterOrder; }
    std::vector<std::string> ExpectedReceivers() const;
    PartCounts References() const;

    // Drops the graph's last reference: the graph removes its filters, and
    // the capture filter's last reference with them. Returns what the
    // graph's Release returned.
    ULONG ReleaseGraph();

private:
    HRESULT AddFilters();
    HRESULT ReadFilterOrder();
    HRESULT Step(const char* step, HRESULT result);

    EventLog& log;
    const std::vector<RendererLayout> layout;
    std::unique_ptr<CaptureFilterDouble> capture;
    std::vector<std::unique_ptr<RendererDouble>> renderers;
    std::vector<LoggingFilterDouble*> extraFilters;
    std::vector<std::string> filterOrder;
    std::string failedStep;
    orvantek::InterfaceHolder<IFilterGraph> graph;
};

}  // namespace testsupport::windows
