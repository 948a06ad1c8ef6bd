#!/usr/bin/env python3
"""pdb-drop-frame-data.py <pdb>: unlinks an x86 PDB's frame data (its "new
FPO" stream) in place, so that a debugger walks the DLL's frames by their
frame pointers. Wine's dbghelp applies a function's first frame-data record,
the one for its entry, at every address in it, and walks in a loop from the
first DLL frame on; the DLL keeps its frame pointers, so nothing is lost."""
import struct
import sys

MAGIC = b"Microsoft C/C++ MSF 7.00\r\n\x1aDS\0\0\0"
DBI_STREAM = 3
NEW_FPO_INDEX = 9  # in the DBI stream's optional debug header
NO_STREAM = 0xFFFF


def main(path):
    with open(path, "r+b") as pdb:
        data = bytearray(pdb.read())
        if not data.startswith(MAGIC):
            sys.exit(f"{path}: not an MSF 7.00 PDB")
        block_size, _, _, directory_bytes, _, block_map = struct.unpack_from("<6I", data, len(MAGIC))
        block = lambda index: index * block_size
        directory_blocks = (directory_bytes + block_size - 1) // block_size
        blocks = struct.unpack_from(f"<{directory_blocks}I", data, block(block_map))
        directory = b"".join(data[block(b):block(b) + block_size] for b in blocks)[:directory_bytes]
        (streams,) = struct.unpack_from("<I", directory, 0)
        sizes = [s if s != 0xFFFFFFFF else 0 for s in struct.unpack_from(f"<{streams}I", directory, 4)]
        offset = 4 + 4 * streams
        stream_blocks = []
        for size in sizes:
            count = (size + block_size - 1) // block_size
            stream_blocks.append(struct.unpack_from(f"<{count}I", directory, offset))
            offset += 4 * count

        def file_offset(stream, position):
            return block(stream_blocks[stream][position // block_size]) + position % block_size

        def read(stream, position, fmt):
            size = struct.calcsize(fmt)
            raw = bytes(data[file_offset(stream, position + i)] for i in range(size))
            return struct.unpack(fmt, raw)

        # The DBI header, then its substreams, then the optional debug header.
        substreams = read(DBI_STREAM, 24, "<6i")  # modules, contributions, section map, files, type servers, (MFC index)
        optional_size, ec_size = read(DBI_STREAM, 48, "<2i")
        header = 64 + sum(substreams[:5]) + ec_size
        if optional_size < 2 * (NEW_FPO_INDEX + 1):
            return
        position = header + 2 * NEW_FPO_INDEX
        for i, byte in enumerate(struct.pack("<H", NO_STREAM)):
            data[file_offset(DBI_STREAM, position + i)] = byte
        pdb.seek(0)
        pdb.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
