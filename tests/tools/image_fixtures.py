#!/usr/bin/env python3
"""Writes the TGA, MASK, PNG and JPEG fixtures of tests/graphics/data/images.

TGA and MASK files are built byte by byte from the formats' tables (the standard 18-byte TGA
header; the 20-byte "MASK" header), independently of the C++ readers. Beside each TGA file a
".rgba" file holds the pixels a reader must produce, top row first, 4 bytes R, G, B, A per
pixel. PNG files are made by ImageMagick (/usr/bin/convert) and JPEG files by cjpeg; the tests
compare against `convert x.png rgba:-` and `djpeg` at run time.

Usage: image_fixtures.py [output folder]   (default: tests/graphics/data/images)
"""

import os
import struct
import subprocess
import sys
import zlib

WIDTH, HEIGHT = 5, 3


def picture():
    """A small picture with distinct colours and alphas, rows top first."""
    rows = []
    for y in range(HEIGHT):
        row = []
        for x in range(WIDTH):
            row.append(((x * 50 + 7) & 255, (y * 90 + 20) & 255, (x * y * 30 + 100) & 255, 255 - x * 40 - y * 7))
        rows.append(row)
    return rows


def tga_header(id_length=0, cmap_type=0, image_type=2, cmap_length=0, cmap_bits=0, width=WIDTH, height=HEIGHT,
               depth=24, descriptor=0):
    return struct.pack("<BBBHHBHHHHBB", id_length, cmap_type, image_type, 0, cmap_length, cmap_bits, 0, 0, width,
                       height, depth, descriptor)


def stored_rows(rows, top_down):
    return rows if top_down else list(reversed(rows))


def encode_pixel(pixel, depth):
    r, g, b, a = pixel
    if depth == 32:
        return bytes((b, g, r, a))
    if depth == 24:
        return bytes((b, g, r))
    if depth == 8:
        return bytes((r,))
    raise ValueError(depth)


def rle_packets(items, item_bytes):
    """Run-length packets: runs of equal items as repeat packets, the rest as raw packets."""
    out = bytearray()
    i = 0
    while i < len(items):
        run = 1
        while i + run < len(items) and run < 128 and items[i + run] == items[i]:
            run += 1
        if run > 1:
            out.append(0x80 | (run - 1))
            out += item_bytes(items[i])
            i += run
            continue
        raw = 1
        while i + raw < len(items) and raw < 128 and items[i + raw] != items[i + raw - 1]:
            raw += 1
        out.append(raw - 1)
        for item in items[i:i + raw]:
            out += item_bytes(item)
        i += raw
    return bytes(out)


def rgba_bytes(rows):
    return b"".join(bytes(p) for row in rows for p in row)


def write(folder, name, data):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def write_tga_fixtures(folder):
    rows = picture()
    opaque = [[(r, g, b, 255) for (r, g, b, a) in row] for row in rows]
    grey = [[(r, r, r, 255) for (r, g, b, a) in row] for row in rows]

    # Uncompressed true-colour images in both orientations.
    for depth, expected in ((32, rows), (24, opaque)):
        for top_down in (False, True):
            body = b"".join(encode_pixel(p, depth) for row in stored_rows(rows, top_down) for p in row)
            name = "tga%d_%s" % (depth, "topdown" if top_down else "bottomup")
            write(folder, name + ".tga", tga_header(depth=depth, descriptor=0x20 if top_down else 0) + body)
            write(folder, name + ".rgba", rgba_bytes(expected))

    # 8-bit grey.
    body = b"".join(encode_pixel(p, 8) for row in stored_rows(rows, True) for p in row)
    write(folder, "tga8_grey.tga", tga_header(image_type=3, depth=8, descriptor=0x20) + body)
    write(folder, "tga8_grey.rgba", rgba_bytes(grey))

    # 16-bit: 5 bits per component, bit 15 gives alpha 128, else 0.
    values = [0xFFFF, 0x7C00, 0x03E0, 0x001F, 0x8000, 0x1234, 0xABCD, 0x0000, 0x7FFF, 0x4210]
    body = b"".join(struct.pack("<H", v) for v in values)
    expected = []
    for v in values:
        expected.append(((v >> 10 & 31) << 3, (v >> 5 & 31) << 3, (v & 31) << 3, 128 if v & 0x8000 else 0))
    write(folder, "tga16.tga", tga_header(width=5, height=2, depth=16, descriptor=0x20) + body)
    write(folder, "tga16.rgba", b"".join(bytes(p) for p in expected))

    # Run-length encoded 32 and 24 bits, with runs; the 24-bit one bottom-up.
    runs = [[rows[0][0]] * 3 + rows[0][3:]] + rows[1:]
    runs_opaque = [[(r, g, b, 255) for (r, g, b, a) in row] for row in runs]
    for depth, expected, top_down in ((32, runs, True), (24, runs_opaque, False)):
        items = [p for row in stored_rows(runs, top_down) for p in row]
        body = rle_packets(items, lambda p, d=depth: encode_pixel(p, d))
        name = "tga%d_rle" % depth
        write(folder, name + ".tga",
              tga_header(image_type=10, depth=depth, descriptor=0x20 if top_down else 0) + body)
        write(folder, name + ".rgba", rgba_bytes(expected))

    # The last packet claims more pixels than remain: a repeat packet of 100 pixels where 4
    # remain; the rest of the file is never read as pixels.
    items = [p for row in rows for p in row][:-4]
    body = rle_packets(items, lambda p: encode_pixel(p, 24)) + bytes((0x80 | 99,)) + encode_pixel(rows[2][1], 24)
    expected = [row[:] for row in opaque]
    for x in range(1, WIDTH):
        expected[2][x] = expected[2][1]
    write(folder, "tga24_rle_overrun.tga", tga_header(image_type=10, depth=24, descriptor=0x20) + body)
    write(folder, "tga24_rle_overrun.rgba", rgba_bytes(expected))

    # A 200-byte image ID before the pixels.
    body = b"".join(encode_pixel(p, 24) for row in rows for p in row)
    write(folder, "tga24_id200.tga", tga_header(id_length=200, depth=24, descriptor=0x20) + bytes(range(200)) + body)
    write(folder, "tga24_id200.rgba", rgba_bytes(opaque))

    # Colour-mapped: a palette of the picture's distinct colours.
    palette = []
    indices = []
    for row in rows:
        for p in row:
            if p not in palette:
                palette.append(p)
            indices.append(palette.index(p))
    for bits, name in ((24, "tga_cmap24"), (32, "tga_cmap32")):
        colour_map = b"".join(encode_pixel(p, bits) for p in palette)
        expected = rows if bits == 32 else opaque
        write(folder, name + ".tga",
              tga_header(cmap_type=1, image_type=1, cmap_length=len(palette), cmap_bits=bits, depth=8,
                         descriptor=0x20) + colour_map + bytes(indices))
        write(folder, name + ".rgba", rgba_bytes(expected))
    # Run-length encoded indices, bottom-up, with repeats and an overrunning last packet.
    cmap_rows = [indices[y * WIDTH:(y + 1) * WIDTH] for y in range(HEIGHT)]
    cmap_rows[1] = [cmap_rows[1][0]] * WIDTH
    stored = [i for row in reversed(cmap_rows) for i in row][:-2]
    body = rle_packets(stored, lambda i: bytes((i,))) + bytes((0x80 | 50, cmap_rows[0][3]))
    cmap_rows[0][4] = cmap_rows[0][3]
    colour_map = b"".join(encode_pixel(p, 32) for p in palette)
    write(folder, "tga_cmap32_rle.tga",
          tga_header(cmap_type=1, image_type=9, cmap_length=len(palette), cmap_bits=32, depth=8, descriptor=0)
          + colour_map + body)
    write(folder, "tga_cmap32_rle.rgba", rgba_bytes([[palette[i] for i in row] for row in cmap_rows]))

    # Damaged and hostile files.
    write(folder, "tga_short_header.tga", tga_header()[:10])
    write(folder, "tga_cmap_too_long.tga",
          tga_header(cmap_type=1, image_type=1, cmap_length=300, cmap_bits=24, depth=8) + bytes(900))
    write(folder, "tga_cmap_16bit_entries.tga",
          tga_header(cmap_type=1, image_type=1, cmap_length=4, cmap_bits=16, depth=8) + bytes(8))
    write(folder, "tga_width0.tga", tga_header(width=0, height=7, depth=24))
    full32 = tga_header(depth=32, descriptor=0x20) + b"".join(encode_pixel(p, 32) for row in rows for p in row)
    write(folder, "tga32_truncated.tga", full32[:-5])
    full24 = tga_header(depth=24, descriptor=0x20) + b"".join(encode_pixel(p, 24) for row in rows for p in row)
    write(folder, "tga24_truncated.tga", full24[:-5])
    # Depth 15 is not decoded: with its pixel bytes present the picture is white, without them
    # the header is refused.
    write(folder, "tga15.tga", tga_header(width=4, height=2, depth=15, descriptor=0x20) + bytes(16))
    write(folder, "tga15.rgba", bytes((255, 255, 255, 255)) * 8)
    write(folder, "tga15_no_pixels.tga", tga_header(width=400, height=200, depth=15))
    write(folder, "tga_huge.tga", tga_header(width=65535, height=65535, depth=32) + bytes(64))
    # An RLE file whose raw packet is cut short inside the colour indices.
    write(folder, "tga_cmap_rle_truncated.tga",
          tga_header(cmap_type=1, image_type=9, cmap_length=1, cmap_bits=24, depth=8) + bytes(3) + bytes((20, 0, 0)))


def mask_stream(width, height, data, magic=b"MASK"):
    return magic + struct.pack("<iiii", width, height, 0, 0) + data


def write_mask_fixtures(folder):
    coverage = bytes((0, 64, 128, 192, 255, 7))
    plain = mask_stream(3, 2, coverage)
    write(folder, "mask_3x2.mask", plain)
    write(folder, "mask_3x2.mask.z", zlib.compress(plain, 9))
    write(folder, "mask_bad_magic.mask", mask_stream(3, 2, coverage, magic=b"MSAK"))
    write(folder, "mask_short_header.mask", plain[:14])
    write(folder, "mask_negative.mask", mask_stream(-3, 2, coverage))
    write(folder, "mask_huge.mask", mask_stream(100000, 100000, coverage))
    write(folder, "mask_truncated.mask", mask_stream(3, 2, coverage[:4]))


# (name, ImageMagick options) of the PNG fixtures: every colour type and bit depth.
PNG_FIXTURES = [
    ("grey1", ["-alpha", "off", "-colorspace", "Gray", "-depth", "1", "-define", "png:color-type=0", "-define", "png:bit-depth=1"]),
    ("grey2", ["-alpha", "off", "-colorspace", "Gray", "-depth", "2", "-define", "png:color-type=0", "-define", "png:bit-depth=2"]),
    ("grey4", ["-alpha", "off", "-colorspace", "Gray", "-depth", "4", "-define", "png:color-type=0", "-define", "png:bit-depth=4"]),
    ("grey8", ["-alpha", "off", "-colorspace", "Gray", "-define", "png:color-type=0", "-define", "png:bit-depth=8"]),
    # ImageMagick keeps one transparent grey level as a tRNS chunk.
    ("grey8_trns", ["-colorspace", "Gray", "-define", "png:color-type=0", "-define", "png:bit-depth=8"]),
    ("grey16", ["-alpha", "off", "-colorspace", "Gray", "-depth", "16", "-define", "png:color-type=0", "-define", "png:bit-depth=16"]),
    ("rgb8", ["-alpha", "off", "-define", "png:color-type=2", "-define", "png:bit-depth=8"]),
    ("rgb16", ["-alpha", "off", "-depth", "16", "-define", "png:color-type=2", "-define", "png:bit-depth=16"]),
    ("palette1", ["-alpha", "off", "-colors", "2", "-define", "png:color-type=3", "-define", "png:bit-depth=1"]),
    ("palette2", ["-alpha", "off", "-colors", "4", "-define", "png:color-type=3", "-define", "png:bit-depth=2"]),
    ("palette4", ["-alpha", "off", "-colors", "16", "-define", "png:color-type=3", "-define", "png:bit-depth=4"]),
    ("palette8", ["-alpha", "off", "-colors", "200", "-define", "png:color-type=3", "-define", "png:bit-depth=8"]),
    # From the few-colour source: ImageMagick writes a palette with a tRNS chunk of many alphas.
    ("palette8_trns", ["few-colours"]),
    ("greyalpha8", ["-colorspace", "Gray", "-define", "png:color-type=4", "-define", "png:bit-depth=8"]),
    ("greyalpha16", ["-colorspace", "Gray", "-depth", "16", "-define", "png:color-type=4", "-define",
                     "png:bit-depth=16"]),
    ("rgba8", ["-define", "png:color-type=6", "-define", "png:bit-depth=8"]),
    ("rgba16", ["-depth", "16", "-define", "png:color-type=6", "-define", "png:bit-depth=16"]),
    ("rgba8_interlaced", ["-interlace", "PNG", "-define", "png:color-type=6"]),
    ("palette8_interlaced", ["-alpha", "off", "-colors", "50", "-interlace", "PNG", "-define", "png:color-type=3",
                             "-define", "png:bit-depth=8"]),
]

CONVERT = "/usr/bin/convert"


def write_png_jpeg_fixtures(folder):
    # A 37 x 23 source with smooth colours and a varying alpha: odd sizes exercise the
    # sub-byte row ends and the interlace passes.
    source = os.path.join(folder, "source.rgba")
    w, h = 37, 23
    data = bytearray()
    for y in range(h):
        for x in range(w):
            data += bytes(((x * 7) & 255, (y * 11) & 255, ((x + y) * 5) & 255, (x * 3 + y * 5 + 40) & 255))
    with open(source, "wb") as f:
        f.write(data)
    few = os.path.join(folder, "few.rgba")
    data = bytearray()
    for y in range(h):
        for x in range(w):
            data += bytes((((x // 6) * 40) & 255, ((y // 6) * 60) & 255, 100, (0, 90, 200, 255)[(x + y) % 4]))
    with open(few, "wb") as f:
        f.write(data)
    spec = ["-size", "%dx%d" % (w, h), "-depth", "8", "rgba:" + source]
    for name, options in PNG_FIXTURES:
        if options == ["few-colours"]:
            options = []
            subprocess.run([CONVERT, "-size", "%dx%d" % (w, h), "-depth", "8", "rgba:" + few, "-strip",
                            "png:" + os.path.join(folder, name + ".png")], check=True)
            continue
        subprocess.run([CONVERT] + spec + options + ["-strip", "png:" + os.path.join(folder, name + ".png")],
                       check=True)
    ppm = os.path.join(folder, "source.ppm")
    subprocess.run([CONVERT] + spec + ["-alpha", "off", ppm], check=True)
    subprocess.run(["cjpeg", "-quality", "85", "-outfile", os.path.join(folder, "photo.jpg"), ppm], check=True)
    subprocess.run(["cjpeg", "-quality", "85", "-progressive", "-outfile",
                    os.path.join(folder, "photo_progressive.jpg"), ppm], check=True)
    subprocess.run(["cjpeg", "-grayscale", "-outfile", os.path.join(folder, "grey.jpg"), ppm], check=True)
    # ImageMagick writes Adobe-style (inverted) CMYK JPEG files.
    subprocess.run([CONVERT] + spec + ["-alpha", "off", "-colorspace", "CMYK", "-quality", "90",
                                       os.path.join(folder, "cmyk.jpg")], check=True)
    with open(os.path.join(folder, "photo.jpg"), "rb") as f:
        photo = f.read()
    # Cut inside the entropy-coded data, after the start-of-scan marker.
    scan = photo.index(b"\xff\xda")
    write(folder, "photo_truncated.jpg", photo[:scan + (len(photo) - scan) // 2])
    write(folder, "empty.jpg", b"")
    os.remove(source)
    os.remove(few)
    os.remove(ppm)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "graphics",
                                                                   "data", "images")
    os.makedirs(folder, exist_ok=True)
    write_tga_fixtures(folder)
    write_mask_fixtures(folder)
    write_png_jpeg_fixtures(folder)


if __name__ == "__main__":
    main()
