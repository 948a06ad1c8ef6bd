/*
 * Reads a file whole into memory and takes facts about its PE image from the bytes alone.
 * ReadPeFacts drives the rest: it checks the headers, looks in an ARM64 image for hybrid metadata,
 * and for the EC view patches the buffer in place before the exports are read. That order matters,
 * because the header fields and the export walk must come from the patched bytes. The helpers
 * share that one buffer, turn RVAs into file offsets through the section table, and report a
 * failed lookup by returning false.
 */
#include "PeFile.h"

#include <cstring>
#include <vector>

namespace mvbcheck {
namespace {

// Copies a T out of the buffer, or returns false and leaves `value` as it was. Several callers
// ignore the result and rely on the zero they initialized the value with.
template <typename T>
bool ReadAt(const std::vector<BYTE>& bytes, std::size_t offset, T& value)
{
    // The offset is compared first so that the subtraction cannot wrap. With 10 bytes, offset 8
    // and a 4-byte T, 2 bytes remain and the read is refused.
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) {
        return false;
    }
    // memcpy, not a cast pointer, because offsets taken from the file need not be aligned for T.
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return true;
}

// The file offset of a relative virtual address, through the section table.
bool OffsetOf(const std::vector<BYTE>& bytes, std::size_t sections, WORD sectionCount, DWORD rva, std::size_t& offset)
{
    for (WORD i = 0; i < sectionCount; ++i) {
        IMAGE_SECTION_HEADER section{};
        if (!ReadAt(bytes, sections + i * sizeof(section), section)) {
            return false;
        }
        // A VirtualSize of 0 would make the section match no address, so the raw size stands in
        // for it.
        const DWORD size = section.Misc.VirtualSize != 0 ? section.Misc.VirtualSize : section.SizeOfRawData;
        if (rva >= section.VirtualAddress && rva - section.VirtualAddress < size) {
            // For a section at RVA 0x2000 with raw data at 0x600, RVA 0x2010 gives file offset
            // 0x610.
            offset = section.PointerToRawData + (rva - section.VirtualAddress);
            return true;
        }
    }
    return false;
}

std::vector<BYTE> ReadWholeFile(const std::wstring& path, DWORD& error)
{
    std::vector<BYTE> bytes;
    error = ERROR_SUCCESS;
    // The share mode leaves out writing, so the open fails while another handle holds the file
    // open for writing.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return bytes;
    }
    LARGE_INTEGER size{};
    // An empty file, or one of 64 MiB or more, leaves the buffer empty and the error at
    // ERROR_SUCCESS; ReadPeFacts then finds no DOS header and returns true with isPe false. The
    // limit also keeps the size within the DWORD that ReadFile takes.
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart < (64 << 20)) {
        bytes.resize(static_cast<std::size_t>(size.QuadPart));
        DWORD read = 0;
        if (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) || read != bytes.size()) {
            error = GetLastError();
            bytes.clear();
        }
    }
    CloseHandle(file);
    return bytes;
}

// Stops at the terminating zero, the end of the buffer or 256 characters, whichever comes first.
// An offset past the end gives an empty string.
std::string TextAt(const std::vector<BYTE>& bytes, std::size_t offset)
{
    std::string text;
    while (offset < bytes.size() && bytes[offset] != 0 && text.size() < 256) {
        text.push_back(static_cast<char>(bytes[offset++]));
    }
    return text;
}

// The file offset of an RVA, the headers included (they are mapped as they are).
bool FileOffsetOf(const std::vector<BYTE>& bytes, std::size_t sections, WORD sectionCount, DWORD headersSize, DWORD rva,
                  std::size_t& offset)
{
    if (rva < headersSize) {
        offset = rva;
        return true;
    }
    return OffsetOf(bytes, sections, sectionCount, rva, offset);
}

// The load configuration's fields that tell an ARM64X image and locate its
// dynamic relocations (their offsets in IMAGE_LOAD_CONFIG_DIRECTORY64).
constexpr std::size_t LOAD_CONFIG_CHPE_METADATA = 0xC8;
constexpr std::size_t LOAD_CONFIG_DVRT_OFFSET = 0xE0;
constexpr std::size_t LOAD_CONFIG_DVRT_SECTION = 0xE4;
constexpr ULONGLONG DYNAMIC_RELOCATION_ARM64X = 6;

// 0 can mean "no table" because file offset 0 holds the DOS header.
struct HybridFacts {
    bool hybrid = false;
    std::size_t relocations = 0;  // file offset of the dynamic relocation table, 0 if none
};

HybridFacts ReadHybridFacts(const std::vector<BYTE>& bytes, std::size_t sections, WORD sectionCount, DWORD headersSize,
                            const IMAGE_DATA_DIRECTORY& loadConfig)
{
    HybridFacts facts;
    std::size_t offset = 0;
    DWORD size = 0;
    ULONGLONG metadata = 0;
    // The structure starts with its own size, which must reach past the last field used here: 0xE4
    // + 2 = 0xE6 bytes. A shorter one counts as not hybrid.
    if (loadConfig.VirtualAddress == 0 ||
        !FileOffsetOf(bytes, sections, sectionCount, headersSize, loadConfig.VirtualAddress, offset) ||
        !ReadAt(bytes, offset, size) || size < LOAD_CONFIG_DVRT_SECTION + sizeof(WORD) ||
        !ReadAt(bytes, offset + LOAD_CONFIG_CHPE_METADATA, metadata)) {
        return facts;
    }
    facts.hybrid = metadata != 0;
    DWORD tableOffset = 0;
    WORD tableSection = 0;
    IMAGE_SECTION_HEADER section{};
    // The section number counts from 1, so section 2 is the header at index 1, and 0 means there
    // is no table. If a lookup fails here, the image stays hybrid with no relocations to apply.
    if (ReadAt(bytes, offset + LOAD_CONFIG_DVRT_OFFSET, tableOffset) &&
        ReadAt(bytes, offset + LOAD_CONFIG_DVRT_SECTION, tableSection) && tableSection >= 1 &&
        tableSection <= sectionCount && ReadAt(bytes, sections + (tableSection - 1u) * sizeof(section), section)) {
        facts.relocations = section.PointerToRawData + tableOffset;
    }
    return facts;
}

// Applies the ARM64X relocations of the table at `table` to the image's bytes,
// as the loader does for an x64 process: the EC view. Only value and
// zero-fill entries change bytes; deltas move pointers, which these checks
// do not read.
void ApplyArm64xRelocations(std::vector<BYTE>& bytes, std::size_t sections, WORD sectionCount, DWORD headersSize,
                            std::size_t table)
{
    DWORD version = 0;
    DWORD tableSize = 0;
    if (!ReadAt(bytes, table, version) || version != 1 || !ReadAt(bytes, table + 4, tableSize)) {
        return;
    }
    // The table's 8-byte header (version, size) is skipped; the size counts only what follows it.
    std::size_t next = table + 8;
    const std::size_t end = next + tableSize;
    while (next + 12 <= end) {
        ULONGLONG symbol = 0;
        DWORD relocationsSize = 0;
        // Each group has a 12-byte header: an 8-byte symbol and a 4-byte size. A read past the
        // buffer leaves zeros, so the group is taken as empty and the loop still moves on by 12.
        ReadAt(bytes, next, symbol);
        ReadAt(bytes, next + 8, relocationsSize);
        next += 12;
        const std::size_t relocationsEnd = next + relocationsSize;
        if (symbol == DYNAMIC_RELOCATION_ARM64X) {
            while (next + 8 <= relocationsEnd) {
                DWORD page = 0;
                DWORD blockSize = 0;
                ReadAt(bytes, next, page);
                ReadAt(bytes, next + 4, blockSize);
                // The block size includes its own 8-byte header. A size of 0 would leave `next` in
                // place and the loop would not end.
                if (blockSize < 8) {
                    return;
                }
                const std::size_t blockEnd = next + blockSize;
                std::size_t entry = next + 8;
                while (entry + 2 <= blockEnd) {
                    WORD word = 0;
                    ReadAt(bytes, entry, word);
                    entry += 2;
                    if (word == 0) {
                        break;  // alignment padding
                    }
                    // The low 12 bits are the offset in the page, the next two the type, the top
                    // two the size as a power of two. 0x9010 is type 1, 4 bytes, at page offset
                    // 0x010.
                    const unsigned type = (word >> 12) & 3;
                    const std::size_t size = std::size_t{1} << ((word >> 14) & 3);
                    std::size_t target = 0;
                    // An entry whose target is not in the file changes nothing, but its data is
                    // still stepped over so that the following entries are read from the right
                    // place.
                    const bool mapped =
                        FileOffsetOf(bytes, sections, sectionCount, headersSize, page + (word & 0xFFF), target) &&
                        target + size <= bytes.size();
                    if (type == 1) {  // a value of `size` bytes follows
                        if (mapped && entry + size <= bytes.size()) {
                            std::memcpy(bytes.data() + target, bytes.data() + entry, size);
                        }
                        // Values are padded to whole words: a 1-byte value takes 2 bytes, a 4-byte
                        // value takes 4.
                        entry += (size + 1) / 2 * 2;
                    } else if (type == 0) {  // zero fill
                        if (mapped) {
                            std::memset(bytes.data() + target, 0, size);
                        }
                    } else {  // a delta: one word follows
                        entry += 2;
                    }
                }
                next = blockEnd;
            }
        }
        // Groups with another symbol are skipped here by their size alone.
        next = relocationsEnd;
    }
}

// Walks the name table, so exports that have only an ordinal are not recorded. Without a readable
// export directory or name table, `facts` is left unchanged.
void ReadExports(const std::vector<BYTE>& bytes, std::size_t sections, WORD sectionCount,
                 const IMAGE_DATA_DIRECTORY& directory, PeFacts& facts)
{
    std::size_t offset = 0;
    IMAGE_EXPORT_DIRECTORY exports{};
    if (directory.VirtualAddress == 0 || !OffsetOf(bytes, sections, sectionCount, directory.VirtualAddress, offset) ||
        !ReadAt(bytes, offset, exports)) {
        return;
    }
    std::size_t nameTable = 0;
    std::size_t ordinalTable = 0;
    std::size_t functionTable = 0;
    if (!OffsetOf(bytes, sections, sectionCount, exports.AddressOfNames, nameTable)) {
        return;
    }
    // Without these two tables the names are still collected; only the forwards are left out.
    const bool addressesKnown = OffsetOf(bytes, sections, sectionCount, exports.AddressOfNameOrdinals, ordinalTable) &&
                                OffsetOf(bytes, sections, sectionCount, exports.AddressOfFunctions, functionTable);
    // The cap bounds the work when the count in the file is absurdly large.
    for (DWORD i = 0; i < exports.NumberOfNames && i < 4096; ++i) {
        DWORD nameRva = 0;
        std::size_t nameOffset = 0;
        if (!ReadAt(bytes, nameTable + i * sizeof(DWORD), nameRva) ||
            !OffsetOf(bytes, sections, sectionCount, nameRva, nameOffset)) {
            return;
        }
        const std::string name = TextAt(bytes, nameOffset);
        facts.exports.insert(name);
        // An export whose address lies inside the export directory is a
        // forwarder: the address is that of its "module.name" text.
        WORD index = 0;
        DWORD address = 0;
        std::size_t textOffset = 0;
        // The ordinal table maps a name to its slot in the function table. If name 3 has index 7,
        // its address is the DWORD at functionTable + 28.
        if (addressesKnown && ReadAt(bytes, ordinalTable + i * sizeof(WORD), index) &&
            ReadAt(bytes, functionTable + index * sizeof(DWORD), address) && address >= directory.VirtualAddress &&
            address - directory.VirtualAddress < directory.Size &&
            OffsetOf(bytes, sections, sectionCount, address, textOffset)) {
            facts.forwards[name] = TextAt(bytes, textOffset);
        }
    }
}

}  // namespace

bool ReadPeFacts(const std::wstring& path, PeFacts& facts, DWORD& error, PeView view)
{
    facts = PeFacts{};
    std::vector<BYTE> bytes = ReadWholeFile(path, error);
    if (error != ERROR_SUCCESS) {
        return false;
    }
    IMAGE_DOS_HEADER dos{};
    DWORD signature = 0;
    IMAGE_FILE_HEADER header{};
    if (!ReadAt(bytes, 0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0 ||
        !ReadAt(bytes, static_cast<std::size_t>(dos.e_lfanew), signature) || signature != IMAGE_NT_SIGNATURE ||
        !ReadAt(bytes, static_cast<std::size_t>(dos.e_lfanew) + sizeof(signature), header)) {
        return true;
    }
    const std::size_t fileHeader = static_cast<std::size_t>(dos.e_lfanew) + sizeof(signature);
    const std::size_t optional = fileHeader + sizeof(header);
    const std::size_t sections = optional + header.SizeOfOptionalHeader;
    WORD magic = 0;
    // If this read fails, magic stays 0, neither branch below runs, and the image counts as PE
    // with no exports.
    ReadAt(bytes, optional, magic);
    IMAGE_DATA_DIRECTORY exportDirectory{};
    if (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
        IMAGE_OPTIONAL_HEADER64 image{};
        if (ReadAt(bytes, optional, image) && header.Machine == MACHINE_ARM64 &&
            image.NumberOfRvaAndSizes > IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG) {
            const HybridFacts hybrid = ReadHybridFacts(bytes, sections, header.NumberOfSections, image.SizeOfHeaders,
                                                       image.DataDirectory[IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG]);
            // Set from the bytes as stored, before any patching, so it stays true in the EC view
            // even when the machine read below changes.
            facts.isArm64x = hybrid.hybrid;
            if (hybrid.hybrid && view == PeView::Ec && hybrid.relocations != 0) {
                ApplyArm64xRelocations(bytes, sections, header.NumberOfSections, image.SizeOfHeaders,
                                       hybrid.relocations);
                // The relocations may have rewritten the headers, so the copies taken before are
                // stale: the machine and the export directory must come from the patched bytes.
                ReadAt(bytes, fileHeader, header);
                ReadAt(bytes, optional, image);
            }
        }
        // The directory array may be shorter than its declared 16 entries, so the count is checked
        // before an entry is used. If the header could not be read, the count is 0.
        if (image.NumberOfRvaAndSizes > IMAGE_DIRECTORY_ENTRY_EXPORT) {
            exportDirectory = image.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
        }
    } else if (magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
        IMAGE_OPTIONAL_HEADER32 image{};
        if (ReadAt(bytes, optional, image) && image.NumberOfRvaAndSizes > IMAGE_DIRECTORY_ENTRY_EXPORT) {
            exportDirectory = image.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
        }
    }
    facts.isPe = true;
    facts.machine = header.Machine;
    facts.isDll = (header.Characteristics & IMAGE_FILE_DLL) != 0;
    ReadExports(bytes, sections, header.NumberOfSections, exportDirectory, facts);
    return true;
}

// An unlisted machine is shown as at least four hex digits, so 0x1C4 becomes "machine 0x01C4".
std::wstring MachineName(WORD machine)
{
    switch (machine) {
    case IMAGE_FILE_MACHINE_AMD64:
        return L"x64 (64-bit)";
    case IMAGE_FILE_MACHINE_I386:
        return L"x86 (32-bit)";
    case MACHINE_ARM64:
        return L"ARM64";
    default: {
        wchar_t text[32] = {};
        swprintf(text, 32, L"machine 0x%04X", machine);
        return text;
    }
    }
}

}  // namespace mvbcheck
