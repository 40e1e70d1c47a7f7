/*
 * Writes oscillators to XML and reads them back, checking defaults, limits, older forms, embedded
 * sample streams and the return to the old settings when a load fails. A load also renders, so the
 * tests look at the rendered set and the wavetable as well as at the edited settings. Some byte
 * values are decoded by command line tools too, so that an error shared by the program's writer
 * and reader would still show. The tools needed are tr, base64, zstd, flac and metaflac, and their
 * files go to the temporary folder.
 */
#include "OscillatorTestSupport.h"
#include "XmlTestSupport.h"

#include "../audio/AudioTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

using namespace OscillatorTest;
using namespace OscillatorXmlTest;
using AudioTest::RunTool;
using AudioTest::Thrown;

namespace
{
// Reads in binary mode, so the bytes arrive unchanged. A file that cannot be opened gives an empty
// text, which then fails the caller's comparison.
std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Uses TMPDIR when it is set and /tmp otherwise. The same name gives the same path again, so files
// needed side by side must have different names.
std::string Scratch(const char* name)
{
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder ? folder : "/tmp") + "/" + name;
}

/** The byte value of a child element in the text form, decoded by the system's tools into a file. */
std::string DecodeValue(const std::string& text, const std::string& element, const char* file, bool decompress)
{
    // A byte value is written as a dollar sign followed by base64 in which '-' takes the place of
    // '/'. The '<' directly before the name keeps "Magnitudes" from matching inside
    // "SampleMagnitudes".
    const std::regex pattern("<" + element + "[^>]*>\\s*\\$([A-Za-z0-9+\\-]+=*)\\s*</" + element + ">");
    std::smatch match;
    if (!std::regex_search(text, match, pattern))
    {
        // Records the failure without stopping the test. The empty path returned makes ReadFile()
        // give an empty text, so later checks fail instead of reading an old file.
        ADD_FAILURE() << "no byte value in " << element;
        return {};
    }
    const std::string base64 = Scratch(file) + ".b64";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the shell reads it.
    std::ofstream(base64) << match[1].str();
    const std::string out = Scratch(file);
    // tr restores the standard alphabet before base64 decodes it. The harmonics arrays are
    // compressed as well and need zstd after that; a FLAC stream does not.
    const std::string command = "tr -- '-' '/' < " + base64 + " | base64 -d" +
                                (decompress ? " | zstd -d -q -c" : "") + " > " + out + " 2>&1";
    int status = -1;
    RunTool(command, &status);
    EXPECT_EQ(status, 0) << command;
    return out;
}

// Builds each float from four bytes, lowest first, so the result does not depend on the byte order
// of the machine. For example 00 00 80 3F becomes the word 0x3F800000, which is 1.0. One to three
// bytes left over at the end are ignored.
std::vector<float> LittleEndianFloats(const std::string& bytes)
{
    std::vector<float> values(bytes.size() / 4);
    for (size_t i = 0; i < values.size(); ++i)
    {
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + 4 * i);
        // The top byte is widened to unsigned first, because shifting it by 24 as an int would
        // overflow for negative floats, whose highest bit is set.
        const uint32_t word = b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t(b[3]) << 24);
        // Copies the bits; a conversion would turn the word into its numeric value.
        std::memcpy(&values[i], &word, 4);
    }
    return values;
}

/** A FLAC stream of `length` samples of a sine, as the program writes one. */
std::vector<unsigned char> FlacStream(int length)
{
    std::vector<float> samples(length);
    // A period of 100 samples at half of full scale.
    for (int k = 0; k < length; ++k)
        samples[k] = static_cast<float>(0.5 * std::sin(2 * Pi * k / 100.0));
    float* channel = samples.data();
    MAudioBuffer buffer;
    buffer.Attach(&channel, 1, length, 0);
    MMemoryStream stream;
    buffer.SaveFLAC(stream);
    // The bytes are copied out because the stream is destroyed on return.
    return std::vector<unsigned char>(stream.GetData(), stream.GetData() + stream.GetSize());
}

/** A normal-mode element with a custom sample child holding the bytes (with or without "flac"). */
void CustomSampleElement(MXmlItem& element, const std::vector<unsigned char>& bytes, bool flac)
{
    element.SetName("Oscillator");
    // The new element has no children yet, so this call also creates the one it returns.
    MXmlItem& sample = *element.GetSubItem("CustomSample");
    sample.SetAttribute("Depth", MVariant(1.0));
    // Without this attribute the loader takes the bytes as raw floats, the older form.
    if (flac)
        sample.SetAttribute("flac", MVariant(int8_t(1)));
    sample.SetValue(bytes.data(), static_cast<int64_t>(bytes.size()), false);
}
} // namespace

// Compares the complete text, so a changed default, name or order of attributes shows up here.
TEST(MOscillatorXmlTest, NewOscillatorMatchesItsGoldenText)
{
    auto oscillator = Make();
    EXPECT_EQ(Save(*oscillator), ReadFile(KESTOWE_TEST_DATA "/NewOscillator.xml"));
    Drain();
}

TEST(MOscillatorXmlTest, EmptyElementLoadsTheDefaults)
{
    auto oscillator = Make();
    // Moves the edited settings, the mode and the rendered state away from the defaults first, so
    // the values checked after the load cannot simply be left over from creation.
    oscillator->EditedNormal.Shape = 2.0;
    oscillator->Normal.StepItemCount = 3;
    oscillator->Mode = MOscillatorMode::Harmonics;
    oscillator->InitializeByEdited();
    oscillator->Initialize();
    Load(*oscillator, "<Oscillator/>");
    EXPECT_EQ(oscillator->Mode, MOscillatorMode::Normal);
    EXPECT_EQ(oscillator->EditedNormal.Shape, 5.0);
    EXPECT_EQ(oscillator->RenderedNormal.Shape, 5.0);
    EXPECT_EQ(oscillator->Normal.StepItemCount, 8);
    // The peak of the sine at a quarter of the cycle shows that the load also rendered the
    // wavetable again.
    EXPECT_EQ(oscillator->GetWavetable()[2048], 1.0f);
    Drain();
}

TEST(MOscillatorXmlTest, LoadCases)
{
    struct Case
    {
        // Shown by SCOPED_TRACE when a check of this case fails.
        const char* Name;
        // The root is called O here and Oscillator elsewhere; the loader accepts both.
        const char* Text;
        std::function<void(const MOscillator&)> Check;
    } cases[] = {
        {"detection mode by name", "<O Mode=\"Harmonics\"><Harmonics DetectionMode=\"Quick\"/></O>",
         [](const MOscillator& o) { EXPECT_EQ(o.Harmonics.DetectionMode, 0); }},
        {"unknown detection mode", "<O Mode=\"Harmonics\"><Harmonics DetectionMode=\"Slow\"/></O>",
         [](const MOscillator& o) { EXPECT_EQ(o.Harmonics.DetectionMode, 2); }},
        {"missing detection mode", "<O Mode=\"Harmonics\"><Harmonics/></O>",
         [](const MOscillator& o) { EXPECT_EQ(o.Harmonics.DetectionMode, 2); }},
        {"unknown mode is normal", "<O Mode=\"Bells\" value=\"3\"/>",
         [](const MOscillator& o) {
             // An unknown name falls back to normal mode, and the other attributes are still read.
             EXPECT_EQ(o.Mode, 0);
             EXPECT_EQ(o.EditedNormal.Shape, 3.0);
         }},
        {"smoothness limited, shape loaded as it is", "<O Smoothness=\"2\" value=\"20\"/>",
         [](const MOscillator& o) {
             EXPECT_EQ(o.EditedNormal.Smoothness, 1.0);
             // The edited set keeps the 20 from the preset. The limit of 15, the last shape, is
             // applied only on the way to the rendered set.
             EXPECT_EQ(o.EditedNormal.Shape, 20.0);
             EXPECT_EQ(o.RenderedNormal.Shape, 15.0);
         }},
        {"the step pattern wins over items", "<O><Step STEPPRESET=\"7\" Item0=\"0.5\"/></O>",
         [](const MOscillator& o) {
             // The pattern gives 1 and -1 alternately, and the 0.5 of Item0 is not used.
             EXPECT_EQ(o.EditedNormal.StepValues[0], 1.0);
             EXPECT_EQ(o.EditedNormal.StepValues[1], -1.0);
         }},
        {"missing items default to 1", "<O><Step StepItemCount=\"3\" Item1=\"0.25\"><Item2 value=\"-0.5\"/></Step></O>",
         [](const MOscillator& o) {
             // Item0 is missing but lies within the count of 3, so it becomes 1.
             EXPECT_EQ(o.EditedNormal.StepValues[0], 1.0);
             EXPECT_EQ(o.EditedNormal.StepValues[1], 0.25);
             // An item may also be a child element with a value instead of an attribute.
             EXPECT_EQ(o.EditedNormal.StepValues[2], -0.5);
             // The fourth step lies outside the count and keeps the value of a new oscillator.
             EXPECT_EQ(o.EditedNormal.StepValues[3], -1.0);
         }},
        {"sizes and indices limited",
         "<O><Step StepItemCount=\"40\" StepDepth=\"1\" Types0=\"99\" Types1=\"-4\"/>"
         "<Operations Halve=\"3\" Skew=\"-7\"/></O>",
         [](const MOscillator& o) {
             // 40 steps become 32, type 99 becomes 36 and type -4 becomes 0, while Halve and Skew
             // are held between -1 and 1.
             EXPECT_EQ(o.Normal.StepItemCount, 32);
             EXPECT_EQ(o.Normal.StepTypes[0], 36);
             EXPECT_EQ(o.Normal.StepTypes[1], 0);
             EXPECT_EQ(o.EditedNormal.Halve, 1.0);
             EXPECT_EQ(o.EditedNormal.Skew, -1.0);
         }},
        {"the other end of the limits", "<O><Step StepItemCount=\"-5\"/><Operations Halve=\"-3\"/></O>",
         [](const MOscillator& o) {
             // At least one step always remains.
             EXPECT_EQ(o.Normal.StepItemCount, 1);
             EXPECT_EQ(o.EditedNormal.Halve, -1.0);
         }},
        {"numbers that are not finite keep the defaults",
         "<O value=\"1e999\" EnvelopeDepth=\"-1e999\"><Operations Phase=\"1e400\" PostScale=\"1e999\"/></O>",
         [](const MOscillator& o) {
             // These numbers are too large for a double and read as infinity. Such a value is
             // dropped and not limited: PostScale stays at its default of 1.
             EXPECT_EQ(o.EditedNormal.Shape, 5.0);
             EXPECT_EQ(o.EditedNormal.EnvelopeDepth, 0.0);
             EXPECT_EQ(o.EditedNormal.Phase, 0.0);
             EXPECT_EQ(o.EditedNormal.PostScale, 1.0);
         }},
        {"harmonics count limited", "<O Mode=\"Harmonics\"><Harmonics Count=\"5000\"/></O>",
         [](const MOscillator& o) { EXPECT_EQ(o.Harmonics.HarmonicsCount, 256); }},
        {"negative harmonics count", "<O Mode=\"Harmonics\"><Harmonics Count=\"-3\"/></O>",
         [](const MOscillator& o) {
             // A negative count becomes 0, and a sum of no harmonics is silence.
             EXPECT_EQ(o.Harmonics.HarmonicsCount, 0);
             // Looks at every 64th sample, 128 of the 8192.
             for (int k = 0; k < N; k += 64)
                 ASSERT_EQ(o.GetWavetable()[k], 0.0f);
         }},
        {"the older harmonics form",
         "<O Mode=\"Harmonics\"><Harmonics Count=\"3\" X0=\"1\" X1=\"0.5\" X2=\"0.25\" Y0=\"0.25\"/></O>",
         [](const MOscillator& o) {
             // The older form has one attribute for each harmonic, X for the magnitude and Y for
             // the phase. Y1 and Y2 are missing and give 0.
             EXPECT_EQ(o.EditedHarmonics.Magnitudes[0], 1.0f);
             EXPECT_EQ(o.EditedHarmonics.Magnitudes[1], 0.5f);
             EXPECT_EQ(o.EditedHarmonics.Magnitudes[2], 0.25f);
             EXPECT_EQ(o.EditedHarmonics.Phases[0], 0.25f);
             EXPECT_EQ(o.EditedHarmonics.Phases[1], 0.0f);
             EXPECT_EQ(o.EditedHarmonics.Phases[2], 0.0f);
             EXPECT_EQ(o.RenderedHarmonics.Magnitudes[2], 0.25f);
         }},
        {"stored analysis read only with SampleAvailable",
         "<O Mode=\"Harmonics\"><Harmonics Count=\"2\"><SampleMagnitudes>$KLUv-SAMYQAAAACAPwAAAAAAAAAA</SampleMagnitudes>"
         "</Harmonics></O>",
         [](const MOscillator& o) {
             // The element does hold data, but without the SampleAvailable mark it is skipped and
             // the magnitudes stay 0.
             EXPECT_FALSE(o.Harmonics.SampleAvailable);
             EXPECT_EQ(o.Harmonics.SampleMagnitudes[0], 0.0f);
         }},
        {"a file path keeps only its name", "<O Mode=\"Harmonics\"><Harmonics SampleFilePath=\"/home/someone/a.wav\"/></O>",
         [](const MOscillator& o) { EXPECT_EQ(o.Harmonics.SampleFilePath.GetSTDString(), "a.wav"); }},
        {"a missing custom sample", "<O/>",
         [](const MOscillator& o) {
             // Without the element the depth is 0 too, so the sample plays no part in the shape.
             EXPECT_FALSE(o.Normal.CustomSampleLoaded);
             EXPECT_EQ(o.EditedNormal.CustomSampleDepth, 0.0);
         }},
        {"a custom sample without value", "<O><CustomSample Depth=\"0.5\"/></O>",
         [](const MOscillator& o) {
             // The element alone marks the sample as loaded, even when it carries no bytes, and
             // its depth is kept.
             EXPECT_TRUE(o.Normal.CustomSampleLoaded);
             EXPECT_EQ(o.EditedNormal.CustomSampleDepth, 0.5);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        // A new oscillator for each case, so that no case starts with values loaded by the one
        // before.
        auto oscillator = Make();
        Load(*oscillator, c.Text);
        c.Check(*oscillator);
        // Loading is not an edit: no change may be left marked.
        EXPECT_FALSE(oscillator->EditedChanged);
    }
    Drain();
}

TEST(MOscillatorXmlTest, ClampedPresetRendersWithinTheCycle)
{
    // Halve, the step count and types and the harmonics count from a preset steer indices: the
    // loaded values are limited, and the renders stay inside their arrays (AddressSanitizer).
    auto oscillator = Make();
    // Types31 belongs to the last of the 32 steps, and both types lie above the highest, 36. The
    // phase 1e30 is finite, so the check for infinite numbers lets it through and the render has
    // to cope with it.
    Load(*oscillator,
         "<O value=\"3.5\"><Step StepItemCount=\"40\" StepDepth=\"0.5\" Types0=\"99\" Types31=\"37\"/>"
         "<Operations Halve=\"3\" Skew=\"5\" FullSkew=\"-400\" Harmonic8=\"0.5\" HarmonicPhase8=\"1e30\"/></O>");
    for (int k = 0; k < N; ++k)
        ASSERT_TRUE(std::isfinite(oscillator->GetWavetable()[k])) << k;
    // Without "Magnitudes" the older form is read: 256 missing keys give silence.
    Load(*oscillator, "<O Mode=\"Harmonics\"><Harmonics Count=\"5000\"/></O>");
    EXPECT_EQ(oscillator->Harmonics.HarmonicsCount, 256);
    for (int k = 0; k < N; ++k)
        ASSERT_EQ(oscillator->GetWavetable()[k], 0.0f) << k;
    Drain();
}

TEST(MOscillatorXmlTest, HarmonicsRoundTripAsCompressedLittleEndianFloats)
{
    auto oscillator = Make();
    oscillator->Mode = MOscillatorMode::Harmonics;
    // The highest count allowed, so the arrays are written at full length.
    oscillator->Harmonics.HarmonicsCount = 256;
    for (int k = 0; k < 256; ++k)
    {
        // Nearly all the magnitudes and phases differ from their neighbours, so a value stored at
        // the wrong index would be noticed.
        oscillator->EditedHarmonics.Magnitudes[k] = 1.0f / (k + 1);
        oscillator->EditedHarmonics.Phases[k] = (k % 10) / 10.0f;
    }
    oscillator->EditedHarmonics.Sharpen = 0.25;
    oscillator->Harmonics.SampleAvailable = true;
    oscillator->Harmonics.SampleMagnitudes[3] = 0.75f;
    oscillator->Harmonics.SampleFilePath = MStringT<60>("/home/someone/Samples/cello.wav");
    const std::string text = Save(*oscillator);
    // The text holds only the name of the file, without its folders.
    EXPECT_NE(text.find("SampleFilePath=\"cello.wav\""), std::string::npos) << text;
    // Saving shortens the path in the text alone; the oscillator keeps the full one.
    EXPECT_EQ(oscillator->Harmonics.SampleFilePath.GetSTDString(), "/home/someone/Samples/cello.wav");

    // Decoded without the program's own reader, then compared exactly, since the floats are stored
    // bit for bit.
    const std::vector<float> magnitudes = LittleEndianFloats(ReadFile(DecodeValue(text, "Magnitudes", "m.bin", true)));
    ASSERT_EQ(magnitudes.size(), 256u);
    for (int k = 0; k < 256; ++k)
        ASSERT_EQ(magnitudes[k], oscillator->EditedHarmonics.Magnitudes[k]) << k;

    auto loaded = Make();
    Load(*loaded, text);
    EXPECT_EQ(loaded->Mode, MOscillatorMode::Harmonics);
    EXPECT_EQ(loaded->Harmonics.HarmonicsCount, 256);
    // 1024 bytes are the 256 floats of the array.
    EXPECT_EQ(std::memcmp(loaded->EditedHarmonics.Magnitudes, oscillator->EditedHarmonics.Magnitudes, 1024), 0);
    EXPECT_EQ(std::memcmp(loaded->EditedHarmonics.Phases, oscillator->EditedHarmonics.Phases, 1024), 0);
    EXPECT_EQ(loaded->EditedHarmonics.Sharpen, 0.25);
    EXPECT_EQ(loaded->Harmonics.Seed, oscillator->Harmonics.Seed);
    EXPECT_TRUE(loaded->Harmonics.SampleAvailable);
    EXPECT_EQ(loaded->Harmonics.SampleMagnitudes[3], 0.75f);
    // Saving the loaded oscillator gives the same text, so nothing that is written gets lost or
    // altered by the load.
    EXPECT_EQ(Save(*loaded), text);
    Drain();
}

TEST(MOscillatorXmlTest, NormalSettingsSaveLoadSave)
{
    auto oscillator = Make();
    // A reference, not a copy: the comparison at the end reads the first oscillator's values
    // through it.
    MOscillator::ParameterSetNormal& set = oscillator->EditedNormal;
    set.Shape = 7.5;
    set.Smoothness = 0.25;
    set.EnvelopeDepth = 0.5;
    set.StepDepth = 0.3;
    set.StepValues[2] = 0.125;
    set.Phase = 0.1;
    set.Halve = -0.5;
    set.PostEnable = true;
    set.PostScale = 1.5;
    set.HarmonicAmplitude[6] = 0.25;
    set.HarmonicPhase[6] = 0.5;
    oscillator->Normal.StepItemCount = 5;
    oscillator->Normal.StepTypes[4] = 17;
    oscillator->Normal.StepBaseLowest = false;
    oscillator->Normal.Fundamental = 0.5;
    oscillator->Normal.TransformEnable = true;
    oscillator->Normal.AmplitudeTransformEnable = true;
    // Becomes the second point, so the default shape grows from four points to five.
    oscillator->Normal.CustomShape.Points.Insert(1, new MEnvelopeItem(0.1, 0.5));
    oscillator->Invert = true;
    oscillator->Zoom.MinX = 0.25;
    oscillator->Zoom.LY = 1;
    // Nothing was committed or rendered after the changes, so the text has to come from the edited
    // set.
    const std::string text = Save(*oscillator);
    auto loaded = Make();
    Load(*loaded, text);
    EXPECT_EQ(Save(*loaded), text);
    EXPECT_EQ(loaded->EditedNormal.StepValues[2], 0.125);
    EXPECT_EQ(loaded->Normal.StepTypes[4], 17);
    EXPECT_EQ(loaded->Normal.CustomShape.GetCount(), 5);
    EXPECT_EQ(loaded->Zoom.MinX, 0.25);
    EXPECT_TRUE(loaded->Invert);
    // The load passed the edited values on to the rendered set without a further call.
    const MOscillator::ParameterSetNormal& rendered = loaded->RenderedNormal;
    EXPECT_EQ(rendered.Shape, 7.5);
    EXPECT_EQ(rendered.Halve, -0.5);
    EXPECT_TRUE(rendered.PostEnable);
    EXPECT_EQ(rendered.PostScale, 1.5);
    EXPECT_EQ(rendered.HarmonicPhase[6], 0.5);
    // Compares the whole array. The steps beyond the count of 5 agree as well, because both
    // oscillators still hold their defaults there.
    EXPECT_EQ(std::memcmp(rendered.StepValues, set.StepValues, sizeof set.StepValues), 0);
    Drain();
}

TEST(MOscillatorXmlTest, CustomSampleIsAStandardFlacStream)
{
    auto oscillator = Make();
    oscillator->Normal.CustomSampleLoaded = true;
    // Three periods over the cycle at 0.8 of full scale.
    for (int k = 0; k < N; ++k)
        oscillator->Normal.CustomSample[k] = static_cast<float>(0.8 * std::sin(2 * Pi * 3 * k / N));
    oscillator->EditedNormal.CustomSampleDepth = 0.75;
    const std::string text = Save(*oscillator);
    // The last argument is false because the stream is stored as plain base64; FLAC is compressed
    // already.
    const std::string flac = DecodeValue(text, "CustomSample", "custom.flac", false);
    int status = -1;
    // Has the reference decoder run through the stream, which would report a broken frame or
    // checksum.
    const std::string report = RunTool("flac -t -s " + flac + " 2>&1", &status);
    EXPECT_EQ(status, 0) << report;
    const std::string list = RunTool("metaflac --list --block-type=STREAMINFO " + flac);
    EXPECT_NE(list.find("channels: 1"), std::string::npos) << list;
    EXPECT_NE(list.find("bits-per-sample: 24"), std::string::npos) << list;
    EXPECT_NE(list.find("sample_rate: 48000"), std::string::npos) << list;
    // Exactly one cycle of the wavetable.
    EXPECT_NE(list.find("total samples: 8192"), std::string::npos) << list;

    auto loaded = Make();
    Load(*loaded, text);
    EXPECT_TRUE(loaded->Normal.CustomSampleLoaded);
    EXPECT_EQ(loaded->EditedNormal.CustomSampleDepth, 0.75);
    // Looks at every 11th sample. The tolerance covers the rounding to 24 bits and the small
    // change of scale described below.
    for (int k = 0; k < N; k += 11)
        ASSERT_NEAR(loaded->Normal.CustomSample[k], oscillator->Normal.CustomSample[k], 1e-4) << k;
    // The FLAC writer scales by 8388605 and the reader by 1/8388608, so each save and load of the
    // cycle scales it by about 0.9999996: the text is the same apart from the stream.
    const std::string second = Save(*loaded);
    // Cuts out the whole element from both texts before they are compared, so the rest has to be
    // identical.
    const std::regex stream("<CustomSample[^>]*>[^<]*</CustomSample>");
    EXPECT_EQ(std::regex_replace(second, stream, ""), std::regex_replace(text, stream, ""));
    Drain();
}

TEST(MOscillatorXmlTest, EmbeddedStreamsOfOtherLengths)
{
    {
        auto oscillator = Make();
        MXmlItem element;
        // Half a cycle. The load is accepted and the sample counts as loaded, but the cycle stays
        // silent; the shorter stream is not copied in part.
        CustomSampleElement(element, FlacStream(4096), true);
        Load(*oscillator, element);
        EXPECT_TRUE(oscillator->Normal.CustomSampleLoaded);
        for (int k = 0; k < N; ++k)
            ASSERT_EQ(oscillator->Normal.CustomSample[k], 0.0f) << k;
    }
    {
        // One cycle is all that is kept: a longer stream stops at the cap and is refused.
        auto oscillator = Make();
        MXmlItem element;
        CustomSampleElement(element, FlacStream(50000), true);
        // 50000 samples are far more than the 8192 of a cycle, so here the load throws.
        const MException error = Thrown([&] { Load(*oscillator, element); });
        EXPECT_EQ(error.GetMessage().GetSTDString(), "Could not load FLAC file.");
        // The refused sample must not leave the oscillator marked as having one.
        EXPECT_FALSE(oscillator->Normal.CustomSampleLoaded);
    }
    Drain();
}

TEST(MOscillatorXmlTest, FailedLoadRestoresAndRendersTheSettingsBefore)
{
    struct Case
    {
        const char* Name;
        // The raw case holds 32764 bytes, one float less than the 8192 * 4 = 32768 of a full
        // cycle, so it tests the check of the length.
        std::vector<unsigned char> Bytes;
        bool Flac;
        const char* Message;
    } cases[] = {
        {"undecodable stream", std::vector<unsigned char>(300, 0x55), true, "Could not load FLAC file."},
        {"short raw sample", std::vector<unsigned char>(32764, 0), false, "Value doesn't have correct format."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        auto oscillator = Make();
        // These settings are only edited, not committed: until the load, the rendered set still
        // has the shape 5 of a new oscillator.
        oscillator->EditedNormal.Shape = 13.0;
        oscillator->Normal.StepItemCount = 4;
        oscillator->Zoom.MaxX = 0.5;
        const std::string before = Save(*oscillator);
        std::vector<float> expected(N);
        // The cycle that the recovery has to produce, rendered here into a separate buffer.
        oscillator->RenderEdited(expected.data());

        MXmlItem element;
        CustomSampleElement(element, c.Bytes, c.Flac);
        // A valid attribute next to the bad sample. The shape 2 must not survive the failed load
        // either.
        element.SetAttribute("value", MVariant(2.0));
        const MException error = Thrown([&] { Load(*oscillator, element); });
        EXPECT_EQ(error.GetMessage().GetSTDString(), c.Message);
        // The saved text covers the settings as a whole, including the step count and the zoom.
        EXPECT_EQ(Save(*oscillator), before);
        // It was 5 before the load, so the recovery did more than put the values back: it also
        // rendered them.
        EXPECT_EQ(oscillator->RenderedNormal.Shape, 13.0);
        EXPECT_EQ(std::vector<float>(oscillator->GetWavetable(), oscillator->GetWavetable() + N), expected);
    }
    Drain();
}

TEST(MOscillatorXmlTest, OlderRawCustomSample)
{
    std::vector<float> samples(N);
    for (int k = 0; k < N; ++k)
        samples[k] = k / 8192.0f;
    // 8192 floats of 4 bytes, the one length at which the raw form makes up a full cycle.
    std::vector<unsigned char> bytes(32768);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    auto oscillator = Make();
    MXmlItem element;
    CustomSampleElement(element, bytes, false);
    Load(*oscillator, element);
    EXPECT_EQ(oscillator->Normal.CustomSample[4096], 0.5f);
    // The depth of 1 given in the element has reached the rendered set.
    EXPECT_EQ(oscillator->RenderedNormal.CustomSampleDepth, 1.0);
    Drain();
}

TEST(MOscillatorXmlTest, PresetsSaveAndLoadThroughTheStore)
{
    auto oscillator = Make();
    // Left uncommitted, so the preset can get the 9 only from the edited set.
    oscillator->EditedNormal.Shape = 9.0;
    MControl control;
    MXmlItem preset("preset");
    EXPECT_TRUE(oscillator->SavePreset(preset, 0, control, true, MStringT<60>()));
    auto loaded = Make();
    EXPECT_TRUE(loaded->LoadPreset(preset, nullptr));
    // Loading a preset renders as well; no call to Initialize() is needed afterwards.
    EXPECT_EQ(loaded->RenderedNormal.Shape, 9.0);
    Drain();
}
