// Collects, while it lives, the lines this process writes with
// OutputDebugStringA. Without a debugger the call raises
// DBG_PRINTEXCEPTION_C; a vectored handler sees it first on the writing
// thread and lets the program go on. One capture at a time.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace testsupport::windows {

class DebugOutputCapture {
public:
    using LineObserver = std::function<void(const std::string&)>;

    // `observer`, when given, is called with each line as it is caught, on
    // the writing thread, in the order of the lines.
    explicit DebugOutputCapture(LineObserver observer = nullptr);
    ~DebugOutputCapture();
    DebugOutputCapture(const DebugOutputCapture&) = delete;
    DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;

    // False when the handler could not be installed.
    bool Active() const { return handler != nullptr; }
    std::vector<std::string> Lines() const;

private:
    void* handler;
};

}  // namespace testsupport::windows
