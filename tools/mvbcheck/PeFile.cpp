/*
 * Reads a file's raw bytes into memory and walks its PE headers by offset, so an image of either
 * architecture can be examined without running any of it. ReadPeFacts drives the work: it loads
 * the file, checks the two signatures, picks the 32-bit or 64-bit optional header, and hands the
 * export directory to ReadExportNames. Header and table reads go through ReadAt, which bounds
 * them, and OffsetOf turns addresses of the loaded image into positions in the file.
 */
#include "PeFile.h"

#include <cstring>
#include <vector>

namespace mvbcheck {
namespace {

template <typename T>
bool ReadAt(const std::vector<BYTE>& bytes, std::size_t offset, T& value)
{
    // The first test keeps the subtraction from wrapping below zero. With 100 bytes, a DWORD at
    // offset 98 is refused because only 2 remain.
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) {
        return false;
    }
    // Copied rather than cast, since an offset taken from the file need not be aligned for T.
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
        // A section whose VirtualSize is zero is measured by its raw size instead.
        const DWORD size = section.Misc.VirtualSize != 0 ? section.Misc.VirtualSize : section.SizeOfRawData;
        if (rva >= section.VirtualAddress && rva - section.VirtualAddress < size) {
            // For a section at address 0x1000 with raw data at 0x400, rva 0x1234 lies 0x234 in and
            // gives offset 0x634. The result is not checked against the file's length here, so
            // callers must bound their reads.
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
    // Without FILE_SHARE_WRITE the open fails while another handle has the file open for writing.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return bytes;
    }
    LARGE_INTEGER size{};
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

void ReadExportNames(const std::vector<BYTE>& bytes, std::size_t sections, WORD sectionCount,
                     const IMAGE_DATA_DIRECTORY& directory, std::set<std::string>& names)
{
    std::size_t offset = 0;
    IMAGE_EXPORT_DIRECTORY exports{};
    if (directory.VirtualAddress == 0 || !OffsetOf(bytes, sections, sectionCount, directory.VirtualAddress, offset) ||
        !ReadAt(bytes, offset, exports)) {
        return;
    }
    std::size_t nameTable = 0;
    // AddressOfNames leads to an array of DWORD addresses, one for each named export. Functions
    // exported by ordinal alone have no entry and do not appear in the set.
    if (!OffsetOf(bytes, sections, sectionCount, exports.AddressOfNames, nameTable)) {
        return;
    }
    // The caps of 4096 names and 256 characters bound the work when a damaged file holds absurd
    // counts or unterminated names.
    for (DWORD i = 0; i < exports.NumberOfNames && i < 4096; ++i) {
        DWORD nameRva = 0;
        std::size_t nameOffset = 0;
        if (!ReadAt(bytes, nameTable + i * sizeof(DWORD), nameRva) ||
            !OffsetOf(bytes, sections, sectionCount, nameRva, nameOffset)) {
            return;
        }
        std::string name;
        while (nameOffset < bytes.size() && bytes[nameOffset] != 0 && name.size() < 256) {
            name.push_back(static_cast<char>(bytes[nameOffset++]));
        }
        names.insert(name);
    }
}

}  // namespace

bool ReadPeFacts(const std::wstring& path, PeFacts& facts, DWORD& error)
{
    facts = PeFacts{};
    const std::vector<BYTE> bytes = ReadWholeFile(path, error);
    if (error != ERROR_SUCCESS) {
        return false;
    }
    IMAGE_DOS_HEADER dos{};
    DWORD signature = 0;
    IMAGE_FILE_HEADER header{};
    // The order matters: e_lfanew is tested for a negative value before the cast to an unsigned
    // offset, and each later read relies on the one before.
    if (!ReadAt(bytes, 0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0 ||
        !ReadAt(bytes, static_cast<std::size_t>(dos.e_lfanew), signature) || signature != IMAGE_NT_SIGNATURE ||
        !ReadAt(bytes, static_cast<std::size_t>(dos.e_lfanew) + sizeof(signature), header)) {
        return true;
    }
    facts.isPe = true;
    facts.machine = header.Machine;
    facts.isDll = (header.Characteristics & IMAGE_FILE_DLL) != 0;

    // With e_lfanew 0x80, the 4-byte signature and 20-byte file header put the optional header at
    // 0x98. A SizeOfOptionalHeader of 0xF0 then puts the section table at 0x188.
    const std::size_t optional = static_cast<std::size_t>(dos.e_lfanew) + sizeof(signature) + sizeof(header);
    const std::size_t sections = optional + header.SizeOfOptionalHeader;
    WORD magic = 0;
    // If this read fails, magic stays 0, neither branch runs, and the zeroed directory makes
    // ReadExportNames return with no names.
    ReadAt(bytes, optional, magic);
    IMAGE_DATA_DIRECTORY exportDirectory{};
    // The layout follows the file's own magic, not this program's build, because the data
    // directories sit at different offsets in the two headers.
    if (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
        IMAGE_OPTIONAL_HEADER64 image{};
        if (ReadAt(bytes, optional, image) && image.NumberOfRvaAndSizes > IMAGE_DIRECTORY_ENTRY_EXPORT) {
            exportDirectory = image.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
        }
    } else if (magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
        IMAGE_OPTIONAL_HEADER32 image{};
        if (ReadAt(bytes, optional, image) && image.NumberOfRvaAndSizes > IMAGE_DIRECTORY_ENTRY_EXPORT) {
            exportDirectory = image.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
        }
    }
    ReadExportNames(bytes, sections, header.NumberOfSections, exportDirectory, facts.exports);
    return true;
}

std::wstring MachineName(WORD machine)
{
    switch (machine) {
    case IMAGE_FILE_MACHINE_AMD64:
        return L"x64 (64-bit)";
    case IMAGE_FILE_MACHINE_I386:
        return L"x86 (32-bit)";
    case 0xAA64:
        return L"ARM64";
    default: {
        wchar_t text[32] = {};
        swprintf(text, 32, L"machine 0x%04X", machine);
        return text;
    }
    }
}

}  // namespace mvbcheck
