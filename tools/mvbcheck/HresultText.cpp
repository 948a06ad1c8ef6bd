/*
 * Formats an HRESULT as its code followed by a meaning in parentheses. The meaning comes from a
 * short list of its own first, then from the system's message table, and a fixed phrase stands in
 * when both have nothing.
 */
#include "HresultText.h"

#include <cstdio>

namespace mvbcheck {
namespace {

// Codes whose system text says nothing in this setting: the Kernel Streaming
// ones reuse Win32 codes ("Element not found").
const wchar_t* OwnMeaning(HRESULT result)
{
    switch (result) {
    case E_PROP_SET_UNSUPPORTED:
        return L"the driver does not support the property set";
    case E_PROP_ID_UNSUPPORTED:
        return L"the driver does not support the property";
    case REGDB_E_CLASSNOTREG:
        return L"the class is not registered";
    default:
        return nullptr;
    }
}

std::wstring SystemMeaning(HRESULT result)
{
    // A wrapped Win32 error is looked up by its plain code: 0x80070005 becomes 5. Other facilities
    // are looked up whole.
    const DWORD code = HRESULT_FACILITY(result) == FACILITY_WIN32 ? HRESULT_CODE(result) : static_cast<DWORD>(result);
    wchar_t text[512] = {};
    // Some messages hold placeholders such as %1; ignoring them is needed because no arguments are
    // passed. On failure the length is 0 and the meaning stays empty.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                        text, 512, nullptr);
    std::wstring meaning(text, length);
    // System messages end in a line break, which would split the caller's line.
    while (!meaning.empty() && (meaning.back() == L'\n' || meaning.back() == L'\r' || meaning.back() == L' ')) {
        meaning.pop_back();
    }
    return meaning;
}

}  // namespace

std::wstring HexText(ULONG word)
{
    wchar_t text[16] = {};
    std::swprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(word));
    return text;
}

std::wstring HresultText(HRESULT result)
{
    return HexText(static_cast<ULONG>(result));
}

std::wstring HresultMeaning(HRESULT result)
{
    const wchar_t* own = OwnMeaning(result);
    std::wstring meaning = own != nullptr ? own : SystemMeaning(result);
    if (meaning.empty()) {
        meaning = L"no description known";
    }
    return HresultText(result) + L" (" + meaning + L")";
}

}  // namespace mvbcheck
