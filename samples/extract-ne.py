#!/usr/bin/env python3
"""Cuts the NE module out of a file written by 'winebuild --fake-module -m16'.

The module starts at the file's second "MZ" and ends after the last byte that
its own tables point at (segments, resources, non-resident names). Its
expected Windows version is set to 3.10, since winebuild leaves it at 0.
"""
import struct
import sys


def u16(data, at):
    return struct.unpack_from("<H", data, at)[0]


def main(source, target):
    data = open(source, "rb").read()
    start = data.find(b"MZ", 1)
    if start < 0:
        sys.exit(f"{source}: no embedded module")
    module = bytearray(data[start:])
    ne = struct.unpack_from("<i", module, 60)[0]
    if module[ne:ne + 2] != b"NE":
        sys.exit(f"{source}: no NE header at {ne:#x}")

    end = ne + 64
    align = u16(module, ne + 50)
    segments = ne + u16(module, ne + 34)
    for i in range(u16(module, ne + 28)):
        sector, length = u16(module, segments + 8 * i), u16(module, segments + 8 * i + 2)
        end = max(end, (sector << align) + (length or 0x10000))

    table = ne + u16(module, ne + 36)
    shift = u16(module, table)
    at = table + 2
    while u16(module, at) != 0:
        count = u16(module, at + 2)
        at += 8
        for _ in range(count):
            offset, length = u16(module, at), u16(module, at + 2)
            end = max(end, (offset + length) << shift)
            at += 12
    end = max(end, at + 2)

    nonres = struct.unpack_from("<i", module, ne + 44)[0]
    end = max(end, nonres + u16(module, ne + 32))

    struct.pack_into("<H", module, ne + 62, 0x030A)
    open(target, "wb").write(module[:end])


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
