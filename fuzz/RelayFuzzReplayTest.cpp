// Replays the seed corpus and every input the fuzzer once found wrong
// (fuzz/regressions/) through the fuzzer's own harness, in the ordinary build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/RelayFuzzHarness.h"

namespace {

namespace fs = std::filesystem;

// A missing directory gives an empty list, not an error. Names that begin with a dot are skipped,
// and subdirectories are not entered.
std::vector<fs::path> InputsIn(const fs::path& directory)
{
    std::vector<fs::path> inputs;
    if (fs::is_directory(directory)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
            if (entry.is_regular_file() && entry.path().filename().string().front() != '.') {
                inputs.push_back(entry.path());
            }
        }
    }
    // Directory iteration has no set order; sorting makes runs comparable.
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

std::vector<std::uint8_t> ReadAll(const fs::path& file)
{
    // Binary mode keeps the bytes as stored, with no line-end translation to change the decoded
    // case.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void ExpectEveryInputBehaves(const std::vector<fs::path>& inputs)
{
    for (const fs::path& input : inputs) {
        // Names the input in a failure. The check below does not end the loop, so the remaining
        // inputs still run.
        SCOPED_TRACE(input.string());
        const std::vector<std::uint8_t> bytes = ReadAll(input);
        const std::vector<std::string> violations = relayfuzz::RunRelayCase(bytes.data(), bytes.size());
        EXPECT_TRUE(violations.empty()) << relayfuzz::DescribeRelayCase(bytes.data(), bytes.size()) << "\n"
                                        << ::testing::PrintToString(violations);
    }
}

TEST(RelayFuzzReplay, SeedsAndRegressionsBehave)
{
    const std::vector<fs::path> seeds = InputsIn(fs::path(MVB_FUZZ_DIR) / "corpus");
    // An empty corpus would pass without testing anything, so it fails here. The regressions
    // directory may be empty or absent.
    ASSERT_FALSE(seeds.empty()) << "the seed corpus is missing";
    ExpectEveryInputBehaves(seeds);
    ExpectEveryInputBehaves(InputsIn(fs::path(MVB_FUZZ_DIR) / "regressions"));
}

}  // namespace
