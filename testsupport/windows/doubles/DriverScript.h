// What the capture driver answers to successive reads of its state word.
// The last answer repeats once the script has run out.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "common/Platform.h"

namespace testsupport::windows {

struct DriverAnswer {
    HRESULT result;
    ULONG word;  // handed out only with a success code
};

class DriverScript {
public:
    // An empty script answers every read with E_FAIL.
    explicit DriverScript(std::vector<DriverAnswer> answers);

    DriverAnswer Next();
    // A new script, read from its start: for a device that learns it only
    // once it is opened.
    void Replace(std::vector<DriverAnswer> replacement);

private:
    std::vector<DriverAnswer> answers;
    std::mutex mutex;
    std::size_t next = 0;
};

}  // namespace testsupport::windows
