// Runs one relay fuzz case through the product and compares it with the
// model: first a sink list driven directly (scan, levels, the poll's
// give-back, release), then the poll loop on its own thread under the test
// clock, one poll per driver read, then the direct list again without the
// outer's property set. After every step: each reference balanced, the sinks
// in enumeration order and each held as the rules say, no filter beside one
// of its own pins, currentLevel and the Set calls as the rules say.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace relayfuzz {

// Every way in which the product strayed from the model, each with the step
// it was seen at; empty when it behaved. Uses the host's global test hooks
// (fault injection, test clock), so cases run one at a time.
std::vector<std::string> RunRelayCase(const std::uint8_t* data, std::size_t size);

// The case the bytes decode to, for a report.
std::string DescribeRelayCase(const std::uint8_t* data, std::size_t size);

}  // namespace relayfuzz
