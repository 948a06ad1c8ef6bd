/*
 * Provokes two handler creations that are meant to fail and compares both the returned code and
 * the captured debugger output with what is expected. Each attempt is a plain function handed to
 * Show, which runs it under a capture, prints what came back and returns a verdict. The two
 * verdicts are joined only at the end, so the second attempt is shown even when the first goes
 * wrong.
 */
#include "FailedCreation.h"

#include <cstdio>
#include <string>
#include <vector>

#include "HresultName.h"
#include "testsupport/windows/harness/DebugOutputCapture.h"
#include "testsupport/windows/harness/RefusedCreations.h"

namespace demo {
namespace {

using testsupport::windows::CreateHandlerInOuterWithoutPropertySet;
using testsupport::windows::CreateHandlerWithoutOuter;
using testsupport::windows::DebugOutputCapture;

bool Show(const char* what, HRESULT (*create)(), HRESULT expected, const char* expectedLine)
{
    std::vector<std::string> lines;
    // The lines are copied out while the capture is alive, and it ends with the lambda, before
    // anything is printed.
    const HRESULT result = [&lines, create] {
        const DebugOutputCapture debugOutput;
        const HRESULT created = create();
        lines = debugOutput.Lines();
        return created;
    }();
    std::printf("  %-44s %s\n", what, HresultName(result).c_str());
    for (const std::string& line : lines) {
        std::printf("      debugger: %s%s", line.c_str(), !line.empty() && line.back() == '\n' ? "" : "\n");
    }
    // The whole list is compared: a missing line, an extra one or a different line ending all
    // count as a failure.
    const bool asExpected = result == expected && lines == std::vector<std::string>{expectedLine};
    if (!asExpected) {
        std::printf("      expected %s and the line: %s", HresultName(expected).c_str(), expectedLine);
    }
    return asExpected;
}

}  // namespace

bool ShowFailedCreations()
{
    std::printf("Failed creation: the handler refuses and writes one line to the debugger,\n"
                "caught here by a vectored exception handler (DBG_PRINTEXCEPTION_C).\n");
    const bool withoutOuter = Show("CoCreateInstance without an outer object:", CreateHandlerWithoutOuter,
                                   VFW_E_NEED_OWNER, "No outer unknown object passed to interface handler!\n");
    const bool withoutPropertySet =
        Show("an outer object without IKsPropertySet:", CreateHandlerInOuterWithoutPropertySet, E_OUTOFMEMORY,
             "Outer unknown doesn't support IKsPropertySet\n");
    std::printf("  (without this capture, WINEDEBUG=-all,warn+debugstr makes Wine print them on stderr)\n\n");
    std::fflush(stdout);
    return withoutOuter && withoutPropertySet;
}

}  // namespace demo
