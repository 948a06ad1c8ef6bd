/*
 * Defines the module's one live-object counter, which starts at zero.
 */
#include "common/CountedObject.h"

namespace orvantek {

LONG volatile g_activeObjectCount = 0;

}  // namespace orvantek
