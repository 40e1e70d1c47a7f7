/*
 * Encodes synthetic signals with the sox and lame command-line tools and checks what MAudioBuffer
 * decodes from them, so those tools and mpg123 have to be runnable. Encode writes into the test's
 * scratch folder, and CountFrames derives the expected length from the frame headers at 1152
 * samples per frame. Other references are mpg123's own decode and the decode of a single stream.
 * The last test expects the error sentence for noise, an empty stream and an exceeded sample
 * limit.
 */
#include "AudioTestSupport.h"

#include "../common/MScratchFolder.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace AudioTest;

namespace
{
/** The number of MPEG-1 Layer III frames in the file, counted from their headers. */
int CountFrames(const std::string& file)
{
    static const int bitrates[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const int rates[] = {44100, 48000, 32000, 0};
    int frames = 0;
    size_t position = 0;
    while (position + 4 <= file.size())
    {
        const auto* header = reinterpret_cast<const unsigned char*>(file.data() + position);
        // The mask drops the CRC protection bit, so 0xFA and 0xFB both pass; MPEG-2 headers, such
        // as those of 16 kHz files, do not. Counting ends at the first mismatch, so the file has
        // to begin with a frame.
        if (header[0] != 0xFF || (header[1] & 0xFE) != 0xFA)
            break;
        const int bitrate = bitrates[header[2] >> 4];
        const int rate = rates[(header[2] >> 2) & 3];
        const int padding = (header[2] >> 1) & 1;
        if (bitrate == 0 || rate == 0)
            break;
        // Integer division drops the fraction: 128 kbit/s at 44100 Hz gives 144 × 128000 / 44100 =
        // 417 bytes, or 418 with the padding bit set.
        position += static_cast<size_t>(144 * bitrate * 1000 / rate + padding);
        ++frames;
    }
    return frames;
}

/** Encodes a sox-made signal with lame and returns the MP3 file's native path. */
std::string Encode(const MScratchFolder& scratch, const std::string& name, const std::string& signal,
                   const std::string& lameOptions = "-b 128")
{
    // `signal` has to hold a '|': the part before it sets the output format and goes ahead of the
    // WAV name, the part after it is the sox effect chain and goes behind.
    const std::string wav = scratch.Home(name + ".wav");
    const std::string mp3 = scratch.Home(name + ".mp3");
    RunTool("sox -D -n -r 44100 -b 16 " + signal.substr(0, signal.find('|')) + " " + wav + " " +
            signal.substr(signal.find('|') + 1) + " 2>&1");
    RunTool("lame -S " + lameOptions + " " + wav + " " + mp3 + " 2>&1");
    return mp3;
}

TEST(MAudioMP3Test, AStereoSineDecodesEveryFrameAtItsPitch)
{
    MScratchFolder scratch;
    const std::string path = Encode(scratch, "sine", "-c 2|synth 0.2 sine 1000 sine 1000");
    const int frames = CountFrames(MScratchFolder::Read(path));
    ASSERT_GE(frames, 9);

    MAudioBuffer buffer;
    buffer.BitDepth = 17;
    buffer.LoadMP3(PathOf(path));
    ASSERT_EQ(buffer.Samples.Count, 2);
    EXPECT_EQ(buffer.SampleRate, 44100.0);
    EXPECT_EQ(buffer.BitDepth, 17) << "the reader leaves the bit depth";
    // The information frame and the encoder's delay and padding are kept: whole frames.
    EXPECT_EQ(buffer.Length, 1152 * frames);
    // The window starts after two whole frames, past the information frame, and ends at sample
    // 6400, within the 10368 samples of nine frames.
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_EQ(PeakFrequency(buffer.Samples[channel] + 2304, 4096, 44100.0, 500.0, 2000.0, 10.0), 1000.0);
}

TEST(MAudioMP3Test, SamplesEqualTheMpg123ToolsDecodeWithoutGaplessTrimming)
{
    MScratchFolder scratch;
    const std::string path = Encode(scratch, "tool", "-c 2|synth 0.2 sine 440 sine 660 vol 0.9");
    // The tool with gapless trimming off and the information frame decoded as audio, as floats.
    const std::string raw = RunTool("mpg123 -q --no-gapless --no-infoframe -e f32 -s " + path);
    ASSERT_EQ(raw.size() % 8, 0u);
    const int frames = static_cast<int>(raw.size() / 8);
    // Ten MPEG frames, the information frame among them, give 11520 samples per channel.
    ASSERT_EQ(frames, 11520);

    MAudioBuffer buffer;
    buffer.LoadMP3(PathOf(path));
    ASSERT_EQ(buffer.Samples.Count, 2);
    ASSERT_EQ(buffer.Length, frames);
    for (int f = 0; f < frames; ++f)
        for (int channel = 0; channel < 2; ++channel)
        {
            // The tool's floats are interleaved, left then right, so frame 3's right value starts
            // at byte 28. The buffer's samples are limited to ±1, so the expected value is clamped
            // the same way.
            float expected;
            std::memcpy(&expected, raw.data() + 8 * f + 4 * channel, 4);
            ASSERT_NEAR(buffer.Samples[channel][f], std::clamp(expected, -1.0f, 1.0f), 1e-6)
                << "frame " << f << " channel " << channel;
        }
}

TEST(MAudioMP3Test, FullScaleSquaresAreClampedAndDamagedFramesSkipped)
{
    MScratchFolder scratch;
    const std::string path = Encode(scratch, "square", "-c 1|synth 0.5 square 300 vol 2");
    std::string file = MScratchFolder::Read(path);
    const int frames = CountFrames(file);

    MAudioBuffer buffer;
    buffer.Load(PathOf(path));
    MAudioBuffer direct;
    direct.LoadMP3(PathOf(path));
    ASSERT_EQ(direct.Samples.Count, 1);
    const std::vector<float> samples = Channel(direct, 0);
    const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
    EXPECT_GE(*low, -1.0f);
    EXPECT_LE(*high, 1.0f);
    EXPECT_TRUE(*high == 1.0f || *low == -1.0f) << "the overshoot of a full-scale square reaches the clamp";

    // Overwrite the middle of the file with junk: the frames around it still decode.
    std::fill(file.begin() + static_cast<long>(file.size() / 2), file.begin() + static_cast<long>(file.size() / 2) + 600, '\x55');
    const std::string damaged = scratch.Home("damaged.mp3");
    MScratchFolder::Write(damaged, file);
    direct.LoadMP3(PathOf(damaged));
    // The 600 junk bytes are longer than one frame of 417 or 418 bytes, so they touch two or three
    // frames. The bounds accept a loss of one to three.
    EXPECT_GE(direct.Length, 1152 * (frames - 3));
    EXPECT_LT(direct.Length, 1152 * frames);
}

TEST(MAudioMP3Test, TheFirstFrameFixesRateAndChannelsAndFramesOfAnotherFormatAreSkipped)
{
    MScratchFolder scratch;
    // The -t option of lame leaves out the information frame, so the second stream starts with
    // audio frames right at the join.
    const std::string stereo = Encode(scratch, "stereo", "-c 2|synth 0.1 sine 500 sine 700", "-b 128 -t");
    const std::string mono = Encode(scratch, "mono", "-c 1|synth 0.1 sine 500", "-b 128 -t");
    // 16 kHz mono frames, as junk after the end of a stream may happen to look.
    const std::string low = Encode(scratch, "low", "-c 1|synth 0.3 sine 300", "-b 32 -t --resample 16 -m m");
    const struct
    {
        const char* Name;
        std::string First;
        std::string Second;
        int Channels;
    } cases[] = {
        {"44.1 kHz stereo, then 16 kHz mono", stereo, low, 2},
        {"44.1 kHz mono, then stereo", mono, stereo, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Name);
        const std::string first = MScratchFolder::Read(c.First);
        const std::string joined = scratch.Home("joined.mp3");
        MScratchFolder::Write(joined, first + MScratchFolder::Read(c.Second));
        MAudioBuffer alone;
        alone.LoadMP3(PathOf(c.First));

        MAudioBuffer buffer;
        buffer.LoadMP3(PathOf(joined));
        ASSERT_EQ(buffer.Samples.Count, c.Channels);
        EXPECT_EQ(buffer.SampleRate, 44100.0);
        // Only the first stream is counted: in the second case the appended stereo frames are 44.1
        // kHz too, and CountFrames would include them.
        ASSERT_EQ(buffer.Length, 1152 * CountFrames(first));
        ASSERT_EQ(alone.Length, buffer.Length);
        for (int channel = 0; channel < c.Channels; ++channel)
            EXPECT_EQ(Channel(buffer, channel), Channel(alone, channel)) << "channel " << channel;
    }
}

TEST(MAudioMP3Test, NoFrameOrTooManySamplesGiveTheMessage)
{
    Bytes noise(20000);
    uint32_t state = 12345;
    for (unsigned char& byte : noise)
    {
        // The fixed seed gives the same bytes in each run. Unsigned arithmetic wraps modulo 2^32,
        // and the top byte is taken because the low bits of such a generator repeat quickly.
        state = state * 1664525u + 1013904223u;
        byte = static_cast<unsigned char>(state >> 24);
    }
    MAudioBuffer buffer;
    ByteStream random(noise);
    ExpectGeneral([&] { buffer.LoadMP3(random); }, "Empty or incompatible mp3 file.");
    ByteStream empty(Bytes{});
    ExpectGeneral([&] { buffer.LoadMP3(empty); }, "Empty or incompatible mp3 file.");

    MScratchFolder scratch;
    const std::string path = Encode(scratch, "long", "-c 1|synth 0.5 sine 440");
    const std::string file = MScratchFolder::Read(path);
    const Bytes bytes(file.begin(), file.end());
    ByteStream stream(bytes);
    // Half a second is 22050 samples, well above the limit of 5000, so a decodable file ends in
    // the same sentence as one without frames.
    ExpectGeneral([&] { buffer.LoadMP3(stream, 5000); }, "Empty or incompatible mp3 file.");
}
} // namespace
