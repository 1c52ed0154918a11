#!/usr/bin/env python3
"""Writes a prefetch list for the launcher's tests.

usage: make_prefetch_list.py OUT DESCRIPTION

DESCRIPTION is the list in JSON: {"header": name, "count": entry count
(default: the entries), "entries": [{"kind": flag, "path": text, "n": range
count (default: the ranges), "ranges": [[image offset, file offset, length],
...]}], "flip": index of a byte to invert once the CRC is written,
"truncate": bytes to cut off the end}.
"""
import json
import struct
import sys
import zlib

# The reflected CRC-32 that the list's trailer holds.
assert zlib.crc32(b"123456789") == 0xCBF43926

out_path, desc = sys.argv[1], json.loads(sys.argv[2])
data = bytearray(16)  # not interpreted
name = desc.get("header", "").encode("utf-16-le")[:40]
data += name + bytes(40 - len(name))
entries = desc.get("entries", [])
data += struct.pack("<I", desc.get("count", len(entries)))
for e in entries:
    data += struct.pack("<II", e.get("kind", 0), 0)
    path = e["path"].encode("utf-8")
    assert len(path) < 260
    data += path + bytes(260 - len(path))
    data += struct.pack("<I", 0) + bytes(16 * 24)  # page groups
    ranges = e.get("ranges", [])
    data += struct.pack("<I", e.get("n", len(ranges)))
    for image, offset, length in ranges:
        data += struct.pack("<III", image, offset, length)
data += struct.pack("<I", zlib.crc32(bytes(data)))
if "flip" in desc:
    data[desc["flip"]] ^= 0xFF
if desc.get("truncate"):
    del data[-desc["truncate"]:]
with open(out_path, "wb") as f:
    f.write(data)
