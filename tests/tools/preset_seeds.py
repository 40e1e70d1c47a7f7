#!/usr/bin/env python3
"""Writes seed files of the preset fuzz targets into fuzz/corpus/<Name>/.

The presets files are binary XML (MBX) built record by record from the format: packed presets
whose values are Zstandard frames of a whole preset (made by the zstd program), the
"ONLINE EXCHANGE" folder with nested folders, shared attributes, unnamed presets, and the same
trees as text XML, as zlib-compressed text and as the "$" Base64 line. The other targets get
clipboard texts, exported folders (zlib of MBX), backup item paths and pairs of trees to merge.

Usage: preset_seeds.py [corpus folder]   (default: fuzz/corpus)
"""

import base64
import os
import struct
import subprocess
import sys
import zlib


def name(text):
    return text.encode("utf-8") + b"\0"


def text_variant(text):
    data = text.encode("utf-8")
    return b"u" + struct.pack("<i", len(data)) + data


def int_variant(value):
    return b"1" + struct.pack("<b", value)


def zstd_variant(data):
    frame = subprocess.run(["zstd", "-5", "-c", "-q"], input=data, stdout=subprocess.PIPE, check=True).stdout
    return b"x" + struct.pack("<i", len(frame)) + frame


class Element:
    def __init__(self, tag, attributes=(), children=(), value=None):
        self.tag, self.attributes, self.children, self.value = tag, list(attributes), list(children), value

    def records(self):
        out = b"X" + name(self.tag)
        for key, value in self.attributes:
            out += b"A" + name(key) + (int_variant(value) if isinstance(value, int) else text_variant(value))
        if self.value is not None:
            out += b"V" + self.value
        for child in self.children:
            out += child.records() + b"/"
        return out

    def mbx(self):
        return b"\0MBX" + self.records() + b"~"

    def xml(self):
        attributes = "".join(' %s="%s"' % (key, value) for key, value in self.attributes)
        inner = "".join(child.xml() for child in self.children)
        return "<%s%s>%s</%s>" % (self.tag, attributes, inner, self.tag) if inner else "<%s%s/>" % (self.tag, attributes)


def library_base64(data):
    return "$" + base64.b64encode(data, altchars=b"+-").decode("ascii")


def settings(preset_name, value, extra=()):
    return Element("preset", [("name", preset_name), ("info", "made by hand"), ("Favourite", 1), ("ExchangeIndex", 7)] + list(extra),
                   [Element("state", [("value", value)], [Element("knob", [("v", "0.5")])])])


def packed(preset_name, value):
    return Element("preset", [("name", preset_name), ("compressed", 1), ("Favourite", 1), ("ExchangeIndex", 0)],
                   value=zstd_variant(settings(preset_name, value).mbx()))


def presets_tree():
    return Element("Demopresets", [("SharedAttribute0", "root")], [
        settings("Warm", "1", [("SharedAttribute0", "own")]),
        packed("Packed", "2"),
        Element("preset"),
        Element("Directory", [("Name", "ONLINE EXCHANGE")], [
            settings("x1", "3"),
            Element("Directory", [("Name", "nested")], [settings("x2", "4"), Element("Directory", [("Name", "deeper")], [packed("x3", "5")])]),
        ]),
        Element("Directory", [("Name", "Pads"), ("SharedAttribute0", "folder"), ("SharedAttribute1", "f1")], [
            settings("a~b", "6"),
            Element("Directory", [("Name", "Randomizer")], [settings("r", "7")]),
        ]),
        Element("Directory", [("Name", "Randomizer"), ("Probability", 10)], [
            Element("Directory", [("Name", "one"), ("AllowPostProcessing", 0), ("Merge", 0)], [settings("o1", "8")]),
        ]),
    ])


def write(folder, file_name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, file_name), "wb") as handle:
        handle.write(data if isinstance(data, bytes) else data.encode("utf-8"))


def main(argv):
    corpus = argv[1] if len(argv) > 1 else "fuzz/corpus"
    tree = presets_tree()
    mbx = tree.mbx()
    text = tree.xml()

    folder = os.path.join(corpus, "MPresetFile")
    write(folder, "packed_and_unpacked.mbx", mbx)
    write(folder, "text.xml", text)
    write(folder, "zlib_text", zlib.compress(text.encode("utf-8"), 9))
    write(folder, "zlib_mbx", zlib.compress(mbx, 9))
    write(folder, "base64_line", library_base64(zlib.compress(mbx, 9)) + "\n")
    write(folder, "unnamed_with_settings.xml", "<Demopresets><preset><state/></preset><preset name='a'/></Demopresets>")

    folder = os.path.join(corpus, "MPresetPaste")
    element = Element("Demo", children=[Element("state", [("value", "pasted")])])
    write(folder, "readable.xml", '<?xml version="1.0" encoding="UTF-8"?>\n' + element.xml())
    write(folder, "base64_line", library_base64(zlib.compress(element.mbx(), 9)))
    write(folder, "packed_preset.xml", Element("Demo", children=[packed("p", "9")]).xml())

    folder = os.path.join(corpus, "MPresetImport")
    exported = Element("Directory", [("Name", "Pads")], [settings("Warm", "1"), packed("Packed", "2"),
                                                           Element("Directory", [("Name", "Synth Leads")], [settings("L", "3")])])
    write(folder, "folder.mpresets", zlib.compress(exported.mbx(), 9))
    write(folder, "root.mpresets", zlib.compress(mbx, 9))
    write(folder, "text.mpresets", zlib.compress(exported.xml().encode("utf-8"), 9))
    write(folder, "not_presets.xml", "<window><preset name='a'/><button/></window>")

    folder = os.path.join(corpus, "MPresetRestorePath")
    for index, path in enumerate(["A.presets", "Alpha/Alphapresets.xml", "presets.xml", "../x.presets", "/abs/x.presets",
                                  "a/../../x.presets", "a/./b.presets", "PRESETBACKUP/x.presets", "a\\b.presets",
                                  "deep/er/than/that/x.PRESETS", "x.presets/"]):
        write(folder, "path%02d" % index, path)

    folder = os.path.join(corpus, "MPresetMerge")
    source = Element("s", children=[settings("Warm", "9"), Element("Directory", [("Name", "Synth Pads")], [settings("n", "1")]),
                                    Element("Directory", [("Name", "Pads")], [packed("Packed", "3")])])
    for mode in range(3):
        for identity in range(2):
            header = bytes([mode | (identity << 2) | (1 << 3) | ((mode & 1) << 4)])
            write(folder, "m%d_i%d" % (mode, identity), header + text.encode("utf-8") + b"\0\0MERGE\0\0" + source.xml().encode("utf-8"))
    write(folder, "binary", bytes([1]) + mbx + b"\0\0MERGE\0\0" + source.mbx())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
