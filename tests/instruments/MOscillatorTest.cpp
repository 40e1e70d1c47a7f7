/*
 * Exercises one oscillator object through its public fields and its wavetable: the state after
 * creation, commit and preview of edited settings, shape names, notifications and randomization.
 * Tests change the edited set, then either commit it with InitializeByEdited() and Initialize() or
 * render it into a buffer of their own with RenderEdited(). Notifications are queued, so the tests
 * that create an oscillator end with Drain(), which delivers what still waits before the
 * oscillator goes away.
 */
#include "OscillatorTestSupport.h"

#include "instruments/MInstruments.h"
#include "mwindows/values/MValueHooks.h"

#include <gtest/gtest.h>

#include <vector>

using namespace OscillatorTest;

TEST(MOscillatorTest, NewOscillatorRendersOneSineCycle)
{
    auto oscillator = Make();
    EXPECT_EQ(oscillator->Mode, MOscillatorMode::Normal);
    EXPECT_EQ(oscillator->EditedNormal.Shape, 5.0);
    const float* w = oscillator->GetWavetable();
    for (int k = 0; k < N; ++k)
        ASSERT_NEAR(w[k], std::sin(2 * Pi * k / N), 2e-7) << k;
    // A quarter of the 8192 samples, where the sine peaks; the sample has to be exactly 1, not
    // just near it.
    EXPECT_EQ(w[2048], 1.0f);
    // One guard sample before the cycle and two after it repeat the other end, so a read that
    // needs neighbours can run over either end without wrapping its index.
    EXPECT_EQ(w[-1], w[N - 1]);
    EXPECT_EQ(w[N], w[0]);
    EXPECT_EQ(w[N + 1], w[1]);
    EXPECT_EQ(oscillator->Interpolator.Table, w);
    EXPECT_EQ(oscillator->Interpolator.Ratio, 1.0);
    EXPECT_EQ(oscillator->Interpolator.Length, 8192.0);
    EXPECT_EQ(oscillator->Lock, &oscillator->RWLock);
    EXPECT_EQ(oscillator->HighlightPosition, -1.0);
    EXPECT_EQ(oscillator->HighestHarmonic, INT32_MAX);
    EXPECT_NE(oscillator->Harmonics.Seed, 0xFFFFFFFFu);
    EXPECT_EQ(oscillator->Harmonics.HarmonicsCount, 32);
    EXPECT_EQ(oscillator->Normal.StepItemCount, 8);
    EXPECT_EQ(oscillator->EditedNormal.StepValues[1], -1.0);
    EXPECT_EQ(oscillator->Normal.CustomShape.GetCount(), 4);
    EXPECT_TRUE(oscillator->Normal.HasDefaultCustomShape());
    EXPECT_EQ(oscillator->Normal.AmplitudeTransform.MinX, -1.0);
    EXPECT_EQ(oscillator->Zoom.MaxY, 1.0);
    Drain();
}

TEST(MOscillatorTest, ClampedGuardSamples)
{
    auto oscillator = Make();
    // With this off, the guard samples repeat the nearest end sample instead of wrapping round.
    oscillator->Interpolate10 = false;
    oscillator->EditedNormal.Shape = 13.0;
    oscillator->InitializeByEdited();
    oscillator->Initialize();
    const float* w = oscillator->GetWavetable();
    EXPECT_EQ(w[-1], w[0]);
    EXPECT_EQ(w[N], w[N - 1]);
    EXPECT_EQ(w[N + 1], w[N - 1]);
    // The two ends of this shape differ, so wrapped guards could not pass the checks above.
    EXPECT_NE(w[N], w[0]);
    Drain();
}

TEST(MOscillatorTest, ShapeTexts)
{
    struct Case
    {
        // The whole part picks a shape and the fraction blends in the next: 5.3 is 70% of shape 5
        // and 30% of shape 6. Positions outside 0 to 15 take the nearest end, NAN takes the first
        // shape, and a share that rounds to 100%, as at 14.996, gives one name alone.
        double Position;
        const char* Text;
    } cases[] = {
        {5.0, "Sine"},
        {5.999, "Harmonics"},
        {15.7, "Mess"},
        {20.0, "Mess"},
        {15.0, "Mess"},
        {-3.0, "Exponential"},
        {NAN, "Exponential"},
        {5.3, "70% Sine, 30% Harmonics"},
        {0.5, "50% Exponential, 50% Triangle"},
        {14.996, "Mess"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MOscillator::GetText(c.Position).GetSTDString(), c.Text) << c.Position;
}

TEST(MOscillatorTest, StartUpInstallsShapeTextAndThePiano)
{
    // The hooks are global, so both are put back at the end for the tests that follow.
    const MValueHooks::ShapeTextFunction before = MValueHooks::ShapeText;
    const MValueHooks::PianoEditorBuilder pianoBefore = MValueHooks::AddFrequencyPiano;
    MValueHooks::AddFrequencyPiano = nullptr;
    MInstruments::Initialize();
    EXPECT_EQ(MValueHooks::ShapeText(5.3).GetSTDString(), "70% Sine, 30% Harmonics");
    EXPECT_NE(MValueHooks::AddFrequencyPiano, nullptr);
    MValueHooks::ShapeText = before;
    MValueHooks::AddFrequencyPiano = pianoBefore;
}

TEST(MOscillatorTest, RenderEditedLeavesTheWavetable)
{
    auto oscillator = Make();
    // Holds the guards too, so table sample 1000 is element 1001 here.
    const std::vector<float> before(oscillator->GetWavetable() - 1, oscillator->GetWavetable() + N + 2);
    oscillator->EditedNormal.Shape = 1.5;
    std::vector<float> preview(N);
    oscillator->RenderEdited(preview.data());
    // The fraction of shape 1.5.
    EXPECT_EQ(oscillator->ShapeBlend, 0.5);
    EXPECT_NE(preview[1000], before[1001]);
    const std::vector<float> after(oscillator->GetWavetable() - 1, oscillator->GetWavetable() + N + 2);
    EXPECT_EQ(before, after);
    EXPECT_EQ(oscillator->RenderedNormal.Shape, 5.0);

    oscillator->Mode = MOscillatorMode::Harmonics;
    oscillator->EditedHarmonics.Magnitudes[1] = 1.0f;
    oscillator->RenderEdited(preview.data());
    const std::vector<float> still(oscillator->GetWavetable() - 1, oscillator->GetWavetable() + N + 2);
    EXPECT_EQ(before, still);
    Drain();
}

TEST(MOscillatorTest, InitializeQueuesOnInitialized)
{
    auto oscillator = Make();
    struct Listener : MEventTarget
    {
        int Calls = 0;
        void On(MOnNotifyParams&) { ++Calls; }
    } listener;
    oscillator->OnInitialized.Add(&listener, &Listener::On);
    oscillator->Initialize();
    EXPECT_EQ(listener.Calls, 0);
    Drain();
    EXPECT_EQ(listener.Calls, 1);
}

TEST(MOscillatorTest, RandomizeUsingPresets)
{
    auto oscillator = Make();
    const MOscillator::ParameterSetHarmonics harmonics = oscillator->EditedHarmonics;
    oscillator->RandomizeUsingPresets();
    EXPECT_EQ(std::memcmp(&harmonics, &oscillator->EditedHarmonics, sizeof harmonics), 0);

    oscillator->Mode = MOscillatorMode::Harmonics;
    const std::vector<float> before(oscillator->GetWavetable(), oscillator->GetWavetable() + N);
    // A fixed state makes the random choice repeatable.
    MRand::Global.SetState(1234);
    oscillator->RandomizeUsingPresets();
    EXPECT_NE(std::memcmp(&harmonics, &oscillator->EditedHarmonics, sizeof harmonics), 0);
    EXPECT_EQ(std::memcmp(&oscillator->RenderedHarmonics, &oscillator->EditedHarmonics, sizeof harmonics), 0);
    const std::vector<float> after(oscillator->GetWavetable(), oscillator->GetWavetable() + N);
    // The new harmonics are already in the rendered set, but the wavetable still holds the old
    // cycle.
    EXPECT_EQ(before, after);
    Drain();
}

TEST(MOscillatorTest, PresetRandomizationHandsOverToTheOwner)
{
    auto oscillator = Make();
    struct Listener : MEventTarget
    {
        int Calls = 0;
        void On(MOnNotifyParams&) { ++Calls; }
    } listener;
    oscillator->OnEditedChange.Add(&listener, &Listener::On);
    oscillator->PresetManager.Randomized.ExecuteImmediately(MOnNotifyParams{});
    oscillator->PresetManager.Randomized.ExecuteImmediately(MOnNotifyParams{});
    EXPECT_TRUE(oscillator->EditedChanged);
    EXPECT_TRUE(oscillator->RegenerateHarmonics);
    Drain();
    // Two randomizations before the queue runs are merged into one call.
    EXPECT_EQ(listener.Calls, 1);
}
