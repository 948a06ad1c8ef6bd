#!/usr/bin/env python3
"""Rewrites a DLL's export table from ordinal base 0 to base 1.

lld 14 writes the table with base 0 and an empty slot 0, even when the .def
gives ordinals 1 to 4; every other linker, and every other DLL, starts at 1
with no empty slot, and a loader or tool that walks the ordinals may rely on
that. The slot is dropped in place: the address table moves down one entry,
each name's index follows it, and the base becomes 1. A table that already
starts at 1 is left alone.
    pe-export-ordinal-base.py <dll>
"""
import struct
import sys


def main(path):
    with open(path, "r+b") as image:
        data = bytearray(image.read())
        header = struct.unpack_from("<I", data, 0x3C)[0]
        if data[header:header + 4] != b"PE\0\0":
            sys.exit(f"{path}: not a PE image")
        sections, optional_size = struct.unpack_from("<H12xH", data, header + 6)
        optional = header + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        directories = optional + (112 if magic == 0x20B else 96)
        checksum = struct.unpack_from("<I", data, optional + 64)[0]
        if checksum != 0:
            sys.exit(f"{path}: has a checksum, which this rewrite would break")
        export_rva = struct.unpack_from("<I", data, directories)[0]
        table = optional + optional_size

        def offset(rva):
            for index in range(sections):
                entry = table + index * 40
                size, address, raw_size, raw = struct.unpack_from("<IIII", data, entry + 8)
                if address <= rva < address + max(size, raw_size):
                    return raw + rva - address
            sys.exit(f"{path}: RVA {rva:#x} is in no section")

        directory = offset(export_rva)
        base, functions, names, functions_rva, _, ordinals_rva = struct.unpack_from("<IIIIII", data, directory + 16)
        if base != 0:
            return
        addresses = offset(functions_rva)
        if struct.unpack_from("<I", data, addresses)[0] != 0:
            sys.exit(f"{path}: ordinal 0 is a real export; cannot rebase")
        data[addresses:addresses + 4 * (functions - 1)] = data[addresses + 4:addresses + 4 * functions]
        struct.pack_into("<I", data, addresses + 4 * (functions - 1), 0)
        name_ordinals = offset(ordinals_rva)
        for index in range(names):
            value = struct.unpack_from("<H", data, name_ordinals + 2 * index)[0]
            struct.pack_into("<H", data, name_ordinals + 2 * index, value - 1)
        struct.pack_into("<II", data, directory + 16, 1, functions - 1)
        image.seek(0)
        image.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
