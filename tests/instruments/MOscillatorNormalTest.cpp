/*
 * Checks the normal mode's render chain one stage at a time, against the shape tables in
 * MOscillator::Essentials. Most cases are rows of one table: each gets a new oscillator and set, a
 * Setup, one RenderNormal call, and a Check that sees the cycle and the set as the renderer left
 * it. Settings a row leaves alone keep their defaults, which render the sine of shape 5, so many
 * expected values are that sine moved, scaled or folded. Separate tests then cover the step
 * sequencer by itself, the high frequency mode and the band limit analysis.
 */
#include "OscillatorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

using namespace OscillatorTest;

namespace
{
// The tables lie back to back, N samples each. The index is not checked; the renderer limits
// shapes to 0 to 15, and callers here stay within that. The pointer leads into the shared table,
// not to a copy.
const float* Shape(int index)
{
    return MOscillator::Essentials + index * N;
}

float Peak(const std::vector<float>& values)
{
    // Starting at 0 makes an empty or silent cycle give 0. A NaN sample does not raise the peak,
    // because std::max keeps its first argument when the comparison is false.
    float peak = 0.0f;
    for (float v : values)
        peak = std::max(peak, std::fabs(v));
    return peak;
}

/** One stage case: settings applied to a new oscillator and its set, then a check of the render. */
struct StageCase
{
    // Shown by SCOPED_TRACE on a failure, as the rows all share one test.
    const char* Name;
    // Runs before the render and may change both objects, because some settings live in the
    // oscillator and others in the set.
    std::function<void(MOscillator&, MOscillator::ParameterSetNormal&)> Setup;
    // Gets the set after the render, so it can also check values the renderer corrected and stored
    // back.
    std::function<void(const MOscillator&, const MOscillator::ParameterSetNormal&, const std::vector<float>&)> Check;
};

// At scale 1 the way through double and back changes no bit, so the result can be compared for
// exact equality.
std::vector<float> Sine(double scale = 1.0)
{
    std::vector<float> w(N);
    for (int k = 0; k < N; ++k)
        w[k] = static_cast<float>(Shape(5)[k] * scale);
    return w;
}
} // namespace

TEST(MOscillatorNormalTest, RenderStages)
{
    const StageCase cases[] = {
        {"shape 3.25 blends sine power 4 and sine square",
         [](MOscillator&, MOscillator::ParameterSetNormal& set) { set.Shape = 3.25; },
         [](const MOscillator& o, const MOscillator::ParameterSetNormal& set, const std::vector<float>& out) {
             // The blend is the fraction of the shape, 3.25 - 3 = 0.25: a quarter of table 4 and
             // three quarters of table 3.
             EXPECT_EQ(o.ShapeBlend, 0.25);
             EXPECT_EQ(set.Shape, 3.25);
             std::vector<float> blend(N);
             for (int k = 0; k < N; ++k)
                 blend[k] = Shape(3)[k] * 0.75f + Shape(4)[k] * 0.25f;
             // Normalising divides by the peak of the finished blend, not by the peaks of the two
             // tables.
             const float peak = Peak(blend);
             for (int k = 0; k < N; k += 7)
                 ASSERT_NEAR(out[k], blend[k] / peak, 1e-6) << k;
         }},
        {"shape 20 renders shape 15 and is stored back as 15",
         [](MOscillator&, MOscillator::ParameterSetNormal& set) { set.Shape = 20.0; },
         [](const MOscillator& o, const MOscillator::ParameterSetNormal& set, const std::vector<float>& out) {
             // The limit is written back to the set. A blend of 1 puts the full weight on the
             // upper table of the pair, so shape 15 is reached without reading a table beyond it.
             EXPECT_EQ(set.Shape, 15.0);
             EXPECT_EQ(o.ShapeBlend, 1.0);
             std::vector<float> mess(Shape(15), Shape(15) + N);
             for (int k = 0; k < N; k += 5)
                 ASSERT_NEAR(out[k], mess[k] / Peak(mess), 1e-6) << k;
         }},
        {"shape -2 renders shape 0",
         [](MOscillator&, MOscillator::ParameterSetNormal& set) { set.Shape = -2.0; },
         [](const MOscillator&, const MOscillator::ParameterSetNormal& set, const std::vector<float>& out) {
             EXPECT_EQ(set.Shape, 0.0);
             EXPECT_EQ(out[2048], 1.0f);
             EXPECT_EQ(out[1024], Shape(0)[1024]);
         }},
        {"shape NaN renders shape 0",
         [](MOscillator&, MOscillator::ParameterSetNormal& set) { set.Shape = NAN; },
         [](const MOscillator&, const MOscillator::ParameterSetNormal& set, const std::vector<float>& out) {
             // NaN fails every ordered comparison, so a plain range check can let it through; it
             // has to end as 0 both in the set and in the choice of table.
             EXPECT_EQ(set.Shape, 0.0);
             EXPECT_EQ(out[1024], Shape(0)[1024]);
         }},
        {"phase 0.25 moves sample 0 to 2048",
         [](MOscillator&, MOscillator::ParameterSetNormal& set) { set.Phase = 0.25; },
         [](const MOscillator&, const MOscillator::ParameterSetNormal&, const std::vector<float>& out) {
             // A phase of 0.25 is 0.25 * 8192 = 2048 whole samples, so the samples move without
             // interpolation and must match exactly.
             for (int k = 0; k < N; k += 3)
                 ASSERT_EQ(out[(k + 2048) % N], Shape(5)[k]) << k;
         }},
        {"phase -0.25 moves sample 0 to 6144",
         [](MOscillator&, MOscillator::ParameterSetNormal& set) { set.Phase = -0.25; },
         [](const MOscillator&, const MOscillator::ParameterSetNormal&, const std::vector<float>& out) {
             // A negative phase wraps round the cycle: 8192 - 2048 = 6144.
             for (int k = 0; k < N; k += 3)
                 ASSERT_EQ(out[(k + 6144) % N], Shape(5)[k]) << k;
         }},
        {"phase 1 and 1.25 change nothing",
         [](MOscillator&, MOscillator::ParameterSetNormal& set) { set.Phase = 1.25; },
         [](const MOscillator&, const MOscillator::ParameterSetNormal&, const std::vector<float>& out) {
             // A phase of 1.25 acts like 0; it is not reduced to 0.25, which would move the sine
             // by 2048 samples.
             EXPECT_EQ(out, Sine());
         }},
        {"three steps end at 2730, 5461 and 8192",
         [](MOscillator& o, MOscillator::ParameterSetNormal& set) {
             // 8192 / 3 is 2730.67, and the step ends are cut down to 2730 and 5461, so the second
             // step covers 2730 to 5460. Full depth leaves nothing of the sine.
             o.Normal.StepItemCount = 3;
             set.StepDepth = 1.0;
         },
         [](const MOscillator&, const MOscillator::ParameterSetNormal&, const std::vector<float>& out) {
             EXPECT_EQ(out[0], 1.0f);
             EXPECT_EQ(out[2729], 1.0f);
             EXPECT_EQ(out[2730], -1.0f);
             EXPECT_EQ(out[5460], -1.0f);
             EXPECT_EQ(out[5461], 1.0f);
             EXPECT_EQ(out[8191], 1.0f);
         }},
        {"a rising step from the lowest level",
         [](MOscillator& o, MOscillator::ParameterSetNormal& set) {
             // With normalising on, the peak would be scaled to 1 and hide the levels the ramp
             // runs between.
             o.Normalize = false;
             o.Normal.StepItemCount = 1;
             o.Normal.StepTypes[0] = 1;
             set.StepValues[0] = 0.5;
             set.StepDepth = 1.0;
         },
         [](const MOscillator&, const MOscillator::ParameterSetNormal&, const std::vector<float>& out) {
             EXPECT_EQ(out[0], -1.0f);
             EXPECT_EQ(out[8191], 0.5f);
             // The ramp has 1023 intervals and the middle sample falls on number 512, so the value
             // is about -0.2493 and not exactly -0.25. It rises by 1.5 in all, from -1 to 0.5.
             EXPECT_NEAR(out[4096], -1.0 + 1.5 * 512 / 1023.0, 1e-6);
         }},
        {"a rising step from 0",
         [](MOscillator& o, MOscillator::ParameterSetNormal& set) {
             o.Normalize = false;
             o.Normal.StepItemCount = 1;
             o.Normal.StepTypes[0] = 1;
             // The rise now begins at 0 instead of -1, the start in the case above.
             o.Normal.StepBaseLowest = false;
             set.StepValues[0] = 0.5;
             set.StepDepth = 1.0;
         },
         [](const MOscillator&, const MOscillator::ParameterSetNormal&, const std::vector<float>& out) {
             EXPECT_EQ(out[0], 0.0f);
             EXPECT_EQ(out[8191], 0.5f);
         }},
        {"step depth 0.5 gives half the base plus a quarter",
         [](MOscillator& o, MOscillator::ParameterSetNormal& set) {
             o.Normalize = false;
             // Equal values make the step signal a constant 1, whatever the number of steps, so
             // only the mixing is left to see.
             std::fill(std::begin(set.StepValues), std::end(set.StepValues), 1.0);
             set.StepDepth = 0.5;
         },
         [](const MOscillator&, const MOscillator::ParameterSetNormal&, const std::vector<float>& out) {
             // The sine keeps 1 - 0.5 of its level, while the steps of 1 add 0.25, which is 0.5 *
             // 0.5.
             for (int k = 0; k < N; k += 3)
                 ASSERT_NEAR(out[k], 0.5 * Shape(5)[k] + 0.25, 1e-6) << k;
         }},
        {"normalising keeps silence silent",
         [](MOscillator& o, MOscillator::ParameterSetNormal& set) {
             // The sample's data is left as it is in a new oscillator, and at full depth it
             // replaces the sine with silence. Normalising then meets a peak of 0, which it must
             // not try to scale.
             o.Normal.CustomSampleLoaded = true;
             set.CustomSampleDepth = 1.0;
         },
         [](const MOscillator&, const MOscillator::ParameterSetNormal&, const std::vector<float>& out) {
             EXPECT_EQ(Peak(out), 0.0f);
         }},
        {"a quiet cycle is amplified by 10 only",
         [](MOscillator& o, MOscillator::ParameterSetNormal& set) {
             // A peak of 0.05 would need a gain of 20 to reach 1; the limit of 10 stops it at 0.5.
             o.Normal.CustomSampleLoaded = true;
             for (int k = 0; k < N; ++k)
                 o.Normal.CustomSample[k] = 0.05f * Shape(5)[k];
             set.CustomSampleDepth = 1.0;
             // Steps at full depth would bring in levels of 1 and -1. The expected sine shows that
             // a full custom sample replaces them too.
             set.StepDepth = 1.0;
         },
         [](const MOscillator&, const MOscillator::ParameterSetNormal&, const std::vector<float>& out) {
             EXPECT_NEAR(Peak(out), 0.5f, 1e-6);
             EXPECT_NEAR(out[1000], 0.5 * Shape(5)[1000], 1e-6);
         }},
        {"a full custom sample still passes the operations",
         [](MOscillator& o, MOscillator::ParameterSetNormal& set) {
             o.Normal.CustomSampleLoaded = true;
             for (int k = 0; k < N; ++k)
                 o.Normal.CustomSample[k] = Shape(13)[k];
             set.CustomSampleDepth = 1.0;
             set.EnvelopeDepth = 1.0;
             set.Phase = 0.5;
         },
         [](const MOscillator&, const MOscillator::ParameterSetNormal&, const std::vector<float>& out) {
             // Half a cycle of phase carries sample 0, where shape 13 stands at 1, to 4096, so the
             // phase still acts on a custom sample.
             EXPECT_EQ(out[4096], 1.0f);
             EXPECT_EQ(out[0], 0.0f);
         }},
        {"without a loaded sample its depth becomes 0",
         [](MOscillator&, MOscillator::ParameterSetNormal& set) { set.CustomSampleDepth = 0.7; },
         [](const MOscillator&, const MOscillator::ParameterSetNormal& set, const std::vector<float>& out) {
             // The depth is corrected in the set itself, so the caller sees that no sample took
             // part.
             EXPECT_EQ(set.CustomSampleDepth, 0.0);
             EXPECT_EQ(out, Sine());
         }},
        {"the identity transform wraps sample 8191 to sample 0",
         [](MOscillator& o, MOscillator::ParameterSetNormal&) { o.Normal.TransformEnable = true; },
         [](const MOscillator&, const MOscillator::ParameterSetNormal&, const std::vector<float>& out) {
             // The end of the cycle counts as its start, so the last sample reads sample 0. The
             // next check shows that the table is not 0 there, so this result can only come from
             // the transform.
             EXPECT_EQ(out[8191], 0.0f);
             EXPECT_NE(Shape(5)[8191], 0.0f);
             EXPECT_EQ(out[0], 0.0f);
         }},
        {"post scaling clips",
         [](MOscillator&, MOscillator::ParameterSetNormal& set) {
             set.PostEnable = true;
             set.PostScale = 2.0;
         },
         [](const MOscillator&, const MOscillator::ParameterSetNormal&, const std::vector<float>& out) {
             // Twice the sine passes 1 at its peaks and also at 1024, where 2 * 0.707 is 1.41, so
             // all three are cut. Sample 100 stays in range and is simply doubled, which shows
             // that normalising does not undo the scale.
             EXPECT_EQ(out[2048], 1.0f);
             EXPECT_EQ(out[6144], -1.0f);
             EXPECT_EQ(out[1024], 1.0f);
             EXPECT_NEAR(out[100], 2.0 * Shape(5)[100], 1e-6);
         }},
        {"post wrap folds 1.5 to -0.5",
         [](MOscillator&, MOscillator::ParameterSetNormal& set) {
             set.PostEnable = true;
             set.PostWrap = true;
             set.PostScale = 1.5;
         },
         [](const MOscillator&, const MOscillator::ParameterSetNormal&, const std::vector<float>& out) {
             // Values outside -1 to 1 come back in at the other side, a distance of 2 away: 1.5 -
             // 2 = -0.5 and -1.5 + 2 = 0.5.
             EXPECT_EQ(out[2048], -0.5f);
             EXPECT_EQ(out[6144], 0.5f);
         }},
        {"harmonic 2 adds the cycle at twice the speed",
         [](MOscillator& o, MOscillator::ParameterSetNormal& set) {
             o.Normalize = false;
             // Index 0 stands for harmonic 2, as the fundamental has a setting of its own.
             // Harmonic 2 reads sample 2 * k, wrapped at N.
             set.HarmonicAmplitude[0] = 1.0;
         },
         [](const MOscillator&, const MOscillator::ParameterSetNormal&, const std::vector<float>& out) {
             for (int k = 0; k < N; k += 3)
                 ASSERT_EQ(out[k], Shape(5)[k] + Shape(5)[(2 * k) % N]) << k;
         }},
        {"fundamental 0 leaves the harmonic alone",
         [](MOscillator& o, MOscillator::ParameterSetNormal& set) {
             o.Normalize = false;
             o.Normal.Fundamental = 0.0;
             set.HarmonicAmplitude[0] = 1.0;
         },
         [](const MOscillator&, const MOscillator::ParameterSetNormal&, const std::vector<float>& out) {
             for (int k = 0; k < N; k += 3)
                 ASSERT_EQ(out[k], Shape(5)[(2 * k) % N]) << k;
         }},
        {"halve 1 moves the middle to 8190",
         [](MOscillator&, MOscillator::ParameterSetNormal& set) { set.Halve = 1.0; },
         [](const MOscillator&, const MOscillator::ParameterSetNormal&, const std::vector<float>& out) {
             // The first half of the cycle spreads over nearly all of the output, and the second
             // is squeezed in between 8190 and 8191. A quarter of the way in, the read only lands
             // near 2047, hence the looser bound on the last check.
             EXPECT_NEAR(out[8189], Shape(5)[4095], 1e-6);
             EXPECT_NEAR(out[8190], Shape(5)[4096], 1e-6);
             EXPECT_NEAR(out[8191], Shape(5)[8191], 1e-6);
             EXPECT_NEAR(out[4095], Shape(5)[2047], 1e-3);
         }},
        {"skew and full skew keep both ends",
         [](MOscillator&, MOscillator::ParameterSetNormal& set) {
             // Shape 13 starts at 1, unlike the sine, which starts at 0, so a start that moved
             // would show.
             set.Shape = 13.0;
             set.Skew = -1.0;
             set.FullSkew = 0.5;
         },
         [](const MOscillator&, const MOscillator::ParameterSetNormal&, const std::vector<float>& out) {
             EXPECT_EQ(out[0], 1.0f);
             EXPECT_NEAR(out[8191], Shape(13)[8191], 1e-6);
         }},
        {"smoothing flattens the rectangle's edges",
         [](MOscillator&, MOscillator::ParameterSetNormal& set) {
             set.Shape = 11.0;
             set.Smoothness = 0.5;
         },
         [](const MOscillator&, const MOscillator::ParameterSetNormal&, const std::vector<float>& out) {
             // Sample 15 lies just after the jump at the start of the cycle and must be caught on
             // its way up. Sample 2048 is the middle of the high half, far from both edges, and
             // keeps its level.
             EXPECT_GT(out[15], 0.0f);
             EXPECT_LT(out[15], 0.9f);
             EXPECT_NEAR(out[2048], 1.0f, 1e-5);
         }},
        {"inversion negates",
         [](MOscillator& o, MOscillator::ParameterSetNormal&) { o.Invert = true; },
         [](const MOscillator&, const MOscillator::ParameterSetNormal&, const std::vector<float>& out) {
             EXPECT_EQ(out[2048], -1.0f);
         }},
    };
    for (const StageCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        // Setups change the oscillator as well as the set, so sharing one between rows would carry
        // settings from case to case.
        auto oscillator = Make();
        MOscillator::ParameterSetNormal set;
        c.Setup(*oscillator, set);
        std::vector<float> out(N);
        oscillator->RenderNormal(out.data(), set, false);
        c.Check(*oscillator, set, out);
    }
    Drain();
}

TEST(MOscillatorNormalTest, StepSequencerAlone)
{
    auto oscillator = Make();
    oscillator->Normal.StepItemCount = 2;
    MOscillator::ParameterSetNormal set;
    std::vector<float> out(N);
    // The default set renders without steps, yet they come out here at half level, so the level is
    // taken from the last argument. Two steps of 1 and -1 meet at 8192 / 2 = 4096.
    oscillator->RenderStepSequencer(set, out.data(), 0.5);
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[4095], 0.5f);
    EXPECT_EQ(out[4096], -0.5f);
    Drain();
}

TEST(MOscillatorNormalTest, HighFrequencyModeTakesThePlainRectangle)
{
    auto oscillator = Make();
    oscillator->HighFrequencyMode = true;
    MOscillator::ParameterSetNormal set;
    set.Shape = 11.0;
    std::vector<float> out(N);
    oscillator->RenderNormal(out.data(), set, false);
    // The first sample of each half is already at its full level, with no slope at the jumps.
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[4096], -1.0f);
    Drain();
}

TEST(MOscillatorNormalTest, BandLimitAnalysisFindsTheHighestHarmonic)
{
    auto oscillator = Make();
    oscillator->BandLimitEnabled = true;
    // Index 2 is harmonic 4, added at half level to the sine. It goes into the edited set because
    // this test runs through the two initialising calls below and not through RenderNormal with a
    // set of its own.
    oscillator->EditedNormal.HarmonicAmplitude[2] = 0.5;
    oscillator->InitializeByEdited();
    oscillator->Initialize();
    // Harmonic 4 lies in bin 4, which counts as k + 1 = 5.
    EXPECT_EQ(oscillator->HighestHarmonic, 5);
    EXPECT_EQ(oscillator->Spectrum[1], 0.0f);
    Drain();
}
