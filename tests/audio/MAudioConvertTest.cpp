/*
 * Checks how MAudioBuffer::Convert turns interleaved raw bytes into one float array per channel.
 * Sources are spelled out byte by byte or built by small helpers, and results are compared for
 * exact equality, which pins the scaling down to the last bit. The other tests cover skipped
 * channels, unaligned sources, writing from a start frame into an existing buffer, and refused
 * widths.
 */
#include "AudioTestSupport.h"

#include <cmath>
#include <vector>

using namespace AudioTest;

namespace
{
struct ConvertCase
{
    const char* Name;
    Bytes Source;
    int Bits;
    bool FloatingPoint;
    std::vector<float> Expected;
};

Bytes FloatBytes(std::initializer_list<float> values)
{
    Bytes bytes;
    for (float value : values)
        PutFloat(bytes, value);
    return bytes;
}

Bytes DoubleBytes(std::initializer_list<double> values)
{
    Bytes bytes;
    for (double value : values)
    {
        unsigned char raw[8];
        std::memcpy(raw, &value, 8);
        bytes.insert(bytes.end(), raw, raw + 8);
    }
    return bytes;
}

TEST(MAudioConvertTest, EveryWidthGivesItsScaledValue)
{
    // Integers are divided by the largest positive value of their width, so the negative end falls
    // slightly below -1: 0x8000 gives -32768 / 32767. For 64-bit integers a top byte of 0x40 means
    // 2^62, which over 2^63 − 1 rounds to 0.5f.
    const ConvertCase cases[] = {
        // Unsigned 8-bit samples are centred on 128.
        {"8 bits", {0, 127, 128, 255}, 8, false, {-128.0f / 127.0f, -1.0f / 127.0f, 0.0f, 1.0f}},
        {"16 bits", {0x00, 0x80, 0xFF, 0x7F, 0x00, 0x00}, 16, false, {-32768.0f / 32767.0f, 1.0f, 0.0f}},
        {"24 bits", {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0x01, 0x00, 0x00}, 24, false,
         {1.0f, -8388608.0f / 8388607.0f, 1.0f / 8388607.0f}},
        {"32-bit integers", {0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x80}, 32, false,
         {1.0f, static_cast<float>(-2147483648.0 / 2147483647.0)}},
        {"32-bit floats stay as they are", FloatBytes({1000.0f, -0.5f}), 32, true, {1000.0f, -0.5f}},
        {"64-bit integers", {0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0xC0}, 64, false, {0.5f, -0.5f}},
        {"64-bit doubles are limited to 100", DoubleBytes({1000.0, -1000.0, 0.25}), 64, true, {100.0f, -100.0f, 0.25f}},
    };
    for (const ConvertCase& c : cases)
    {
        MAudioBuffer buffer;
        buffer.Convert(c.Source.data(), static_cast<int>(c.Source.size()), c.Bits, 1, c.FloatingPoint ? 1 : 0, 0, 0);
        EXPECT_EQ(Channel(buffer, 0), c.Expected) << c.Name;
    }
}

TEST(MAudioConvertTest, SkippedChannelsArePassedOverAndPartialFramesIgnored)
{
    // Three interleaved 16-bit channels into two: every third sample is ignored.
    Bytes source;
    // Each value encodes its origin, so 1002 in Samples[1][2] can only come from channel 1, frame
    // 2. The 18 bytes make three frames of 6 bytes.
    for (int frame = 0; frame < 3; ++frame)
        for (int channel = 0; channel < 3; ++channel)
            PutLE16(source, static_cast<uint32_t>(1000 * channel + frame));
    MAudioBuffer buffer;
    buffer.Convert(source.data(), static_cast<int>(source.size()), 16, 2, 0, 1, 0);
    ASSERT_EQ(buffer.Samples.Count, 2);
    ASSERT_EQ(buffer.Length, 3);
    EXPECT_EQ(buffer.Samples[0][2], 2.0f / 32767.0f);
    EXPECT_EQ(buffer.Samples[1][2], 1002.0f / 32767.0f);

    // 10 bytes of 16-bit stereo: 2 frames, the last 2 bytes ignored.
    buffer.Convert(source.data(), 10, 16, 2, 0, 0, 0);
    EXPECT_EQ(buffer.Length, 2);
}

TEST(MAudioConvertTest, StereoFloatsAreSplitAlsoFromUnalignedBytes)
{
    // The extra leading byte puts the floats at an odd address, where they cannot be read through
    // a plain float pointer.
    Bytes source = {0};
    for (float value : {0.25f, -0.25f, 0.5f, -0.5f})
        PutFloat(source, value);
    MAudioBuffer buffer;
    buffer.Convert(source.data() + 1, 16, 32, 2, 1, 0, 0);
    EXPECT_EQ(Channel(buffer, 0), (std::vector<float>{0.25f, 0.5f}));
    EXPECT_EQ(Channel(buffer, 1), (std::vector<float>{-0.25f, -0.5f}));
}

TEST(MAudioConvertTest, StartFrameWritesIntoTheExistingChannelsOnly)
{
    MAudioBuffer buffer;
    buffer.Create(1, 48000.0, 4, 1);
    const Bytes source = {0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F};
    // Three samples from frame 2 on would need five frames. The buffer keeps its four, so the
    // third sample is dropped and does not reach Samples[0][4].
    buffer.Convert(source.data(), 6, 16, 1, 0, 0, 2);
    EXPECT_EQ(Channel(buffer, 0), (std::vector<float>{0.0f, 0.0f, 1.0f, 1.0f}));
    EXPECT_EQ(buffer.Samples[0][4], 0.0f) << "the guard sample stays";
}

TEST(MAudioConvertTest, UnsupportedWidthsFailBeforeTouchingTheBuffer)
{
    MAudioBuffer buffer;
    buffer.Create(1, 48000.0, 4, 1);
    const Bytes source(12, 0);
    // 12 bits are no whole number of bytes, 40 to 56 are whole but unsupported, and 0 would make
    // frames of zero bytes.
    for (int bits : {12, 40, 48, 56, 0})
    {
        ExpectGeneral([&] { buffer.Convert(source.data(), 12, bits, 1, 0, 0, 0); }, "Invalid source bitrate.");
        EXPECT_EQ(buffer.Length, 4);
    }
}
} // namespace
