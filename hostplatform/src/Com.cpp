// StringFromGUID2, and CoCreateInstance over a table of classes the tests fill.
#include <cstdio>
#include <vector>

#include "Internal.h"

namespace hostplatform {
namespace {

// One registered class. RegisterClass keeps at most one entry per clsid, which the lookup in
// CoCreateInstance relies on.
struct ClassEntry {
    CLSID clsid;
    ClassCreator creator;
};

// The mutex guards both other fields. comInitialized is one flag for the whole process, separate
// from the per-thread apartments that CoInitializeEx tracks; it starts true, so creation works
// until SetComInitialized(false).
struct ClassTable {
    std::mutex mutex;
    bool comInitialized = true;
    std::vector<ClassEntry> classes;
};

ClassTable& Classes()
{
    // Allocated once and not deleted, so threads still running at process exit find the table and
    // its mutex intact.
    static auto* table = new ClassTable;
    return *table;
}

}  // namespace

void RegisterClass(const CLSID& clsid, ClassCreator creator)
{
    ClassTable& table = Classes();
    std::lock_guard<std::mutex> guard(table.mutex);
    for (ClassEntry& entry : table.classes) {
        if (entry.clsid == clsid) {
            // Registering a clsid again replaces its creator instead of adding a second entry.
            entry.creator = creator;
            return;
        }
    }
    table.classes.push_back({clsid, creator});
}

void SetComInitialized(bool initialized)
{
    ClassTable& table = Classes();
    std::lock_guard<std::mutex> guard(table.mutex);
    table.comInitialized = initialized;
}

void internal::ResetClasses()
{
    ClassTable& table = Classes();
    std::lock_guard<std::mutex> guard(table.mutex);
    table.classes.clear();
    table.comInitialized = true;
}

}  // namespace hostplatform

using hostplatform::HostFunction;

int StringFromGUID2(REFGUID guid, LPOLESTR text, int capacity)
{
    constexpr int GUID_TEXT_LENGTH = 39;  // braces, 32 digits, 4 hyphens, terminator
    if (hostplatform::internal::InjectedFault(HostFunction::StringFromGUID2)) {
        return 0;
    }
    // The capacity counts characters and must include the terminator: 38 is refused and leaves the
    // buffer untouched, 39 is enough.
    if (text == nullptr || capacity < GUID_TEXT_LENGTH) {
        return 0;
    }
    char ansi[GUID_TEXT_LENGTH + 1];
    std::snprintf(ansi, sizeof ansi, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                  guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    // The text is plain ASCII, so each char widens to one OLECHAR. The 39th character copied is
    // the terminator, which the returned length includes.
    for (int i = 0; i < GUID_TEXT_LENGTH; ++i) {
        text[i] = static_cast<OLECHAR>(ansi[i]);
    }
    return GUID_TEXT_LENGTH;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, LPVOID* object)
{
    // Faults are checked before the arguments, so the call is counted even when object is null.
    if (auto error = hostplatform::internal::InjectedFault(HostFunction::CoCreateInstance)) {
        if (object != nullptr) {
            *object = nullptr;
        }
        return static_cast<HRESULT>(*error);
    }
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    hostplatform::ClassCreator creator = nullptr;
    {
        hostplatform::ClassTable& table = hostplatform::Classes();
        std::lock_guard<std::mutex> guard(table.mutex);
        if (!table.comInitialized) {
            return CO_E_NOTINITIALIZED;
        }
        for (const auto& entry : table.classes) {
            if (entry.clsid == clsid) {
                // The creator is copied out because the entry may be changed or removed once the
                // lock is released.
                creator = entry.creator;
            }
        }
    }
    // Every registered class is an in-process server.
    if (creator == nullptr || (context & CLSCTX_INPROC_SERVER) == 0) {
        return REGDB_E_CLASSNOTREG;
    }
    // Called without the table's lock: a creator may create other classes.
    return creator(clsid, outer, riid, object);
}
