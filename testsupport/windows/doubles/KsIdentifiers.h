// Identifiers of the Kernel Streaming properties the doubles answer for,
// written down here independently of the product, so that a wrong value on
// either side shows up as a relay that never reaches its sinks.
#pragma once

#include "common/Platform.h"

namespace testsupport::windows {

// AM_KSPROPSETID_CopyProt {0E8A0A40-6AEF-11D0-9ED0-00A024CA19B3}
inline constexpr GUID COPY_PROTECTION_SET = {
    0x0E8A0A40, 0x6AEF, 0x11D0, {0x9E, 0xD0, 0x00, 0xA0, 0x24, 0xCA, 0x19, 0xB3}};
// AM_PROPERTY_COPY_MACROVISION: its data is the level, 4 bytes.
inline constexpr DWORD COPY_MACROVISION_PROPERTY = 5;

// The capture driver's property set {095016DF-E8C6-401E-907F-76776BB70AAD};
// property 0 is its state word.
inline constexpr GUID DRIVER_STATE_SET = {0x095016DF, 0xE8C6, 0x401E, {0x90, 0x7F, 0x76, 0x77, 0x6B, 0xB7, 0x0A, 0xAD}};
inline constexpr DWORD DRIVER_STATE_PROPERTY = 0;
inline constexpr ULONG DRIVER_RESCAN_FLAG = 0x80000000u;

}  // namespace testsupport::windows
