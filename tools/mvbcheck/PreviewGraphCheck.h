// A device's preview graph, rendered as an application renders it (the
// capture graph builder with the default renderer), held through one poll of
// the handler, and the filters and pins of it that accept the copy-protection
// property: those the level reaches.
#pragma once

#include <string>

#include "Report.h"
#include "common/Platform.h"

namespace mvbcheck {

void CheckPreviewGraph(Report& report, const std::wstring& device, IBaseFilter& filter);

}  // namespace mvbcheck
