/*
 * Hands out scripted answers in turn, with script and position guarded by one mutex, so a
 * replacement made during reads from another thread never pairs a new script with an old position.
 */
#include "testsupport/windows/doubles/DriverScript.h"

#include <utility>

namespace testsupport::windows {

DriverScript::DriverScript(std::vector<DriverAnswer> scripted) : answers(std::move(scripted)) {}

DriverAnswer DriverScript::Next()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (answers.empty()) {
        return {E_FAIL, 0};
    }
    const DriverAnswer answer = answers[next];
    // The position stops on the last entry: with two answers, four calls return entries 0, 1, 1,
    // 1.
    if (next + 1 < answers.size()) {
        ++next;
    }
    return answer;
}

void DriverScript::Replace(std::vector<DriverAnswer> replacement)
{
    std::lock_guard<std::mutex> lock(mutex);
    answers = std::move(replacement);
    next = 0;
}

}  // namespace testsupport::windows
