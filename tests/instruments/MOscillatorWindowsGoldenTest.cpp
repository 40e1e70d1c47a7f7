/*
 * Compares pictures of the oscillator's secondary windows with stored ones. Each builder method
 * puts the oscillator into a fixed state, creates one window on it and returns the bitmap from
 * Shot(); GoldenImage::Compare then answers with an empty text when the pictures match. The tests
 * at factor 2 use the same builders through a derived fixture, so a change to a builder affects
 * the goldens of both factors.
 */
#include "instruments/MHarmonicsGenerator.h"
#include "instruments/MOscillatorAdvancedSettings.h"
#include "instruments/MOscillatorStepWindows.h"

#include "audio/MEnvelope.h"
#include "kernel/MLock.h"
#include "raster/MDrawerToMBitmap.h"

#include "../common/GoldenImage.h"
#include "OscillatorWindowSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

//==============================================================================
// The oscillator's secondary windows in the built-in package "Charcoal", drawn by the software
// drawer at factors 1 and 2: advanced settings, the harmonics generator without and with an
// analysed sample, the step sequencer and the custom shape. Goldens in
// tests/instruments/data/golden, rewritten with KESTOWE_UPDATE_GOLDEN=1.
//==============================================================================

using namespace OscillatorWindowTest;

namespace
{
class MOscillatorWindowsGoldenTest : public OscillatorWindowFixture
{
protected:
    // Opens the window and returns its picture. The order matters: the whole window is
    // invalidated, the queued invalidations are handed on and the pending paint is carried out,
    // and only then is the screenshot taken. A screenshot taken earlier could miss part of the
    // drawing.
    MBitmap Shot(MControl& window)
    {
        Open(window);
        window.Invalidate();
        Gui.Windows.PerformQueuedInvalidations();
        Gui.System->PaintPending();
        MBitmap shot;
        EXPECT_TRUE(Gui.System->GetScreenshot(window, shot));
        return shot;
    }

    MBitmap Advanced()
    {
        Oscillator->HighlightPosition = 0.0;
        Oscillator->Normal.TransformEnable = true;
        Oscillator->EditedNormal.Skew = 0.3;
        Oscillator->EditedNormal.HarmonicAmplitude[1] = -0.5;
        Oscillator->EditedNormal.HarmonicPhase[1] = 0.25;
        // The window is local to the method, so the picture has to be taken before the return
        // destroys it.
        MOscillatorEditorAdvanced window(*Oscillator, *Window);
        return Shot(window);
    }

    MBitmap Generator(bool withSample)
    {
        if (withSample)
        {
            // A sawtooth-like sum of three harmonics, one second at 48 kHz, analysed in place.
            MAudioBuffer& sample = Oscillator->Harmonics.Sample;
            sample.Create(1, 48000.0, 48000, 1);
            for (int i = 0; i < 48000; ++i)
            {
                // 220 Hz fits a whole number of times into the second. The three amplitudes add up
                // to 0.875, so the sum stays below full scale.
                const double t = 2.0 * 3.14159265358979323846 * 220.0 * i / 48000.0;
                sample.Samples[0][i] = static_cast<float>(0.5 * std::sin(t) + 0.25 * std::sin(2 * t) + 0.125 * std::sin(3 * t));
            }
            // Done before the window is created, so that the window finds the analysis finished.
            Oscillator->HarmonicGeneratorAnalyzeSample();
        }
        MOscillatorEditorHarmonicsGenerator window(*Oscillator, *Window);
        // Runs in both variants before the window is opened, so the picture shows generated
        // harmonics.
        window.Generate(true);
        return Shot(window);
    }

    MBitmap StepSequencer()
    {
        Oscillator->Normal.StepItemCount = 6;
        for (int i = 0; i < 6; ++i)
        {
            // Falls from 0.9 in steps of 0.35 to -0.85, so the bars lie on both sides of zero and
            // inside -1 to 1.
            Oscillator->EditedNormal.StepValues[i] = 0.9 - 0.35 * i;
            // Types 0, 6, 12, 18, 24 and 30, a different one for each step.
            Oscillator->Normal.StepTypes[i] = i * 6;
        }
        MOscillatorStepSequencerEditor window(*Window, *Oscillator);
        return Shot(window);
    }

    MBitmap CustomShape()
    {
        // No setting is changed here: the picture shows the shape that the fixture's oscillator
        // starts with.
        MOscillatorEnvelopeEditor window(*Window, *Oscillator);
        return Shot(window);
    }
};

class MOscillatorWindowsGoldenTest2 : public MOscillatorWindowsGoldenTest
{
protected:
    // Set in the constructor because that runs before SetUp(), so the factor is already in place
    // when the fixture builds its window.
    MOscillatorWindowsGoldenTest2() { Factor = "2"; }
};
} // namespace

TEST_F(MOscillatorWindowsGoldenTest, AdvancedSettingsAtFactorOne)
{
    EXPECT_EQ(GoldenImage::Compare(Advanced(), "oscillator_advanced_1x"), "");
}

TEST_F(MOscillatorWindowsGoldenTest2, AdvancedSettingsAtFactorTwo)
{
    EXPECT_EQ(GoldenImage::Compare(Advanced(), "oscillator_advanced_2x"), "");
}

TEST_F(MOscillatorWindowsGoldenTest, GeneratorWithoutSampleAtFactorOne)
{
    EXPECT_EQ(GoldenImage::Compare(Generator(false), "harmonics_generator_1x"), "");
}

TEST_F(MOscillatorWindowsGoldenTest2, GeneratorWithoutSampleAtFactorTwo)
{
    EXPECT_EQ(GoldenImage::Compare(Generator(false), "harmonics_generator_2x"), "");
}

TEST_F(MOscillatorWindowsGoldenTest, GeneratorWithSampleAtFactorOne)
{
    EXPECT_EQ(GoldenImage::Compare(Generator(true), "harmonics_generator_sample_1x"), "");
}

TEST_F(MOscillatorWindowsGoldenTest2, GeneratorWithSampleAtFactorTwo)
{
    EXPECT_EQ(GoldenImage::Compare(Generator(true), "harmonics_generator_sample_2x"), "");
}

TEST_F(MOscillatorWindowsGoldenTest, StepSequencerAtFactorOne)
{
    EXPECT_EQ(GoldenImage::Compare(StepSequencer(), "oscillator_stepsequencer_1x"), "");
}

TEST_F(MOscillatorWindowsGoldenTest2, StepSequencerAtFactorTwo)
{
    EXPECT_EQ(GoldenImage::Compare(StepSequencer(), "oscillator_stepsequencer_2x"), "");
}

TEST_F(MOscillatorWindowsGoldenTest, CustomShapeAtFactorOne)
{
    EXPECT_EQ(GoldenImage::Compare(CustomShape(), "oscillator_customshape_1x"), "");
}

TEST_F(MOscillatorWindowsGoldenTest2, CustomShapeAtFactorTwo)
{
    EXPECT_EQ(GoldenImage::Compare(CustomShape(), "oscillator_customshape_2x"), "");
}
