#include "AudioTestSupport.h"

#include "../common/MScratchFolder.h"

#include <filesystem>
#include <string>

using namespace AudioTest;

namespace
{
/** Installs a platform decoder that refuses every file, for one test. */
class RefusingDecoder
{
public:
    RefusingDecoder() : Previous(MAudioDecoderSeam::SetDecoder(&Refuse)) {}
    ~RefusingDecoder() { MAudioDecoderSeam::SetDecoder(Previous); }

    static inline int Calls = 0;

private:
    static void Refuse(MAudioBuffer&, const MStringT<60>& path)
    {
        ++Calls;
        throw MException("", MStringT<60>::Format("Error loading audio file {0} (error {1}).").arg(path).arg(1), 0);
    }

    MAudioDecoderSeam::Decoder Previous;
};

/** Test files made by the tools once per test, in a scratch folder. */
class MAudioFileLoadTest : public testing::Test
{
protected:
    void SetUp() override
    {
        RunTool("sox -D -n -r 8000 -b 16 -c 1 " + Native("wave.wav") + " synth 0.01 sine 440");
        RunTool("sox -D -n -r 8000 -b 16 -c 1 " + Native("aiff.aiff") + " synth 0.01 sine 440");
        RunTool("sox -D -n -r 44100 -b 16 -c 1 " + Native("mpeg.wav") + " synth 0.1 sine 440");
        RunTool("lame -S -b 64 " + Native("mpeg.wav") + " " + Native("mpeg.mp3") + " 2>&1");
    }

    std::string Native(const std::string& name) const { return Scratch.Home(name); }

    /** Copies a made file under another name and returns its library path. */
    MStringT<60> CopyAs(const std::string& from, const std::string& to) const
    {
        MScratchFolder::Write(Native(to), MScratchFolder::Read(Native(from)));
        return PathOf(Native(to));
    }

    MStringT<60> WriteAs(const std::string& to, const std::string& content) const
    {
        MScratchFolder::Write(Native(to), content);
        return PathOf(Native(to));
    }

    MScratchFolder Scratch;
};

TEST_F(MAudioFileLoadTest, OwnExtensionsGoStraightToTheirReader)
{
    RefusingDecoder refusing;
    RefusingDecoder::Calls = 0;
    const struct
    {
        const char* From;
        const char* As;
    } cases[] = {
        {"wave.wav", "a.WAV"}, {"wave.wav", "b.wav"}, {"aiff.aiff", "c.AIFC"}, {"aiff.aiff", "d.aif"},
        {"aiff.aiff", "e.AiFf"},
    };
    for (const auto& c : cases)
    {
        MAudioBuffer buffer;
        buffer.Load(CopyAs(c.From, c.As));
        EXPECT_EQ(buffer.Length, 80) << c.As;
    }
    EXPECT_EQ(RefusingDecoder::Calls, 0);

    // A damaged file of an own extension reports its reader's message, no other reader is tried.
    MAudioBuffer buffer;
    ExpectInvalidContents([&] { buffer.Load(WriteAs("broken.wav", "RIFF0000WAVX")); }, "Note a WAVe file.");
    ExpectInvalidContents([&] { buffer.Load(WriteAs("broken.aiff", "FORM0000WAVE")); },
                          "The stream is not an AIFF standard file.");
    ExpectInvalidContents([&] { buffer.Load(WriteAs("broken.maf", "MAF1")); }, "No MAF header found.");
    ExpectGeneral([&] { buffer.Load(WriteAs("broken.flac", "fLaC")); }, "Could not load FLAC file.");
    EXPECT_EQ(RefusingDecoder::Calls, 0);
}

TEST_F(MAudioFileLoadTest, OtherExtensionsFallBackWhenThePlatformDecoderRefuses)
{
    RefusingDecoder refusing;
    MAudioBuffer buffer;

    // WAV and AIFF data under other names are found by the chain; "ai" is not an AIFF extension.
    buffer.Load(CopyAs("wave.wav", "wave.snd"));
    EXPECT_EQ(buffer.Length, 80);
    buffer.Load(CopyAs("aiff.aiff", "aiff.ai"));
    EXPECT_EQ(buffer.Length, 80);
    EXPECT_EQ(Text(Thrown([&] { buffer.Load(WriteAs("damaged.ai", "FORM0000WAVE")); }).GetMessage()),
              "Unknown audio format " + Native("damaged.ai") + ".");

    // "mp3" goes to the MP3 reader, whose own message stands for an empty file.
    buffer.Load(CopyAs("mpeg.mp3", "song.mp3"));
    EXPECT_EQ(buffer.Samples.Count, 1);
    EXPECT_EQ(buffer.Length % 1152, 0);
    ExpectGeneral([&] { buffer.Load(WriteAs("empty.mp3", "")); }, "Empty or incompatible mp3 file.");

    // "mpeg" is tried with the MP3 reader after the four others.
    buffer.Load(CopyAs("mpeg.mp3", "song.mpeg"));
    EXPECT_EQ(buffer.Length % 1152, 0);
    EXPECT_GT(buffer.Length, 0);
    EXPECT_EQ(Text(Thrown([&] { buffer.Load(CopyAs("mpeg.mp3", "song.ogg")); }).GetMessage()),
              "Unknown audio format " + Native("song.ogg") + ".");

    // A fallback reader that reads no samples.
    std::string noData = MScratchFolder::Read(Native("wave.wav")).substr(0, 36);
    noData.replace(4, 4, std::string("\x1c\0\0\0", 4));
    ExpectGeneral([&] { buffer.Load(WriteAs("nodata.snd", noData)); }, "Empty audio file.");

    // Missing files.
    const MException missing = Thrown([&] { buffer.Load(PathOf(Native("missing.xyz"))); });
    EXPECT_EQ(Text(missing.GetMessage()), "Unknown audio format " + Native("missing.xyz") + ".");
    EXPECT_EQ(missing.GetCode(), 0);
    const MException missingWav = Thrown([&] { buffer.Load(PathOf(Native("missing.wav"))); });
    EXPECT_EQ(Text(missingWav.GetMessage()), "File \"" + Native("missing.wav") + "\" could not be opened. Make sure that it exists.");
}

TEST_F(MAudioFileLoadTest, ThePlatformDecoderReadsThroughTheLibraryPaths)
{
    // AU, Ogg Vorbis and MP3 through libsndfile, from a folder reached through the root mapping.
    std::filesystem::create_directories(Scratch.Root("Library"));
    RunTool("sox -D -n -r 22050 -b 16 -c 2 " + Scratch.Root("Library/tone.au") + " synth 0.05 sine 440 sine 880 2>&1");
    RunTool("sox -n -r 22050 -c 1 " + Scratch.Root("Library/tone.ogg") + " synth 0.2 sine 440 2>&1");
    MScratchFolder::Write(Scratch.Root("Library/tone.mp3"), MScratchFolder::Read(Native("mpeg.mp3")));

    MAudioBuffer buffer;
    buffer.BitDepth = 13;
    buffer.Load("/Library/tone.au");
    ASSERT_EQ(buffer.Samples.Count, 2);
    EXPECT_EQ(buffer.SampleRate, 22050.0);
    EXPECT_EQ(buffer.Length, 1103);
    EXPECT_EQ(buffer.BitDepth, 13) << "the platform decoder leaves the bit depth";
    EXPECT_EQ(PeakFrequency(buffer.Samples[1], 1024, 22050.0, 400.0, 1000.0, 10.0), 880.0);

    buffer.Load("/Library/tone.ogg");
    ASSERT_EQ(buffer.Samples.Count, 1);
    EXPECT_EQ(buffer.SampleRate, 22050.0);
    EXPECT_NEAR(buffer.Length, 4410, 64);
    EXPECT_EQ(PeakFrequency(buffer.Samples[0] + 1000, 2048, 22050.0, 300.0, 600.0, 10.0), 440.0);

    buffer.Load("/Library/tone.mp3");
    EXPECT_EQ(buffer.SampleRate, 44100.0);
    EXPECT_GT(buffer.Length, 4000);
}

TEST_F(MAudioFileLoadTest, ThePlatformDecoderTakesTheFramesThatArriveNotTheHeadersClaim)
{
    // A FLAC stream of 1103 frames under an unlisted extension, whose stream information claims
    // 2^27 frames: the claim must neither size the buffer nor become a silent tail.
    RunTool("sox -D -n -r 22050 -b 16 -c 1 " + Native("short.flac") + " synth 0.05 sine 440 2>&1");
    std::string file = MScratchFolder::Read(Native("short.flac"));
    ASSERT_GT(file.size(), 26u);
    ASSERT_EQ(file.substr(0, 4), "fLaC");
    // The 36-bit total sample count ends the 8 bytes at offset 18 (big-endian).
    uint64_t field = 0;
    for (int i = 18; i < 26; ++i)
        field = (field << 8) | static_cast<unsigned char>(file[i]);
    ASSERT_EQ(field & ((1ULL << 36) - 1), 1103u);
    field = (field & ~((1ULL << 36) - 1)) | (1ULL << 27);
    for (int i = 25; i >= 18; --i, field >>= 8)
        file[i] = static_cast<char>(field & 0xFF);

    MAudioBuffer buffer;
    buffer.Load(WriteAs("claims.snd", file));
    ASSERT_EQ(buffer.Samples.Count, 1);
    EXPECT_EQ(buffer.SampleRate, 22050.0);
    EXPECT_EQ(buffer.Length, 1103);
    EXPECT_EQ(PeakFrequency(buffer.Samples[0], 1024, 22050.0, 300.0, 600.0, 10.0), 440.0);
}

TEST_F(MAudioFileLoadTest, AnMP3FileGivesTheSameSamplesOnEveryPath)
{
    // A lame file whose encoder delay and padding the platform service alone would trim.
    RunTool("sox -D -n -r 44100 -b 16 -c 2 " + Native("two.wav") + " synth 0.5 sine 440 sine 660");
    RunTool("lame -S -b 128 " + Native("two.wav") + " " + Native("two.mp3") + " 2>&1");
    MAudioBuffer direct;
    direct.LoadMP3(PathOf(Native("two.mp3")));
    ASSERT_EQ(direct.Samples.Count, 2);
    ASSERT_EQ(direct.Length % 1152, 0);

    MAudioBuffer loaded;
    loaded.Load(PathOf(Native("two.mp3")));
    MAudioBuffer platform;
    platform.LoadOSX(CopyAs("two.mp3", "two.xyz"));
    for (const MAudioBuffer* buffer : {&loaded, &platform})
    {
        ASSERT_EQ(buffer->Samples.Count, 2);
        EXPECT_EQ(buffer->SampleRate, 44100.0);
        ASSERT_EQ(buffer->Length, direct.Length);
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_EQ(Channel(*buffer, channel), Channel(direct, channel)) << "channel " << channel;
    }
}

TEST_F(MAudioFileLoadTest, ThePlatformDecoderLoadsEmptyFilesAndRefusesALengthThatHidesTheData)
{
    // A stereo file without frames is an empty buffer of two channels.
    RunTool("sox -D -n -r 8000 -c 2 -b 16 " + Native("empty2ch.au") + " trim 0 0 2>&1");
    MAudioBuffer buffer;
    buffer.Load(PathOf(Native("empty2ch.au")));
    EXPECT_EQ(buffer.Samples.Count, 2);
    EXPECT_EQ(buffer.SampleRate, 8000.0);
    EXPECT_EQ(buffer.Length, 0);

    // A size field of 0x7FFFFFFF makes the service announce no frames although 80 follow.
    RunTool("sox -D -n -r 8000 -c 1 -b 16 " + Native("tone.au") + " synth 0.01 sine 440 2>&1");
    std::string file = MScratchFolder::Read(Native("tone.au"));
    ASSERT_EQ(file.size(), 204u);
    file.replace(8, 4, "\x7F\xFF\xFF\xFF");
    const MStringT<60> path = WriteAs("hidden.au", file);
    const MException hidden = Thrown([&] { buffer.LoadOSX(path); });
    EXPECT_EQ(Text(hidden.GetMessage()), "Error loading audio file info " + Native("hidden.au") + " (error 3).");
    EXPECT_EQ(Text(Thrown([&] { buffer.Load(path); }).GetMessage()),
              "Unknown audio format " + Native("hidden.au") + ".");
}

TEST_F(MAudioFileLoadTest, ThePlatformDecoderReportsEachFailure)
{
    MAudioBuffer buffer;
    const MException missing = Thrown([&] { buffer.LoadOSX(PathOf(Native("missing.au"))); });
    EXPECT_EQ(Text(missing.GetMessage()), "Error loading audio file " + Native("missing.au") + " (error 2).");
    EXPECT_EQ(missing.GetCode(), 0);
    const MException garbage = Thrown([&] { buffer.LoadOSX(WriteAs("garbage.xyz", std::string(300, 'g'))); });
    EXPECT_EQ(Text(garbage.GetMessage()).rfind("Error loading audio file " + Native("garbage.xyz") + " (error ", 0), 0u);

    // A FLAC stream cut short: libsndfile reports the damaged data.
    RunTool("sox -D -n -r 8000 -b 16 -c 1 " + Native("long.flac") + " synth 3 sine 440 2>&1");
    const std::string flac = MScratchFolder::Read(Native("long.flac"));
    const MException cut = Thrown([&] { buffer.LoadOSX(WriteAs("cut.xyz", flac.substr(0, flac.size() / 2))); });
    EXPECT_EQ(Text(cut.GetMessage()).rfind("Error loading audio data " + Native("cut.xyz") + " (error ", 0), 0u);

    // An MP3 file cut short: its information frame announces more frames than arrive, and the
    // buffer holds the frames that arrived, sound to its end, no silent tail.
    const std::string mp3 = MScratchFolder::Read(Native("mpeg.mp3"));
    buffer.LoadOSX(WriteAs("whole.xyz", mp3));
    const int whole = buffer.Length;
    buffer.LoadOSX(WriteAs("short.xyz", mp3.substr(0, mp3.size() / 2)));
    EXPECT_GT(buffer.Length, 1000);
    EXPECT_LT(buffer.Length, whole * 3 / 4);
    int lastSound = 0;
    for (int i = 0; i < buffer.Length; ++i)
        lastSound = buffer.Samples[0][i] != 0.0f ? i : lastSound;
    EXPECT_GT(lastSound, buffer.Length - 64);
}
} // namespace
