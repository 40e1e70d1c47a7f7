/*
 * Drives the generator window through its handlers, values and presets and checks what arrives in
 * the oscillator. Make opens a window on the fixture's oscillator, and the tests then compare
 * three sets of data: Harmonics with the sample and the seed, EditedHarmonics as the window
 * changes it, and RenderedHarmonics or the wavetable as published. Whether an edit is published at
 * once depends on the oscillator's owner, its Assignable flag and the listeners on its change
 * event. Dialog answers have to be arranged before the load handler runs, and the window has to go
 * before the oscillator it was built on.
 */
#include "instruments/MHarmonicsGenerator.h"

#include "instruments/MOscillatorEditor.h"
#include "kernel/MRand.h"
#include "kernel/MXmlItem.h"
#include "mwindows/controls/MEdit.h"
#include "mwindows/controls/MSwitcher.h"
#include "mwindows/core/MControlValue.h"
#include "mwindows/values/MValue.h"

#include "OscillatorWindowSupport.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

//==============================================================================
// The harmonics generator window on an oscillator in the built-in style: which sample controls
// show, the seed draw, detection mode texts, deferred and immediate generation, the render when
// nobody takes the request, the analysis of a newly chosen file (real dialog, sox sine), presets
// both ways, and sample paths from settings that are never opened.
//==============================================================================

using namespace OscillatorWindowTest;

namespace
{
class MHarmonicsGeneratorTest : public OscillatorWindowFixture
{
protected:
    void TearDown() override
    {
        // The generator window was built on the oscillator and the editor window of the base
        // fixture, so it is destroyed before the base takes those down.
        Window_.reset();
        OscillatorWindowFixture::TearDown();
    }

    MOscillatorEditorHarmonicsGenerator& Make()
    {
        // The new window is built before the assignment destroys the one held, so two would exist
        // on the same oscillator for a moment. Tests that open several in turn reset Window_ in
        // between.
        Window_ = std::make_unique<MOscillatorEditorHarmonicsGenerator>(*Oscillator, *Window);
        Open(*Window_);
        return *Window_;
    }

    MControl& Get(const std::string& id)
    {
        MControl* control = Find(*Window_, id);
        EXPECT_NE(control, nullptr) << id;
        return *control;
    }

    /** Which of the sample analyser's controls are visible, by ID. */
    std::map<std::string, bool> Shown()
    {
        std::map<std::string, bool> shown;
        for (const char* id : {"SampleRatio", "SampleAveraging", "DetectionMode", "File", "Log", "Sample", "SamplePeriod"})
            shown[id] = Get(id).Flags.Visible;
        return shown;
    }

    /** A preset of the generator settings with the path given (written as the settings carry it). */
    void PresetNaming(const std::string& path, MXmlItem& preset)
    {
        // The path is set after the save, so it has the last word over whatever the window wrote
        // under that attribute.
        EXPECT_TRUE(Window_->SavePreset(preset, 0, *Window_, true, MStringT<60>("p")));
        preset.SetAttribute("SampleFilePath", MVariant(MStringT<60>(path.c_str())));
    }

    std::unique_ptr<MOscillatorEditorHarmonicsGenerator> Window_;
};

// Compared as a whole map with the result of Shown, so it must list exactly the IDs that Shown
// asks for; an ID added in one place only fails every comparison.
const std::map<std::string, bool> Nothing = {{"SampleRatio", false}, {"SampleAveraging", false}, {"DetectionMode", false},
                                             {"File", true},         {"Log", false},             {"Sample", false},
                                             {"SamplePeriod", false}};

// Returns a copy, so that a table taken before an action can still be compared after the
// oscillator has rendered again.
std::vector<float> Wavetable(MOscillator& oscillator)
{
    return std::vector<float>(oscillator.GetWavetable(), oscillator.GetWavetable() + MOscillator::TableLength);
}

// Renders the edited harmonics into a table of its own and leaves the oscillator's wavetable out
// of it, which gives the tests an independent value to hold the published wavetable against.
std::vector<float> EditedRender(MOscillator& oscillator)
{
    std::vector<float> table(MOscillator::TableLength);
    oscillator.RenderEdited(table.data());
    return table;
}
} // namespace

TEST_F(MHarmonicsGeneratorTest, SampleControlsFollowTheSampleAndTheStoredHarmonics)
{
    MOscillatorEditorHarmonicsGenerator& window = Make();
    EXPECT_EQ(Shown(), Nothing) << "a fresh oscillator: only Load file";

    // Harmonics of an analysis, but no sample file with them.
    Oscillator->Harmonics.SampleAvailable = true;
    Oscillator->Harmonics.SampleMagnitudes[0] = 0.5f;
    MXmlItem preset;
    PresetNaming("", preset);
    // Cleared between saving and loading, so the flag can only be true again because the preset
    // brought it back.
    Oscillator->Harmonics.SampleAvailable = false;
    ASSERT_TRUE(window.LoadPreset(preset, nullptr));
    EXPECT_TRUE(Oscillator->Harmonics.SampleAvailable);
    EXPECT_EQ(Oscillator->Harmonics.SampleMagnitudes[0], 0.5f);
    auto withRatio = Nothing;
    withRatio["SampleRatio"] = true;
    EXPECT_EQ(Shown(), withRatio);

    // The answer to the dialog is arranged first, because OnLoadSample opens the dialog and has
    // the user's choice by the time it returns.
    ChooseInDialog(SoxSine());
    MOnNotifyParams params;
    window.OnLoadSample(params);
    for (const auto& [id, shown] : Shown())
        EXPECT_TRUE(shown) << id;
}

TEST_F(MHarmonicsGeneratorTest, ANewFileIsAnalysedAtOnce)
{
    // The analysis needs at least one table length of audio.
    const std::string sine = SoxSine("second.wav", "1");
    MOscillatorEditorHarmonicsGenerator& window = Make();
    Counter editorChanges;
    Window->OnChange.Add(&editorChanges, &Counter::OnNotify);
    ChooseInDialog(sine);
    MOnNotifyParams params;
    window.OnLoadSample(params);
    const std::string status = Oscillator->Harmonics.Status.GetSTDString();
    // rfind with start position 0 can only match at the beginning, so this checks the prefix and
    // lets the status carry further text after it.
    EXPECT_EQ(status.rfind("Sample was analyzed successfully.", 0), 0u) << status;
    EXPECT_TRUE(Oscillator->Harmonics.SampleAvailable);
    EXPECT_EQ(Oscillator->Harmonics.SampleFilePath.GetSTDString(), sine);
    EXPECT_EQ(window.LogEdit->GetText().GetSTDString(), status);
    EXPECT_EQ(Oscillator->Harmonics.SamplePeriod.Length, MOscillator::TableLength);
    EXPECT_EQ(editorChanges.Notifications, 1);
    EXPECT_EQ(window.SampleImage.Buffer, &Oscillator->Harmonics.Sample);

    // A cancelled dialog keeps the sample.
    CancelDialog();
    // 48000 samples are the one second loaded above; a cancel that cleared or replaced the sample
    // would change the length.
    window.OnLoadSample(params);
    EXPECT_EQ(Oscillator->Harmonics.Sample.Length, 48000);
}

TEST_F(MHarmonicsGeneratorTest, RandomSeedIsOneDrawOfTheGlobalGenerator)
{
    MOscillatorEditorHarmonicsGenerator& window = Make();
    // The generator is global to the process, so its state is put back at the end and other tests
    // draw the same numbers as without this one.
    const std::uint64_t saved = MRand::Global.GetState();
    constexpr std::uint64_t a = 0x5DEECE66Dull, mask = (std::uint64_t(1) << 48) - 1;
    // The inverse of a modulo 2^48 (Newton's iteration), to find the state before a wanted draw.
    std::uint64_t inverse = 1;
    // The start value 1 is right modulo 2 because a is odd, and each round doubles the number of
    // correct low bits: 2, 4, 8, 16, 32, 64. Six rounds therefore cover the 48 bits needed.
    for (int i = 0; i < 6; ++i)
        inverse = (inverse * (2 - a * inverse)) & mask;
    // Undoes one step next = a * state + 11 modulo 2^48. Unsigned wraparound in the subtraction
    // and the product does no harm, since 2^48 divides 2^64 and the mask comes last.
    const auto stateBefore = [&](std::uint64_t next) { return ((next - 11) * inverse) & mask; };

    // The seed is the upper 32 of the 48 bits: 0x123456789ABC gives 0x12345678. The largest draw,
    // 0xFFFFFFFF, is the exception and becomes 0, while 0xFFFFFFFE is still kept as it is.
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {
        {0xFFFFFFFF0000ull, 0}, {0x123456789ABCull, 0x12345678}, {0xFFFFFFFE0000ull, 0xFFFFFFFE}};
    MOnNotifyParams params;
    for (auto [next, seed] : cases)
    {
        MRand::Global.SetState(stateBefore(next));
        window.OnGenerate(params);
        EXPECT_EQ(Oscillator->Harmonics.Seed, seed) << std::hex << next;
    }
    MRand::Global.SetState(saved);
}

TEST_F(MHarmonicsGeneratorTest, DetectionModeTexts)
{
    MOscillatorEditorHarmonicsGenerator& window = Make();
    MValue& mode = *window.DetectionModeSwitcher->Value;
    // Texts match whatever their case, and an unknown or an empty text ends at index 2.
    const std::pair<const char*, int> cases[] = {{"accurate BY detection", 1}, {"QUICK", 0}, {"Accurate by pitch", 2},
                                                 {"no such mode", 2},          {"", 2},       {"Quick", 0}};
    for (auto [text, index] : cases)
    {
        mode.SetText_(MStringT<60>(text));
        EXPECT_EQ(Oscillator->Harmonics.DetectionMode, index) << text;
    }
    // Written straight into the oscillator, past the value object, so that EnsureRange has an
    // index above the last mode to bring back to 2.
    Oscillator->Harmonics.DetectionMode = 7;
    mode.EnsureRange();
    EXPECT_EQ(Oscillator->Harmonics.DetectionMode, 2);
}

TEST_F(MHarmonicsGeneratorTest, DeferredKnobsChangeOnlyTheEditedSet)
{
    MOscillatorParameterBlock owner;
    // Only an assignable oscillator that has an owner defers; the other two rows each lack one of
    // the conditions and must publish at once.
    const std::pair<MOscillatorParameterBlock*, bool> cases[] = {{&owner, true}, {&owner, false}, {nullptr, true}};
    for (auto [ownerPointer, assignable] : cases)
    {
        Oscillator->Owner = ownerPointer;
        Oscillator->Assignable = assignable;
        // Every round starts with the edited and the rendered set equal at slope -0.5, so any
        // difference afterwards comes from the knob.
        Oscillator->EditedHarmonics.Slope = -0.5;
        Oscillator->HarmonicGenerator(Oscillator->EditedHarmonics);
        Oscillator->InitializeByEdited();
        MOscillatorEditorHarmonicsGenerator& window = Make();
        const std::vector<float> before(Oscillator->RenderedHarmonics.Magnitudes,
                                        Oscillator->RenderedHarmonics.Magnitudes + MOscillator::HarmonicCount);
        auto& slope = dynamic_cast<MControlValue&>(Get("Slope"));
        // Ratio 1.0 is the top of the knob's range, a slope of 1.0. The change handler is then run
        // directly, so the checks need not wait for a notification.
        slope.Value->SetRatio(1.0);
        slope.ExecuteOnChangeImmediately();
        EXPECT_EQ(Oscillator->EditedHarmonics.Slope, 1.0);
        const bool deferred = ownerPointer != nullptr && assignable;
        EXPECT_EQ(Oscillator->RenderedHarmonics.Slope, deferred ? -0.5 : 1.0);
        const std::vector<float> after(Oscillator->RenderedHarmonics.Magnitudes,
                                       Oscillator->RenderedHarmonics.Magnitudes + MOscillator::HarmonicCount);
        // When deferred, the published magnitudes must be untouched; otherwise they must really
        // differ, which shows that the harmonics were generated anew and not just the slope
        // copied.
        EXPECT_EQ(after == before, deferred);

        // "Random seed" publishes in any case.
        MOnNotifyParams params;
        window.OnGenerate(params);
        EXPECT_EQ(Oscillator->RenderedHarmonics.Slope, 1.0);
        Window_.reset();
    }
    // The owner is a local of this test while the oscillator belongs to the fixture, so the
    // pointer must not outlive this scope.
    Oscillator->Owner = nullptr;
}

TEST_F(MHarmonicsGeneratorTest, GenerateRendersWhenNobodyTakesTheRequest)
{
    // The wavetable has to come from the harmonics before the first copy is taken, or the
    // comparisons below would not measure the edit.
    Oscillator->Mode = MOscillatorMode::Harmonics;
    Oscillator->Initialize();
    MOscillatorEditorHarmonicsGenerator& window = Make();
    Oscillator->EditedHarmonics.Slope = 0.8;
    Oscillator->EditedHarmonics.Harmonicity = -0.3;
    const std::vector<float> old = Wavetable(*Oscillator);
    window.Generate(true);
    // Without this check the next one could pass on a table that had not changed at all.
    EXPECT_NE(Wavetable(*Oscillator), old);
    EXPECT_EQ(Wavetable(*Oscillator), EditedRender(*Oscillator)) << "the wavetable plays what is shown";

    // With a listener (a plugin) the request waits for it, queued once.
    Counter requests;
    Oscillator->OnEditedChange.Add(&requests, &Counter::OnNotify);
    const std::vector<float> kept = Wavetable(*Oscillator);
    Oscillator->EditedHarmonics.Slope = -0.8;
    // Asked for twice before the queue is drained: the second request joins the pending one, so
    // the listener hears of both once.
    window.Generate(true);
    window.Generate(true);
    EXPECT_EQ(Wavetable(*Oscillator), kept);
    EXPECT_EQ(Oscillator->OnEditedChange.GetPendingCount(), 1);
    OscillatorTest::Drain();
    EXPECT_EQ(requests.Notifications, 1);
    // Delivery alone renders nothing; the two flags stay set to tell the listener what is left to
    // do.
    EXPECT_TRUE(Oscillator->EditedChanged);
    EXPECT_TRUE(Oscillator->RegenerateHarmonics);
}

TEST_F(MHarmonicsGeneratorTest, PresetsRoundTrip)
{
    MOscillatorEditorHarmonicsGenerator& window = Make();
    Oscillator->EditedHarmonics.Harmonicity = 0.25;
    Oscillator->EditedHarmonics.Noise = 0.5;
    Oscillator->Harmonics.Seed = 1234;
    Oscillator->Harmonics.DetectionMode = 0;
    MXmlItem preset;
    ASSERT_TRUE(window.SavePreset(preset, 0, window, true, MStringT<60>("p")));
    std::vector<float> expected(MOscillator::HarmonicCount);
    // Generated from the very settings and seed just saved, so equal magnitudes after the load
    // show that the preset leads to the same harmonics again.
    window.Generate(true);
    std::copy_n(Oscillator->EditedHarmonics.Magnitudes, MOscillator::HarmonicCount, expected.begin());

    // Moves the settings away from the saved ones, so that the load has something to restore.
    window.RandomizeUsingPresets();
    EXPECT_NE(Oscillator->Harmonics.Seed, 1234u);
    ASSERT_TRUE(window.LoadPreset(preset, nullptr));
    EXPECT_EQ(Oscillator->EditedHarmonics.Harmonicity, 0.25);
    EXPECT_EQ(Oscillator->EditedHarmonics.Noise, 0.5);
    EXPECT_EQ(Oscillator->Harmonics.Seed, 1234u);
    EXPECT_EQ(Oscillator->Harmonics.DetectionMode, 0);
    EXPECT_EQ(std::vector<float>(Oscillator->EditedHarmonics.Magnitudes,
                                 Oscillator->EditedHarmonics.Magnitudes + MOscillator::HarmonicCount),
              expected);
    EXPECT_EQ(Oscillator->RenderedHarmonics.Harmonicity, 0.25) << "a preset load publishes";
}

TEST_F(MHarmonicsGeneratorTest, PathsFromSettingsAreNeverOpened)
{
    // A FIFO or a device would block or never end; a missing file, or one the user did not choose
    // in this run, is not read either. The sine is a readable WAV nobody chose.
    const std::string fifo = ScratchPath("pipe.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string sine = SoxSine("unchosen.wav");
    const std::string big = ScratchPath("big.wav");
    std::filesystem::copy_file(SoxSine("big-source.wav"), big);
    // One byte over the limit. The file starts as a copy of a real WAV and is only lengthened, so
    // its size is what rules it out.
    std::filesystem::resize_file(big, MOscillatorEditorHarmonicsGenerator::MaxSampleFileBytes + 1);
    const std::string paths[] = {fifo, "/dev/zero", "/dev/stdin", ScratchPath("missing.wav"), sine, big};

    MOscillatorEditorHarmonicsGenerator& window = Make();
    for (const std::string& path : paths)
    {
        MXmlItem preset;
        PresetNaming(path, preset);
        ASSERT_TRUE(window.LoadPreset(preset, nullptr)) << path;
        EXPECT_EQ(Oscillator->Harmonics.Sample.Length, 0) << path;
        EXPECT_EQ(Shown(), Nothing) << path;
    }

    // Kept in memory as a full path (a state of this run): only a file the user chose is read
    // again, and only a regular file within the size limit.
    Window_.reset();
    // These three now count as chosen, so their refusal below has to come from the kind of file or
    // its size. The other paths stay unchosen.
    for (const std::string& path : {fifo, std::string("/dev/zero"), big})
        MOscillatorEditorHarmonicsGenerator::RememberChosenFile(MStringT<60>(path.c_str()));
    for (const std::string& path : paths)
    {
        Oscillator->Harmonics.Sample.Clear();
        Oscillator->Harmonics.SampleFilePath = MStringT<60>(path.c_str());
        // The path is put into the oscillator while no window is open, because it is the opening
        // of a window that reads a remembered file again.
        Make();
        EXPECT_EQ(Oscillator->Harmonics.Sample.Length, 0) << path;
        Window_.reset();
    }
    // The counterpart to the refusals: a regular, chosen file of ordinary size is read, so the
    // zero lengths above do not just mean that reopening never reads.
    const std::string chosen = SoxSine("chosen.wav");
    MOscillatorEditorHarmonicsGenerator::RememberChosenFile(MStringT<60>(chosen.c_str()));
    Oscillator->Harmonics.SampleFilePath = MStringT<60>(chosen.c_str());
    Make();
    EXPECT_EQ(Oscillator->Harmonics.Sample.Length, 4800) << "a file chosen in this run is read again";
    EXPECT_TRUE(Get("Sample").Flags.Visible);
}
