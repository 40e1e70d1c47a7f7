#!/usr/bin/env python3
"""Writes the MIMG fixtures of tests/graphics/data/mimg.

The files are built byte by byte from the format's table, independently of the C++ reader:
a 36-byte little-endian header ("MIMG", width, height, frame height, type, JPEG length,
alpha length, two reserved words), then
  type 0: zlib-compressed pixels B, G, R, A, top row first;
  type 1: a JPEG image;
  type 2: a JPEG image of exactly JPEG-length bytes, then a zlib-compressed alpha plane in
          which every frame after the first may hold (alpha - alpha in frame 0 + 128) mod 256.
Beside each file a ".rgba" (type 0) or ".alpha" (type 2) file holds what a reader must produce.
JPEG parts are made by cjpeg; the tests decode them on their own for the colours.

Usage: mimg_fixtures.py [output folder]   (default: tests/graphics/data/mimg)
"""

import os
import struct
import subprocess
import sys
import tempfile
import zlib


def header(width, height, frame_height, kind, jpeg_length=0, alpha_length=0):
    return b"MIMG" + struct.pack("<8i", width, height, frame_height, kind, jpeg_length, alpha_length, 0, 0)


def write(folder, name, data):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def jpeg(width, height):
    """A small cjpeg-made JPEG of a colour gradient."""
    pixels = bytearray()
    for y in range(height):
        for x in range(width):
            pixels += bytes(((x * 60 + 10) & 255, (y * 40 + 30) & 255, ((x + y) * 25 + 90) & 255))
    with tempfile.TemporaryDirectory() as work:
        ppm = os.path.join(work, "in.ppm")
        out = os.path.join(work, "out.jpg")
        with open(ppm, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (width, height) + bytes(pixels))
        subprocess.run(["cjpeg", "-quality", "90", "-outfile", out, ppm], check=True)
        with open(out, "rb") as f:
            return f.read()


def type0(folder):
    width, height = 3, 2
    rgba = bytearray()
    stored = bytearray()
    for y in range(height):
        for x in range(width):
            r, g, b, a = (x * 70 + 5) & 255, (y * 100 + 11) & 255, (x * y * 40 + 200) & 255, 255 - 50 * x - 3 * y
            rgba += bytes((r, g, b, a))
            stored += bytes((b, g, r, a))
    # The worked example: stored bytes 10, 20, 30, 40 read as the pixel (30, 20, 10, 40).
    stored[0:4] = bytes((10, 20, 30, 40))
    rgba[0:4] = bytes((30, 20, 10, 40))
    data = header(width, height, 0, 0) + zlib.compress(bytes(stored), 9)
    write(folder, "type0.mimg", data)
    write(folder, "type0.rgba", bytes(rgba))
    # Cut inside the compressed pixels.
    write(folder, "type0_truncated.mimg", data[:36 + (len(data) - 36) // 2])
    # Width 0: an empty image whose payload is never read (there is none).
    write(folder, "type0_empty.mimg", header(0, 5, 0, 0))


def type1(folder):
    picture = jpeg(8, 6)
    # The header's size is only checked against the limits; the JPEG gives the real size.
    write(folder, "type1.mimg", header(1, 1, 0, 1) + picture)
    write(folder, "type1.jpg", picture)


def encode_alphas(alphas, width, frame_height):
    """The stored alpha plane: frames after the first as differences to frame 0."""
    if frame_height <= 0 or frame_height * width >= len(alphas):
        return bytes(alphas)
    period = frame_height * width
    return bytes(alphas[:period]) + bytes((alphas[i] - alphas[i % period] + 128) & 255
                                          for i in range(period, len(alphas)))


def type2(folder, name, frame_height, padding):
    width, height = 3, 6
    picture = jpeg(width, height)
    # Bytes after the end-of-image marker still belong to the JPEG part.
    part = picture + padding
    alphas = [(i * 37 + 5) & 255 for i in range(width * height)]
    compressed = zlib.compress(encode_alphas(alphas, width, frame_height), 9)
    write(folder, name + ".mimg", header(width, height, frame_height, 2, len(part), len(compressed)) + part + compressed)
    write(folder, name + ".alpha", bytes(alphas))
    write(folder, name + ".jpg", picture)


def errors(folder):
    write(folder, "short_header.mimg", header(1, 1, 0, 0)[:35])
    write(folder, "bad_magic.mimg", b"MIMH" + header(1, 1, 0, 0)[4:])
    write(folder, "wide_limit.mimg", header(262144, 0, 0, 0))
    write(folder, "too_wide.mimg", header(262145, 1, 0, 0))
    write(folder, "negative.mimg", header(1, -1, 0, 0))
    write(folder, "unknown_type.mimg", header(1, 1, 0, 3))
    # A header within the format's limits that asks for far more pixels than any image needs.
    write(folder, "huge.mimg", header(262144, 262144, 0, 0) + zlib.compress(b"\0" * 64))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "graphics",
                                                                   "data", "mimg")
    os.makedirs(folder, exist_ok=True)
    type0(folder)
    type1(folder)
    type2(folder, "type2_plain", 0, b"")
    type2(folder, "type2_frames", 2, b"\0\0\0\0\0\0\0")
    errors(folder)


if __name__ == "__main__":
    main()
