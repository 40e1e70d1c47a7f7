/*
 * Checks how MAudioBuffer reads AIFF and AIFC data, using files made by the sox tool and byte
 * sequences put together by MakeAiff. Load passes built bytes straight to LoadAIFF, while the
 * tests in which sox and the buffer read the same file go through a scratch folder and
 * buffer.Load. Expected samples come either from sox's own decoding or from fractions written out
 * by hand. The refusal and failure tests patch fixed byte positions of a small good file, so those
 * positions depend on the exact order in which MakeAiff writes its fields.
 */
#include "AudioTestSupport.h"

#include "../common/MScratchFolder.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace AudioTest;

namespace
{
/** The 80-bit extended float of 8000 Hz. */
const unsigned char Rate8000[10] = {0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0};

/**
 * An AIFF ("AIFF") or AIFC file: a common chunk (with `compression` for AIFC), the chunks of
 * `before`, then sound data behind an offset of `offset` bytes.
 */
Bytes MakeAiff(const char* formType, int channels, int bits, const char* compression, const Bytes& data,
               const Bytes& before = {}, uint32_t offset = 0)
{
    Bytes bytes;
    Put(bytes, "FORM");
    // The form size stays 0 in every file built here, so the tests that load such files also show
    // that reading does not depend on it.
    PutBE32(bytes, 0);
    Put(bytes, formType);
    Put(bytes, "COMM");
    const bool aifc = compression != nullptr;
    // The form type and the compression are independent arguments: an "AIFF" form with a
    // compression still gets the 24-byte chunk, which the end of the refusal test uses.
    PutBE32(bytes, aifc ? 24 : 18);
    PutBE16(bytes, static_cast<uint32_t>(channels));
    // The frame count is the sound bytes divided by the bytes of one frame: 4 bytes of 16-bit
    // stereo give 4 / (2 * 16 / 8) = 1. Zero channels would divide by zero here.
    PutBE32(bytes, static_cast<uint32_t>(data.size() / (channels * bits / 8)));
    PutBE16(bytes, static_cast<uint32_t>(bits));
    bytes.insert(bytes.end(), Rate8000, Rate8000 + 10);
    if (aifc)
    {
        // Four characters of type, a length byte of 1 and one letter of name are the 6 bytes
        // between 18 and 24. A type of another length would make the chunk size wrong.
        Put(bytes, compression);
        bytes.push_back(1);
        bytes.push_back('x');
    }
    // The extra chunks go in exactly as given. No pad byte is added, so the caller decides whether
    // an odd chunk has one.
    bytes.insert(bytes.end(), before.begin(), before.end());
    Put(bytes, "SSND");
    // The size counts the two 4-byte fields that follow, the filler and the samples: 3 sample
    // bytes behind an offset of 4 give 3 + 8 + 4 = 15.
    PutBE32(bytes, static_cast<uint32_t>(data.size() + 8 + offset));
    PutBE32(bytes, offset);
    PutBE32(bytes, 0);
    // The filler is not zero, so a reader that ignored the offset would return 0xEE, which is -18
    // as a signed byte, and fail the comparison.
    bytes.resize(bytes.size() + offset, 0xEE);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

// The stream ends with this function, so everything the tests check afterwards has to be held by
// the buffer itself.
void Load(MAudioBuffer& buffer, const Bytes& file)
{
    ByteStream stream(file);
    buffer.LoadAIFF(stream);
}

TEST(MAudioAIFFTest, SoxFilesReadAsTheFormulasSay)
{
    struct Case
    {
        const char* Options;
        const char* Raw;
        int Channels;
        int Bits;
    };
    const Case cases[] = {
        {"-t aiff -e signed-integer -b 8 -c 1", "s8", 1, 8},
        {"-t aiff -e signed-integer -b 16 -c 2", "s16", 2, 16},
        {"-t aiff -e signed-integer -b 24 -c 1", "s24", 1, 24},
        {"-t aiff -e signed-integer -b 32 -c 2", "s32", 2, 32},
        // An AIFC common chunk with a long compression name ("fl32", "32-bit floating point").
        {"-t aifc -e floating-point -b 32 -c 1", "f32", 1, 32},
    };
    MScratchFolder scratch;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Options);
        const std::string path = scratch.Home("fixture.aif");
        // -D turns off sox's dithering, so no random noise is added when the tones are reduced to
        // the target depth. Each case overwrites the same file.
        RunTool(std::string("sox -D -n -r 44100 ") + c.Options + " " + path + " synth 0.003 sine 440 sine 1000 sine 300");
        // sox decodes the very file that the buffer loads next, into headerless little-endian
        // samples, so both readers start from the same bytes.
        const std::string raw = RunTool(std::string("sox -t aiff ") + path + " -t " + c.Raw + " -L -");
        MAudioBuffer buffer;
        buffer.Load(PathOf(path));
        ExpectToolSamples(buffer, raw, c.Raw, c.Channels, c.Bits);
    }
}

TEST(MAudioAIFFTest, HandMadeFilesCoverByteOrderOffsetsAndOddChunks)
{
    // AIFC "sowt": little-endian samples, no swap.
    {
        // Two 16-bit values in two channels make one frame, so each value lands in its own
        // channel. Read as big-endian, both would come out different.
        Bytes data;
        PutLE16(data, 16383);
        PutLE16(data, static_cast<uint32_t>(-16384));
        MAudioBuffer buffer;
        Load(buffer, MakeAiff("AIFC", 2, 16, "sowt", data));
        EXPECT_EQ(buffer.SampleRate, 8000.0);
        EXPECT_EQ(buffer.Length, 1);
        EXPECT_EQ(buffer.Samples[0][0], 16383.0f / 32767.0f);
        EXPECT_EQ(buffer.Samples[1][0], -16384.0f / 32767.0f);
    }
    // Signed 8-bit samples; an SSND offset of 4; an odd-sized chunk skipped by exactly its size.
    {
        // No pad byte follows the three letters, so the sound chunk starts at the odd position 38
        // + 8 + 3 = 49. Skipping a fourth byte would miss its name. The next test covers chunks
        // that do have the pad byte, so both forms have to load.
        Bytes odd;
        Put(odd, "ANNO");
        PutBE32(odd, 3);
        odd.insert(odd.end(), {'a', 'b', 'c'});
        MAudioBuffer buffer;
        // 0xC0 is -64 as a signed byte. The divisor is 127, so 0x7F gives exactly 1.0.
        Load(buffer, MakeAiff("AIFF", 1, 8, nullptr, {0xC0, 0x7F, 0x00}, odd, 4));
        EXPECT_EQ(Channel(buffer, 0), (std::vector<float>{-64.0f / 127.0f, 1.0f, 0.0f}));
        EXPECT_EQ(buffer.BitDepth, 8);
    }
    // 24 bits big-endian: the outer bytes of each sample swap.
    {
        MAudioBuffer buffer;
        // 0x7FFFFF is the largest value, 8388607, and becomes exactly 1.0. 0x800000 is -8388608
        // and falls slightly below -1.0, so the result must not be clamped.
        Load(buffer, MakeAiff("AIFF", 1, 24, nullptr, {0x7F, 0xFF, 0xFF, 0x80, 0x00, 0x00}));
        EXPECT_EQ(Channel(buffer, 0), (std::vector<float>{1.0f, -8388608.0f / 8388607.0f}));
    }
    // No sound bytes: the channels of the common chunk without samples.
    {
        MAudioBuffer buffer;
        Load(buffer, MakeAiff("AIFF", 2, 16, nullptr, {}));
        EXPECT_EQ(buffer.Samples.Count, 2);
        EXPECT_EQ(buffer.Length, 0);
    }
}

TEST(MAudioAIFFTest, OddTextChunksWithTheirPadByteReadAsSoxReadsThem)
{
    // Name, annotation and comment chunks of odd size, each followed by its zero pad byte.
    Bytes text;
    for (const char* id : {"NAME", "ANNO"})
    {
        Put(text, id);
        // The size is 5 without the pad byte. A reader that trusts the size alone stops on the
        // zero and has to find the next chunk name one byte later.
        PutBE32(text, 5);
        Put(text, "tone.");
        text.push_back(0);
    }
    // One comment: count, time stamp, marker, text length, text.
    Put(text, "COMT");
    // 2 bytes of count, 4 of time stamp, 2 of marker, 2 of text length and 3 of text make 13,
    // again an odd size.
    PutBE32(text, 13);
    PutBE16(text, 1);
    PutBE32(text, 0);
    PutBE16(text, 0);
    PutBE16(text, 3);
    Put(text, "abc");
    text.push_back(0);
    Bytes data;
    for (int value : {1000, -2000, 32767, -32768})
        PutBE16(data, static_cast<uint32_t>(value));
    const Bytes file = MakeAiff("AIFF", 1, 16, nullptr, data, text);

    MScratchFolder scratch;
    const std::string path = scratch.Home("text.aiff");
    MScratchFolder::Write(path, std::string(file.begin(), file.end()));
    // The error output is joined to the samples, so if sox rejects the file, its message makes the
    // size differ from 8 (four samples of two bytes) and is printed by the assertion.
    const std::string raw = RunTool("sox -t aiff " + path + " -t s16 -L - 2>&1");
    ASSERT_EQ(raw.size(), 8u) << raw;
    MAudioBuffer buffer;
    buffer.Load(PathOf(path));
    ASSERT_EQ(buffer.Length, 4);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(buffer.Samples[0][i], FormulaValue(raw, "s16", i)) << i;
}

TEST(MAudioAIFFTest, MuLawAndALawDecodeAsTheToolDecodesThem)
{
    const struct
    {
        const char* Compression;
        const char* Tool;
        int Channels;
    } cases[] = {
        {"ulaw", "ul", 1},
        {"ALAW", "al", 2},
    };
    MScratchFolder scratch;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Compression);
        // The tool makes the one-byte codes and decodes them to 16 bits; the file wraps the codes.
        const std::string channels = " -c " + std::to_string(c.Channels);
        const std::string codes = scratch.Home("codes.raw");
        // 0.01 seconds at 8000 Hz are 80 frames of one byte per channel. The codes have no header,
        // so the decoding call below has to repeat the rate, channels and type.
        RunTool(std::string("sox -D -n -r 8000") + channels + " -t " + c.Tool + " " + codes +
                " synth 0.01 sine 440 sine 1300 vol 0.9");
        const std::string raw =
            RunTool(std::string("sox -r 8000") + channels + " -t " + c.Tool + " " + codes + " -t s16 -L -");
        const std::string coded = MScratchFolder::Read(codes);
        ASSERT_EQ(coded.size(), 80u * c.Channels);
        ASSERT_EQ(raw.size(), coded.size() * 2);

        MAudioBuffer buffer;
        // With 16 bits given, MakeAiff counts two bytes per sample and writes 40 frames into the
        // common chunk, while the sound data holds 80. The length of 80 expected below therefore
        // has to come from the sound bytes.
        Load(buffer, MakeAiff("AIFC", c.Channels, 16, c.Compression, Bytes(coded.begin(), coded.end())));
        ASSERT_EQ(buffer.Samples.Count, c.Channels);
        EXPECT_EQ(buffer.BitDepth, 16);
        ASSERT_EQ(buffer.Length, 80);
        // The tool's samples are interleaved: frame 3 of channel 1 in stereo is value 3 * 2 + 1 =
        // 7.
        for (int f = 0; f < 80; ++f)
            for (int channel = 0; channel < c.Channels; ++channel)
                ASSERT_EQ(buffer.Samples[channel][f],
                          FormulaValue(raw, "s16", static_cast<size_t>(f * c.Channels + channel)))
                    << "frame " << f << " channel " << channel;
    }

    // No sound bytes: the channels of the common chunk without samples.
    MAudioBuffer buffer;
    // The type is in lower case here and in upper case in the table above; both have to be
    // accepted.
    Load(buffer, MakeAiff("AIFC", 2, 16, "alaw", {}));
    EXPECT_EQ(buffer.Samples.Count, 2);
    EXPECT_EQ(buffer.Length, 0);
}

TEST(MAudioAIFFTest, RefusalsSayWhatIsWrong)
{
    const Bytes good = MakeAiff("AIFF", 1, 16, nullptr, {0, 1, 0, 2});
    // The common chunk's fields start at 20: channels, frames, sample size, then the rate at 28.
    auto withRate = [&](std::initializer_list<unsigned char> rate) {
        Bytes bytes = good;
        std::copy(rate.begin(), rate.end(), bytes.begin() + 28);
        return bytes;
    };
    Bytes noChannels = good;
    // Clears the low byte of the big-endian channel count, whose high byte is already 0. The count
    // is patched afterwards because MakeAiff cannot be called with zero channels.
    noChannels[21] = 0;
    const struct
    {
        const char* Name;
        Bytes File;
        const char* Sentence;
    } cases[] = {
        {"rate 0", withRate({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), "The sample rate 0 is not valid."},
        {"negative rate", withRate({0xC0, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0}), "The sample rate -8000 is not valid."},
        {"rate not a number", withRate({0x7F, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 0}), "The sample rate nan is not valid."},
        {"rate below 1 Hz", withRate({0x3F, 0xFD, 0x80, 0, 0, 0, 0, 0, 0, 0}), "The sample rate 0.25 is not valid."},
        {"no channels", noChannels, "The channel count 0 is not valid."},
        {"compressed", MakeAiff("AIFC", 1, 16, "ima4", {0, 1, 0, 2}),
         "The AIFC compression type \"ima4\" is not supported."},
        {"compressed, unprintable name", MakeAiff("AIFC", 1, 16, "G\x01\xFF ", {0, 1, 0, 2}),
         "The AIFC compression type \"G?? \" is not supported."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Name);
        MAudioBuffer buffer;
        ExpectInvalidContents([&] { Load(buffer, c.File); }, c.Sentence);
    }

    // The same type in a plain AIFF's longer common chunk is no compression type: integers.
    MAudioBuffer buffer;
    Load(buffer, MakeAiff("AIFF", 1, 16, "ima4", {0, 1, 0, 2}));
    EXPECT_EQ(Channel(buffer, 0), (std::vector<float>{1.0f / 32767.0f, 2.0f / 32767.0f}));
}

TEST(MAudioAIFFTest, BrokenFilesFailWithTheirMessage)
{
    const Bytes good = MakeAiff("AIFF", 1, 16, nullptr, {0, 1, 0, 2});
    Bytes wrongForm = good;
    std::memcpy(wrongForm.data() + 8, "WAVE", 4);
    Bytes wrongMagic = good;
    std::memcpy(wrongMagic.data(), "RIFF", 4);
    Bytes shortSound = good;
    // The chunk size still promises all the samples, but the last byte is gone.
    shortSound.erase(shortSound.end() - 1);
    Bytes hugeSound = good;
    // The good file has 58 bytes, so this is 58 - 4 - 16 + 4 = 42, the top byte of the sound
    // chunk's size. The size becomes 0x7F00000C, far beyond the end of the data.
    hugeSound[good.size() - 4 - 16 + 4] = 0x7F;

    // Keeps the 12 bytes of form header, then adds a chunk of size -8. Together with its 8-byte
    // header, a skip by that size would return to the start of the same chunk and never end.
    Bytes negative = Bytes(good.begin(), good.begin() + 12);
    Put(negative, "JUNK");
    PutBE32(negative, static_cast<uint32_t>(-8));

    const struct
    {
        const char* Name;
        Bytes File;
        const char* Sentence;
    } cases[] = {
        {"not FORM", wrongMagic, "The stream is not an AIFF standard file."},
        {"not AIFF", wrongForm, "The stream is not an AIFF standard file."},
        {"sound data cut short", shortSound, "Could not load AIFF samples."},
        {"sound chunk larger than the file", hugeSound, "Could not load AIFF samples."},
        {"negative chunk size", negative, "The stream is not an AIFF standard file."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Name);
        MAudioBuffer buffer;
        ExpectInvalidContents([&] { Load(buffer, c.File); }, c.Sentence);
    }

    // A file without sound data runs into its end: the stream's read error.
    MAudioBuffer buffer;
    // The first 38 bytes end exactly behind the common chunk, so the reader fails while looking
    // for the next chunk, not inside a damaged one.
    const MException exception = Thrown([&] { Load(buffer, Bytes(good.begin(), good.begin() + 38)); });
    EXPECT_EQ(Text(exception.GetMessage()), "Could not read the required data from stream.");
    EXPECT_EQ(exception.GetCode(), 256);
}
} // namespace
