/*
 * Turns registry state into plain strings that tests can compare. One path yields a set of short
 * names for the layout parts that exist, the other an ordered list of lines for a whole subtree.
 * Both only read, through hostplatform::registry. The dump checks its starting key once and then
 * recurses, appending to one shared vector.
 */
#include "RegistryLayout.h"

#include <cstdio>

namespace tests {
namespace {

using hostplatform::registry::GetValue;
using hostplatform::registry::KeyExists;

// Works on UTF-16 code units, so a character outside the basic plane comes out as two question
// marks.
std::string Narrow(const std::u16string& text)
{
    std::string narrow;
    for (char16_t c : text) {
        narrow += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return narrow;
}

// Writes the key, then its values, then its subkeys depth first, so the line order follows the
// order in which names are listed.
void DumpInto(HKEY root, const std::u16string& path, std::vector<std::string>& lines)
{
    lines.push_back(Narrow(path));
    for (const std::u16string& name : hostplatform::registry::ValueNames(root, path)) {
        const auto value = GetValue(root, path, name);
        std::string line = Narrow(path) + ":" + Narrow(name) + "=" + std::to_string(value->type) + ":";
        for (BYTE b : value->data) {
            // Two hex digits and the terminator fit; byte 10 becomes "0A", keeping the padding
            // that makes dumps comparable.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02X", b);
            line += hex;
        }
        lines.push_back(line);
    }
    const std::u16string childPrefix = path + u"\\";
    for (const std::u16string& subkey : hostplatform::registry::SubkeyNames(root, path)) {
        DumpInto(root, childPrefix + subkey, lines);
    }
}

}  // namespace

std::set<std::string> LayoutParts(const std::u16string& classKey)
{
    const std::u16string serverKey = classKey + u"\\InprocServer32";
    std::set<std::string> parts;
    auto note = [&parts](bool present, const char* name) {
        if (present) {
            parts.insert(name);
        }
    };
    note(KeyExists(HKEY_CLASSES_ROOT, classKey), "class");
    note(GetValue(HKEY_CLASSES_ROOT, classKey, u"").has_value(), "class.name");
    note(KeyExists(HKEY_CLASSES_ROOT, serverKey), "server");
    note(GetValue(HKEY_CLASSES_ROOT, serverKey, u"").has_value(), "server.path");
    note(GetValue(HKEY_CLASSES_ROOT, serverKey, u"ThreadingModel").has_value(), "server.model");
    // The handler parts come from the fixed HANDLER_KEY, so classKey affects only the five parts
    // above.
    note(KeyExists(HKEY_LOCAL_MACHINE, HANDLER_KEY), "handler");
    note(GetValue(HKEY_LOCAL_MACHINE, HANDLER_KEY, u"").has_value(), "handler.name");
    note(GetValue(HKEY_LOCAL_MACHINE, HANDLER_KEY, u"IID").has_value(), "handler.iid");
    return parts;
}

std::vector<std::string> Dump(HKEY root, const std::u16string& path)
{
    std::vector<std::string> lines;
    // A missing key gives an empty list, which differs from an existing empty key: that gives one
    // line with its path.
    if (KeyExists(root, path)) {
        DumpInto(root, path, lines);
    }
    return lines;
}

std::u16string Repeated(char16_t c, std::size_t count)
{
    return std::u16string(count, c);
}

}  // namespace tests
