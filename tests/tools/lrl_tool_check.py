#!/usr/bin/env python3
"""Round trip of the kestowe-lib tool, checked by the independent reader (lrl_reader.py) and by
the system's own tools (zstd, md5sum, diff).

  lrl_tool_check.py PATH-TO-kestowe-lib

For each mode: compile a tree, check tail and flags, check that the stored digest equals md5sum
of the definition's inner bytes (cut out and decompressed with the zstd command), extract with the
tool and with the reader, compare with diff -r. Then libraries written here from the format
(zlib, bzip2, hostile paths) are listed and extracted by the tool.
"""
import bz2
import hashlib
import os
import random
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lrl_reader  # noqa: E402

TOOL = sys.argv[1]
failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
        print("FAIL:", text)


def run(*arguments, expect=0):
    result = subprocess.run([TOOL, *arguments], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    check(result.returncode == expect, "%s exited %d (expected %d): %s" % (" ".join(arguments), result.returncode, expect, result.stderr.decode()))
    return result


def same_tree(left, right):
    return subprocess.run(["diff", "-r", left, right], stdout=subprocess.DEVNULL).returncode == 0


def make_tree(root):
    generator = random.Random(5)
    files = {
        "empty.bin": b"",
        "one-mib.bin": bytes(generator.getrandbits(8) for _ in range(1 << 16)) * 16,
        "text/readme.txt": b"hello\n" * 1000,
        "a/b/c/deep.bin": bytes(range(256)) * 300,
        "\u00fcber/na\u00efve.txt": b"unicode",
    }
    for index in range(30):
        files["many/f%02d.dat" % index] = bytes(generator.getrandbits(8) for _ in range(500 + index * 41))
    for path, content in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as handle:
            handle.write(content)
    os.makedirs(os.path.join(root, "empty-folder/inner"))


def write_mbx(root):
    """Plain MBX of {name, attributes: [(key, value)], children}: strings as 'u', integers as '8'."""
    out = bytearray(b"\x00MBX")

    def element(item):
        out.extend(b"X" + item["name"].encode() + b"\x00")
        for key, value in item["attributes"]:
            out.extend(b"A" + key.encode("latin-1") + b"\x00")
            if isinstance(value, int):
                out.extend(b"8" + struct.pack("<q", value))
            else:
                encoded = value.encode()
                out.extend(b"u" + struct.pack("<i", len(encoded)) + encoded)
        for child in item["children"]:
            element(child)
            out.extend(b"/")

    element(root)
    out.extend(b"~")
    return bytes(out)


def build_library(files, flags):
    """A library written from the format: zlib (flags without 0x20/0x04) or bzip2 (0x04)."""
    compress = (lambda b: bz2.compress(b, 9)) if flags & 0x04 else (lambda b: zlib.compress(b, 9))
    data = bytearray()
    children = []
    for path, content in files:
        children.append({"name": "file", "attributes": [("path", path), ("filestart", len(data)), ("filesize", len(content))], "children": []})
        data.extend(compress(content) if flags & 0x01 else content)
    inner = zlib.compress(write_mbx({"name": "Package", "attributes": [], "children": children}), 9)
    region = compress(inner) if flags & 0x02 else inner
    return bytes(data) + region + hashlib.md5(inner).digest() + struct.pack("<QI", len(region), flags)


def main():
    with tempfile.TemporaryDirectory(prefix="kestowe-lib-check-") as scratch:
        source = os.path.join(scratch, "source")
        make_tree(source)
        modes = [("parallel", [], 0x23), ("sequential", ["--sequential"], 0x2B), ("stored", ["--codec", "none"], 0x22),
                 ("stored-sequential", ["--codec", "none", "--sequential"], 0x2A), ("scrambled", ["--scramble"], 0x33)]
        for name, options, flags in modes:
            library = os.path.join(scratch, name + ".lrl")
            run("compile", source, library, *options)
            with open(library, "rb") as handle:
                content = handle.read()
            digest, definition_size, stored_flags = struct.unpack("<16sQI", content[-28:])
            check(stored_flags == flags, "%s: flags 0x%X, expected 0x%X" % (name, stored_flags, flags))
            check(definition_size <= 2097152, "%s: definition size %d" % (name, definition_size))
            listing = run("list", library).stdout.decode()
            check(listing.count("\nfile ") == 35, "%s: list shows %d files" % (name, listing.count("\nfile ")))
            out = os.path.join(scratch, name + "-tool")
            run("extract", library, out)
            check(same_tree(source, out), "%s: tool extraction differs" % name)
            if flags & 0x10:
                continue
            # The digest, by the system's tools: cut the region out, zstd -d, md5sum.
            region = content[len(content) - 28 - definition_size:len(content) - 28]
            inner = subprocess.run(["zstd", "-d", "-c", "-q"], input=region, stdout=subprocess.PIPE, check=True).stdout
            md5sum = subprocess.run(["md5sum"], input=inner, stdout=subprocess.PIPE, check=True).stdout.split()[0].decode()
            check(md5sum == digest.hex(), "%s: md5sum %s, stored %s" % (name, md5sum, digest.hex()))
            _, info = lrl_reader.read_library(library)
            check(info["digest_ok"], "%s: reader's digest check" % name)
            out = os.path.join(scratch, name + "-reader")
            lrl_reader.extract(library, out)
            check(same_tree(source, out), "%s: reader extraction differs" % name)
            if flags & 0x08:
                starts = [a["filestart"] for kind, a in lrl_reader.items_of(info["root"]) if kind == "file"]
                check(starts == sorted(starts), "%s: items not in definition order" % name)

        # Libraries written here, read by the tool: zlib and bzip2, items and definition.
        files = [("x/one.bin", bytes(range(256)) * 1000), ("two.txt", b"two"), ("zero", b"")]
        for flags in (0x03, 0x07, 0x01, 0x02, 0x00):
            library = os.path.join(scratch, "python-%02x.lrl" % flags)
            with open(library, "wb") as handle:
                handle.write(build_library(files, flags))
            out = os.path.join(scratch, "python-%02x" % flags)
            run("extract", library, out)
            for path, content in files:
                with open(os.path.join(out, path), "rb") as handle:
                    check(handle.read() == content, "flags 0x%02X: %s differs" % (flags, path))

        # Hostile libraries: the tool refuses and writes nothing.
        for bad in ("../escape.txt", "/tmp/absolute.txt", "a/../../escape.txt"):
            library = os.path.join(scratch, "hostile.lrl")
            with open(library, "wb") as handle:
                handle.write(build_library([("fine.txt", b"fine"), (bad, b"payload")], 0x03))
            out = os.path.join(scratch, "hostile-out")
            os.makedirs(out, exist_ok=True)
            result = run("extract", library, out, expect=1)
            check(("Invalid path %s in the library, nothing was extracted." % bad) in result.stderr.decode(), "hostile %s: message %r" % (bad, result.stderr))
            check(os.listdir(out) == [], "hostile %s: something was written" % bad)
        check(not os.path.exists(os.path.join(scratch, "escape.txt")), "a file escaped")

        # A flipped byte in the definition: corrupt, nothing extracted.
        with open(os.path.join(scratch, "stored.lrl"), "rb") as handle:
            content = bytearray(handle.read())
        content[-40] ^= 0x01
        library = os.path.join(scratch, "flipped.lrl")
        with open(library, "wb") as handle:
            handle.write(content)
        result = run("extract", library, os.path.join(scratch, "flipped-out"), expect=1)
        check(b"Resource library file is corrupt." in result.stderr or b"Source compressed stream" in result.stderr, "flipped byte: %r" % result.stderr)

    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
