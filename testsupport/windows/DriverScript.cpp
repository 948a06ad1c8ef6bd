/*
 * Hands out scripted answers in order, one per call, and E_FAIL when the script is empty.
 */
#include "testsupport/windows/DriverScript.h"

#include <utility>

namespace testsupport::windows {

DriverScript::DriverScript(std::vector<DriverAnswer> scripted) : answers(std::move(scripted)) {}

DriverAnswer DriverScript::Next()
{
    if (answers.empty()) {
        return {E_FAIL, 0};
    }
    std::lock_guard<std::mutex> lock(mutex);
    const DriverAnswer answer = answers[next];
    // The last answer repeats: with three, next stays at 2.
    if (next + 1 < answers.size()) {
        ++next;
    }
    return answer;
}

}  // namespace testsupport::windows
