// The DirectShow copy-protection property that the relay sets on the graph's
// sinks. The platform headers the product includes do not declare it.
#pragma once

#include "common/Platform.h"

namespace orvantek {

// {0E8A0A40-6AEF-11D0-9ED0-00A024CA19B3}
inline constexpr GUID AM_KSPROPSETID_CopyProt = {
    0x0E8A0A40, 0x6AEF, 0x11D0, {0x9E, 0xD0, 0x00, 0xA0, 0x24, 0xCA, 0x19, 0xB3}};

// Its data is the level as a 4-byte value.
inline constexpr DWORD AM_PROPERTY_COPY_MACROVISION = 5;

}  // namespace orvantek
