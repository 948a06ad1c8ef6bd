// libFuzzer entry: any finding aborts with the case and what went wrong.
#include <cstdio>
#include <cstdlib>

#include "fuzz/RelayFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::string> violations = relayfuzz::RunRelayCase(data, size);
    if (!violations.empty()) {
        std::fprintf(stderr, "relay fuzz case:\n%s\n", relayfuzz::DescribeRelayCase(data, size).c_str());
        for (const std::string& violation : violations) {
            std::fprintf(stderr, "violation: %s\n", violation.c_str());
        }
        std::abort();
    }
    return 0;
}
