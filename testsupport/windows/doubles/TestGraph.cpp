/*
 * Builds a filter graph out of doubles and reports who should receive the level and which
 * references are held. The constructor makes the doubles; Build then creates the capture filter's
 * handler and the graph, adds the filters and reads back their order. ExpectedReceivers works from
 * that order, so it is empty until Build has read it. The doubles belong to this object or to the
 * test, so the graph must give up its references before they are destroyed.
 */
#include "testsupport/windows/doubles/TestGraph.h"

#include <dshow.h>

#include <utility>

#include "testsupport/OwnedHandle.h"
#include "testsupport/WideName.h"

namespace testsupport::windows {

TestGraph::TestGraph(EventLog& eventLog, std::vector<DriverAnswer> script, std::vector<RendererLayout> renderersLayout,
                     CaptureFilterDouble::Options captureOptions)
    : log(eventLog),
      layout(std::move(renderersLayout)),
      capture(std::make_unique<CaptureFilterDouble>(log, CAPTURE_NAME, std::move(script), captureOptions))
{
    // Renderers and their pins are created in table order, so renderers[i] belongs to layout[i];
    // ExpectedReceivers relies on the shared indices. The loop reads the member because the
    // parameter has been moved from.
    for (const RendererLayout& filter : layout) {
        auto renderer = std::make_unique<RendererDouble>(log, filter.name, filter.support);
        for (const PinLayout& pin : filter.pins) {
            renderer->AddPin(pin.name, PINDIR_INPUT, pin.support);
        }
        renderers.push_back(std::move(renderer));
    }
}

TestGraph::~TestGraph()
{
    // The graph lets go of the filters first, while they and the handler still exist.
    graph.Reset();
    capture->ReleaseHandler();
}

HRESULT TestGraph::Step(const char* step, HRESULT result)
{
    // The first failing step keeps its name, so a later failure cannot hide where things went
    // wrong.
    if (FAILED(result) && failedStep.empty()) {
        failedStep = step;
    }
    return result;
}

HRESULT TestGraph::Build()
{
    // The application's reference, from the filter's creation until the
    // graph holds it.
    capture->AddRef();
    orvantek::InterfaceHolder<IBaseFilter> application;
    application.Reset(capture->Filter());

    HRESULT result = Step("create the capture filter's handler", capture->CreateHandler());
    if (SUCCEEDED(result)) {
        result = Step("create the filter graph", CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                                                  IID_IFilterGraph, graph.ReceiveVoid()));
    }
    if (SUCCEEDED(result)) {
        result = AddFilters();
    }
    // Done on failure as well. After a successful AddFilters the graph has its own reference, so
    // this does not drop the last one.
    application.Reset();
    if (SUCCEEDED(result)) {
        result = ReadFilterOrder();
    }
    return result;
}

HRESULT TestGraph::AddFilters()
{
    HRESULT result =
        Step("add the capture filter", graph->AddFilter(capture->Filter(), WideFromAscii(CAPTURE_NAME).c_str()));
    for (auto& renderer : renderers) {
        if (FAILED(result)) {
            break;
        }
        result = Step("add a renderer", graph->AddFilter(renderer->Filter(), WideFromAscii(renderer->Name()).c_str()));
    }
    for (LoggingFilterDouble* filter : extraFilters) {
        if (FAILED(result)) {
            break;
        }
        result = Step("add a filter", graph->AddFilter(filter->Filter(), WideFromAscii(filter->Name()).c_str()));
    }
    return result;
}

HRESULT TestGraph::ReadFilterOrder()
{
    orvantek::InterfaceHolder<IEnumFilters> enumerator;
    HRESULT result = Step("enumerate the graph's filters", graph->EnumFilters(enumerator.Receive()));
    if (FAILED(result)) {
        return result;
    }
    orvantek::InterfaceHolder<IBaseFilter> filter;
    // At the end Next returns S_FALSE, which is also a success code, so the loop compares with
    // S_OK instead of using SUCCEEDED.
    while (enumerator->Next(1, filter.Receive(), nullptr) == S_OK) {
        FILTER_INFO info{};
        result = Step("ask a filter its name", filter->QueryFilterInfo(&info));
        // QueryFilterInfo adds a reference to the graph it reports. Kept, it would hold the graph
        // alive past ReleaseGraph. It is released before the result is checked, so that the early
        // return does not leak it.
        if (info.pGraph != nullptr) {
            info.pGraph->Release();
        }
        if (FAILED(result)) {
            return result;
        }
        std::string name;
        for (const WCHAR* c = info.achName; *c != 0; ++c) {
            name.push_back(static_cast<char>(*c));
        }
        filterOrder.push_back(name);
    }
    // The extra one is the capture filter: two renderers and one added filter make four.
    if (filterOrder.size() != renderers.size() + extraFilters.size() + 1) {
        return Step("find every filter in the graph", E_UNEXPECTED);
    }
    return S_OK;
}

// Walks the filters in graph order. Within a renderer the receiving pins come before the filter
// itself, and a filter that is neither the capture filter nor in the layout adds nothing.
std::vector<std::string> TestGraph::ExpectedReceivers() const
{
    std::vector<std::string> receivers;
    for (const std::string& filterName : filterOrder) {
        if (filterName == CAPTURE_NAME) {
            for (const std::string& own : capture->OwnReceivers()) {
                receivers.push_back(own);
            }
        }
        for (std::size_t i = 0; i < layout.size(); ++i) {
            if (layout[i].name != filterName) {
                continue;
            }
            for (std::size_t pin = 0; pin < layout[i].pins.size(); ++pin) {
                if (layout[i].pins[pin].receives) {
                    // The pin double's own name includes the filter's, as in "Video.In", and is
                    // the name its property was given for the log.
                    receivers.push_back(renderers[i]->Pins()[pin]->Name());
                }
            }
            if (layout[i].receives) {
                receivers.push_back(filterName);
            }
        }
    }
    return receivers;
}

PartCounts TestGraph::References() const
{
    PartCounts counts;
    // Parts are keyed by name, so two parts with the same name would share one entry and the later
    // count would replace the earlier.
    const auto collect = [&counts](const LoggingFilterDouble& filter) {
        counts[filter.Name()] = filter.References();
        counts[filter.Name() + " enumerators"] = filter.EnumeratorReferences();
        for (const auto& pin : filter.Pins()) {
            counts[pin->Name()] = pin->References();
        }
    };
    collect(*capture);
    for (const auto& renderer : renderers) {
        collect(*renderer);
    }
    for (const LoggingFilterDouble* filter : extraFilters) {
        collect(*filter);
    }
    return counts;
}

ULONG TestGraph::ReleaseGraph()
{
    // Detaching leaves the holder empty, so the destructor does not release the graph a second
    // time, and the count from this Release can be returned. A further call returns 0.
    IFilterGraph* releasing = graph.Detach();
    const ULONG left = releasing == nullptr ? 0 : releasing->Release();
    // The handler's worker gives its sinks back after the release returns,
    // then ends: the counts that follow are the ones it left.
    if (!capture->HoldsHandler() && capture->ReaderThread() != 0) {
        // A null handle, as when the thread no longer exists, skips the wait. Otherwise the wait
        // ends after 10 seconds at the latest.
        const OwnedHandle worker(OpenThread(SYNCHRONIZE, FALSE, capture->ReaderThread()));
        if (worker.Get() != nullptr) {
            WaitForSingleObject(worker.Get(), 10000);
        }
    }
    return left;
}

}  // namespace testsupport::windows
