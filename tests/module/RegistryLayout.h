// Reads the in-memory registry back for the registration tests: which parts
// of the module's layout are present, and a full dump of a subtree.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "hostplatform/TestHooks.h"
#include "testsupport/WideName.h"

namespace tests {

inline const std::u16string CLASS_KEY = u"CLSID\\{095016DF-E8C6-401E-907F-76776BB70AAD}";
inline const std::u16string SERVER_KEY = CLASS_KEY + u"\\InprocServer32";
inline const std::u16string MEDIA_INTERFACES_KEY = u"System\\CurrentControlSet\\Control\\MediaInterfaces";
inline const std::u16string HANDLER_KEY = MEDIA_INTERFACES_KEY + u"\\{095016DF-E8C6-401E-907F-76776BB70AAD}";

// The parts of the layout that exist, by short names:
// class, class.name, server, server.path, server.model, handler, handler.name, handler.iid.
std::set<std::string> LayoutParts(const std::u16string& classKey = CLASS_KEY);

// Every key and value under `path`, as "key" and "key:value=type:hex bytes" lines.
std::vector<std::string> Dump(HKEY root, const std::u16string& path);

using testsupport::TextValueBytes;

std::u16string Repeated(char16_t c, std::size_t count);

}  // namespace tests
