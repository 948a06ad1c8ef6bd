// The check's output: one line per check with what was expected and what was
// found, and for a failure what to do about it.
#pragma once

#include <string>

namespace mvbcheck {

class Report {
public:
    void Pass(const std::wstring& check, const std::wstring& expected, const std::wstring& found);
    void Fail(const std::wstring& check, const std::wstring& expected, const std::wstring& found,
              const std::wstring& whatToDo);
    // A check that cannot be made because an earlier one failed; counts as not passed.
    void Skip(const std::wstring& check, const std::wstring& because);
    // What the tool sees beyond its own checks; never a failure.
    void Note(const std::wstring& text);

    bool AllPassed() const { return failed == 0 && skipped == 0; }
    // The closing line.
    void Summary() const;

private:
    int passed = 0;
    int failed = 0;
    int skipped = 0;
};

}  // namespace mvbcheck
