/*
 * Checks how WAV files are read into sample buffers and how their extra chunks are collected.
 * Builder helpers assemble files byte by byte, and the tests feed them through an in-memory stream
 * to LoadWAV or to the chunk collector, or write them to a scratch folder and go through Load with
 * a path. One test takes its files from the sox program instead and compares the samples with
 * sox's own raw export. The offsets used throughout follow from the builder's plain layout: RIFF
 * header at 0, format chunk at 12, its body at 20, and the next chunk at 36.
 */
#include "AudioTestSupport.h"

#include "audio/MWAVReader.h"
#include "../common/MScratchFolder.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace AudioTest;

namespace
{
/** A WAV file: header, a format chunk, optional chunks, then a data chunk with `data`. */
Bytes MakeWav(int tag, int channels, int rate, int bits, const Bytes& data, const Bytes& before = {},
              int formatLength = 16)
{
    Bytes bytes;
    Put(bytes, "RIFF");
    // The RIFF size stays 0 although content follows. Files built this way are expected to load,
    // so a reader that started to trust this field would break these tests.
    PutLE32(bytes, 0);
    Put(bytes, "WAVE");
    Put(bytes, "fmt ");
    PutLE32(bytes, static_cast<uint32_t>(formatLength));
    PutLE16(bytes, static_cast<uint32_t>(tag));
    PutLE16(bytes, static_cast<uint32_t>(channels));
    PutLE32(bytes, static_cast<uint32_t>(rate));
    // The product is taken before the division, so a depth below 8 bits still gives a rate here,
    // while the frame size on the next line becomes 0: one channel of 4 bits is 4 / 8 = 0.
    PutLE32(bytes, static_cast<uint32_t>(rate * channels * bits / 8));
    PutLE16(bytes, static_cast<uint32_t>(channels * bits / 8));
    PutLE16(bytes, static_cast<uint32_t>(bits));
    // A longer body is filled with zeros, plus a pad byte when its length is odd. A length below
    // 16 removes nothing: the 16 plain bytes are still written and just the announced length is
    // too small, which the broken-header test uses.
    if (formatLength > 16)
        bytes.resize(bytes.size() + static_cast<size_t>(formatLength - 16 + (formatLength & 1)), 0);
    bytes.insert(bytes.end(), before.begin(), before.end());
    Put(bytes, "data");
    PutLE32(bytes, static_cast<uint32_t>(data.size()));
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

/** An extensible (0xFFFE) WAV file whose format chunk names the sub-format GUID `subFormat`. */
Bytes MakeExtensible(const Bytes& subFormat, int channels, int bits, const Bytes& data)
{
    // Length 40 makes the builder append 24 zero bytes after the plain fields, at offsets 36 to
    // 59, as room for the extension.
    Bytes bytes = MakeWav(0xFFFE, channels, 44100, bits, data, {}, 40);
    // The extension follows the 16 plain fields of the body, which starts at offset 20.
    Bytes extension;
    // Counts the bytes that follow this field: 2 for the valid bits, 4 for the speaker mask and 16
    // for the GUID.
    PutLE16(extension, 22);
    PutLE16(extension, static_cast<uint32_t>(bits));
    // Speaker mask: 4 is front centre for mono, 3 is front left plus front right.
    PutLE32(extension, channels == 1 ? 4 : 3);
    extension.insert(extension.end(), subFormat.begin(), subFormat.end());
    // The extension must be exactly 2 + 2 + 4 + 16 = 24 bytes. A longer one would overwrite the
    // data chunk's header at offset 60.
    std::copy(extension.begin(), extension.end(), bytes.begin() + 36);
    return bytes;
}

/** A sub-format GUID of the family built from the classic format tags. */
Bytes SubFormat(uint32_t tag)
{
    Bytes guid;
    // The tag fills the GUID's first field, stored little-endian: tag 3 gives the bytes 03 00 00
    // 00. The other twelve bytes are the same for the whole family.
    PutLE32(guid, tag);
    guid.insert(guid.end(), {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
    return guid;
}

// Packs the values as little-endian 16-bit samples. Negative values wrap in the cast and keep
// their low half: -16384 becomes 0xFFFFC000 and is stored as 0xC000.
Bytes Samples16(std::initializer_list<int> values)
{
    Bytes bytes;
    for (int value : values)
        PutLE16(bytes, static_cast<uint32_t>(value));
    return bytes;
}

// Needs sox on the machine. It generates a short tone in the wanted encoding, then exports the
// same file as headerless samples, which serve as the reference for what the reader delivers.
TEST(MWAVReaderTest, SoxFilesOfEveryEncodingReadAsTheFormulasSay)
{
    struct Case
    {
        const char* Options;
        const char* Raw;
        int Channels;
        int Bits;
        // The format tag sox is expected to write. In these cases integers deeper than 16 bits or
        // with three channels get the extensible tag, while float files keep tag 3 even with three
        // channels.
        int Tag;
    };
    const Case cases[] = {
        {"-e unsigned-integer -b 8 -c 1", "u8", 1, 8, 1},
        {"-e signed-integer -b 16 -c 2", "s16", 2, 16, 1},
        {"-e signed-integer -b 16 -c 3", "s16", 3, 16, 0xFFFE},
        {"-e signed-integer -b 24 -c 1", "s24", 1, 24, 0xFFFE},
        {"-e signed-integer -b 32 -c 2", "s32", 2, 32, 0xFFFE},
        {"-e floating-point -b 32 -c 1", "f32", 1, 32, 3},
        {"-e floating-point -b 32 -c 2", "f32", 2, 32, 3},
        {"-e floating-point -b 32 -c 3", "f32", 3, 32, 3},
        {"-e floating-point -b 64 -c 1", "f64", 1, 64, 3},
    };
    MScratchFolder scratch;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Options);
        const std::string path = scratch.Home("fixture.wav");
        // -D turns dithering off, so no noise is mixed into the generated samples.
        RunTool(std::string("sox -D -n -r 44100 ") + c.Options + " " + path + " synth 0.003 sine 440 sine 1000 sine 300");
        const std::string file = MScratchFolder::Read(path);
        // 44 bytes is a plain header without samples. Stopping here also keeps the two index reads
        // below within the file.
        ASSERT_GT(file.size(), 44u);
        // The casts matter where char is signed: 0xFE would otherwise extend to -2 and spoil the
        // combined tag.
        EXPECT_EQ(static_cast<unsigned char>(file[20]) | (static_cast<unsigned char>(file[21]) << 8), c.Tag);
        const std::string raw = RunTool(std::string("sox ") + path + " -t " + c.Raw + " -L -");

        MAudioBuffer buffer;
        buffer.Load(PathOf(path));
        ExpectToolSamples(buffer, raw, c.Raw, c.Channels, c.Bits);
    }
}

TEST(MWAVReaderTest, EachBrokenHeaderHasItsSentence)
{
    // 48 bytes: 44 of headers and two 16-bit samples. The broken files below are mostly cuts or
    // patched copies of it.
    const Bytes good = MakeWav(1, 1, 8000, 16, Samples16({1, 2}));
    // Overwrites without the text's terminating zero. The offset plus the text must stay within
    // the 48 bytes.
    auto withBytes = [&](size_t offset, const char* text) {
        Bytes bytes = good;
        std::memcpy(bytes.data() + offset, text, std::strlen(text));
        return bytes;
    };
    // cut(12) keeps the RIFF header alone, and cut(36) also keeps the format chunk. The length
    // must not exceed that of the good file.
    auto cut = [&](size_t length) { return Bytes(good.begin(), good.begin() + static_cast<long>(length)); };
    Bytes noFormat = cut(12);
    Put(noFormat, "fmt ");
    PutLE32(noFormat, 16);
    Bytes unknownCut = cut(12);
    Put(unknownCut, "LIST");
    unknownCut.push_back(1);
    Bytes unknownNegative = cut(12);
    Put(unknownNegative, "LIST");
    PutLE32(unknownNegative, static_cast<uint32_t>(-3));
    Bytes dataNegative = cut(36);
    Put(dataNegative, "data");
    PutLE32(dataNegative, static_cast<uint32_t>(-4));

    // The cut lengths pick the step that fails: 11 is one byte short of the RIFF header, 14 leaves
    // half a chunk identifier, and 42 leaves half of the data length.
    const struct
    {
        Bytes File;
        const char* Sentence;
    } cases[] = {
        {cut(11), "No WAVe header found."},
        {withBytes(0, "RIFX"), "The stream is not a RIFF standard file."},
        {withBytes(8, "AVI "), "Note a WAVe file."},
        {Bytes(good.begin(), good.begin() + 14), "No chunk identifier found."},
        {noFormat, "No format chunk found."},
        {MakeWav(2, 1, 8000, 16, Samples16({1})), "Invalid WAVe file format tag contents."},
        {Bytes(good.begin(), good.begin() + 42), "No data chunk length found."},
        {MakeWav(1, 1, 8000, 16, {}), "Invalid data chunk length."},
        {dataNegative, "Invalid data chunk length."},
        {unknownCut, "No unknown chunk length found."},
        {unknownNegative, "Invalid unknown chunk length."},
        // Checks of the data against sane limits.
        {MakeWav(1, 0, 8000, 16, Samples16({1})), "Invalid WAVe file format tag contents."},
        {MakeWav(1, 1, 8000, 4, Samples16({1})), "Invalid WAVe file format tag contents."},
        {MakeWav(1, 1, 0, 16, Samples16({1})), "Invalid WAVe file format tag contents."},
        {MakeWav(1, 1, 8000, 16, Samples16({1}), {}, 12), "No format chunk found."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Sentence);
        MAudioBuffer buffer;
        ByteStream stream(c.File);
        ExpectInvalidContents([&] { buffer.LoadWAV(stream); }, c.Sentence);
    }

    // A data chunk before any format chunk.
    Bytes dataFirst = cut(12);
    // Length and sample are valid here, so the missing format chunk is the one thing to complain
    // about.
    Put(dataFirst, "data");
    PutLE32(dataFirst, 2);
    PutLE16(dataFirst, 5);
    MAudioBuffer buffer;
    ByteStream stream(dataFirst);
    ExpectInvalidContents([&] { buffer.LoadWAV(stream); }, "No format chunk found.");
}

// A file that ends after its format chunk is not an error, unlike a data chunk that announces
// length 0, which the test above expects to be refused.
TEST(MWAVReaderTest, AStreamWithoutDataLoadsEmpty)
{
    Bytes bytes = MakeWav(1, 2, 8000, 16, {});
    // Removes the identifier and the zero length of the empty data chunk, 8 bytes together.
    bytes.erase(bytes.end() - 8, bytes.end());
    MAudioBuffer buffer;
    ByteStream stream(bytes);
    buffer.LoadWAV(stream);
    EXPECT_EQ(buffer.Length, 0);
    EXPECT_EQ(buffer.BitDepth, 16);
}

TEST(MWAVReaderTest, OddChunkLengthsAreSkippedWithTheirPadByte)
{
    Bytes odd;
    Put(odd, "junk");
    PutLE32(odd, 5);
    // Five bytes of body and the pad byte. A reader that skipped just the announced five would
    // look for the next identifier one byte early and miss the data chunk.
    odd.insert(odd.end(), {9, 9, 9, 9, 9, 0});
    MAudioBuffer buffer;
    const Bytes file = MakeWav(1, 1, 8000, 16, Samples16({16383, -16384}), odd);
    ByteStream stream(file);
    buffer.LoadWAV(stream);
    // Full scale is 32767, not 32768, so -16384 comes out slightly below -0.5. The comparison is
    // exact.
    EXPECT_EQ(Channel(buffer, 0), (std::vector<float>{16383.0f / 32767.0f, -16384.0f / 32767.0f}));
}

TEST(MWAVReaderTest, ExtensibleFilesAreReadByTheirSubFormat)
{
    Bytes floats;
    PutFloat(floats, 0.5f);
    PutFloat(floats, -0.25f);
    Bytes doubles;
    for (double value : {0.5, -0.25})
    {
        uint64_t bits;
        std::memcpy(&bits, &value, 8);
        // Low half first, which gives the little-endian order of a 64-bit value. Both values are
        // exact as floats too, so the results can be compared without tolerance.
        PutLE32(doubles, static_cast<uint32_t>(bits));
        PutLE32(doubles, static_cast<uint32_t>(bits >> 32));
    }
    const struct
    {
        const char* Name;
        Bytes File;
        std::vector<float> Expected;
    } cases[] = {
        {"float, 32 bits", MakeExtensible(SubFormat(3), 1, 32, floats), {0.5f, -0.25f}},
        {"float, 64 bits", MakeExtensible(SubFormat(3), 1, 64, doubles), {0.5f, -0.25f}},
        {"integer, 16 bits", MakeExtensible(SubFormat(1), 1, 16, Samples16({16383, -32767})),
         {16383.0f / 32767.0f, -1.0f}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Name);
        MAudioBuffer buffer;
        ByteStream stream(c.File);
        buffer.LoadWAV(stream);
        EXPECT_EQ(Channel(buffer, 0), c.Expected);
    }

    // Stereo float goes through the block-wise split.
    MAudioBuffer stereo;
    // The same two floats now form a single frame, the first for the left channel and the second
    // for the right.
    const Bytes stereoFile = MakeExtensible(SubFormat(3), 2, 32, floats);
    ByteStream stereoStream(stereoFile);
    stereo.LoadWAV(stereoStream);
    ASSERT_EQ(stereo.Samples.Count, 2);
    EXPECT_EQ(stereo.Samples[0][0], 0.5f);
    EXPECT_EQ(stereo.Samples[1][0], -0.25f);

    // Other sub-formats are refused by their GUID: A-law bytes and a vendor's own format.
    Bytes vendor = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB0};
    // The message prints the first three GUID fields as little-endian numbers, so their bytes
    // appear reversed: 01 02 03 04 becomes 04030201. The last eight bytes appear in stored order.
    const struct
    {
        Bytes Guid;
        const char* Sentence;
    } refused[] = {
        {SubFormat(6), "The WAVe sub-format 00000006-0000-0010-8000-00AA00389B71 is not supported."},
        {vendor, "The WAVe sub-format 04030201-0605-0807-A9AA-ABACADAEAFB0 is not supported."},
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE(c.Sentence);
        MAudioBuffer buffer;
        const Bytes file = MakeExtensible(c.Guid, 1, 16, Samples16({1, 2}));
        ByteStream stream(file);
        ExpectInvalidContents([&] { buffer.LoadWAV(stream); }, c.Sentence);
    }
}

TEST(MWAVReaderTest, ChunksAfterOddSampleDataAreFoundWithOrWithoutThePadByte)
{
    // A sampler chunk with one loop after the data of 8- and 24-bit mono files with an odd
    // number of frames: the data chunk has odd length.
    Bytes sampler;
    Put(sampler, "smpl");
    // 60 bytes are 15 fields of 4: nine header fields, then one loop of six. Field 7 is the loop
    // count.
    PutLE32(sampler, 60);
    for (uint32_t field = 0; field < 15; ++field)
        PutLE32(sampler, field == 7 ? 1 : 200 + field);
    const struct
    {
        const char* Name;
        int Bits;
        Bytes Data;
        bool Pad;
    } cases[] = {
        {"8 bits, 3 frames", 8, {0x80, 0xFF, 0x01}, true},
        {"24 bits, 1 frame", 24, {0x00, 0x00, 0x40}, true},
        {"8 bits, 3 frames, pad left out", 8, {0x80, 0xFF, 0x01}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Name);
        Bytes file = MakeWav(1, 1, 8000, c.Bits, c.Data);
        // Without the pad, the sampler identifier starts at an odd offset directly behind the
        // samples, and the reader has to recognise it there as well.
        if (c.Pad)
            file.push_back(0);
        file.insert(file.end(), sampler.begin(), sampler.end());

        MScratchFolder scratch;
        const std::string path = scratch.Home("odd.wav");
        MScratchFolder::Write(path, std::string(file.begin(), file.end()));
        MAudioBuffer buffer;
        buffer.Load(PathOf(path));
        // The data is 3 bytes long in these cases: three frames at 8 bits, one at 24 bits.
        EXPECT_EQ(buffer.Length, 3 * 8 / c.Bits);
        ASSERT_NE(buffer.CustomChunks, nullptr);
        const MWAVCustomChunks& kept = *buffer.CustomChunks;
        ASSERT_EQ(kept.Chunks.Count, 1);
        EXPECT_EQ(std::memcmp(kept.Chunks[0]->GetData(), "smpl", 4), 0);
        EXPECT_TRUE(kept.HasSampler);
        EXPECT_EQ(kept.GetLoopCount(), 1u);
        ASSERT_TRUE(kept.HasLoop);
        // The loop is held as bytes. Byte 0 is the low byte of field 9, so 200 + 9, and byte 20
        // that of field 14, so 200 + 14.
        EXPECT_EQ(kept.FirstLoop[0], 209);
        EXPECT_EQ(kept.FirstLoop[20], 214);
    }
}

// The expected count is the bytes present divided by the frame size, rounded down: 14 / 4, 28 / 8
// and 14 / 4 each give 3.
TEST(MWAVReaderTest, ShortDataKeepsTheWholeFramesThatArrived)
{
    const struct
    {
        const char* Name;
        int Tag;
        int Bits;
        Bytes Data;
        int Frames;
    } cases[] = {
        {"16-bit stereo", 1, 16, Samples16({1, 2, 3, 4, 5, 6, 7}), 3},
        {"float stereo", 3, 32, Bytes(28, 0), 3},
        {"float mono", 3, 32, Bytes(14, 0), 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Name);
        // The channel count hangs on the case's name, so renaming the mono case would turn it into
        // stereo.
        const int channels = std::strcmp(c.Name, "float mono") == 0 ? 1 : 2;
        Bytes file = MakeWav(c.Tag, channels, 8000, c.Bits, c.Data);
        // The chunk announces far more than the file holds.
        const size_t lengthField = file.size() - c.Data.size() - 4;
        // Sets the third byte of the little-endian length, which adds 0x100000, about a million
        // bytes.
        file[lengthField + 2] = 0x10;
        MAudioBuffer buffer;
        ByteStream stream(file);
        buffer.LoadWAV(stream);
        EXPECT_EQ(buffer.Length, c.Frames);
        // Reads one sample past Length, so the buffer must keep a zero there. In the 16-bit case
        // the leftover 7 of the incomplete frame would show up in this place.
        EXPECT_EQ(buffer.Samples[0][c.Frames], 0.0f) << "guard sample after the cut";
    }

    // Whole file present, data length not a multiple of the frame size.
    MAudioBuffer buffer;
    // Three samples are 6 bytes, one whole stereo frame of 4 and half of another, which is
    // dropped.
    const Bytes file = MakeWav(1, 2, 8000, 16, Samples16({1, 2, 3}));
    ByteStream stream(file);
    buffer.LoadWAV(stream);
    EXPECT_EQ(buffer.Length, 1);
}

TEST(MWAVReaderTest, CustomChunksKeepTheUninterpretedChunksAndTheSamplerData)
{
    Bytes chunks;
    Put(chunks, "inst");
    // Announces 7 bytes but stores 8 with the pad. The kept copy is expected to carry the rounded
    // length 8 in its header.
    PutLE32(chunks, 7);
    chunks.insert(chunks.end(), {60, 0, 0, 0, 127, 1, 127, 0});
    Put(chunks, "smpl");
    PutLE32(chunks, 60);
    for (uint32_t field = 0; field < 15; ++field)
        PutLE32(chunks, field == 7 ? 1 : 100 + field);
    Put(chunks, "odd ");
    PutLE32(chunks, 3);
    chunks.insert(chunks.end(), {1, 2, 3, 0});

    MScratchFolder scratch;
    const std::string path = scratch.Home("chunks.wav");
    const Bytes file = MakeWav(1, 1, 8000, 16, Samples16({7}), chunks);
    MScratchFolder::Write(path, std::string(file.begin(), file.end()));
    MAudioBuffer buffer;
    buffer.Load(PathOf(path));
    EXPECT_EQ(buffer.Length, 1);
    ASSERT_NE(buffer.CustomChunks, nullptr);
    const MWAVCustomChunks& kept = *buffer.CustomChunks;
    ASSERT_EQ(kept.Chunks.Count, 3);
    // The kept bytes start with the chunk's own 8-byte header. The comparison has a fixed length
    // because the header contains zeros.
    EXPECT_EQ(std::memcmp(kept.Chunks[0]->GetData(), "inst\x08\0\0\0", 8), 0) << "the length is kept even";
    // 8 bytes of header and the 3-byte body rounded up to 4.
    EXPECT_EQ(kept.Chunks[2]->GetSize(), 12);
    EXPECT_TRUE(kept.HasInstrument);
    EXPECT_EQ(kept.Instrument[0], 60);
    EXPECT_TRUE(kept.HasSampler);
    EXPECT_EQ(kept.GetLoopCount(), 1u);
    EXPECT_TRUE(kept.HasLoop);
    EXPECT_EQ(kept.FirstLoop[0], 109);
    EXPECT_EQ(kept.FirstLoop[20], 114);

    // No loops announced: only the sampler header is kept.
    Bytes noLoop = chunks;
    // Skips the whole first chunk (8 + 8), the sampler chunk's header (8) and seven fields (28) to
    // reach the loop count. The loop's bytes stay in the file, so the count alone decides.
    noLoop[8 + 8 + 8 + 28] = 0;
    MWAVCustomChunks second;
    const Bytes secondFile = MakeWav(1, 1, 8000, 16, Samples16({7}), noLoop);
    ByteStream stream(secondFile);
    second.Load(stream);
    EXPECT_TRUE(second.HasSampler);
    EXPECT_FALSE(second.HasLoop);
}

TEST(MWAVReaderTest, AHugeChunkEndsTheCollectionAndBrokenChunksNeverFailTheLoad)
{
    Bytes chunks;
    Put(chunks, "keep");
    PutLE32(chunks, 2);
    chunks.insert(chunks.end(), {1, 2});
    Put(chunks, "huge");
    // Announces 2 MB with no body behind it. The collector is expected to stop there without an
    // error and keep what it already has.
    PutLE32(chunks, 2 * 1048576);
    const Bytes file = MakeWav(1, 1, 8000, 16, Samples16({7}), chunks);
    MWAVCustomChunks kept;
    ByteStream stream(file);
    kept.Load(stream);
    EXPECT_EQ(kept.Chunks.Count, 1);

    // A custom chunk whose length is negative: the samples still load.
    MScratchFolder scratch;
    Bytes broken = MakeWav(1, 1, 8000, 16, Samples16({7, 8}));
    Put(broken, "bad ");
    PutLE32(broken, static_cast<uint32_t>(-8));
    const std::string path = scratch.Home("broken.WAV");
    MScratchFolder::Write(path, std::string(broken.begin(), broken.end()));
    MAudioBuffer buffer;
    buffer.Load(PathOf(path));
    EXPECT_EQ(buffer.Length, 2);
    // The collector on its own does report the negative length. Loading the buffer from the same
    // bytes above must therefore not pass that failure on to its caller.
    MWAVCustomChunks direct;
    ByteStream again(broken);
    ExpectInvalidContents([&] { direct.Load(again); }, "The file format seems to be broken.");
}
} // namespace
