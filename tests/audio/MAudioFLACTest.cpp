/*
 * Checks saving and loading of FLAC streams by MAudioBuffer, both against each other and against
 * the flac and sox command line tools and libFLAC itself. The independent decoder matters because
 * a scaling error shared by writer and reader would cancel out in a round trip. Samples pass from
 * float to 16 or 24-bit integers and back, with slightly different full-scale values in the two
 * directions, so round trips compare against a rescaled original. Further tests cover the limits
 * of rate, length and channel count, and the messages given for refused input. Files live in a
 * scratch folder made by each test that needs one.
 */
#include "AudioTestSupport.h"

#include "../common/MScratchFolder.h"
#include "kernel/MFile.h"
#include "kernel/MFileStream.h"

#include <FLAC/stream_encoder.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

using namespace AudioTest;

namespace
{
/** A memory stream whose Seek always fails, as a stream that can only be appended to. */
class UnseekableStream : public MMemoryStream
{
public:
    // SaveFLAC is expected to finish in spite of this exception, and the bytes appended so far
    // stay readable through GetData.
    void Seek(long long, SeekOrigin) override { throw MException::StreamFailure("no seeking here"); }
};

// The channel index is added to the phase in radians, so channels differ from each other and a
// swapped or duplicated channel shows up. The amplitude of 0.5 stays clear of clipping.
void FillSine(MAudioBuffer& buffer, double frequency)
{
    for (int c = 0; c < buffer.Samples.Count; ++c)
        for (int i = 0; i < buffer.Length; ++i)
            buffer.Samples[c][i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * frequency * i / buffer.SampleRate + c));
}

/** Saves the buffer into a file of the scratch folder and returns its native path. */
std::string SaveToFile(MAudioBuffer& buffer, const MScratchFolder& scratch, const std::string& name)
{
    const std::string path = scratch.Home(name);
    MFile::WriteInOneStep(PathOf(path), MFile::InOneStep(), [&buffer](MFileStream& file) { buffer.SaveFLAC(file); });
    return path;
}

/** The file's samples as signed little-endian integers of `bytes` bytes, decoded by the flac tool. */
std::vector<int32_t> DecodeWithTool(const std::string& path, int bytes)
{
    const std::string raw =
        RunTool("flac -d -s -c --force-raw-format --endian=little --sign=signed " + path + " 2>/dev/null");
    std::vector<int32_t> values;
    // Samples of all channels follow each other frame by frame. An incomplete sample at the end of
    // the output is left out.
    for (size_t i = 0; i + bytes <= raw.size(); i += bytes)
    {
        int32_t value = 0;
        std::memcpy(&value, raw.data() + i, static_cast<size_t>(bytes));
        // The copy fills only the low bytes, so the sign has to be extended. The 24-bit bytes 00
        // 00 80 first read as 0x00800000; shifting left by 8 brings the sign bit to the top, and
        // shifting back gives -8388608.
        values.push_back(bytes == 2 ? static_cast<int16_t>(value) : (value << 8) >> 8);
    }
    return values;
}

TEST(MAudioFLACTest, SavedStreamsPassTheFlacToolAndKeepLengthAndRate)
{
    MScratchFolder scratch;
    MAudioBuffer buffer;
    buffer.Create(1, 44100.0, 8192, 1);
    FillSine(buffer, 440.0);
    const std::string path = SaveToFile(buffer, scratch, "mono.flac");
    // Starts at a failing value, so the check passes only if the tool's exit status of 0 really
    // arrives.
    int status = -1;
    RunTool("flac -t -s " + path + " 2>&1", &status);
    EXPECT_EQ(status, 0) << "flac -t refuses our stream";

    MAudioBuffer loaded;
    loaded.LoadFLAC(PathOf(path), INT_MAX);
    EXPECT_EQ(loaded.Length, 8192);
    EXPECT_EQ(loaded.SampleRate, 44100.0);
    EXPECT_EQ(loaded.BitDepth, 24);
    // Written with 8388605 for 1.0, read with 2^31 − 1 for 2^31: a save and load scales by 0.99999976.
    for (int i = 0; i < 8192; i += 97)
        EXPECT_NEAR(loaded.Samples[0][i], buffer.Samples[0][i] * (8388605.0 * 256 / 2147483647.0), 3e-7) << i;
}

TEST(MAudioFLACTest, EverySaveLoadsBackAtEveryRateAndWidth)
{
    MScratchFolder scratch;
    // The first and last rates are the limits of what can be saved. 1048575 is 2^20 − 1, the
    // largest value of FLAC's 20-bit sample rate field.
    const double rates[] = {11000.0, 16000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 1048575.0};
    // Only 16 and 24 bits are written: 8 goes up to 16, and 32 goes down to 24. Scale is the
    // integer written for 1.0, moved to the top of 32 bits, which is how the reader sees it.
    const struct
    {
        int BitDepth;
        int Written;
        double Scale;
    } widths[] = {
        {8, 16, 32765.0 * 65536}, {16, 16, 32765.0 * 65536}, {24, 24, 8388605.0 * 256}, {32, 24, 8388605.0 * 256}};
    int run = 0;
    for (const double rate : rates)
        for (const auto& width : widths)
        {
            // Cycles through 1, 2 and 3 channels. With four widths per rate, the cycle shifts by
            // one at each new rate, so every width meets every channel count.
            const int channels = 1 + run++ % 3;
            SCOPED_TRACE(testing::Message() << rate << " Hz, bit depth " << width.BitDepth << ", " << channels
                                            << " channels");
            MAudioBuffer buffer;
            buffer.Create(channels, rate, 700, 1);
            FillSine(buffer, 200.0);
            buffer.BitDepth = width.BitDepth;
            const std::string path = SaveToFile(buffer, scratch, "round.flac");
            int status = -1;
            const std::string report = RunTool("flac -t -s " + path + " 2>&1", &status);
            EXPECT_EQ(status, 0) << report;

            MAudioBuffer loaded;
            loaded.LoadFLAC(PathOf(path), INT_MAX);
            EXPECT_EQ(loaded.SampleRate, rate);
            EXPECT_EQ(loaded.BitDepth, width.Written);
            // These two must stop the run, because the loops below index the loaded samples by the
            // sizes of the original.
            ASSERT_EQ(loaded.Samples.Count, channels);
            ASSERT_EQ(loaded.Length, 700);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < 700; i += 13)
                    ASSERT_NEAR(loaded.Samples[c][i], buffer.Samples[c][i] * (width.Scale / 2147483647.0),
                                width.Written == 16 ? 4e-5 : 3e-7)
                        << "channel " << c << " sample " << i;
        }
}

TEST(MAudioFLACTest, RatesTheReaderWouldRefuseAreRefusedBeforeAnythingIsWritten)
{
    // The rate is rounded before it is checked: 10999.4 becomes 10999 and 1048575.6 becomes
    // 1048576, each one step outside the range. The message shows the rate before rounding. NaN
    // compares false with both limits, so a check that only looks for "too low" or "too high"
    // would let it through.
    const struct
    {
        double Rate;
        const char* Message;
    } cases[] = {
        {8000.0, "The sample rate 8000 Hz cannot be saved as FLAC (11000 to 1048575 Hz)."},
        {10999.4, "The sample rate 10999.4 Hz cannot be saved as FLAC (11000 to 1048575 Hz)."},
        {0.0, "The sample rate 0 Hz cannot be saved as FLAC (11000 to 1048575 Hz)."},
        {-44100.0, "The sample rate -44100 Hz cannot be saved as FLAC (11000 to 1048575 Hz)."},
        {1048575.6, "The sample rate 1048575.6 Hz cannot be saved as FLAC (11000 to 1048575 Hz)."},
        {std::nan(""), "The sample rate nan Hz cannot be saved as FLAC (11000 to 1048575 Hz)."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Message);
        MAudioBuffer buffer;
        buffer.Create(1, c.Rate, 100, 1);
        MMemoryStream stream;
        ExpectGeneral([&] { buffer.SaveFLAC(stream); }, c.Message);
        // An untouched stream proves that the check comes before the encoder writes its header.
        EXPECT_EQ(stream.GetSize(), 0);
    }
    // 10999.5 rounds to a rate the reader takes.
    MAudioBuffer buffer;
    buffer.Create(1, 10999.5, 100, 1);
    MMemoryStream stream;
    buffer.SaveFLAC(stream);
    MMemoryStream copy;
    // A second stream over the written bytes lets the loader begin at the first one, not where
    // writing ended.
    copy.Attach(stream.GetData(), stream.GetSize());
    MAudioBuffer loaded;
    loaded.LoadFLAC(copy, INT_MAX);
    EXPECT_EQ(loaded.SampleRate, 11000.0);

    // More samples than the reader decodes: refused before a sample is read (the view below
    // covers far less memory than it claims).
    float sample = 0.0f;
    float* arrays[2] = {&sample, &sample};
    MAudioBuffer huge;
    // 2^27 + 1 frames of two channels are 268435458 samples, the smallest stereo length above the
    // limit of 2^28.
    huge.Attach(arrays, 2, (1 << 27) + 1, 0);
    ExpectGeneral([&] { huge.SaveFLAC(stream); }, "268435458 samples cannot be saved as FLAC (at most 268435456).");
}

TEST(MAudioFLACTest, TheWriterScalesClipsAndChoosesItsWidthByTheBitDepth)
{
    MScratchFolder scratch;
    const std::vector<float> samples = {1.0f, -1.0f, 0.5f, 1.5f, -2.0f, std::nanf("")};
    // Full scale is 32765 or 8388605, a little below the integer limits. So 1.0 is not clipped,
    // while 1.5 gives 49147 in 16 bits and is cut to 32767. Half of full scale, 16382.5, arrives
    // as 16382, and NaN becomes silence.
    const struct
    {
        int BitDepth;
        int Bytes;
        std::vector<int32_t> Expected;
    } cases[] = {
        {16, 2, {32765, -32765, 16382, 32767, -32768, 0}},
        {8, 2, {32765, -32765, 16382, 32767, -32768, 0}},
        {24, 3, {8388605, -8388605, 4194302, 8388607, -8388608, 0}},
        {32, 3, {8388605, -8388605, 4194302, 8388607, -8388608, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.BitDepth);
        MAudioBuffer buffer;
        buffer.Create(1, 48000.0, static_cast<int>(samples.size()), 0);
        std::copy(samples.begin(), samples.end(), buffer.Samples[0]);
        buffer.BitDepth = c.BitDepth;
        const std::string path = SaveToFile(buffer, scratch, "values.flac");
        // Decoded by the tool and not by LoadFLAC, so the integers in the stream are seen without
        // the reader's scaling.
        EXPECT_EQ(DecodeWithTool(path, c.Bytes), c.Expected);
    }
}

TEST(MAudioFLACTest, EmptyBuffersAndUnseekableStreamsStillGiveValidStreams)
{
    MScratchFolder scratch;
    MAudioBuffer empty;
    // With no frames to decode, the channel count can only come from the stream header, which must
    // be written even so.
    empty.Create(2, 48000.0, 0, 0);
    const std::string path = SaveToFile(empty, scratch, "empty.flac");
    int status = -1;
    RunTool("flac -t -s " + path + " 2>&1", &status);
    EXPECT_EQ(status, 0);
    MAudioBuffer loaded;
    loaded.LoadFLAC(PathOf(path), INT_MAX);
    EXPECT_EQ(loaded.Length, 0);
    EXPECT_EQ(loaded.Samples.Count, 2);

    MAudioBuffer buffer;
    buffer.Create(2, 22050.0, 5000, 1);
    FillSine(buffer, 1000.0);
    buffer.BitDepth = 16;
    UnseekableStream stream;
    // Without Seek the header at the front cannot be completed after the last frame, yet all 5000
    // frames must load.
    buffer.SaveFLAC(stream);
    MMemoryStream copy;
    copy.Attach(stream.GetData(), stream.GetSize());
    loaded.LoadFLAC(copy, INT_MAX);
    EXPECT_EQ(loaded.Length, 5000);
    EXPECT_EQ(loaded.Samples.Count, 2);
    // The original is not rescaled here, so the tolerance has to cover both the 16-bit step of
    // about 3e-5 and the loss from 32765 as full scale, up to about 5e-5 at this amplitude.
    EXPECT_NEAR(loaded.Samples[1][1234], buffer.Samples[1][1234], 1e-4);

    // Every rate the reader takes can be written, also one the streamable subset cannot carry.
    MAudioBuffer odd;
    // A FLAC frame header can state a rate in Hz up to 65535, in tens of Hz or in whole kHz.
    // 133905 fits none of these, so it is held in the stream information alone.
    odd.Create(1, 133905.0, 300, 1);
    MMemoryStream oddStream;
    odd.SaveFLAC(oddStream);
    MMemoryStream oddCopy;
    oddCopy.Attach(oddStream.GetData(), oddStream.GetSize());
    loaded.LoadFLAC(oddCopy, INT_MAX);
    EXPECT_EQ(loaded.SampleRate, 133905.0);
    EXPECT_EQ(loaded.Length, 300);
}

TEST(MAudioFLACTest, ToolMadeFilesDecodeToFullScaleIntegers)
{
    MScratchFolder scratch;
    for (int bits : {16, 24})
    {
        SCOPED_TRACE(bits);
        const std::string wav = scratch.Home("source.wav");
        const std::string flac = scratch.Home("source.flac");
        RunTool("sox -D -n -r 44100 -b " + std::to_string(bits) + " -c 2 " + wav + " synth 0.05 sine 440 sine 660");
        RunTool("flac -s -f -8 -o " + flac + " " + wav + " 2>&1");
        const std::vector<int32_t> integers = DecodeWithTool(flac, bits / 8);

        MAudioBuffer buffer;
        // Loading replaces samples, rate and bit depth but must leave Name and Gain as they were.
        buffer.Name = "kept";
        buffer.Gain = 0.25f;
        buffer.LoadFLAC(PathOf(flac), INT_MAX);
        EXPECT_EQ(buffer.BitDepth, bits);
        ASSERT_EQ(buffer.Samples.Count, 2);
        EXPECT_EQ(buffer.SampleRate, 44100.0);
        EXPECT_EQ(buffer.Name, "kept");
        EXPECT_EQ(buffer.Gain, 0.25f);
        ASSERT_EQ(static_cast<size_t>(buffer.Length) * 2, integers.size());
        // Moves the integer to the top of 32 bits before the division by 2^31 − 1. A 16-bit 32767
        // becomes 2147418112 and loads as about 0.99997, not exactly 1.
        const double multiplier = bits == 16 ? 65536.0 : 256.0;
        for (int i = 0; i < buffer.Length; i += 7)
            ASSERT_EQ(buffer.Samples[1][i], static_cast<float>(integers[2 * i + 1] * multiplier / 2147483647.0)) << i;
    }
}

TEST(MAudioFLACTest, UncommonWidthsReachFullScaleToo)
{
    // libFLAC writes widths the tools do not: 12 bits must decode at 2^20 per step, not 1.
    MScratchFolder scratch;
    const std::string path = scratch.Home("twelve.flac");
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels(encoder, 1);
    FLAC__stream_encoder_set_bits_per_sample(encoder, 12);
    FLAC__stream_encoder_set_sample_rate(encoder, 44100);
    // libFLAC takes its settings only before this call, so the channel count, width and rate must
    // be set first.
    ASSERT_EQ(FLAC__stream_encoder_init_file(encoder, path.c_str(), nullptr, nullptr), FLAC__STREAM_ENCODER_INIT_STATUS_OK);
    // Begins with the largest and smallest 12-bit values.
    const FLAC__int32 samples[] = {2047, -2048, 1024, 0};
    FLAC__stream_encoder_process_interleaved(encoder, samples, 4);
    // Four samples do not fill a block, so they are written only here. This call also closes the
    // file, which must happen before it is loaded.
    FLAC__stream_encoder_finish(encoder);
    FLAC__stream_encoder_delete(encoder);

    MAudioBuffer buffer;
    buffer.LoadFLAC(PathOf(path), INT_MAX);
    EXPECT_EQ(buffer.BitDepth, 12);
    EXPECT_EQ(Channel(buffer, 0), (std::vector<float>{static_cast<float>(2047 * 1048576.0 / 2147483647.0),
                                                       static_cast<float>(-2048 * 1048576.0 / 2147483647.0),
                                                       static_cast<float>(1024 * 1048576.0 / 2147483647.0), 0.0f}));
}

TEST(MAudioFLACTest, RefusedStreamsGiveTheLoadMessage)
{
    MScratchFolder scratch;
    const std::string lowRate = scratch.Home("low.flac");
    // This is a valid FLAC file. It is refused only because its rate lies below 11000 Hz.
    RunTool("sox -D -n -r 8000 -b 16 -c 1 " + lowRate + " synth 0.05 sine 440");

    MAudioBuffer source;
    source.Create(1, 44100.0, 10000, 1);
    FillSine(source, 440.0);
    const std::string good = SaveToFile(source, scratch, "good.flac");
    // A damaged byte in the audio frames: the stream's MD5 digest no longer matches.
    std::string damaged = MScratchFolder::Read(good);
    // Flipping bits with XOR guarantees that the bytes differ from the original, whatever they
    // were.
    damaged[damaged.size() / 2] ^= 0x10;
    damaged[damaged.size() / 2 + 1] ^= 0x01;
    const std::string damagedPath = scratch.Home("damaged.flac");
    MScratchFolder::Write(damagedPath, damaged);
    const std::string random = scratch.Home("random.flac");
    std::string noise(5000, '\0');
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    MScratchFolder::Write(random, noise);

    const struct
    {
        const char* Name;
        std::string Path;
        // The limit is exclusive: 10000 samples are refused with a maximum of 10000 and load with
        // 10001.
        int MaxLength;
    } cases[] = {
        {"8000 Hz", lowRate, INT_MAX},
        {"damaged frame", damagedPath, INT_MAX},
        {"not FLAC at all", random, INT_MAX},
        {"longer than maxLength", good, 5000},
        {"exactly maxLength", good, 10000},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Name);
        MAudioBuffer buffer;
        ExpectGeneral([&] { buffer.LoadFLAC(PathOf(c.Path), c.MaxLength); }, "Could not load FLAC file.");
    }
    MAudioBuffer buffer;
    buffer.LoadFLAC(PathOf(good), 10001);
    EXPECT_EQ(buffer.Length, 10000);
}

TEST(MAudioFLACTest, TheEncoderReportsWhatItRefused)
{
    MMemoryStream stream;
    MAudioBuffer noChannels;
    // A fresh buffer has no channels. This failure gives the bare message, without a libFLAC
    // status name.
    ExpectGeneral([&] { noChannels.SaveFLAC(stream); }, "Error initializing FLAC encoder.");


    MAudioBuffer tooManyChannels;
    // FLAC holds at most eight channels, so libFLAC itself refuses nine, and the name of its
    // status follows the message without a space.
    tooManyChannels.Create(9, 48000.0, 10, 1);
    ExpectGeneral([&] { tooManyChannels.SaveFLAC(stream); },
                  "Error initializing FLAC encoder.FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_NUMBER_OF_CHANNELS");
}
} // namespace
