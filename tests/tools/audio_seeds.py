#!/usr/bin/env python3
"""Writes seed files of the audio fuzz targets into fuzz/corpus/<Name>/.

The files show what the readers must get right beyond plain files: chunks after odd-sized
chunks and their pad bytes, extensible WAV sub-formats, AIFC compression types, invalid AIFF
rates, MP3 streams of two formats joined, FLAC rates at the reader's limit, and the files of the
platform decoder (AU, Ogg Vorbis, CAF, FLAC, MP3; an AU without frames, one whose size field
hides its data). RIFF and IFF files are built byte by byte from the formats' layouts; the others
are made by sox and lame. damaged_vorbis_leak.ogg in fuzz/corpus/PlatformDecoder/ was found by
the fuzzer and is not made here.

Usage: audio_seeds.py [corpus folder]   (default: fuzz/corpus)
"""

import os
import struct
import subprocess
import sys
import tempfile


def riff_chunk(identifier, body, pad=True):
    chunk = identifier + struct.pack("<I", len(body)) + body
    return chunk + b"\0" if pad and len(body) % 2 else chunk


def wav(format_body, data, after=b"", pad=True):
    chunks = riff_chunk(b"fmt ", format_body) + riff_chunk(b"data", data, pad) + after
    return b"RIFF" + struct.pack("<I", 4 + len(chunks)) + b"WAVE" + chunks


def plain_format(tag, channels, rate, bits):
    return struct.pack("<HHIIHH", tag, channels, rate, rate * channels * bits // 8, channels * bits // 8, bits)


def extensible_format(sub_tag, channels, rate, bits):
    guid = struct.pack("<I", sub_tag) + bytes([0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71])
    return plain_format(0xFFFE, channels, rate, bits) + struct.pack("<HHI", 22, bits, 4) + guid


def sampler_chunk():
    """A "smpl" chunk with one loop record."""
    fields = [0, 0, 60, 0, 0, 0, 0, 1, 0] + [7, 0, 1, 2, 0, 0]
    return riff_chunk(b"smpl", struct.pack("<15I", *fields))


def iff_chunk(identifier, body):
    chunk = identifier + struct.pack(">I", len(body)) + body
    return chunk + b"\0" if len(body) % 2 else chunk


RATE_8000 = bytes([0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0])


def aiff(form, channels, bits, data, compression=None, before=b"", rate=RATE_8000):
    common = struct.pack(">hIh", channels, len(data) // channels, bits) + rate
    if compression is not None:
        common += compression + b"\x03abc"
    sound = struct.pack(">II", 0, 0) + data
    chunks = before + iff_chunk(b"COMM", common) + iff_chunk(b"SSND", sound)
    return b"FORM" + struct.pack(">I", 4 + len(chunks)) + form + chunks


def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def write(folder, name, content):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(content)


def main():
    corpus = sys.argv[1] if len(sys.argv) > 1 else "fuzz/corpus"
    scratch = tempfile.mkdtemp()

    folder = os.path.join(corpus, "WAVReader")
    write(folder, "odd_data_sampler.wav", wav(plain_format(1, 1, 8000, 8), bytes([0x80, 0xFF, 0x01]), sampler_chunk()))
    write(folder, "odd_data_no_pad.wav",
          wav(plain_format(1, 1, 8000, 24), bytes([0, 0, 0x40]), sampler_chunk(), pad=False))
    write(folder, "extensible_float.wav",
          wav(extensible_format(3, 1, 44100, 32), struct.pack("<2f", 0.5, -0.25)))
    write(folder, "extensible_alaw.wav", wav(extensible_format(6, 1, 8000, 8), bytes([0xD5, 0x55, 0x2A])))

    folder = os.path.join(corpus, "AIFFReader")
    samples = struct.pack(">4h", 1000, -2000, 32767, -32768)
    text = iff_chunk(b"NAME", b"tone.") + iff_chunk(b"ANNO", b"tone.") + \
        iff_chunk(b"COMT", struct.pack(">HIhH", 1, 0, 0, 3) + b"abc")
    write(folder, "odd_text_chunks.aiff", aiff(b"AIFF", 1, 16, samples, before=text))
    codes = bytes(range(0, 256, 5))
    write(folder, "ulaw.aifc", aiff(b"AIFC", 1, 16, codes, b"ulaw"))
    write(folder, "alaw_stereo.aifc", aiff(b"AIFC", 2, 16, codes[:50], b"alaw"))
    write(folder, "ima4.aifc", aiff(b"AIFC", 1, 16, codes, b"ima4"))
    write(folder, "rate_nan.aiff", aiff(b"AIFF", 1, 16, samples, rate=bytes([0x7F, 0xFF, 0xC0] + [0] * 7)))

    folder = os.path.join(corpus, "MP3Reader")
    joined = b""
    for name, channels, effects, lame in (
            ("stereo", "2", ["synth", "0.03", "sine", "500", "sine", "700"], ["-b", "32"]),
            ("low", "1", ["synth", "0.1", "sine", "300"], ["-b", "8", "--resample", "16", "-m", "m"])):
        source = os.path.join(scratch, name + ".wav")
        target = os.path.join(scratch, name + ".mp3")
        run("sox", "-D", "-n", "-r", "44100", "-b", "16", "-c", channels, source, *effects)
        run("lame", "-S", "-t", *lame, source, target)
        with open(target, "rb") as f:
            joined += f.read()
    write(folder, "stereo_then_16k_mono.mp3", joined)

    folder = os.path.join(corpus, "FLACReader")
    os.makedirs(folder, exist_ok=True)
    for rate in (8000, 11000):
        run("sox", "-D", "-n", "-r", str(rate), "-b", "16", "-c", "1", os.path.join(folder, "rate_%d.flac" % rate),
            "synth", "0.01", "sine", "440")

    folder = os.path.join(corpus, "PlatformDecoder")
    os.makedirs(folder, exist_ok=True)

    def made(name, channels, bits, *effects):
        width = ["-b", bits] if bits else []
        run("sox", "-D", "-n", "-r", "8000", "-c", channels, *width, os.path.join(folder, name), *effects)

    made("tone.au", "1", "16", "synth", "0.01", "sine", "440")
    made("empty2ch.au", "2", "16", "trim", "0", "0")
    made("tone.ogg", "1", None, "synth", "0.02", "sine", "440")
    made("tone.caf", "1", "16", "synth", "0.01", "sine", "440")
    made("tone.flac", "2", "16", "synth", "0.01", "sine", "440", "sine", "660")
    source = os.path.join(scratch, "tone.wav")
    run("sox", "-D", "-n", "-r", "8000", "-c", "1", "-b", "16", source, "synth", "0.1", "sine", "440")
    run("lame", "-S", "-b", "16", source, os.path.join(folder, "tone.mp3"))
    with open(os.path.join(folder, "tone.au"), "rb") as f:
        tone = f.read()
    # The size field 0x7FFFFFFF: libsndfile announces no frames although 80 follow the header.
    write(folder, "hidden_length.au", tone[:8] + b"\x7f\xff\xff\xff" + tone[12:])


if __name__ == "__main__":
    main()
