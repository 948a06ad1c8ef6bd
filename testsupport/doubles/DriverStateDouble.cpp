/*
 * Plays back scripted driver-state answers in order, with the script, its position and the read
 * count behind one mutex.
 */
#include "testsupport/doubles/DriverStateDouble.h"

namespace testsupport {

void DriverStateDouble::Script(std::vector<DriverStateAnswer> answers)
{
    std::lock_guard<std::mutex> guard(mutex);
    // GetDriverState indexes the script unchecked, so an empty one becomes a single failing
    // answer.
    if (answers.empty()) {
        answers.push_back({E_FAIL, 0});
    }
    script = std::move(answers);
    next = 0;
}

int DriverStateDouble::Reads() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return reads;
}

HRESULT STDMETHODCALLTYPE DriverStateDouble::GetDriverState(ULONG* stateWord)
{
    std::lock_guard<std::mutex> guard(mutex);
    ++reads;
    if (stateWord == nullptr) {
        return E_POINTER;
    }
    const DriverStateAnswer& answer = script[next];
    // Stops at the last index: with two answers, next goes 0, 1, 1.
    if (next + 1 < script.size()) {
        ++next;
    }
    *stateWord = answer.word;
    return answer.result;
}

}  // namespace testsupport
