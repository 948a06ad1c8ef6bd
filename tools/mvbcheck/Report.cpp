#include "Report.h"

#include <cstdio>

namespace mvbcheck {

void Report::Pass(const std::wstring& check, const std::wstring& expected, const std::wstring& found)
{
    ++passed;
    std::wprintf(L"PASS  %ls: expected %ls; found %ls\n", check.c_str(), expected.c_str(), found.c_str());
}

void Report::Fail(const std::wstring& check, const std::wstring& expected, const std::wstring& found,
                  const std::wstring& whatToDo)
{
    ++failed;
    std::wprintf(L"FAIL  %ls: expected %ls; found %ls\n      what to do: %ls\n", check.c_str(), expected.c_str(),
                 found.c_str(), whatToDo.c_str());
}

void Report::Skip(const std::wstring& check, const std::wstring& because)
{
    ++skipped;
    std::wprintf(L"SKIP  %ls: not checked, %ls\n", check.c_str(), because.c_str());
}

void Report::Note(const std::wstring& text)
{
    std::wprintf(L"NOTE  %ls\n", text.c_str());
}

void Report::Summary() const
{
    if (AllPassed()) {
        std::wprintf(L"RESULT: all %d checks passed\n", passed);
    } else {
        std::wprintf(L"RESULT: %d passed, %d failed, %d not checked\n", passed, failed, skipped);
    }
    std::fflush(stdout);
}

}  // namespace mvbcheck
