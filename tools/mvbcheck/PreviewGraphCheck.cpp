/*
 * Builds a preview graph around one capture filter and reports which filters it holds and which of
 * them, or of their pins, accept the copy-protection level. CheckPreviewGraph builds the graph,
 * waits one poll, has ReadSinks collect the names and sinks into a GraphParts, and turns those
 * into report lines. The calling thread must have COM initialized, since the graph objects are
 * created here.
 */
#include "PreviewGraphCheck.h"

#include <vector>

#include "HresultText.h"
#include "common/DirectShowInterfaceIds.h"
#include "common/InterfaceHolder.h"
#include "relay/CopyProtection.h"

namespace mvbcheck {
namespace {

using orvantek::InterfaceHolder;

// One poll of the handler (5000 ms) and a second to spare.
constexpr DWORD ONE_POLL_MS = 6000;

// What the handler's graph scan takes as a sink: exactly S_OK and the set bit.
template <typename Part>
bool AcceptsCopyProtection(Part* part)
{
    // The holder is tested before the query because a filter or pin need not offer IKsPropertySet.
    const InterfaceHolder<IKsPropertySet> properties(part);
    DWORD support = 0;
    return properties &&
           properties->QuerySupported(orvantek::AM_KSPROPSETID_CopyProt, orvantek::AM_PROPERTY_COPY_MACROVISION,
                                      &support) == S_OK &&
           (support & KSPROPERTY_SUPPORT_SET) != 0;
}

// Used for report text only, so a failed query gives a placeholder instead of ending the scan.
std::wstring FilterName(IBaseFilter& filter)
{
    FILTER_INFO info{};
    if (FAILED(filter.QueryFilterInfo(&info))) {
        return L"(no name)";
    }
    // QueryFilterInfo adds a reference to the graph it returns, and without this release the graph
    // would be kept alive. The pointer is null for a filter that is in no graph.
    if (info.pGraph != nullptr) {
        info.pGraph->Release();
    }
    return info.achName;
}

std::wstring PinName(IPin& pin)
{
    PIN_INFO info{};
    if (FAILED(pin.QueryPinInfo(&info))) {
        return L"(no name)";
    }
    // QueryPinInfo likewise returns the owning filter with a reference added, which has to be
    // given back.
    if (info.pFilter != nullptr) {
        info.pFilter->Release();
    }
    return info.achName;
}

struct GraphParts {
    std::vector<std::wstring> filters;
    std::vector<std::wstring> sinks;  // "filter \"X\"" or "pin \"In\" of \"X\""
};

// As the handler scans: a filter with an accepting pin counts by its pins,
// one without by itself.
HRESULT ReadSinks(IGraphBuilder& graph, GraphParts& parts)
{
    InterfaceHolder<IEnumFilters> filters;
    const HRESULT result = graph.EnumFilters(filters.Receive());
    if (FAILED(result)) {
        return result;
    }
    InterfaceHolder<IBaseFilter> filter;
    // The fetched count may be null only because one item is asked for at a time. Any result other
    // than S_OK ends the list.
    while (filters->Next(1, filter.Receive(), nullptr) == S_OK) {
        const std::wstring name = FilterName(*filter.Get());
        parts.filters.push_back(L"\"" + name + L"\"");
        bool pinAccepts = false;
        InterfaceHolder<IEnumPins> pins;
        // A filter whose pins cannot be enumerated is not dropped: pinAccepts stays false and the
        // filter itself is asked below.
        if (SUCCEEDED(filter->EnumPins(pins.Receive())) && pins) {
            InterfaceHolder<IPin> pin;
            while (pins->Next(1, pin.Receive(), nullptr) == S_OK) {
                if (AcceptsCopyProtection(pin.Get())) {
                    pinAccepts = true;
                    parts.sinks.push_back(L"pin \"" + PinName(*pin.Get()) + L"\" of \"" + name + L"\"");
                }
            }
        }
        if (!pinAccepts && AcceptsCopyProtection(filter.Get())) {
            parts.sinks.push_back(L"filter \"" + name + L"\"");
        }
    }
    return S_OK;
}

// Two items give "a, b", with no separator before the first. An empty list gives "nothing", so the
// report line still reads as a sentence.
std::wstring Joined(const std::vector<std::wstring>& items)
{
    std::wstring text;
    for (const std::wstring& item : items) {
        text += (text.empty() ? L"" : L", ") + item;
    }
    return text.empty() ? L"nothing" : text;
}

}  // namespace

void CheckPreviewGraph(Report& report, const std::wstring& device, IBaseFilter& filter)
{
    const std::wstring graphCheck = device + L" preview graph";
    const std::wstring graphExpected = L"RenderStream of its preview with the default renderer";
    InterfaceHolder<IGraphBuilder> graph;
    InterfaceHolder<ICaptureGraphBuilder2> builder;
    // Each step runs only if the one before succeeded, so `result` ends up holding the first
    // failure, and that is what the report explains.
    HRESULT result =
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.ReceiveVoid());
    if (SUCCEEDED(result)) {
        result = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                                  builder.ReceiveVoid());
    }
    if (SUCCEEDED(result)) {
        // Ties the builder to this graph, so that RenderStream adds its filters to the one
        // ReadSinks lists later.
        result = builder->SetFiltergraph(graph.Get());
    }
    if (SUCCEEDED(result)) {
        // RenderStream needs the source filter to be in the graph already.
        result = graph->AddFilter(&filter, L"Capture");
    }
    if (SUCCEEDED(result)) {
        // The two nulls ask for no intermediate filter and for the default renderer. Success codes
        // other than S_OK pass too, such as the one for a preview made through a Smart Tee.
        result = builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, &filter, nullptr, nullptr);
    }
    if (FAILED(result)) {
        report.Fail(graphCheck, graphExpected, HresultMeaning(result),
                    L"applications cannot show this device's video: check its driver and the video renderer");
        return;
    }
    // The handler scans the graph at its next good read.
    Sleep(ONE_POLL_MS);
    GraphParts parts;
    result = ReadSinks(*graph.Get(), parts);
    if (FAILED(result)) {
        report.Fail(graphCheck, graphExpected, L"a graph whose filters cannot be listed: " + HresultMeaning(result),
                    L"report this output to Orvantek support");
        return;
    }
    // The graph passes before the sinks are judged, so a graph that renders but has no sink gives
    // one pass and one failure, with the filter list there to explain it.
    report.Pass(graphCheck, graphExpected, L"the filters " + Joined(parts.filters));
    const std::wstring sinkCheck = device + L" copy-protection sinks";
    const std::wstring sinkExpected = L"a filter or pin of the preview graph that accepts the copy-protection level";
    if (parts.sinks.empty()) {
        report.Fail(sinkCheck, sinkExpected, L"none",
                    L"the level reaches no renderer: use a video renderer that supports analog copy protection");
    } else {
        report.Pass(sinkCheck, sinkExpected, Joined(parts.sinks));
    }
}

}  // namespace mvbcheck
