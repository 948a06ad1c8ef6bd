/*
 * Converts property sets and driver answers to space-separated text and back, so that they can be
 * stored as string values. Splitting at white space is enough for reading, since neither form
 * contains any. An empty list becomes an empty text, which reads back as an empty list.
 */
#include "testsupport/windows/doubles/ScriptedDeviceValues.h"

#include <cstdio>
#include <cwchar>
#include <sstream>

#include "testsupport/windows/harness/RegisteredServers.h"

namespace testsupport::windows {

std::wstring PropertySetsText(const std::vector<GUID>& sets)
{
    std::wstring text;
    for (const GUID& set : sets) {
        text += (text.empty() ? L"" : L" ") + GuidText(set);
    }
    return text;
}

std::vector<GUID> PropertySetsFrom(const std::wstring& text)
{
    std::vector<GUID> sets;
    std::wistringstream words(text);
    std::wstring word;
    while (words >> word) {
        GUID set{};
        if (SUCCEEDED(CLSIDFromString(word.c_str(), &set))) {
            sets.push_back(set);
        }
    }
    return sets;
}

std::wstring DriverAnswersText(const std::vector<DriverAnswer>& answers)
{
    std::wstring text;
    for (const DriverAnswer& answer : answers) {
        wchar_t pair[32] = {};
        // E_FAIL with word 0 becomes "80004005:00000000", 17 characters, which fits the buffer
        // with its terminator.
        std::swprintf(pair, 32, L"%08lX:%08lX", static_cast<unsigned long>(answer.result),
                      static_cast<unsigned long>(answer.word));
        text += (text.empty() ? L"" : L" ") + std::wstring(pair);
    }
    return text;
}

std::vector<DriverAnswer> DriverAnswersFrom(const std::wstring& text)
{
    std::vector<DriverAnswer> answers;
    std::wistringstream words(text);
    std::wstring word;
    while (words >> word) {
        unsigned long result = 0;
        unsigned long value = 0;
        // The result is read as unsigned and cast back, so "80004005" becomes the negative E_FAIL
        // again.
        if (std::swscanf(word.c_str(), L"%lx:%lx", &result, &value) != 2) {
            break;
        }
        answers.push_back({static_cast<HRESULT>(result), static_cast<ULONG>(value)});
    }
    return answers;
}

}  // namespace testsupport::windows
