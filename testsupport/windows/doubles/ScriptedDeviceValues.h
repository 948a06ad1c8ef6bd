// What a scripted capture device's moniker holds besides the filter mapper's
// own values: the property sets its driver reports and the driver's answers
// to reads of its state word. The tests write them when they register a
// device; the device reads them when it is bound, as the Kernel Streaming
// proxy asks its driver.
#pragma once

#include <string>
#include <vector>

#include "common/Platform.h"
#include "testsupport/windows/doubles/DriverScript.h"

namespace testsupport::windows {

// The class of the test-only capture device server (mvb_capture_server.dll).
// {CDDB0BE1-972E-4F83-BEBA-053A24E40DC7}
inline constexpr CLSID CLSID_ScriptedCaptureDevice = {
    0xCDDB0BE1, 0x972E, 0x4F83, {0xBE, 0xBA, 0x05, 0x3A, 0x24, 0xE4, 0x0D, 0xC7}};

// GUID texts, separated by spaces.
inline constexpr wchar_t PROPERTY_SETS_VALUE[] = L"PropertySets";
// "result:word" pairs in hexadecimal, separated by spaces.
inline constexpr wchar_t DRIVER_ANSWERS_VALUE[] = L"DriverAnswers";

std::wstring PropertySetsText(const std::vector<GUID>& sets);
// The sets named by well-formed GUID texts; other words are skipped.
std::vector<GUID> PropertySetsFrom(const std::wstring& text);

std::wstring DriverAnswersText(const std::vector<DriverAnswer>& answers);
// Stops at the first malformed pair.
std::vector<DriverAnswer> DriverAnswersFrom(const std::wstring& text);

}  // namespace testsupport::windows
