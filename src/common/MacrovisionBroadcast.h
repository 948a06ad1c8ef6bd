// The property set the capture driver serves, which is also the handler's
// class and interface identifier, and the layout of the driver's state word.
#pragma once

#include "common/Platform.h"
#include "common/WideText.h"

namespace orvantek {

// {095016DF-E8C6-401E-907F-76776BB70AAD}
inline constexpr GUID GUID_MacrovisionBroadcast = {
    0x095016DF, 0xE8C6, 0x401E, {0x90, 0x7F, 0x76, 0x77, 0x6B, 0xB7, 0x0A, 0xAD}};

inline constexpr ULONG STATE_LEVEL_MASK = 0x7FFFFFFFu;
inline constexpr ULONG STATE_RESCAN_FLAG = 0x80000000u;
// The two split the whole word between them.
static_assert((STATE_LEVEL_MASK | STATE_RESCAN_FLAG) == 0xFFFFFFFFu && (STATE_LEVEL_MASK & STATE_RESCAN_FLAG) == 0);

inline constexpr WideText HANDLER_NAME("Orvantek Macrovision Broadcast Handler");
static_assert(HANDLER_NAME.Length() == 38 && HANDLER_NAME.ByteCountWithTerminator() == 78);

}  // namespace orvantek
