/*
 * Examines the handler's registration for this process's own architecture and puts each finding
 * into a Report, failures together with advice on how to mend them. CheckInstallation sets the
 * order: the registry keys first, then the file that the class key names, then a real creation
 * through COM. CheckClassKey's path feeds CheckFile, and CheckCreation runs only for a file of the
 * right kind with its exports in place. The other architecture gets a note instead, since a
 * process cannot load a DLL of the other bitness.
 */
#include "InstallationCheck.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "HandlerRegistration.h"
#include "HresultText.h"
#include "PeFile.h"
#include "Signature.h"
#include "StandInOuter.h"
#include "VersionInfo.h"
#include "common/IMacrovisionBroadcast.h"
#include "common/MacrovisionBroadcast.h"
#include "common/RegistryKey.h"

namespace mvbcheck {
namespace {

using orvantek::GUID_MacrovisionBroadcast;
using orvantek::RegistryKey;

const char* const ENTRY_POINTS[] = {"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer", "DllUnregisterServer"};

// The view flag picks the registry side and the machine is what the DLL must be built for;
// systemDir only fills in the advice. Both x86 rows read the same view and differ only in that
// folder, because 64-bit Windows keeps its 32-bit system DLLs in SysWOW64.
const Architecture X64 = {L"64-bit", L"x64", IMAGE_FILE_MACHINE_AMD64, KEY_WOW64_64KEY, L"System32"};
const Architecture X86_ON_X64 = {L"32-bit", L"x86", IMAGE_FILE_MACHINE_I386, KEY_WOW64_32KEY, L"SysWOW64"};
const Architecture X86_ALONE = {L"32-bit", L"x86", IMAGE_FILE_MACHINE_I386, KEY_WOW64_32KEY, L"System32"};

bool RunsOn64BitWindows()
{
    // A 64-bit process is proof enough by itself. A 32-bit one has to ask whether it runs under
    // WOW64, and a failed call counts as 32-bit Windows.
    if constexpr (sizeof(void*) == 8) {
        return true;
    }
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

struct Value {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// A value of `path` under `root` in `view`, or the registry's error.
std::optional<Value> ReadValue(HKEY root, const std::wstring& path, const wchar_t* name, REGSAM view, LONG& error)
{
    RegistryKey key;
    error = key.Open(root, path.c_str(), KEY_QUERY_VALUE | view);
    if (error != ERROR_SUCCESS) {
        return std::nullopt;
    }
    Value value;
    DWORD size = 0;
    // The first call has no buffer and only learns the type and size. The second may report fewer
    // bytes, and the last resize trims to them; a value that grew in between makes it fail with
    // ERROR_MORE_DATA, which ends as an error for the caller. A value with no bytes is still
    // found, with empty data.
    error = RegQueryValueExW(key.Get(), name, nullptr, &value.type, nullptr, &size);
    if (error == ERROR_SUCCESS) {
        value.data.resize(size);
        error = RegQueryValueExW(key.Get(), name, nullptr, &value.type, value.data.data(), &size);
        value.data.resize(size);
    }
    if (error != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return value;
}

// Every failure to open counts as absent, a refused access too, so callers print `error` to tell
// the cases apart.
bool KeyExists(HKEY root, const std::wstring& path, REGSAM view, LONG& error)
{
    RegistryKey key;
    error = key.Open(root, path.c_str(), KEY_QUERY_VALUE | view);
    return error == ERROR_SUCCESS;
}

std::wstring ErrorText(LONG error)
{
    if (error == ERROR_FILE_NOT_FOUND) {
        return L"nothing (not there)";
    }
    wchar_t text[64] = {};
    std::swprintf(text, 64, L"nothing (error %ld)", static_cast<long>(error));
    return text;
}

// A text value as REG_SZ holds it: its characters and one terminator.
std::vector<BYTE> TextBytes(const std::wstring& text)
{
    // The terminator is counted because the result is compared byte for byte with the registry:
    // "Both" gives (4 + 1) * 2 = 10 bytes, and the same text stored without its terminator, 8
    // bytes, does not match.
    const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
    return std::vector<BYTE>(bytes, bytes + (text.size() + 1) * sizeof(wchar_t));
}

std::wstring TextOf(const Value& value)
{
    // The registry promises no terminator, so the length comes from the byte count: whole
    // characters only, an odd last byte is dropped. Then terminators at the end are removed,
    // however many there are; one in the middle stays.
    std::wstring text(reinterpret_cast<const wchar_t*>(value.data.data()), value.data.size() / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') {
        text.pop_back();
    }
    return text;
}

std::wstring HexOf(const std::vector<BYTE>& bytes)
{
    std::wstring text;
    for (BYTE b : bytes) {
        wchar_t hex[4] = {};
        std::swprintf(hex, 4, L"%02X", b);
        text += (text.empty() ? L"" : L" ") + std::wstring(hex);
    }
    return text.empty() ? L"no bytes" : text;
}

std::wstring Describe(const Value& value)
{
    switch (value.type) {
    case REG_SZ:
        // Two values with the same text can still differ in their terminator, which TextOf
        // removes; the byte count lets the reader see why they did not match.
        return L"REG_SZ \"" + TextOf(value) + L"\" (" + std::to_wstring(value.data.size()) + L" bytes)";
    case REG_EXPAND_SZ:
        return L"REG_EXPAND_SZ \"" + TextOf(value) + L"\"";
    case REG_BINARY:
        return L"REG_BINARY " + HexOf(value.data);
    default:
        return L"type " + std::to_wstring(value.type) + L", " + HexOf(value.data);
    }
}

std::wstring Quoted(const std::wstring& text)
{
    return L"\"" + text + L"\"";
}

// How a support engineer puts this architecture's registration right.
std::wstring RegisterAdvice(const Architecture& arch)
{
    // The DLL and regsvr32 are both named from systemDir, since a regsvr32 loads only DLLs of its
    // own bitness: for a 32-bit DLL on 64-bit Windows both come from SysWOW64.
    return L"install with orvmvb.inf (DefaultInstall) as administrator, or copy the package's " +
           std::wstring(arch.folder) + L" DLL to %SystemRoot%\\" + arch.systemDir +
           L"\\orvmvb.dll and run %SystemRoot%\\" + arch.systemDir + L"\\regsvr32.exe %SystemRoot%\\" + arch.systemDir +
           L"\\orvmvb.dll as administrator";
}

std::wstring ReinstallAdvice()
{
    return L"the entry was changed by something else: uninstall (orvmvb.inf DefaultUninstall, or regsvr32 /u of "
           L"both DLLs) and install again";
}

void CheckHandlerKey(Report& report, const Architecture& arch)
{
    const std::wstring where = L"HKLM\\" + HANDLER_KEY;
    LONG error = ERROR_SUCCESS;
    if (!KeyExists(HKEY_LOCAL_MACHINE, HANDLER_KEY, arch.view, error)) {
        // One missing key is reported as one failure; the two values under it are skipped, as they
        // would only repeat it. Nothing is returned, so the class checks run either way.
        report.Fail(L"interface-handler key", where, ErrorText(error),
                    L"the Kernel Streaming proxy loads no handler for the device: " + RegisterAdvice(arch));
        report.Skip(L"interface-handler name", L"the key is missing");
        report.Skip(L"interface-handler IID", L"the key is missing");
        return;
    }
    report.Pass(L"interface-handler key", where, L"it");

    const Value expectedName{REG_SZ, TextBytes(HANDLER_NAME_TEXT)};
    const auto name = ReadValue(HKEY_LOCAL_MACHINE, HANDLER_KEY, L"", arch.view, error);
    if (name && name->type == expectedName.type && name->data == expectedName.data) {
        report.Pass(L"interface-handler name", Describe(expectedName), Describe(*name));
    } else {
        report.Fail(L"interface-handler name", Describe(expectedName), name ? Describe(*name) : ErrorText(error),
                    ReinstallAdvice());
    }

    // The value holds the GUID as it lies in memory, with the first three fields little-endian:
    // one written {095016DF-E8C6-401E-...} starts DF 16 50 09 C6 E8 1E 40. Type and all 16 bytes
    // must agree, so the same GUID stored as text fails.
    const auto* guidBytes = reinterpret_cast<const BYTE*>(&GUID_MacrovisionBroadcast);
    const Value expectedIid{REG_BINARY, std::vector<BYTE>(guidBytes, guidBytes + sizeof(GUID))};
    const auto iid = ReadValue(HKEY_LOCAL_MACHINE, HANDLER_KEY, L"IID", arch.view, error);
    if (iid && iid->type == expectedIid.type && iid->data == expectedIid.data) {
        report.Pass(L"interface-handler IID", Describe(expectedIid), Describe(*iid));
    } else {
        report.Fail(L"interface-handler IID", Describe(expectedIid), iid ? Describe(*iid) : ErrorText(error),
                    L"the proxy cannot tell which interface the handler serves: " + ReinstallAdvice());
    }
}

// The registered file's path, or empty when the class registration is not usable.
std::wstring CheckClassKey(Report& report, const Architecture& arch)
{
    const std::wstring label = std::wstring(arch.name) + L" class";
    LONG error = ERROR_SUCCESS;
    const Value expectedName{REG_SZ, TextBytes(HANDLER_NAME_TEXT)};
    const auto name = ReadValue(HKEY_CLASSES_ROOT, CLASS_KEY, L"", arch.view, error);
    if (!name && !KeyExists(HKEY_CLASSES_ROOT, CLASS_KEY, arch.view, error)) {
        report.Fail(label + L" key", L"HKCR\\" + CLASS_KEY + L" in the " + arch.name + L" view", ErrorText(error),
                    std::wstring(arch.name) + L" applications get no handler: " + RegisterAdvice(arch));
        report.Skip(label + L" server path", L"the class key is missing");
        return L"";
    }
    if (name && name->type == expectedName.type && name->data == expectedName.data) {
        report.Pass(label + L" key", Describe(expectedName), Describe(*name));
    } else {
        report.Fail(label + L" key", Describe(expectedName), name ? Describe(*name) : ErrorText(error),
                    ReinstallAdvice());
    }

    std::wstring path;
    const auto server = ReadValue(HKEY_CLASSES_ROOT, SERVER_KEY, L"", arch.view, error);
    // REG_EXPAND_SZ is turned down even when it holds a path, because the text goes to the file
    // calls as it stands, with no variables expanded.
    if (server && server->type == REG_SZ && !TextOf(*server).empty()) {
        path = TextOf(*server);
        report.Pass(label + L" server path", L"REG_SZ full path of orvmvb.dll", Describe(*server));
    } else {
        report.Fail(label + L" server path", L"REG_SZ full path of orvmvb.dll",
                    server ? Describe(*server) : ErrorText(error), RegisterAdvice(arch));
    }

    // With "Both" COM creates the object directly in the caller's apartment, whether
    // single-threaded or multithreaded; another model can put the handler in a different apartment
    // from its creator, and aggregation does not work across apartments.
    const Value expectedModel{REG_SZ, TextBytes(L"Both")};
    const auto model = ReadValue(HKEY_CLASSES_ROOT, SERVER_KEY, L"ThreadingModel", arch.view, error);
    if (model && model->type == expectedModel.type && model->data == expectedModel.data) {
        report.Pass(label + L" threading model", Describe(expectedModel), Describe(*model));
    } else {
        report.Fail(label + L" threading model", Describe(expectedModel), model ? Describe(*model) : ErrorText(error),
                    L"COM would create the handler in the wrong apartment: " + ReinstallAdvice());
    }
    // A wrong name or threading model is reported but does not empty the path, so the file is
    // still examined.
    return path;
}

const std::wstring ARM64_INSTALL_ADVICE =
    L"install with orvmvb.inf (DefaultInstall) as administrator: on ARM64 Windows System32 holds the package's "
    L"arm64\\orvmvb.dll (the forwarder), arm64\\orvmvb_arm64.dll and x64\\orvmvb_x64.dll";

std::wstring WideOf(const std::string& text)
{
    // Each char is widened by itself with no code page conversion, which is right for ASCII names
    // only.
    return std::wstring(text.begin(), text.end());
}

// The one module a view forwards all four entry points to, each to its own
// name, or empty.
std::string ForwardTargetOf(const PeFacts& view)
{
    std::string target;
    for (const char* entry : ENTRY_POINTS) {
        const auto forward = view.forwards.find(entry);
        if (forward == view.forwards.end()) {
            return "";
        }
        const std::string& text = forward->second;
        // A forwarder string is the module, a dot and the export. In "orvmvb_x64.DllCanUnloadNow"
        // the last dot is at 10, so the target is the first 10 characters; the last dot is taken
        // because a module name may hold dots itself.
        const std::string::size_type dot = text.rfind('.');
        // The part after the dot must be the same entry point, so a forward to another name or to
        // an ordinal such as "#1" is refused. The first pass sets the module and the later ones
        // must name it in the same spelling, case included.
        if (dot == std::string::npos || text.compare(dot + 1, std::string::npos, entry) != 0 ||
            (!target.empty() && text.compare(0, dot, target) != 0)) {
            return "";
        }
        target = text.substr(0, dot);
    }
    return target;
}

// One forward target of the ARM64X forwarder: beside it, of its view's
// machine, with the four entry points and the package's version.
bool CheckForwardTarget(Report& report, const std::wstring& label, const std::wstring& folder,
                        const std::string& target, WORD machine)
{
    const std::wstring expected = MachineName(machine) +
                                  L" DLL beside the forwarder with the four entry points and FileVersion " +
                                  Quoted(MVB_VERSION_TEXT);
    if (target.empty()) {
        report.Fail(label, expected, L"a view that does not forward all four entry points to one DLL",
                    L"the file is not the package's forwarder: " + ARM64_INSTALL_ADVICE);
        return false;
    }
    const std::wstring path = folder + WideOf(target) + L".dll";
    PeFacts facts;
    DWORD error = ERROR_SUCCESS;
    if (!ReadPeFacts(path, facts, error)) {
        report.Fail(label, expected, path + L": no file (error " + std::to_wstring(error) + L")", ARM64_INSTALL_ADVICE);
        return false;
    }
    bool exportsThere = true;
    for (const char* entry : ENTRY_POINTS) {
        exportsThere = exportsThere && facts.exports.count(entry) == 1;
    }
    const VersionInfo info(path);
    const std::wstring version = info.Present() ? info.Text(L"FileVersion") : L"none";
    const std::wstring found = path + L": " +
                               (facts.isPe ? MachineName(facts.machine) + (facts.isDll ? L" DLL" : L" program")
                                           : std::wstring(L"no Windows DLL")) +
                               (exportsThere ? L", the four entry points" : L", entry points missing") +
                               L", FileVersion " + Quoted(version);
    const bool right = facts.isPe && facts.isDll && facts.machine == machine && exportsThere &&
                       info.Text(L"CompanyName") == L"Orvantek" && version == MVB_VERSION_TEXT;
    if (right) {
        report.Pass(label, expected, found);
    } else {
        report.Fail(label, expected, found, L"the forwarder sends this view to a wrong file: " + ARM64_INSTALL_ADVICE);
    }
    return right;
}

// The native machine of Windows, as IsWow64Process2 tells it (on Windows 10
// 1709 and later); 0 when it cannot tell.
WORD NativeMachine()
{
    using IsWow64Process2Function = BOOL(WINAPI*)(HANDLE, USHORT*, USHORT*);
    // Looked up at run time because older Windows lacks the export; importing it would keep the
    // whole program from starting there. The null check below turns a missing export into 0.
    const auto isWow64Process2 = reinterpret_cast<IsWow64Process2Function>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "IsWow64Process2")));
    USHORT process = 0;
    USHORT native = 0;
    return isWow64Process2 != nullptr && isWow64Process2(GetCurrentProcess(), &process, &native) ? native : 0;
}

// The 64-bit view of ARM64 Windows names the ARM64X forwarder, which an x64
// process loads as its EC view: that view, both forward targets and which
// of them serves this process. True when COM may load it.
bool CheckForwarder(Report& report, const Architecture& arch, const std::wstring& path, const PeFacts& native)
{
    PeFacts ec;
    DWORD error = ERROR_SUCCESS;
    // The same file is read again through its other view: `native` holds what the caller read
    // first, the EC read tells what an x64 process sees. Only the EC machine has to match this
    // architecture.
    const bool read = ReadPeFacts(path, ec, error, PeView::Ec);
    const std::wstring expectedKind = MachineName(arch.machine) + L" DLL, or the ARM64X forwarder of ARM64 Windows";
    const std::wstring foundKind = L"ARM64X forwarder: its native view " + MachineName(native.machine) +
                                   L", its EC view " + (read ? MachineName(ec.machine) : L"unreadable");
    const bool kindRight = read && ec.isDll && ec.machine == arch.machine;
    if (kindRight) {
        report.Pass(L"file type", expectedKind, foundKind);
    } else {
        report.Fail(L"file type", expectedKind, foundKind,
                    std::wstring(arch.name) + L" applications cannot load it: " + ARM64_INSTALL_ADVICE);
    }
    // Keeps the backslash: for C:\Windows\System32\orvmvb.dll the last one is at 19 and the first
    // 20 characters remain. A path without one leaves an empty folder, as npos + 1 is 0.
    const std::wstring folder = path.substr(0, path.find_last_of(L'\\') + 1);
    const std::string ecTarget = ForwardTargetOf(ec);
    const std::string nativeTarget = ForwardTargetOf(native);
    // Each target is checked in a statement of its own, so a failure of the first does not keep
    // the second out of the report; joining the calls with && would.
    const bool ecRight = CheckForwardTarget(report, L"forward target, x64 view", folder, ecTarget, arch.machine);
    const bool nativeRight =
        CheckForwardTarget(report, L"forward target, ARM64 view", folder, nativeTarget, MACHINE_ARM64);
    if (ecRight && nativeRight) {
        report.Note(std::wstring(arch.name) + L" (x64) processes are served by " + folder + WideOf(ecTarget) +
                    L".dll through the forwarder's EC view, ARM64 processes by " + folder + WideOf(nativeTarget) +
                    L".dll through its native view");
    }
    const WORD windows = NativeMachine();
    // 0 means that the native machine is unknown, and then nothing is said. This stays a note: it
    // has no part in the result.
    if (windows != 0 && windows != MACHINE_ARM64) {
        report.Note(L"this Windows runs on " + MachineName(windows) +
                    L", which cannot load an ARM64X file: the forwarder belongs to ARM64 Windows only");
    }
    return kindRight && ecRight && nativeRight;
}

// The file, its kind, its exports and its version; true when COM may load it.
bool CheckFile(Report& report, const Architecture& arch, const std::wstring& path, bool& fileThere)
{
    const std::wstring replaceAdvice = L"copy the package's " + std::wstring(arch.folder) + L" orvmvb.dll to " + path +
                                       L", or " + RegisterAdvice(arch);
    // These calls run under the file system redirection of this process, as the loader does: for a
    // 32-bit process on 64-bit Windows a System32 path means SysWOW64.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        report.Fail(L"file", L"a file at " + path,
                    attributes == INVALID_FILE_ATTRIBUTES ? L"no file (error " + std::to_wstring(GetLastError()) + L")"
                                                          : L"a folder",
                    L"the registration names a file that is not there: " + replaceAdvice);
        report.Skip(L"file type", L"there is no file");
        return false;
    }
    report.Pass(L"file", L"a file at " + path, L"it");
    // Told apart from the return value, so that the caller still looks at the signature of a file
    // that fails the checks below.
    fileThere = true;

    PeFacts facts;
    DWORD error = ERROR_SUCCESS;
    const std::wstring expectedKind = MachineName(arch.machine) + L" DLL";
    if (!ReadPeFacts(path, facts, error)) {
        report.Fail(L"file type", expectedKind, L"a file that cannot be read (error " + std::to_wstring(error) + L")",
                    L"check the file's permissions, or " + replaceAdvice);
        return false;
    }
    // Only an x64 check accepts the forwarder. Anywhere else an ARM64X file takes the plain branch
    // and is judged by its own machine.
    const bool forwarder = facts.isArm64x && arch.machine == IMAGE_FILE_MACHINE_AMD64;
    bool kindRight = false;
    if (forwarder) {
        kindRight = CheckForwarder(report, arch, path, facts);
        // Its entry points are read in the view this process loads.
        ReadPeFacts(path, facts, error, PeView::Ec);
    } else {
        const std::wstring foundKind = !facts.isPe ? L"no Windows program or DLL"
                                                   : MachineName(facts.machine) + (facts.isDll ? L" DLL" : L" program");
        kindRight = facts.isPe && facts.isDll && facts.machine == arch.machine;
        if (kindRight) {
            report.Pass(L"file type", expectedKind, foundKind);
        } else {
            report.Fail(L"file type", expectedKind, foundKind,
                        std::wstring(arch.name) + L" applications cannot load it: " + replaceAdvice);
        }
    }

    std::wstring missing;
    for (const char* entry : ENTRY_POINTS) {
        if (facts.exports.count(entry) == 0) {
            missing +=
                (missing.empty() ? L"" : L", ") + std::wstring(entry, entry + std::char_traits<char>::length(entry));
        }
    }
    const std::wstring expectedExports = L"DllCanUnloadNow, DllGetClassObject, DllRegisterServer, DllUnregisterServer";
    const bool exportsRight = facts.isPe && missing.empty();
    if (exportsRight) {
        report.Pass(L"exports", expectedExports, L"all four");
    } else {
        report.Fail(L"exports", expectedExports, facts.isPe ? L"missing " + missing : L"no exports",
                    L"the file is not orvmvb.dll: " + replaceAdvice);
    }

    const std::wstring expectedVersion =
        L"CompanyName \"Orvantek\", FileVersion \"" + std::wstring(MVB_VERSION_TEXT) + L"\"";
    const VersionInfo info(path);
    if (!info.Present()) {
        report.Fail(L"version resource", expectedVersion, L"no version resource",
                    L"the file is not orvmvb.dll: " + replaceAdvice);
    } else {
        const std::wstring company = info.Text(L"CompanyName");
        const std::wstring version = info.Text(L"FileVersion");
        const std::wstring found = L"CompanyName " + Quoted(company) + L", FileVersion " + Quoted(version);
        if (company == L"Orvantek" && version == MVB_VERSION_TEXT) {
            report.Pass(L"version resource", expectedVersion, found);
        } else {
            report.Fail(L"version resource", expectedVersion, found,
                        L"another version or another company's file is installed: install orvmvb.dll " +
                            std::wstring(MVB_VERSION_TEXT) +
                            L" from its package (or use the mvbcheck of that version)");
        }
    }
    // The version has no part in this: a handler of another version is reported as a failure but
    // still created and tried.
    return kindRight && exportsRight;
}

std::wstring CreationAdvice(HRESULT result, const Architecture& arch)
{
    switch (result) {
    case REGDB_E_CLASSNOTREG:
        return L"COM does not see the class: " + RegisterAdvice(arch);
    // These two are 0x8007007E and 0x800700C1. The first also comes up when the file is there but
    // a DLL it depends on is not; the second when the file is of another architecture.
    case HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND):
    case HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT):
        return L"COM could not load the registered file: " + RegisterAdvice(arch);
    default:
        return L"report this output to Orvantek support";
    }
}

// Creates the handler the way the Kernel Streaming proxy does, on a stand-in
// outer object, gives every reference back, then asks the DLL whether it may
// be unloaded.
void CheckCreation(Report& report, const Architecture& arch, const std::wstring& path)
{
    // The thread may already be in an apartment of the other kind; then this fails with
    // RPC_E_CHANGED_MODE, but COM works all the same and the creation goes on.
    const HRESULT initialised = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const std::wstring expected = L"S_OK, IMacrovisionBroadcast offered, every reference given back";
    // An aggregated object keeps a pointer to its outer object without counting it, so the outer
    // has to live until the last Release below.
    StandInOuter outer;
    IUnknown* inner = nullptr;
    // When an outer object is given, COM's rules allow asking for IUnknown only. What comes back
    // is the handler's own IUnknown, which counts for the handler and not for the outer object.
    const HRESULT created = CoCreateInstance(GUID_MacrovisionBroadcast, outer.Unknown(), CLSCTX_INPROC_SERVER,
                                             IID_IUnknown, reinterpret_cast<void**>(&inner));
    if (FAILED(created) || inner == nullptr) {
        report.Fail(L"creation through COM, aggregated", expected, HresultText(created), CreationAdvice(created, arch));
        report.Skip(L"DllCanUnloadNow after release", L"no handler was created");
    } else {
        orvantek::IMacrovisionBroadcast* broadcast = nullptr;
        // An interface got from an aggregated object counts on the outer one. So the outer count
        // should be 1 while the interface is held and 0 after its Release, and the inner Release,
        // the last one, should return 0. The interface is released first because its object ends
        // with the inner reference.
        const HRESULT queried = inner->QueryInterface(GUID_MacrovisionBroadcast, reinterpret_cast<void**>(&broadcast));
        const LONG outerWhileHeld = outer.References();
        if (SUCCEEDED(queried) && broadcast != nullptr) {
            broadcast->Release();
        }
        const LONG outerAfter = outer.References();
        const ULONG innerLeft = inner->Release();
        // The broadcast's Release between the two reads gives the outer its reference back.
        // cppcheck-suppress incorrectLogicOperator
        const bool right = SUCCEEDED(queried) && outerWhileHeld == 1 && outerAfter == 0 && innerLeft == 0;
        const std::wstring found = HresultText(created) + L", interface query " + HresultText(queried) +
                                   L", outer references " + std::to_wstring(outerAfter) + L" and inner references " +
                                   std::to_wstring(innerLeft) + L" after release";
        // cppcheck-suppress knownConditionTrueFalse
        if (right) {
            report.Pass(L"creation through COM, aggregated", expected, found);
        } else {
            report.Fail(L"creation through COM, aggregated", expected, found,
                        L"report this output to Orvantek support");
        }

        // Asked by the full registered path, so null means that COM took the class from another
        // file. COM keeps the DLL loaded after the last Release, which is why it can still be
        // asked here, before CoUninitialize may unload it.
        HMODULE module = GetModuleHandleW(path.c_str());
        using CanUnloadNow = HRESULT(STDAPICALLTYPE*)();
        auto canUnloadNow =
            module == nullptr
                ? nullptr
                : reinterpret_cast<CanUnloadNow>(reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
        if (canUnloadNow == nullptr) {
            report.Fail(L"DllCanUnloadNow after release", L"S_OK from " + path,
                        module == nullptr ? L"COM loaded another file than the registered one" : L"no DllCanUnloadNow",
                        L"another orvmvb.dll is in the way: " + RegisterAdvice(arch));
        } else {
            const HRESULT unload = canUnloadNow();
            // S_FALSE, the answer of a DLL that is still in use, is a success code as well, so
            // SUCCEEDED would let it pass.
            if (unload == S_OK) {
                report.Pass(L"DllCanUnloadNow after release", L"S_OK", L"S_OK");
            } else {
                report.Fail(L"DllCanUnloadNow after release", L"S_OK", HresultText(unload),
                            L"the DLL stays loaded after its handler is gone: report this output to Orvantek support");
            }
        }
    }
    // S_FALSE, for a thread that was already in the apartment, counts as success and needs its own
    // CoUninitialize. A failed CoInitializeEx must not be balanced, or it would undo someone
    // else's.
    if (SUCCEEDED(initialised)) {
        CoUninitialize();
    }
}

// Sees the native System32 from a 32-bit process for its lifetime, on this thread.
class FileSystemRedirectionOff {
public:
    FileSystemRedirectionOff()
    {
        if constexpr (sizeof(void*) == 4) {
            // Stays false when Windows is 32-bit or the call fails, and then the destructor
            // reverts nothing. The setting belongs to the thread, so the object has to be
            // destroyed on the thread that made it.
            disabled = RunsOn64BitWindows() && Wow64DisableWow64FsRedirection(&previous);
        }
    }
    FileSystemRedirectionOff(const FileSystemRedirectionOff&) = delete;
    FileSystemRedirectionOff& operator=(const FileSystemRedirectionOff&) = delete;
    ~FileSystemRedirectionOff()
    {
        if (disabled) {
            Wow64RevertWow64FsRedirection(previous);
        }
    }

private:
    void* previous = nullptr;
    bool disabled = false;
};

// What this program can see of the other architecture's registration.
void NoteOtherView(Report& report, const Architecture& own, const Architecture* other, bool ownRegistered)
{
    if (other == nullptr) {
        report.Note(L"32-bit Windows: one registry view, nothing else to look at");
        return;
    }
    LONG error = ERROR_SUCCESS;
    // Only the server path is read here; the name, the threading model and the exports are left to
    // the other architecture's mvbcheck.
    const auto server = ReadValue(HKEY_CLASSES_ROOT, SERVER_KEY, L"", other->view, error);
    const std::wstring ownState =
        std::wstring(L"the ") + own.name + L" class is " + (ownRegistered ? L"registered" : L"not registered");
    if (!server || server->type != REG_SZ || TextOf(*server).empty()) {
        report.Note(ownState + L", the " + other->name + L" one is not: " + other->name +
                    L" applications get no handler");
        return;
    }
    const std::wstring otherPath = TextOf(*server);
    // A 32-bit process reads the 64-bit System32 only with redirection off.
    const FileSystemRedirectionOff redirectionOff;
    PeFacts facts;
    DWORD readError = ERROR_SUCCESS;
    std::wstring file;
    if (GetFileAttributesW(otherPath.c_str()) == INVALID_FILE_ATTRIBUTES) {
        file = L"but its file " + otherPath + L" is not there: " + other->name + L" applications get no handler";
    } else if (ReadPeFacts(otherPath, facts, readError) && facts.isPe && facts.machine != other->machine) {
        file = L"but its file " + otherPath + L" is " + MachineName(facts.machine) + L": " + other->name +
               L" applications get no handler";
    } else {
        file = L"with " + otherPath;
    }
    report.Note(ownState + L", the " + other->name + L" one is registered " + file + L"; run the " + other->name +
                L" mvbcheck for its full check");
}

}  // namespace

const Architecture& OwnArchitecture()
{
    if constexpr (sizeof(void*) == 8) {
        return X64;
    }
    return RunsOn64BitWindows() ? X86_ON_X64 : X86_ALONE;
}

const Architecture* OtherArchitecture()
{
    if constexpr (sizeof(void*) == 8) {
        return &X86_ON_X64;
    }
    return RunsOn64BitWindows() ? &X64 : nullptr;
}

void CheckInstallation(Report& report)
{
    const Architecture& arch = OwnArchitecture();
    CheckHandlerKey(report, arch);
    const std::wstring path = CheckClassKey(report, arch);
    bool fileThere = false;
    if (path.empty()) {
        report.Skip(L"file", L"no server path is registered");
    } else if (CheckFile(report, arch, path, fileThere)) {
        CheckCreation(report, arch, path);
    } else {
        report.Skip(L"creation through COM, aggregated", L"the registered file is not a loadable orvmvb.dll");
    }
    if (fileThere) {
        NoteSignature(report, path);
    }
    // The own class counts as registered when it has a usable server path, even if the file behind
    // it failed.
    NoteOtherView(report, arch, OtherArchitecture(), !path.empty());
}

}  // namespace mvbcheck
