// What support sees of a hang with the DLL on the stack: the handler's worker
// thread walked with dbghelp and named from the shipped PDB, in a live process
// and from a minidump of it.
//   mvb_stack_walk live <dll> <symbol folder> <dump file> <frame>...
//     loads <dll>, creates a handler aggregated on an outer object, walks the
//     worker's stack until the DLL's frames are <frame>... (each
//     "function file.cpp"), prints them and writes a minidump of the process.
//   mvb_stack_walk dump <dump file> <dll> <symbol folder> <frame>...
//     walks every thread of the dump and expects exactly one with the DLL's
//     frames, those given. Wine writes no CodeView record into a dump's module
//     list, so the PDB is matched through <dll> itself, whose debug record
//     names it; the DLL's unwind tables are read from that file too.
// Exit code 0 when the DLL's frames are the expected ones, with file and line.
// clang-format off
#include "common/Platform.h"
#include <dbghelp.h>
#include <tlhelp32.h>
// clang-format on

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "common/MacrovisionBroadcast.h"
#include "testsupport/OwnedHandle.h"
#include "testsupport/doubles/AggregatingOuter.h"

namespace {

using testsupport::OwnedHandle;

#if defined(_WIN64)
// StackWalk64 must be told the machine whose registers the CONTEXT holds. Both are fixed by the
// build, so a dump has to come from a process of the same architecture as this tool.
constexpr DWORD MACHINE = IMAGE_FILE_MACHINE_AMD64;
#else
constexpr DWORD MACHINE = IMAGE_FILE_MACHINE_I386;
#endif

struct Frame {
    DWORD64 address = 0;
    std::wstring module;
    std::wstring function;
    std::wstring file;
    DWORD line = 0;
};

struct ExpectedFrame {
    std::wstring function;
    std::wstring file;  // the source file's name, without its folder
};

// Accepts both kinds of slash: "C:\src/worker.cpp" gives "worker.cpp". A path without a slash
// comes back whole.
std::wstring FileName(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Ignores case, for module and file names. Function names are compared exactly in Matches.
bool SameText(const std::wstring& a, const std::wstring& b)
{
    return _wcsicmp(a.c_str(), b.c_str()) == 0;
}

std::vector<ExpectedFrame> ParseExpected(int count, wchar_t** arguments)
{
    std::vector<ExpectedFrame> expected;
    for (int i = 0; i < count; ++i) {
        const std::wstring text = arguments[i];
        const size_t space = text.find(L' ');
        // Splits at the first space, so "Run worker.cpp" becomes function "Run" and file
        // "worker.cpp", and the function name itself must hold no space. Without a space the whole
        // text is the function and the file stays empty.
        expected.push_back({text.substr(0, space), space == std::wstring::npos ? L"" : text.substr(space + 1)});
    }
    return expected;
}

// Owns a dbghelp session for one process (real or a dump's stand-in handle).
class SymbolSession {
public:
    // With invadeProcess, dbghelp lists the modules of the process and loads them itself. FromDump
    // passes false, as there is no process to list, and adds the modules one by one.
    SymbolSession(HANDLE processHandle, const std::wstring& searchPath, bool invadeProcess) : process(processHandle)
    {
        // Set before any module is loaded. Line loading is what lets Describe find a file and
        // line, undecorated names are what the expected functions are compared with, and the last
        // option keeps dbghelp from showing error dialogs.
        SymSetOptions(SYMOPT_LOAD_LINES | SYMOPT_UNDNAME | SYMOPT_FAIL_CRITICAL_ERRORS);
        started = SymInitializeW(process, searchPath.c_str(), invadeProcess ? TRUE : FALSE) != FALSE;
    }
    // A copy would call SymCleanup a second time for the same process.
    SymbolSession(const SymbolSession&) = delete;
    SymbolSession& operator=(const SymbolSession&) = delete;
    ~SymbolSession()
    {
        if (started) {
            SymCleanup(process);
        }
    }
    bool Started() const { return started; }
    HANDLE Process() const { return process; }

    // The three lookups are independent: a frame without symbols still gets its module name, which
    // FramesOf needs.
    Frame Describe(DWORD64 address) const
    {
        Frame frame;
        frame.address = address;
        IMAGEHLP_MODULEW64 module{};
        module.SizeOfStruct = sizeof(module);
        if (SymGetModuleInfoW64(process, address, &module)) {
            frame.module = module.ModuleName;
        }
        // SYMBOL_INFOW ends in a one-character name array, and dbghelp writes the rest of the name
        // past it, so the buffer needs the extra room. A plain byte array would not be aligned for
        // the structure.
        alignas(SYMBOL_INFOW) BYTE buffer[sizeof(SYMBOL_INFOW) + MAX_SYM_NAME * sizeof(wchar_t)] = {};
        auto* symbol = reinterpret_cast<SYMBOL_INFOW*>(buffer);
        symbol->SizeOfStruct = sizeof(SYMBOL_INFOW);
        // Counted in characters, not bytes; it must not exceed the room reserved above.
        symbol->MaxNameLen = MAX_SYM_NAME;
        DWORD64 displacement = 0;
        if (SymFromAddrW(process, address, &displacement, symbol)) {
            frame.function = symbol->Name;
        }
        IMAGEHLP_LINEW64 line{};
        line.SizeOfStruct = sizeof(line);
        DWORD lineDisplacement = 0;
        if (SymGetLineFromAddrW64(process, address, &lineDisplacement, &line) && line.FileName != nullptr) {
            frame.file = line.FileName;
            frame.line = line.LineNumber;
        }
        return frame;
    }

private:
    // Not owned: it is either the current process's pudo handle or a made-up value, so it is not
    // closed here.
    HANDLE process;
    bool started = false;
};

// Takes the context by value because StackWalk64 may change it while unwinding. A null readMemory
// makes dbghelp read the process itself; a dump needs its own routine.
std::vector<Frame> Walk(const SymbolSession& symbols, HANDLE thread, CONTEXT context,
                        PREAD_PROCESS_MEMORY_ROUTINE64 readMemory)
{
    // The walk starts from the thread's program counter, stack pointer and frame pointer, given as
    // flat addresses. StackWalk64 then updates this structure for every frame.
    STACKFRAME64 frame{};
#if defined(_WIN64)
    frame.AddrPC.Offset = context.Rip;
    frame.AddrStack.Offset = context.Rsp;
    frame.AddrFrame.Offset = context.Rbp;
#else
    frame.AddrPC.Offset = context.Eip;
    frame.AddrStack.Offset = context.Esp;
    frame.AddrFrame.Offset = context.Ebp;
#endif
    frame.AddrPC.Mode = AddrModeFlat;
    frame.AddrStack.Mode = AddrModeFlat;
    frame.AddrFrame.Mode = AddrModeFlat;
    std::vector<Frame> frames;
    constexpr int MAX_FRAMES = 64;
    // Ends when the walk fails, at a zero program counter or after 64 frames, so that a damaged
    // stack cannot keep it going.
    while (frames.size() < MAX_FRAMES &&
           StackWalk64(MACHINE, symbols.Process(), thread, &frame, &context, readMemory, SymFunctionTableAccess64,
                       SymGetModuleBase64, nullptr) &&
           frame.AddrPC.Offset != 0) {
        // A return address points after its call: name the call's own line.
        const DWORD64 address = frames.empty() ? frame.AddrPC.Offset : frame.AddrPC.Offset - 1;
        frames.push_back(symbols.Describe(address));
        // Describe stored the address it looked up. For a caller's frame that is one less than the
        // return address, so the true one is put back for printing: 0x1005 is looked up as 0x1004
        // but shown as 0x1005.
        frames.back().address = frame.AddrPC.Offset;
    }
    return frames;
}

void Print(const std::vector<Frame>& frames)
{
    int index = 0;
    for (const Frame& frame : frames) {
        // Pads the address to two hex digits per pointer byte: 16 digits in a 64-bit build, 8 in a
        // 32-bit one.
        std::wprintf(L"  #%-2d %0*llx %ls!%ls", index++, static_cast<int>(2 * sizeof(void*)),
                     static_cast<unsigned long long>(frame.address), frame.module.empty() ? L"?" : frame.module.c_str(),
                     frame.function.empty() ? L"?" : frame.function.c_str());
        if (!frame.file.empty()) {
            std::wprintf(L" [%ls @ %lu]", frame.file.c_str(), static_cast<unsigned long>(frame.line));
        }
        std::wprintf(L"\n");
    }
}

// Keeps the order of the stack, innermost frame first, and drops system frames in between, so the
// expected list names just the DLL's own functions.
std::vector<Frame> FramesOf(const std::vector<Frame>& frames, const std::wstring& module)
{
    std::vector<Frame> found;
    for (const Frame& frame : frames) {
        if (SameText(frame.module, module)) {
            found.push_back(frame);
        }
    }
    return found;
}

// The module's frames are exactly the expected ones, each with its file and a line.
bool Matches(const std::vector<Frame>& moduleFrames, const std::vector<ExpectedFrame>& expected)
{
    // An extra or missing frame is a mismatch. The check also keeps moduleFrames[i] below within
    // range.
    if (moduleFrames.size() != expected.size()) {
        return false;
    }
    for (size_t i = 0; i < expected.size(); ++i) {
        const Frame& frame = moduleFrames[i];
        // A line of 0 fails even when the function is right: the symbols must provide line
        // information too.
        if (frame.function != expected[i].function || !SameText(FileName(frame.file), expected[i].file) ||
            frame.line == 0) {
            return false;
        }
    }
    return true;
}

// Cuts the folder and the last extension, as in dbghelp's own module names: "C:\x\orvmvb.dll"
// gives "orvmvb", and "a.b.dll" gives "a.b".
std::wstring ModuleNameOf(const std::wstring& dllPath)
{
    std::wstring name = FileName(dllPath);
    const size_t dot = name.find_last_of(L'.');
    return dot == std::wstring::npos ? name : name.substr(0, dot);
}

std::set<DWORD> ThreadsOfThisProcess()
{
    std::set<DWORD> threads;
    // A thread snapshot covers the whole system whatever process id is passed, so the loop filters
    // by owner.
    const OwnedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    THREADENTRY32 entry{};
    // Thread32First fails unless the size is filled in.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot.Get(), &entry); more; more = Thread32Next(snapshot.Get(), &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) {
            threads.insert(entry.th32ThreadID);
        }
    }
    return threads;
}

class LoadedLibrary {
public:
    // Takes over one load reference, which the destructor gives back. A null module is allowed,
    // and the caller tests for it with Get.
    explicit LoadedLibrary(HMODULE loaded) : module(loaded) {}
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;
    ~LoadedLibrary()
    {
        if (module != nullptr) {
            FreeLibrary(module);
        }
    }
    HMODULE Get() const { return module; }

private:
    HMODULE module;
};

// A handler created as the proxy creates it, released at the end of its scope.
class Handler {
public:
    // Goes through the DLL's own DllGetClassObject, so the class need not be registered. A failure
    // at any step is kept in result for the caller to read.
    explicit Handler(HMODULE dll)
    {
        using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
        const auto getClassObject =
            reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(dll, "DllGetClassObject")));
        if (getClassObject == nullptr) {
            result = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
            return;
        }
        IClassFactory* factory = nullptr;
        result =
            getClassObject(orvantek::GUID_MacrovisionBroadcast, IID_IClassFactory, reinterpret_cast<void**>(&factory));
        if (SUCCEEDED(result)) {
            // COM requires an aggregated object to be asked for IID_IUnknown at creation. What
            // comes back is the inner unknown, whose reference this class owns.
            result = factory->CreateInstance(outer.Unknown(), IID_IUnknown, reinterpret_cast<void**>(&inner));
            // The factory is released whether or not the creation succeeded.
            factory->Release();
        }
    }
    Handler(const Handler&) = delete;
    Handler& operator=(const Handler&) = delete;
    ~Handler()
    {
        if (inner != nullptr) {
            inner->Release();
        }
    }
    HRESULT Result() const { return result; }

private:
    // Declared first and so destroyed last: the outer object is still alive when the destructor
    // body releases the inner one.
    testsupport::AggregatingOuter outer;
    IUnknown* inner = nullptr;
    HRESULT result = E_FAIL;
};

std::vector<Frame> WalkThread(const SymbolSession& symbols, DWORD threadId)
{
    // Suspending needs the first right, and reading the registers the second.
    const OwnedHandle thread(
        OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE, threadId));
    // A thread that cannot be opened or suspended gives an empty walk, which the caller's loop
    // treats as not matching yet.
    if (thread.Get() == nullptr || SuspendThread(thread.Get()) == static_cast<DWORD>(-1)) {
        return {};
    }
    CONTEXT context{};
    // Tells GetThreadContext which registers to fetch; it must be set before the call.
    context.ContextFlags = CONTEXT_FULL;
    std::vector<Frame> frames;
    if (GetThreadContext(thread.Get(), &context)) {
        // Walked while suspended, so that the stack does not change under the registers just read.
        frames = Walk(symbols, thread.Get(), context, nullptr);
    }
    // Balances the suspend above even when the context could not be read; otherwise the worker
    // would stay stopped.
    ResumeThread(thread.Get());
    return frames;
}

int Live(const std::wstring& dllPath, const std::wstring& symbolPath, const std::wstring& dumpPath,
         const std::vector<ExpectedFrame>& expected)
{
    // Outlives the inner scope below, so the handler is released before the DLL can be unloaded.
    const LoadedLibrary dll(LoadLibraryW(dllPath.c_str()));
    if (dll.Get() == nullptr) {
        std::wprintf(L"FAIL  cannot load %ls (error %lu)\n", dllPath.c_str(),
                     static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    // Taken after the DLL is loaded and before the handler exists, so that a thread found later
    // but not here was started in between.
    const std::set<DWORD> before = ThreadsOfThisProcess();
    int status = 1;
    {
        const Handler handler(dll.Get());
        if (FAILED(handler.Result())) {
            std::wprintf(L"FAIL  creating the handler: 0x%08lX\n", static_cast<unsigned long>(handler.Result()));
            return 1;
        }
        std::vector<DWORD> started;
        for (DWORD thread : ThreadsOfThisProcess()) {
            if (before.count(thread) == 0) {
                started.push_back(thread);
            }
        }
        // With no new thread or several, it would be unclear which one is the worker.
        if (started.size() != 1) {
            std::wprintf(L"FAIL  expected one new thread, the worker; found %u\n",
                         static_cast<unsigned>(started.size()));
            return 1;
        }
        // Started after the DLL is loaded, so that dbghelp finds it among the modules of the
        // process.
        const SymbolSession symbols(GetCurrentProcess(), symbolPath, true);
        if (!symbols.Started()) {
            std::wprintf(L"FAIL  SymInitialize: error %lu\n", static_cast<unsigned long>(GetLastError()));
            return 1;
        }
        // The worker is in its poll wait once its stack shows it: a walk
        // made before it got there shows fewer of the DLL's frames.
        const std::wstring module = ModuleNameOf(dllPath);
        std::vector<Frame> frames;
        // Allows 10 seconds, with a new walk about every 50 ms. The do loop makes at least one
        // attempt.
        const ULONGLONG deadline = GetTickCount64() + 10000;
        do {
            frames = WalkThread(symbols, started.front());
            if (Matches(FramesOf(frames, module), expected)) {
                status = 0;
                break;
            }
            Sleep(50);
        } while (GetTickCount64() < deadline);
        std::wprintf(L"worker thread %lu, live:\n", static_cast<unsigned long>(started.front()));
        // Prints the last walk in both outcomes, so a failure shows the stack that was found.
        Print(frames);
        if (status != 0) {
            std::wprintf(L"FAIL  the %ls frames are not the expected ones\n", module.c_str());
        }

        // Written while the handler is alive, so the worker is in the dump, and also after a
        // mismatch. CREATE_ALWAYS replaces an older dump.
        const OwnedHandle dump(
            CreateFileW(dumpPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        // CreateFileW reports failure with INVALID_HANDLE_VALUE, not null. A failed dump turns a
        // matching walk into a failure too.
        if (dump.Get() == INVALID_HANDLE_VALUE ||
            !MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), dump.Get(), MiniDumpNormal, nullptr, nullptr,
                               nullptr)) {
            std::wprintf(L"FAIL  MiniDumpWriteDump to %ls: error %lu\n", dumpPath.c_str(),
                         static_cast<unsigned long>(GetLastError()));
            status = 1;
        }
    }
    return status;
}

// A minidump mapped into memory, and the DLL's image for what the dump lacks.
class DumpFile {
public:
    // Failures pass down the chain: an invalid file gives a null mapping, that leaves view null,
    // and Open then returns false. The file member has to stay declared before mapping, which is
    // made from it.
    explicit DumpFile(const std::wstring& path)
        : file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)),
          mapping(file.Get() == INVALID_HANDLE_VALUE
                      ? nullptr
                      : CreateFileMappingW(file.Get(), nullptr, PAGE_READONLY, 0, 0, nullptr))
    {
        if (mapping.Get() != nullptr) {
            view = static_cast<const BYTE*>(MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 0));
        }
    }
    DumpFile(const DumpFile&) = delete;
    DumpFile& operator=(const DumpFile&) = delete;
    ~DumpFile()
    {
        // The view is unmapped in the destructor body, before the members that hold the mapping
        // and the file are destroyed.
        if (view != nullptr) {
            UnmapViewOfFile(view);
        }
    }
    bool Open() const { return view != nullptr; }

    // Returns a pointer into the mapped view, valid as long as this object, or null when the dump
    // has no such stream. Nothing checks that Stream fits the type number, so the caller must pair
    // them correctly.
    template <typename Stream>
    const Stream* Read(ULONG type) const
    {
        MINIDUMP_DIRECTORY* directory = nullptr;
        void* stream = nullptr;
        ULONG size = 0;
        if (!MiniDumpReadDumpStream(const_cast<BYTE*>(view), type, &directory, &stream, &size)) {
            return nullptr;
        }
        return static_cast<const Stream*>(stream);
    }
    // An RVA in a minidump is an offset from the start of the file, not from a module's base.
    const BYTE* At(RVA rva) const { return view + rva; }
    std::wstring Text(RVA rva) const
    {
        const auto* text = reinterpret_cast<const MINIDUMP_STRING*>(At(rva));
        // Length counts bytes without the terminator: "ntdll.dll" has 18, which gives 9
        // characters.
        return std::wstring(text->Buffer, text->Length / sizeof(wchar_t));
    }

    // Memory of the dumped process: the dump's own ranges (stacks), then the
    // image of the module mapped from its file.
    bool ReadMemory(DWORD64 address, void* buffer, DWORD size) const
    {
        if (const auto* list = Read<MINIDUMP_MEMORY_LIST>(MemoryListStream)) {
            for (ULONG i = 0; i < list->NumberOfMemoryRanges; ++i) {
                const MINIDUMP_MEMORY_DESCRIPTOR& range = list->MemoryRanges[i];
                // The whole read must lie in one range. In a range of 0x200 bytes at 0x1000, 8
                // bytes at 0x11F8 end exactly at 0x1200 and fit; 8 bytes at 0x11FC do not.
                if (address >= range.StartOfMemoryRange &&
                    address + size <= range.StartOfMemoryRange + range.Memory.DataSize) {
                    std::memcpy(buffer, At(range.Memory.Rva) + (address - range.StartOfMemoryRange), size);
                    return true;
                }
            }
        }
        if (image != nullptr && address >= imageBase && address + size <= imageBase + imageSize) {
            // Translates by offset, since the image may be mapped at another address here than in
            // the dumped process: with a base of 0x10000000, address 0x10002000 is read from image
            // + 0x2000.
            std::memcpy(buffer, image + (address - imageBase), size);
            return true;
        }
        return false;
    }
    // The base and size are those of the dumped process, while mapped points into this one. The
    // image is not owned and must stay loaded while memory is read.
    void SetImage(const BYTE* mapped, DWORD64 base, DWORD64 size)
    {
        image = mapped;
        imageBase = base;
        imageSize = size;
    }

private:
    OwnedHandle file;
    OwnedHandle mapping;
    const BYTE* view = nullptr;
    const BYTE* image = nullptr;
    DWORD64 imageBase = 0;
    DWORD64 imageSize = 0;
};

// The read routine that StackWalk64 calls has no parameter for user data, so the dump reaches it
// through this global. It is set just for the walks in FromDump and must not be null when the
// routine runs.
const DumpFile* g_dump = nullptr;

BOOL CALLBACK ReadDumpMemory(HANDLE, DWORD64 address, PVOID buffer, DWORD size, LPDWORD read)
{
    // A read is all or nothing, so the count reported is either the full size or 0.
    const bool found = g_dump->ReadMemory(address, buffer, size);
    if (read != nullptr) {
        *read = found ? size : 0;
    }
    return found ? TRUE : FALSE;
}

int FromDump(const std::wstring& dumpPath, const std::wstring& dllPath, const std::wstring& symbolPath,
             const std::vector<ExpectedFrame>& expected)
{
    DumpFile dump(dumpPath);
    // Read needs a mapped view, so it is called only once Open has confirmed one.
    const auto* modules = dump.Open() ? dump.Read<MINIDUMP_MODULE_LIST>(ModuleListStream) : nullptr;
    const auto* threads = dump.Open() ? dump.Read<MINIDUMP_THREAD_LIST>(ThreadListStream) : nullptr;
    if (modules == nullptr || threads == nullptr) {
        std::wprintf(L"FAIL  %ls is no minidump with modules and threads\n", dumpPath.c_str());
        return 1;
    }
    // The DLL's image as the loader lays it out, for its unwind tables; its
    // entry point does not run.
    const LoadedLibrary image(LoadLibraryExW(dllPath.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES));
    if (image.Get() == nullptr) {
        std::wprintf(L"FAIL  cannot map %ls (error %lu)\n", dllPath.c_str(),
                     static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    // Any value other than a real process stands for the dumped process in dbghelp.
    const HANDLE dumpedProcess = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x4D564221));
    const SymbolSession symbols(dumpedProcess, symbolPath, false);
    if (!symbols.Started()) {
        std::wprintf(L"FAIL  SymInitialize: error %lu\n", static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    const std::wstring module = ModuleNameOf(dllPath);
    bool dllFound = false;
    for (ULONG i = 0; i < modules->NumberOfModules; ++i) {
        const MINIDUMP_MODULE& entry = modules->Modules[i];
        const std::wstring name = dump.Text(entry.ModuleNameRva);
        // Compares names without folder and extension, so the DLL may lie in another folder than
        // it did when the dump was written.
        const bool isDll = SameText(ModuleNameOf(name), module);
        // The dump names the module; the PDB is found through the DLL file's debug record.
        const std::wstring imagePath = isDll ? dllPath : name;
        if (isDll) {
            dllFound = true;
            dump.SetImage(reinterpret_cast<const BYTE*>(image.Get()), entry.BaseOfImage, entry.SizeOfImage);
            std::wprintf(L"dump: %ls at %llx, symbols through %ls\n", name.c_str(),
                         static_cast<unsigned long long>(entry.BaseOfImage), dllPath.c_str());
        }
        // Loads the symbols at the base address from the dump, so that the dump's addresses
        // resolve without change. A failure matters just for the DLL; other modules may be missing
        // on this machine, and their frames then print with less detail.
        if (SymLoadModuleExW(dumpedProcess, nullptr, imagePath.c_str(), nullptr, entry.BaseOfImage, entry.SizeOfImage,
                             nullptr, 0) == 0 &&
            isDll) {
            std::wprintf(L"FAIL  dbghelp did not load %ls: error %lu\n", imagePath.c_str(),
                         static_cast<unsigned long>(GetLastError()));
            return 1;
        }
    }
    if (!dllFound) {
        std::wprintf(L"FAIL  the dump lists no module %ls\n", module.c_str());
        return 1;
    }
    // Set before the first walk, because StackWalk64 reads the dump's memory through it.
    g_dump = &dump;
    int matching = 0;
    int withModule = 0;
    for (ULONG i = 0; i < threads->NumberOfThreads; ++i) {
        const MINIDUMP_THREAD& thread = threads->Threads[i];
        // Too small to hold this build's CONTEXT, so copying it would read past the record.
        if (thread.ThreadContext.DataSize < sizeof(CONTEXT)) {
            continue;
        }
        CONTEXT context;
        // Copied out because an offset in the file need not have the alignment that CONTEXT
        // requires.
        std::memcpy(&context, dump.At(thread.ThreadContext.Rva), sizeof(CONTEXT));
        // There is no live thread to pass, so the walk rests on the saved registers and
        // ReadDumpMemory.
        const std::vector<Frame> frames = Walk(symbols, nullptr, context, ReadDumpMemory);
        const std::vector<Frame> moduleFrames = FramesOf(frames, module);
        if (moduleFrames.empty()) {
            continue;
        }
        ++withModule;
        std::wprintf(L"thread %lu, from the dump:\n", static_cast<unsigned long>(thread.ThreadId));
        Print(frames);
        if (Matches(moduleFrames, expected)) {
            ++matching;
        }
    }
    // The dump is a local object, so the global must not keep pointing to it after the return.
    g_dump = nullptr;
    // Both counts matter: one matching thread beside a second one with other frames of the DLL
    // gives withModule 2 and fails.
    if (withModule != 1 || matching != 1) {
        std::wprintf(L"FAIL  expected one thread with the expected %ls frames; %d with its frames, %d matching\n",
                     module.c_str(), withModule, matching);
        return 1;
    }
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    // Five arguments are the program, the mode and three paths; whatever follows from argv[5] on
    // is an expected frame. The three paths come in a different order in the two modes.
    if (argc >= 5 && std::wcscmp(argv[1], L"live") == 0) {
        return Live(argv[2], argv[3], argv[4], ParseExpected(argc - 5, argv + 5));
    }
    if (argc >= 5 && std::wcscmp(argv[1], L"dump") == 0) {
        return FromDump(argv[2], argv[3], argv[4], ParseExpected(argc - 5, argv + 5));
    }
    std::fwprintf(stderr, L"usage: mvb_stack_walk live <dll> <symbol folder> <dump file> <frame>...\n"
                          L"       mvb_stack_walk dump <dump file> <dll> <symbol folder> <frame>...\n");
    // Differs from the 1 that a failed check returns, so a caller can tell wrong usage from wrong
    // frames.
    return 2;
}
