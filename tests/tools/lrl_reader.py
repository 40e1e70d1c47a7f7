#!/usr/bin/env python3
"""Independent reader of large resource libraries, written from the file format alone.

Layout (little-endian): data area | definition | MD5 (16) | definition size (u64) | flags (u32).
The definition is compressed MBX (zlib); with flag 0x02 it is compressed once more as a whole
(0x20 Zstandard, else 0x04 bzip2, else zlib). Items: flag 0x01 compressed with the same codec
choice. Scrambled libraries (0x10 with zlib or Zstandard) are not readable here.

Usage:
  lrl_reader.py info LIB          JSON: flags, definition size, digest check, items
  lrl_reader.py extract LIB DIR   writes every "dir" and "file" item below DIR
"""
import bz2
import hashlib
import json
import os
import struct
import subprocess
import sys
import zlib

MAX_DEFINITION = 2097152


def zstd_decompress(data):
    result = subprocess.run(["zstd", "-d", "-c", "-q"], input=data, stdout=subprocess.PIPE, check=True)
    return result.stdout


def decompress(codec, data):
    if codec == "zstd":
        return zstd_decompress(data)
    if codec == "bzip2":
        return bz2.BZ2Decompressor().decompress(data)
    return zlib.decompressobj().decompress(data)


def codec_of(flags):
    if flags & 0x20:
        return "zstd"
    if flags & 0x04:
        return "bzip2"
    return "zlib"


def parse_mbx(data):
    """Parses plain MBX into nested dicts {name, attributes, value, children}."""
    if data[:4] != b"\x00MBX":
        raise ValueError("not MBX")
    pos = 4

    def name():
        nonlocal pos
        end = data.index(b"\x00", pos)
        text = data[pos:end]
        pos = end + 1
        return text

    def variant():
        nonlocal pos
        tag = chr(data[pos])
        pos += 1
        fixed = {"1": "<b", "2": "<h", "4": "<i", "8": "<q", "f": "<f", "d": "<d"}
        if tag in fixed:
            (value,) = struct.unpack_from(fixed[tag], data, pos)
            pos += struct.calcsize(fixed[tag])
            return value
        if tag == "s":
            return name().decode("latin-1")
        if tag == "u":
            (count,) = struct.unpack_from("<i", data, pos)
            pos += 4
            text = data[pos:pos + count].decode("utf-8")
            pos += count
            return text
        if tag in "bzxBZX":
            fmt = "<i" if tag in "bzx" else "<q"
            (size,) = struct.unpack_from(fmt, data, pos)
            pos += struct.calcsize(fmt)
            blob = data[pos:pos + size]
            pos += size
            return blob
        raise ValueError("unknown variant tag %r" % tag)

    root = None
    stack = []
    while True:
        command = chr(data[pos])
        pos += 1
        if command == "X":
            element = {"name": name().decode("utf-8"), "attributes": {}, "value": None, "children": []}
            if stack:
                stack[-1]["children"].append(element)
            else:
                root = element
            stack.append(element)
        elif command == "A":
            key = name().decode("latin-1")
            stack[-1]["attributes"][key.lower()] = variant()
        elif command == "V":
            stack[-1]["value"] = variant()
        elif command == "/":
            stack.pop()
        elif command == "~":
            return root
        else:
            raise ValueError("bad MBX command %r" % command)


def read_library(path):
    with open(path, "rb") as handle:
        data = handle.read()
    digest, definition_size, flags = struct.unpack("<16sQI", data[-28:])
    if definition_size > MAX_DEFINITION:
        raise ValueError("definition size %d" % definition_size)
    data_end = len(data) - 28 - definition_size
    region = data[data_end:len(data) - 28]
    if flags & 0x02:
        if flags & 0x10 and codec_of(flags) != "bzip2":
            raise ValueError("scrambled definition")
        inner = decompress(codec_of(flags), region)
    else:
        inner = region
    info = {
        "flags": flags,
        "definition_size": definition_size,
        "data_size": data_end,
        "digest": digest.hex(),
        "digest_ok": hashlib.md5(inner).digest() == digest,
        "inner": inner,
    }
    info["root"] = parse_mbx(zlib.decompress(inner))
    return data, info


def items_of(root):
    for child in root["children"]:
        name = child["name"].lower()
        if name in ("file", "dir"):
            yield name, child["attributes"]


def extract(path, target):
    data, info = read_library(path)
    flags = info["flags"]
    if flags & 0x01 and flags & 0x10 and codec_of(flags) != "bzip2":
        raise ValueError("scrambled items")
    files = [attributes for kind, attributes in items_of(info["root"]) if kind == "file"]
    # The stored length of an item is not recorded: items lie back to back, so each one ends
    # where the next begins (or at the data area's end).
    starts = sorted({attributes["filestart"] for attributes in files} | {info["data_size"]})
    for kind, attributes in items_of(info["root"]):
        destination = os.path.join(target, attributes["path"])
        if kind == "dir":
            os.makedirs(destination, exist_ok=True)
            continue
        start, size = attributes["filestart"], attributes["filesize"]
        end = next(s for s in starts if s > start)
        stored = data[start:end]
        content = decompress(codec_of(flags), stored) if flags & 0x01 else stored[:size]
        if len(content) != size:
            raise ValueError("item %s: %d bytes, expected %d" % (attributes["path"], len(content), size))
        os.makedirs(os.path.dirname(destination) or target, exist_ok=True)
        with open(destination, "wb") as handle:
            handle.write(content)


def main(argv):
    if len(argv) == 3 and argv[1] == "info":
        _, info = read_library(argv[2])
        items = [{"kind": kind, "path": a.get("path"), "filestart": a.get("filestart"), "filesize": a.get("filesize")}
                 for kind, a in items_of(info["root"])]
        print(json.dumps({key: info[key] for key in ("flags", "definition_size", "data_size", "digest", "digest_ok")} | {"items": items}))
        return 0
    if len(argv) == 4 and argv[1] == "extract":
        extract(argv[2], argv[3])
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
