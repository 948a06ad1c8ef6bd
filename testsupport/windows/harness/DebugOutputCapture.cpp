/*
 * Records debug prints by handling the exception that carries them. The constructor resets the
 * shared list and observer before it installs the handler, which then appends lines under the
 * mutex; the destructor removes the handler first and drops the observer after. The list is
 * global, so a new capture clears the lines of the one before.
 */
#include "testsupport/windows/harness/DebugOutputCapture.h"

#include <mutex>

#include "common/Platform.h"

namespace testsupport::windows {
namespace {

// DBG_PRINTEXCEPTION_C; its arguments: the text's length with its
// terminator, then the text's address.
constexpr DWORD DEBUG_PRINT_EXCEPTION = 0x40010006;

std::mutex g_capturedMutex;
std::vector<std::string> g_captured;
DebugOutputCapture::LineObserver g_lineObserver;

LONG CALLBACK CaptureDebugPrint(EXCEPTION_POINTERS* exception)
{
    const EXCEPTION_RECORD* record = exception->ExceptionRecord;
    if (record->ExceptionCode != DEBUG_PRINT_EXCEPTION || record->NumberParameters < 2) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    const auto length = static_cast<std::size_t>(record->ExceptionInformation[0]);
    // The exception record carries the text's address as a number.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    const auto* text = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
    if (text != nullptr && length > 0) {
        std::lock_guard<std::mutex> lock(g_capturedMutex);
        // The length counts the terminator: "hello" arrives as 6 and is stored as 5 characters.
        g_captured.emplace_back(text, text[length - 1] == '\0' ? length - 1 : length);
        // Runs with the mutex held, so the observer must not call Lines or OutputDebugStringA,
        // which would lock it again on this thread.
        if (g_lineObserver) {
            g_lineObserver(g_captured.back());
        }
    }
    return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

DebugOutputCapture::DebugOutputCapture(LineObserver observer)
{
    {
        std::lock_guard<std::mutex> lock(g_capturedMutex);
        g_captured.clear();
        g_lineObserver = std::move(observer);
    }
    handler = AddVectoredExceptionHandler(1, CaptureDebugPrint);
}

DebugOutputCapture::~DebugOutputCapture()
{
    if (handler != nullptr) {
        RemoveVectoredExceptionHandler(handler);
    }
    std::lock_guard<std::mutex> lock(g_capturedMutex);
    g_lineObserver = nullptr;
}

std::vector<std::string> DebugOutputCapture::Lines() const
{
    std::lock_guard<std::mutex> lock(g_capturedMutex);
    return g_captured;
}

}  // namespace testsupport::windows
