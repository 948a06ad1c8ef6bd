// The doubles' names as the wide strings Windows calls take.
#pragma once

#include <string>

#include "common/Platform.h"
#include "testsupport/WideName.h"

namespace testsupport::windows {

std::wstring WideName(const std::string& name);

}  // namespace testsupport::windows
