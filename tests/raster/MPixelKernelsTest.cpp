/*
 * Checks the vector builds of the pixel runs byte for byte against the colour rules applied one
 * pixel at a time. The blend, mix and HSV runs work in place on a row, so each comparison starts
 * from two copies of the same target. Builds the processor cannot run are skipped by their level.
 * One further test compares the HSV runs with colours rebuilt through MColor, and the last checks
 * that the run pointers settle on the right build at their first call.
 */
#include "raster/MPixelKernels.h"

#include "RasterFixtures.h"
#include "kernel/MSystemInfo.h"
#include "raster/MColorOp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
using BlendFunction = void (*)(MColor*, const MColor*, int, unsigned);
using MixFunction = void (*)(MColor*, const MColor*, const unsigned char*, int);
using MixConstantFunction = void (*)(MColor*, const MColor*, unsigned, int);

// Holds one build's three runs with the lowest dispatch level that may call them; below that level
// the processor may lack their instructions.
struct Build
{
    const char* name;
    int level;
    BlendFunction blend;
    MixFunction mix;
    MixConstantFunction mixConstant;
};

const Build Builds[] = {
    {"default", 0, MPixelBlendRun_Default, MPixelMixRun_Default, MPixelMixRunConstant_Default},
    {"AVX2", 8, MPixelBlendRun_AVX2, MPixelMixRun_AVX2, MPixelMixRunConstant_AVX2},
    {"AVX-512", 9, MPixelBlendRun_AVX512, MPixelMixRun_AVX512, MPixelMixRunConstant_AVX512},
};

// 1027 is 128 x 8 + 3 and also 64 x 16 + 3, so both the 8-pixel and the 16-pixel vectors leave
// three pixels over and the end of a run is tested too.
constexpr int Count = 1027;
}

TEST(MPixelKernelsTest, EveryBuildEqualsTheAlphaBlendRule)
{
    // Each build the processor can run, against the rule applied pixel by pixel, on random
    // pixels salted with the edge values (weights 0, 255 and the ones between).
    const MBitmap source = RasterFixtures::Random(Count, 1, 0x1234);
    const MBitmap target = RasterFixtures::Random(Count, 1, 0x4321);
    const MBitmap results = RasterFixtures::Random(Count, 1, 0x5555);
    // The source's alpha bytes double as mixing weights, which brings the edge values 0 and 255
    // into the per-pixel mix as well.
    std::vector<unsigned char> weights(Count);
    for (int i = 0; i < Count; ++i)
        weights[i] = source.Pixel(i, 0).A;
    for (const Build& build : Builds)
    {
        if (MVectorDispatch::GetLevel() < build.level)
            continue;
        for (unsigned alpha : {0u, 1u, 128u, 254u, 255u})
        {
            // Both rows start from the same target, since the run and the rule each overwrite what
            // they read.
            MBitmap fast(target), rule(target);
            build.blend(fast.GetPixels(), source.GetPixels(), Count, alpha);
            // The rule carries the blit's alpha inside a colour, whereas the run takes it as a
            // plain number.
            const MColorOp::AlphaBlendOp op{{MColorOp::BlitColour(static_cast<unsigned char>(alpha))}};
            for (int i = 0; i < Count; ++i)
                op.BlitPixel(rule.Pixel(i, 0), source.Pixel(i, 0));
            ASSERT_EQ(std::memcmp(fast.Items.get(), rule.Items.get(), Count * 4), 0) << build.name << " alpha " << alpha;

            MBitmap constant(target), constantRule(target);
            // Here alpha is the mixing weight itself, the same for the whole row, with no source
            // alpha multiplied in.
            build.mixConstant(constant.GetPixels(), results.GetPixels(), alpha, Count);
            for (int i = 0; i < Count; ++i)
                MColorOp::MixColor(constantRule.Pixel(i, 0), results.Pixel(i, 0), alpha);
            ASSERT_EQ(std::memcmp(constant.Items.get(), constantRule.Items.get(), Count * 4), 0) << build.name;
        }
        // Outside the alpha loop, because this run takes its weights from the array and needs
        // checking once per build.
        MBitmap mixed(target), mixRule(target);
        build.mix(mixed.GetPixels(), results.GetPixels(), weights.data(), Count);
        for (int i = 0; i < Count; ++i)
            MColorOp::MixColor(mixRule.Pixel(i, 0), results.Pixel(i, 0), weights[i]);
        ASSERT_EQ(std::memcmp(mixed.Items.get(), mixRule.Items.get(), Count * 4), 0) << build.name;
    }
}

namespace
{
using HSVBlitFunction = void (*)(MColor*, const MColor*, int, unsigned, MPixelHSVRule::Enum);
using HSVShapeFunction = void (*)(MColor*, MColor, int, unsigned, MPixelHSVRule::Enum);

const struct
{
    const char* name;
    int level;
    HSVBlitFunction blit;
    HSVShapeFunction shape;
} HSVBuilds[] = {{"default", 0, MPixelHSVBlitRun_Default, MPixelHSVShapeRun_Default},
                 {"AVX2", 8, MPixelHSVBlitRun_AVX2, MPixelHSVShapeRun_AVX2},
                 {"AVX-512", 9, MPixelHSVBlitRun_AVX512, MPixelHSVShapeRun_AVX512}};

/** Whether the processor runs an HSV build: its level, and for the 16-lane build its instructions. */
bool Runs(int level)
{
    // Level 9 by itself is not enough for the 16-lane build, which also needs the wide
    // instructions; lower levels skip that question.
    return MVectorDispatch::GetLevel() >= level && (level < 9 || MVectorDispatch::HasWideInstructions());
}

constexpr MPixelHSVRule::Enum HSVRules[] = {MPixelHSVRule::Hue, MPixelHSVRule::HueAndSaturation,
                                            MPixelHSVRule::HueAndSaturationProduct};

/** The operation of a rule applied pixel by pixel: the blit rule of each source pixel, or the shape rule. */
void ApplyPixelByPixel(MPixelHSVRule::Enum rule, MColor opColour, MColor* target, const MColor* source, int count,
                       int coverage)
{
    // Maps the run's rule to the operation that defines it; whatever is neither Hue nor
    // HueAndSaturation ends at ColorMulSaturation.
    const int op = rule == MPixelHSVRule::Hue                ? MColorOp::Color
                   : rule == MPixelHSVRule::HueAndSaturation ? MColorOp::ColorWithSaturation
                                                             : MColorOp::ColorMulSaturation;
    // Dispatch hands over an operation object whose type depends on op, hence the generic lambda.
    // A null source selects the shape rule with coverage; with a source, coverage is ignored.
    MColorOp::Dispatch(op, opColour, [&](auto operation) {
        for (int i = 0; i < count; ++i)
            if (source)
                operation.BlitPixel(target[i], source[i]);
            else
                operation.ShapePixel(target[i], static_cast<unsigned>(coverage));
    });
}
}

TEST(MPixelKernelsTest, HSVRunsEqualThePixelRulesAtEveryWeight)
{
    const MBitmap source = RasterFixtures::Random(Count, 1, 0x1234);
    const MBitmap target = RasterFixtures::Random(Count, 1, 0x4321);
    for (const auto& build : HSVBuilds)
    {
        if (!Runs(build.level))
            continue;
        for (const auto rule : HSVRules)
            for (unsigned alpha : {0u, 1u, 128u, 254u, 255u})
            {
                MBitmap fast(target), rule1(target);
                build.blit(fast.GetPixels(), source.GetPixels(), Count, alpha, rule);
                ApplyPixelByPixel(rule, MColorOp::BlitColour(static_cast<unsigned char>(alpha)), rule1.GetPixels(),
                                  source.GetPixels(), Count, 0);
                ASSERT_EQ(std::memcmp(fast.Items.get(), rule1.Items.get(), Count * 4), 0)
                    << build.name << " blit, rule " << int(rule) << " alpha " << alpha;

                const MColor colour(90, 160, 230, static_cast<unsigned char>(alpha));
                MBitmap shaped(target), rule2(target);
                // The run takes one weight where the pixel rule takes the colour's alpha and a
                // coverage, here 200. They are joined beforehand: alpha 255 gives 256 * 200 >> 8 =
                // 200, alpha 128 gives 129 * 200 >> 8 = 100, and alpha 0 gives 0.
                build.shape(shaped.GetPixels(), colour, Count, ((alpha + 1) * 200) >> 8, rule);
                // The null source switches the helper to the shape rule; 200 is the coverage
                // already folded into the run's weight above.
                ApplyPixelByPixel(rule, colour, rule2.GetPixels(), nullptr, Count, 200);
                ASSERT_EQ(std::memcmp(shaped.Items.get(), rule2.Items.get(), Count * 4), 0)
                    << build.name << " shape, rule " << int(rule) << " alpha " << alpha;
            }
    }
}

TEST(MPixelKernelsTest, HSVRunsRebuildColoursExactlyOverTheColourSpace)
{
    // At the full weight the blit rule stores the rebuilt colour. Pairs of every edge colour
    // (channels 0, 1, 2, 127, 128, 254, 255: greys, pure colours, ties) with every other,
    // then two million pairs spread over the whole colour space, for each rule and each build
    // the processor can run: the kernels divide in single precision, MColor by exact
    // reciprocals, and both must give the integer quotients.
    std::vector<MColor> targets, sources;
    const unsigned char edges[] = {0, 1, 2, 127, 128, 254, 255};
    // Seven values per channel give 343 colours, and pairing them with one another gives 117649
    // pairs.
    std::vector<MColor> edgeColours;
    for (unsigned char r : edges)
        for (unsigned char g : edges)
            for (unsigned char b : edges)
                edgeColours.emplace_back(r, g, b, 255);
    for (MColor target : edgeColours)
        for (MColor source : edgeColours)
        {
            targets.push_back(target);
            sources.push_back(source);
        }
    for (std::uint32_t i = 0; i < (1u << 21); ++i)
    {
        // Odd multipliers permute the 2^24 colours, so target and source stride through all of them.
        targets.push_back(MColor::FromWord((i * 8 * 0x9E3779B1u + i) & 0x00FFFFFFu));
        // The top byte is set to 255, as in the edge colours, so that the source has full weight
        // and the rebuilt colour is stored unmixed.
        sources.push_back(MColor::FromWord(((i * 0x85EBCA6Bu) & 0x00FFFFFFu) | 0xFF000000u));
    }
    const int count = static_cast<int>(targets.size());

    for (const auto rule : HSVRules)
    {
        // Starts as a copy of the targets, because SetHSV below rebuilds the colour in place.
        std::vector<MColor> expected(targets);
        for (int i = 0; i < count; ++i)
        {
            unsigned char sh, ss, sv, th, ts, tv;
            sources[i].GetHSV(sh, ss, sv);
            targets[i].GetHSV(th, ts, tv);
            // Hue keeps the target's saturation, HueAndSaturation takes the source's, and the last
            // rule multiplies them: 127 and 200 give 128 * 200 >> 8 = 100. Adding 1 lets a source
            // saturation of 255 leave the target's unchanged, and the largest result, 256 * 255 >>
            // 8 = 255, still fits a byte.
            const unsigned char saturation = rule == MPixelHSVRule::Hue                ? ts
                                             : rule == MPixelHSVRule::HueAndSaturation ? ss
                                                                                       : static_cast<unsigned char>(((ss + 1u) * ts) >> 8);
            // In all three rules the hue comes from the source and the value from the target.
            expected[i].SetHSV(sh, saturation, tv);
        }
        for (const auto& build : HSVBuilds)
        {
            if (!Runs(build.level))
                continue;
            std::vector<MColor> results(targets);
            build.blit(results.data(), sources.data(), count, 255, rule);
            // The index of the first differing pixel, or count when there is none.
            const auto wrong = std::mismatch(results.begin(), results.end(), expected.begin()).first - results.begin();
            // The message is evaluated only on failure, when wrong is below count, so the vectors
            // are not indexed past their end.
            EXPECT_EQ(wrong, count) << build.name << " rule " << int(rule) << ": target " << std::hex
                                    << targets[wrong].GetWord() << " source " << sources[wrong].GetWord() << " gives "
                                    << results[wrong].GetWord() << " instead of " << expected[wrong].GetWord();
        }
    }
}

TEST(MPixelKernelsTest, HSVDispatchersChooseTheBuildTheProcessorRuns)
{
    // Level 9 takes the 16-lane build only where the processor has its instructions; a forced
    // level 9 elsewhere keeps the 8-lane build.
    std::vector<int> levels = {0, 7};
    // Levels 8 and 9 are added only where the processor reports them, since the call made below
    // can enter the chosen build. Levels 0 and 7 both stand for the default build, 7 being the
    // last below AVX2.
    if (MSystemInformationBase::GetInstructionSet() >= 8)
        levels.push_back(8);
    if (MSystemInformationBase::GetInstructionSet() >= 9)
        levels.push_back(9);
    // Generic because the blit and shape pointers have different types; both take a count third
    // and a rule last.
    const auto check = [&](auto& pointer, auto defaultBuild, auto avx2Build, auto avx512Build, const char* name) {
        for (int level : levels)
        {
            pointer.ResetForTesting();
            MVectorDispatch::ForceLevelForTesting(level);
            // Read before the first call, when a reset pointer must still lead to the dispatcher.
            const auto chosen = pointer.Load();
            // The first call makes the choice. A count of 0 means no pixel is touched, so the null
            // target does no harm, and {} serves as a null source for the blit and as a colour for
            // the shape.
            pointer(nullptr, {}, 0, 255u, MPixelHSVRule::Hue);
            // The forced level is lifted straight after the call, before any check.
            MVectorDispatch::ForceLevelForTesting(-1);
            EXPECT_EQ(chosen, pointer.GetDispatcher()) << name;
            const auto expected = level < 8    ? defaultBuild
                                  : level == 8 ? avx2Build
                                               : (MVectorDispatch::HasWideInstructions() ? avx512Build : avx2Build);
            EXPECT_EQ(pointer.Load(), expected) << name << " at level " << level;
        }
        // Leaves the pointer unresolved, so the next user chooses by the real level instead of
        // inheriting the last forced one.
        pointer.ResetForTesting();
    };
    check(MPixelHSVBlitRunPtr, &MPixelHSVBlitRun_Default, &MPixelHSVBlitRun_AVX2, &MPixelHSVBlitRun_AVX512, "blit");
    check(MPixelHSVShapeRunPtr, &MPixelHSVShapeRun_Default, &MPixelHSVShapeRun_AVX2, &MPixelHSVShapeRun_AVX512, "shape");
}
