/*
 * Builds MAF files in memory and checks what MAudioBuffer::LoadMAF makes of them: scaled samples,
 * refused headers and files that end early. MakeMaf lays out the bytes, Load passes them through a
 * stream into a buffer, and the tests compare the buffer's fields or the error sentence. No file
 * on disk is involved.
 */
#include "AudioTestSupport.h"

#include <cstring>

using namespace AudioTest;

namespace
{
// Puts the magic at byte 0, then rate, channels, length and gain from byte 36 on, and the samples
// from byte 60. Samples are planar: `length` values of channel 0 first, then those of channel 1.
// Nothing ties the list to channels × length, so a test can pass too few samples.
Bytes MakeMaf(int rate, int channels, int length, float gain, const std::vector<int32_t>& samples)
{
    Bytes bytes;
    Put(bytes, "MAF1");
    // The unused bytes may hold anything.
    bytes.resize(36, 0xA5);
    PutLE32(bytes, static_cast<uint32_t>(rate));
    PutLE32(bytes, static_cast<uint32_t>(channels));
    PutLE32(bytes, static_cast<uint32_t>(length));
    PutFloat(bytes, gain);
    bytes.resize(60, 0x5A);
    for (int32_t sample : samples)
        PutLE32(bytes, static_cast<uint32_t>(sample));
    return bytes;
}

void Load(MAudioBuffer& buffer, const Bytes& file)
{
    ByteStream stream(file);
    buffer.LoadMAF(stream);
}

TEST(MAudioMAFTest, PlanarSamplesAreScaledByTheGain)
{
    MAudioBuffer buffer;
    Load(buffer, MakeMaf(44100, 2, 2, 1.0f, {2147483647, 0, -1073741824, 1073741824}));
    EXPECT_EQ(buffer.SampleRate, 44100.0);
    EXPECT_EQ(buffer.BitDepth, 32);
    EXPECT_EQ(buffer.Gain, 1.0f);
    EXPECT_EQ(Channel(buffer, 0), (std::vector<float>{1.0f, 0.0f}));
    EXPECT_EQ(Channel(buffer, 1), (std::vector<float>{static_cast<float>(-1073741824 / 2147483647.0), 
                                                       static_cast<float>(1073741824 / 2147483647.0)}));

    // The gain is both multiplied into the samples and stored: full scale 2147483647 becomes 1.0,
    // times 0.5 gives 0.5.
    Load(buffer, MakeMaf(8000, 1, 1, 0.5f, {2147483647}));
    EXPECT_EQ(buffer.Samples[0][0], 0.5f);
    EXPECT_EQ(buffer.Gain, 0.5f);
}

TEST(MAudioMAFTest, BrokenHeadersAreRefused)
{
    // Without samples the file is exactly the 60-byte header, so cutting it to 59 bytes leaves it
    // one byte short.
    const Bytes header = MakeMaf(8000, 1, 1, 1.0f, {});
    const struct
    {
        const char* Name;
        Bytes File;
        const char* Sentence;
    } cases[] = {
        {"59 bytes", Bytes(header.begin(), header.begin() + 59), "No MAF header found."},
        {"no channels", MakeMaf(8000, 0, 1, 1.0f, {1}), "Invalid MAF header."},
        {"negative length", MakeMaf(8000, 1, -1, 1.0f, {1}), "Invalid MAF header."},
        {"no rate", MakeMaf(0, 1, 1, 1.0f, {1}), "Invalid MAF header."},
        {"too many channels", MakeMaf(8000, 100000, 1, 1.0f, {1}), "Invalid MAF header."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Name);
        MAudioBuffer buffer;
        ExpectInvalidContents([&] { Load(buffer, c.File); }, c.Sentence);
    }
    Bytes wrongMagic = MakeMaf(8000, 1, 1, 1.0f, {1});
    wrongMagic[3] = '2';
    MAudioBuffer buffer;
    ExpectInvalidContents([&] { Load(buffer, wrongMagic); }, "Invalid MAF header.");
}

TEST(MAudioMAFTest, ShortFilesKeepTheSamplesReadBeforeTheMessage)
{
    // One sample short: everything before it is there, the missing one is silence.
    MAudioBuffer buffer;
    ExpectInvalidContents([&] { Load(buffer, MakeMaf(8000, 2, 3, 1.0f, {2147483647, 0, 2147483647, 0, 2147483647})); },
                          "Could not load samples.");
    ASSERT_EQ(buffer.Samples.Count, 2);
    ASSERT_EQ(buffer.Length, 3);
    // The five values fill channel 0 completely and the first two places of channel 1; its third
    // place is the 0.0.
    EXPECT_EQ(Channel(buffer, 0), (std::vector<float>{1.0f, 0.0f, 1.0f}));
    EXPECT_EQ(Channel(buffer, 1), (std::vector<float>{0.0f, 1.0f, 0.0f}));

    // A header that announces gigabytes from a tiny file gets channels no longer than the file
    // could fill, never the announced size.
    ExpectInvalidContents([&] { Load(buffer, MakeMaf(8000, 1000, 2000000000, 1.0f, {2147483647, 2147483647})); },
                          "Could not load samples.");
    EXPECT_EQ(buffer.Samples.Count, 1000);
    EXPECT_LE(buffer.Length, 1);
    EXPECT_EQ(buffer.Samples[0][0], 1.0f);
}
} // namespace
