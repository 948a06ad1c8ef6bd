// A filter of the test's own, in C: the capture filter that aggregates the
// handler (it serves the driver's state word through IKsPropertySet::Get and
// hands queries for the handler's interface to the inner object), or a
// copy-protection sink (it answers QuerySupported and records each Set).
// Either has no pins and counts its references, so a test can compare counts.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <strmif.h>
#include <vfwmsgs.h>

typedef enum FilterRole { FILTER_CAPTURE, FILTER_SINK } FilterRole;

typedef struct BlackBoxFilter {
    IBaseFilter filter;
    IKsPropertySet propertySet;
    volatile LONG references;
    FilterRole role;
    // Joined graph, without a reference, as DirectShow filters keep it.
    IFilterGraph* graph;
    WCHAR name[MAX_FILTER_NAME];
    // Capture: the driver's state word, and the aggregated handler's inner
    // IUnknown (owned).
    volatile LONG stateWord;
    volatile LONG stateReads;
    IUnknown* inner;
    // Sink: the last level set and how many Set calls came.
    volatile LONG level;
    volatile LONG setCount;
} BlackBoxFilter;

// A new filter with one reference, or NULL without memory.
BlackBoxFilter* BlackBoxFilterNew(FilterRole role, const WCHAR* name);
ULONG BlackBoxFilterReferences(const BlackBoxFilter* filter);
IUnknown* BlackBoxFilterUnknown(BlackBoxFilter* filter);
