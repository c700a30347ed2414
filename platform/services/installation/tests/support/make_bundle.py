#!/usr/bin/env python3
"""Writes a profile bundle (a ZIP archive) for the tests with Python's zipfile.

  make_bundle.py DESCRIPTION.json

DESCRIPTION is {"out": path, "entries": [entry, ...]}; the entries are written in
order, each one of:
  {"name": n, "dir": true}            a folder entry (the name should end in "/")
  {"name": n, "path": file}           a file entry with the content of a file on disk
  {"name": n, "text": t}              a file entry with a text
  {"name": n, "symlink": target}      a link entry (Unix mode 120777, the target as data)
  {"name": n, "zeros": k, "declare": d}
                                      k zero bytes, deflated, whose headers claim d bytes
  {"name": n, "zeros": k, "declare": d, "zip64": true}
                                      the same with its sizes in zip64 fields, so that d may
                                      be any 64-bit count; an archive with such an entry is
                                      written by hand (text and zeros entries only)
Names are stored as they are: "../x", "/abs", "C:/x" and backslashes included.
"""

import json
import struct
import sys
import zipfile
import zlib


def write_zip64(path, entries):
    """Writes the archive by hand, every entry deflated with zip64 size fields."""
    local_parts = []
    central = []
    offset = 0
    for entry in entries:
        name = entry["name"].encode()
        data = bytes(entry["zeros"]) if "zeros" in entry else entry.get("text", "").encode()
        declared = entry.get("declare", len(data))
        compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
        packed = compressor.compress(data) + compressor.flush()
        crc = zlib.crc32(data)
        extra = struct.pack("<HHQQ", 0x0001, 16, declared, len(packed))
        local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 45, 0, 8, 0x6000, 0x5869, crc, 0xFFFFFFFF, 0xFFFFFFFF,
                            len(name), len(extra)) + name + extra
        central.append(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x031E, 45, 0, 8, 0x6000, 0x5869, crc,
                                   0xFFFFFFFF, 0xFFFFFFFF, len(name), len(extra), 0, 0, 0, 0o100644 << 16,
                                   offset) + name + extra)
        local_parts.append(local + packed)
        offset += len(local) + len(packed)
    directory = b"".join(central)
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(directory), offset, 0)
    with open(path, "wb") as f:
        f.write(b"".join(local_parts) + directory + end)


def patch_declared_size(path, name, declared):
    """Rewrites the uncompressed size of the entry in its local and central headers."""
    with open(path, "r+b") as f:
        data = bytearray(f.read())
        encoded = name.encode()
        with zipfile.ZipFile(path) as archive:
            info = archive.getinfo(name)
        # Local header: the uncompressed size is at offset 22.
        struct.pack_into("<I", data, info.header_offset + 22, declared)
        # Central header: signature, then the name at offset 46; the size is at 24.
        start = 0
        while True:
            start = data.find(b"PK\x01\x02", start)
            if start < 0:
                raise ValueError("central header of %r not found" % name)
            length = struct.unpack_from("<H", data, start + 28)[0]
            if bytes(data[start + 46:start + 46 + length]) == encoded:
                struct.pack_into("<I", data, start + 24, declared)
                break
            start += 4
        f.seek(0)
        f.write(data)


def main(description_path):
    with open(description_path) as f:
        description = json.load(f)
    if any(entry.get("zip64") for entry in description["entries"]):
        write_zip64(description["out"], description["entries"])
        return 0
    patches = []
    with zipfile.ZipFile(description["out"], "w", compression=zipfile.ZIP_DEFLATED) as archive:
        for entry in description["entries"]:
            name = entry["name"]
            info = zipfile.ZipInfo(name, date_time=(2024, 3, 9, 12, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            if entry.get("dir"):
                info.external_attr = (0o40755 << 16) | 0x10
                archive.writestr(info, b"")
            elif "symlink" in entry:
                info.create_system = 3
                info.external_attr = 0o120777 << 16
                archive.writestr(info, entry["symlink"].encode())
            elif "zeros" in entry:
                archive.writestr(info, bytes(entry["zeros"]))
                patches.append((name, entry["declare"]))
            elif "path" in entry:
                with open(entry["path"], "rb") as content:
                    archive.writestr(info, content.read())
            else:
                archive.writestr(info, entry.get("text", "").encode())
    for name, declared in patches:
        patch_declared_size(description["out"], name, declared)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
