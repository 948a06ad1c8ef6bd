// The entry point of every test program built for Windows, in place of
// GoogleTest's own.
//
// GoogleTest keeps its per-thread state on Windows with a watcher thread for
// each thread that made an assertion, blocked until the watched thread ends.
// The main thread's watcher would still be blocked when the process exits, and
// Wine kills a thread that is left blocked at exit with a signal while the
// process ends; now and then that signal lands in the middle of the thread's
// own teardown and the whole process dies by SIGSEGV after every test passed.
// So the tests run on a thread of their own, and main returns only once every
// other thread of the program has ended: the watchers end with the thread they
// watch. Threads still running then are named on stderr, since they meet the
// same fate at exit.
#include <gtest/gtest.h>

#include <cstdio>

#include "common/Platform.h"
#include "testsupport/OwnedHandle.h"
#include "testsupport/windows/harness/ThreadsAtExit.h"

namespace {

struct TestRun {
    int argc;
    char** argv;
    int result = 1;
};

DWORD WINAPI RunTests(void* parameter)
{
    auto* run = static_cast<TestRun*>(parameter);
    testing::InitGoogleTest(&run->argc, run->argv);
    run->result = RUN_ALL_TESTS();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    TestRun run{argc, argv};
    {
        const testsupport::OwnedHandle tests(CreateThread(nullptr, 0, RunTests, &run, 0, nullptr));
        if (tests.Get() == nullptr) {
            std::fprintf(stderr, "test main: cannot start the test thread (error %lu)\n",
                         static_cast<unsigned long>(GetLastError()));
            return 1;
        }
        WaitForSingleObject(tests.Get(), INFINITE);
    }

    constexpr DWORD THREADS_END_WITHIN = 5000;
    for (const testsupport::windows::ThreadAtExit& thread :
         testsupport::windows::WaitForOtherThreads(THREADS_END_WITHIN)) {
        std::fprintf(stderr, "test main: thread %lu (started at %s) still runs at exit\n",
                     static_cast<unsigned long>(thread.id), thread.start.c_str());
    }
    std::fflush(stdout);
    std::fflush(stderr);
    return run.result;
}
