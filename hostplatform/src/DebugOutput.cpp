// OutputDebugStringA into a list that tests read back.
#include <cstdio>
#include <cstdlib>

#include "Internal.h"

namespace {

// The mutex guards all other fields. count goes up for each non-null string even while keep is
// false, so it can exceed lines.size().
struct CapturedOutput {
    std::mutex mutex;
    std::vector<std::string> lines;
    std::int64_t count = 0;
    bool keep = true;
};

CapturedOutput& Captured()
{
    static auto* output = new CapturedOutput;
    return *output;
}

bool EchoRequested()
{
    // The environment is read once, on the first captured string; changing the variable later has
    // no effect.
    static const bool ECHO_REQUESTED = std::getenv("MVB_ECHO_DEBUG_OUTPUT") != nullptr;
    return ECHO_REQUESTED;
}

}  // namespace

void OutputDebugStringA(LPCSTR text)
{
    if (text == nullptr) {
        return;
    }
    CapturedOutput& output = Captured();
    std::lock_guard<std::mutex> guard(output.mutex);
    ++output.count;
    if (output.keep) {
        output.lines.emplace_back(text);
    }
    if (EchoRequested()) {
        std::fprintf(stderr, "[debug output] %s\n", text);
    }
}

namespace hostplatform {

std::vector<std::string> DebugOutput()
{
    CapturedOutput& output = Captured();
    std::lock_guard<std::mutex> guard(output.mutex);
    // Returns a copy made under the lock, so the caller can read it while other threads keep
    // writing.
    return output.lines;
}

void ClearDebugOutput()
{
    CapturedOutput& output = Captured();
    std::lock_guard<std::mutex> guard(output.mutex);
    output.lines.clear();
    output.count = 0;
}

// Affects later strings only; lines already stored stay until ClearDebugOutput.
void KeepDebugOutput(bool keep)
{
    CapturedOutput& output = Captured();
    std::lock_guard<std::mutex> guard(output.mutex);
    output.keep = keep;
}

std::int64_t DebugOutputLineCount()
{
    CapturedOutput& output = Captured();
    std::lock_guard<std::mutex> guard(output.mutex);
    return output.count;
}

void internal::ResetDebugOutput()
{
    // Each call takes the non-recursive mutex itself, so this function must not hold it.
    ClearDebugOutput();
    KeepDebugOutput(true);
}

}  // namespace hostplatform
