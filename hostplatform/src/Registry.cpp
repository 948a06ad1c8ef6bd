// An in-memory registry: a tree of keys under the predefined roots, with key
// and value names compared case-insensitively (ASCII folding) and kept in
// that order, and a table of open key handles.
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "Internal.h"

namespace hostplatform {
namespace {

// Folds A to Z only; accented and other non-ASCII letters stay distinct by case.
char16_t FoldCase(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

std::u16string Folded(std::u16string text)
{
    std::transform(text.begin(), text.end(), text.begin(), FoldCase);
    return text;
}

// Orders the subkey and value maps. Names differing only in ASCII case are one entry, which keeps
// the spelling it was first inserted with. Comparing folded characters also sets the listing
// order: "_x" comes before "Abc", because '_' is below 'a' though above 'A'.
struct CaseInsensitiveLess {
    bool operator()(const std::u16string& a, const std::u16string& b) const
    {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](char16_t x, char16_t y) { return FoldCase(x) < FoldCase(y); });
    }
};

struct Key;
using KeyPointer = std::shared_ptr<Key>;

// A node of the tree, owned by its parent's subkeys map and by each open handle. A handle
// therefore keeps a removed key alive, and the deleted flag tells Resolve to refuse it.
struct Key {
    Key(HKEY keyRoot, std::u16string keyPath) : root(keyRoot), path(std::move(keyPath)) {}

    // root and path let RegDeleteKeyW find a key's parent again and match protected keys; a node
    // has no pointer to its parent.
    const HKEY root;
    const std::u16string path;  // folded, from the root, without leading separator
    bool deleted = false;
    std::map<std::u16string, KeyPointer, CaseInsensitiveLess> subkeys;
    std::map<std::u16string, registry::Value, CaseInsensitiveLess> values;
};

const HKEY ROOTS[] = {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE};

// The mutex guards everything here, the keys' contents included. The helpers that take a
// RegistryState expect it to be held already, and it is not recursive, so code holding it must not
// call functions that lock it.
struct RegistryState {
    std::mutex mutex;
    std::map<HKEY, KeyPointer> roots;
    // Only counts up, so the number of a closed handle is not given out again.
    std::uintptr_t nextHandle = 0x10000;
    std::unordered_map<HKEY, KeyPointer> openKeys;
    std::set<std::pair<HKEY, std::u16string>> protectedKeys;  // folded paths
    DWORD lastSetValueByteCount = 0;
    bool processIs32Bit = false;

    RegistryState() { CreateRoots(); }

    // Also used by ResetRegistry, where replacing the roots drops the old trees, apart from keys
    // that open handles still hold.
    void CreateRoots()
    {
        for (HKEY root : ROOTS) {
            roots[root] = std::make_shared<Key>(root, u"");
        }
    }
};

// Never destroyed: detached threads may still call in while the process exits.
RegistryState& Registry()
{
    static auto* state = new RegistryState;
    return *state;
}

// Marks the whole subtree, because handles may be open on keys at any depth below this one.
void MarkDeleted(Key& key)
{
    key.deleted = true;
    for (auto& [name, subkey] : key.subkeys) {
        MarkDeleted(*subkey);
    }
}

// Empty parts are dropped, so leading, trailing and doubled separators do not matter: "\A\\B\"
// gives "A" and "B". A null path gives no parts, which Walk takes as the starting key itself.
std::vector<std::u16string> SplitPath(LPCWSTR path)
{
    std::vector<std::u16string> parts;
    if (path == nullptr) {
        return parts;
    }
    std::u16string part;
    for (const char16_t* c = path; *c != 0; ++c) {
        if (*c == u'\\') {
            if (!part.empty()) {
                parts.push_back(std::move(part));
            }
            // Needed after the move above, which leaves part in a valid but unspecified state.
            part.clear();
        } else {
            part.push_back(*c);
        }
    }
    if (!part.empty()) {
        parts.push_back(std::move(part));
    }
    return parts;
}

// parent.path is already folded, so only the new name needs it: "software" and "Foo" give
// "software\foo". A parent with an empty path adds no separator.
std::u16string ChildPath(const Key& parent, const std::u16string& name)
{
    return parent.path.empty() ? Folded(name) : parent.path + u'\\' + Folded(name);
}

// The key behind a handle: a predefined root or an open key. A handle that is
// neither is never dereferenced.
LONG Resolve(RegistryState& state, HKEY handle, KeyPointer& key)
{
    auto root = state.roots.find(handle);
    if (root != state.roots.end()) {
        key = root->second;
        return ERROR_SUCCESS;
    }
    auto open = state.openKeys.find(handle);
    if (open == state.openKeys.end()) {
        return static_cast<LONG>(ERROR_INVALID_HANDLE);
    }
    // The handle stays in the table after its key is deleted, so it fails with its own error here
    // and can still be closed.
    if (open->second->deleted) {
        return static_cast<LONG>(ERROR_KEY_DELETED);
    }
    key = open->second;
    return ERROR_SUCCESS;
}

// The path under `handle` as the view asked for sees it: only the classes
// root is split between the views.
// cppcheck-suppress constParameter ; a key handle is a value, never dereferenced
std::vector<std::u16string> PathInView(const RegistryState& state, HKEY handle, LPCWSTR subKey, REGSAM desired)
{
    std::vector<std::u16string> parts = SplitPath(subKey);
    // The 32-bit flag wins if both are set. With neither, the bitness set by SetProcessIs32Bit
    // decides.
    const bool view32 = (desired & KEY_WOW64_32KEY) != 0 || ((desired & KEY_WOW64_64KEY) == 0 && state.processIs32Bit);
    // Only the root handle itself is redirected. A key opened through the 32-bit view already lies
    // under Wow6432Node, so paths below it must not get the prefix again.
    if (handle == HKEY_CLASSES_ROOT && view32) {
        parts.insert(parts.begin(), u"Wow6432Node");
    }
    return parts;
}

// Follows parts down from key. Without create, the first missing part ends the walk with null;
// with it, each missing level is added. created is only ever set to true, so the caller must start
// it at false.
KeyPointer Walk(KeyPointer key, const std::vector<std::u16string>& parts, bool create, bool* created = nullptr)
{
    for (const std::u16string& part : parts) {
        auto it = key->subkeys.find(part);
        if (it == key->subkeys.end()) {
            if (!create) {
                return nullptr;
            }
            auto subkey = std::make_shared<Key>(key->root, ChildPath(*key, part));
            // The new entry keeps the caller's spelling for enumeration, while the node's own path
            // is folded.
            it = key->subkeys.emplace(part, std::move(subkey)).first;
            if (created != nullptr) {
                *created = true;
            }
        }
        key = it->second;
    }
    return key;
}

// Each call makes a new handle, even for a key that is already open, so each one needs its own
// RegCloseKey.
HKEY OpenHandle(RegistryState& state, KeyPointer key)
{
    // Only a number: never dereferenced, only looked up.
    auto* handle = reinterpret_cast<HKEY>(state.nextHandle);  // NOLINT(performance-no-int-to-ptr)
    state.nextHandle += 4;
    state.openKeys.emplace(handle, std::move(key));
    return handle;
}

// Direct access for the test hooks: an unknown root reads as empty.
KeyPointer FindKey(RegistryState& state, HKEY root, const std::u16string& path)
{
    auto it = state.roots.find(root);
    if (it == state.roots.end()) {
        return nullptr;
    }
    // Walks the tree as stored, with no view applied: a key of the 32-bit classes view must be
    // named with its Wow6432Node part.
    return Walk(it->second, SplitPath(path.c_str()), false);
}

// A null name and an empty name address the same value.
std::u16string ValueName(LPCWSTR name)
{
    return name == nullptr ? std::u16string() : std::u16string(name);
}

LONG CreateKey(HostFunction function, HKEY parent, LPCWSTR subKey, REGSAM desired, PHKEY result, LPDWORD disposition)
{
    // The call is counted before its arguments are checked, so rejected calls count as well.
    if (auto error = internal::InjectedFault(function)) {
        return static_cast<LONG>(*error);
    }
    if (result == nullptr) {
        return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    }
    *result = nullptr;
    RegistryState& state = Registry();
    std::lock_guard<std::mutex> guard(state.mutex);
    KeyPointer key;
    if (LONG status = Resolve(state, parent, key); status != ERROR_SUCCESS) {
        return status;
    }
    bool created = false;
    // Creates all missing levels at once. created becomes true if any level was new, not just the
    // last.
    key = Walk(key, PathInView(state, parent, subKey, desired), true, &created);
    if (disposition != nullptr) {
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    }
    *result = OpenHandle(state, std::move(key));
    return ERROR_SUCCESS;
}

}  // namespace

int OpenRegistryKeyCount()
{
    RegistryState& state = Registry();
    std::lock_guard<std::mutex> guard(state.mutex);
    // Counts handles, not keys: two handles on one key count twice, handles to deleted keys are
    // included, and predefined roots are not.
    return static_cast<int>(state.openKeys.size());
}

// Keys still open stay in the handle table, but as deleted keys.
void internal::ResetRegistry()
{
    RegistryState& state = Registry();
    std::lock_guard<std::mutex> guard(state.mutex);
    // The old trees must be marked before CreateRoots replaces them; afterwards they can no longer
    // be reached from the roots, and handles into them would still look valid. nextHandle is left
    // alone so that old handles cannot match new ones.
    for (auto& [root, key] : state.roots) {
        MarkDeleted(*key);
    }
    state.CreateRoots();
    state.protectedKeys.clear();
    state.lastSetValueByteCount = 0;
    state.processIs32Bit = false;
}

namespace registry {

bool KeyExists(HKEY root, const std::u16string& path)
{
    RegistryState& state = Registry();
    std::lock_guard<std::mutex> guard(state.mutex);
    return FindKey(state, root, path) != nullptr;
}

std::optional<Value> GetValue(HKEY root, const std::u16string& path, const std::u16string& valueName)
{
    RegistryState& state = Registry();
    std::lock_guard<std::mutex> guard(state.mutex);
    KeyPointer key = FindKey(state, root, path);
    if (key == nullptr) {
        return std::nullopt;
    }
    auto it = key->values.find(valueName);
    if (it == key->values.end()) {
        return std::nullopt;
    }
    // Returned by value, so the result stays usable after the lock is released and the key
    // changes.
    return it->second;
}

namespace {

// The names of one of a key's maps (its values or its subkeys), in map order.
template <typename Member>
std::vector<std::u16string> NamesOf(HKEY root, const std::u16string& path, Member member)
{
    RegistryState& state = Registry();
    std::lock_guard<std::mutex> guard(state.mutex);
    std::vector<std::u16string> names;
    // A missing key gives an empty list, the same as a key with no entries; KeyExists tells them
    // apart.
    if (KeyPointer key = FindKey(state, root, path)) {
        for (const auto& entry : (*key).*member) {
            names.push_back(entry.first);
        }
    }
    return names;
}

}  // namespace

std::vector<std::u16string> ValueNames(HKEY root, const std::u16string& path)
{
    return NamesOf(root, path, &Key::values);
}

std::vector<std::u16string> SubkeyNames(HKEY root, const std::u16string& path)
{
    return NamesOf(root, path, &Key::subkeys);
}

// Makes RegDeleteKeyW refuse this key with ERROR_ACCESS_DENIED; values and subkeys can still be
// written. The key need not exist yet, and the path is taken as stored, with Wow6432Node spelled
// out where it applies.
void ProtectKey(HKEY root, const std::u16string& path)
{
    RegistryState& state = Registry();
    std::lock_guard<std::mutex> guard(state.mutex);
    std::u16string folded;
    // Rebuilds the path in the form Key::path has, since the lookup on deletion is an exact match:
    // "\Software\\Foo" becomes "software\foo".
    for (const std::u16string& part : SplitPath(path.c_str())) {
        folded += (folded.empty() ? u"" : u"\\") + Folded(part);
    }
    state.protectedKeys.emplace(root, std::move(folded));
}

// The count passed to the latest RegSetValueW that got past fault injection, even if that call
// then failed. RegSetValueExW does not change it.
DWORD LastRegSetValueByteCount()
{
    RegistryState& state = Registry();
    std::lock_guard<std::mutex> guard(state.mutex);
    return state.lastSetValueByteCount;
}

// Decides the view for calls that name none, which includes RegCreateKeyW, RegSetValueW and
// RegDeleteKeyW, as they pass 0 for the access mask.
void SetProcessIs32Bit(bool is32Bit)
{
    RegistryState& state = Registry();
    std::lock_guard<std::mutex> guard(state.mutex);
    state.processIs32Bit = is32Bit;
}

}  // namespace registry
}  // namespace hostplatform

using hostplatform::HostFunction;
using hostplatform::internal::InjectedFault;

LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD /*reserved*/, LPWSTR /*keyClass*/, DWORD /*options*/,
                     REGSAM desired, LPSECURITY_ATTRIBUTES /*attributes*/, PHKEY result, LPDWORD disposition)
{
    return hostplatform::CreateKey(HostFunction::RegCreateKeyExW, key, subKey, desired, result, disposition);
}

LONG RegCreateKeyW(HKEY key, LPCWSTR subKey, PHKEY result)
{
    return hostplatform::CreateKey(HostFunction::RegCreateKeyW, key, subKey, 0, result, nullptr);
}

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD /*options*/, REGSAM desired, PHKEY result)
{
    if (auto error = InjectedFault(HostFunction::RegOpenKeyExW)) {
        return static_cast<LONG>(*error);
    }
    if (result == nullptr) {
        return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    }
    *result = nullptr;
    auto& state = hostplatform::Registry();
    std::lock_guard<std::mutex> guard(state.mutex);
    hostplatform::KeyPointer parent;
    if (LONG status = hostplatform::Resolve(state, key, parent); status != ERROR_SUCCESS) {
        return status;
    }
    // Only the view flags in desired have an effect; no access rights are checked or stored with
    // the handle. A null or empty subKey opens another handle to the same key, unless the 32-bit
    // view redirects the classes root.
    auto found = hostplatform::Walk(parent, hostplatform::PathInView(state, key, subKey, desired), false);
    if (found == nullptr) {
        return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    }
    *result = hostplatform::OpenHandle(state, std::move(found));
    return ERROR_SUCCESS;
}

LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD /*reserved*/, LPWSTR keyClass,
                   LPDWORD classLength, PFILETIME lastWriteTime)
{
    if (auto error = InjectedFault(HostFunction::RegEnumKeyExW)) {
        return static_cast<LONG>(*error);
    }
    if (name == nullptr || nameLength == nullptr) {
        return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    }
    auto& state = hostplatform::Registry();
    std::lock_guard<std::mutex> guard(state.mutex);
    hostplatform::KeyPointer parent;
    if (LONG status = hostplatform::Resolve(state, key, parent); status != ERROR_SUCCESS) {
        return status;
    }
    // The index is a position in the current folded order, not a stable id. With subkeys a, b and
    // c, deleting a after reading index 0 makes index 1 return c and skips b.
    if (index >= parent->subkeys.size()) {
        return static_cast<LONG>(ERROR_NO_MORE_ITEMS);
    }
    const std::u16string& subkeyName = std::next(parent->subkeys.begin(), index)->first;
    // *nameLength counts the terminator on the way in, not on the way out.
    if (subkeyName.size() + 1 > *nameLength) {
        return static_cast<LONG>(ERROR_MORE_DATA);
    }
    std::copy(subkeyName.begin(), subkeyName.end(), name);
    name[subkeyName.size()] = 0;
    *nameLength = static_cast<DWORD>(subkeyName.size());
    if (keyClass != nullptr && classLength != nullptr && *classLength > 0) {
        keyClass[0] = 0;
        *classLength = 0;
    }
    if (lastWriteTime != nullptr) {
        *lastWriteTime = FILETIME{0, 0};
    }
    return ERROR_SUCCESS;
}

// As on Windows, the byte count is ignored: the string is stored with its
// terminator. The count is kept for LastRegSetValueByteCount().
LONG RegSetValueW(HKEY key, LPCWSTR subKey, DWORD type, LPCWSTR data, DWORD byteCount)
{
    if (auto error = InjectedFault(HostFunction::RegSetValueW)) {
        return static_cast<LONG>(*error);
    }
    auto& state = hostplatform::Registry();
    std::lock_guard<std::mutex> guard(state.mutex);
    // Recorded before validation, so a test can see the count of a rejected call too.
    state.lastSetValueByteCount = byteCount;
    if (type != REG_SZ || data == nullptr) {
        return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    }
    hostplatform::KeyPointer target;
    if (LONG status = hostplatform::Resolve(state, key, target); status != ERROR_SUCCESS) {
        return status;
    }
    // Missing subkeys are created on the way, so this call can add keys as well as a value.
    target = hostplatform::Walk(target, hostplatform::PathInView(state, key, subKey, 0), true);
    const auto* bytes = reinterpret_cast<const BYTE*>(data);
    // The size in bytes with the terminator: "ab" takes (2 + 1) * 2 = 6.
    const std::size_t size = (static_cast<std::size_t>(lstrlenW(data)) + 1) * sizeof(WCHAR);
    target->values[u""] = hostplatform::registry::Value{REG_SZ, std::vector<BYTE>(bytes, bytes + size)};
    return ERROR_SUCCESS;
}

LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD /*reserved*/, DWORD type, const BYTE* data, DWORD byteCount)
{
    if (auto error = InjectedFault(HostFunction::RegSetValueExW)) {
        return static_cast<LONG>(*error);
    }
    // Null data with a count of 0 is accepted and stores an empty value.
    if (data == nullptr && byteCount != 0) {
        return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    }
    auto& state = hostplatform::Registry();
    std::lock_guard<std::mutex> guard(state.mutex);
    hostplatform::KeyPointer target;
    if (LONG status = hostplatform::Resolve(state, key, target); status != ERROR_SUCCESS) {
        return status;
    }
    std::vector<BYTE> bytes(data, data + byteCount);
    // The bytes are stored exactly as given, with no terminator added for strings. Overwriting
    // replaces type and data but keeps the spelling of the existing name.
    target->values[hostplatform::ValueName(valueName)] = hostplatform::registry::Value{type, std::move(bytes)};
    return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD /*reserved*/, LPDWORD type, LPBYTE data, LPDWORD byteCount)
{
    if (auto error = InjectedFault(HostFunction::RegQueryValueExW)) {
        return static_cast<LONG>(*error);
    }
    // Null data asks for the type and size only, and then byteCount may be null too, which leaves
    // a plain test for existence.
    if (data != nullptr && byteCount == nullptr) {
        return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    }
    auto& state = hostplatform::Registry();
    std::lock_guard<std::mutex> guard(state.mutex);
    hostplatform::KeyPointer source;
    if (LONG status = hostplatform::Resolve(state, key, source); status != ERROR_SUCCESS) {
        return status;
    }
    auto it = source->values.find(hostplatform::ValueName(valueName));
    if (it == source->values.end()) {
        return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    }
    const hostplatform::registry::Value& value = it->second;
    const auto size = static_cast<DWORD>(value.data.size());
    if (type != nullptr) {
        *type = value.type;
    }
    if (data != nullptr) {
        // Nothing is copied when the buffer is too small, but the type and the needed size are
        // still reported: 4 bytes offered for a 6-byte value sets *byteCount to 6.
        if (*byteCount < size) {
            *byteCount = size;
            return static_cast<LONG>(ERROR_MORE_DATA);
        }
        std::copy(value.data.begin(), value.data.end(), data);
    }
    if (byteCount != nullptr) {
        *byteCount = size;
    }
    return ERROR_SUCCESS;
}

// An empty name deletes the key behind the handle itself, as on Windows; a
// predefined root is never deleted, and a null name is refused.
LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey)
{
    if (auto error = InjectedFault(HostFunction::RegDeleteKeyW)) {
        return static_cast<LONG>(*error);
    }
    auto& state = hostplatform::Registry();
    std::lock_guard<std::mutex> guard(state.mutex);
    hostplatform::KeyPointer parent;
    if (LONG status = hostplatform::Resolve(state, key, parent); status != ERROR_SUCCESS) {
        return status;
    }
    auto parts = hostplatform::PathInView(state, key, subKey, 0);
    // Tests the caller's own path, not parts: in the 32-bit view parts already holds Wow6432Node,
    // and an empty name on the classes root would otherwise delete that whole branch's key.
    if (hostplatform::SplitPath(subKey).empty()) {
        if (subKey == nullptr || parent->path.empty()) {
            return static_cast<LONG>(ERROR_ACCESS_DENIED);
        }
        // The key itself: find it again from its root, as its parent's child.
        parts = hostplatform::SplitPath(parent->path.c_str());
        // The stored path is complete from the root, Wow6432Node included, so no view is applied
        // again.
        parent = state.roots.at(parent->root);
    }
    // Copied, because pop_back destroys the string. parts cannot be empty here: either the
    // caller's path had a part or the key's own path is non-empty.
    const std::u16string leaf = parts.back();
    parts.pop_back();
    parent = hostplatform::Walk(parent, parts, false);
    if (parent == nullptr) {
        return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    }
    auto it = parent->subkeys.find(leaf);
    if (it == parent->subkeys.end()) {
        return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    }
    hostplatform::Key& doomed = *it->second;
    // Only a key without subkeys can be deleted, so a branch must be removed from its leaves
    // upwards. Its values do not prevent deletion and go with it.
    if (!doomed.subkeys.empty() || state.protectedKeys.count({doomed.root, doomed.path}) != 0) {
        return static_cast<LONG>(ERROR_ACCESS_DENIED);
    }
    // Must come before the erase, which may destroy the key if no handle holds it. If one does,
    // the flag makes later calls through it fail with ERROR_KEY_DELETED.
    hostplatform::MarkDeleted(doomed);
    parent->subkeys.erase(it);
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key)
{
    if (auto error = InjectedFault(HostFunction::RegCloseKey)) {
        return static_cast<LONG>(*error);
    }
    auto& state = hostplatform::Registry();
    std::lock_guard<std::mutex> guard(state.mutex);
    // Closing a predefined root succeeds and does nothing, so the root stays usable.
    if (state.roots.count(key) != 0) {
        return ERROR_SUCCESS;
    }
    // Drops this handle's share of the key; other handles to it stay valid, and a deleted key is
    // freed with its last handle. Closing the same handle twice fails the second time.
    if (state.openKeys.erase(key) == 0) {
        return static_cast<LONG>(ERROR_INVALID_HANDLE);
    }
    return ERROR_SUCCESS;
}
