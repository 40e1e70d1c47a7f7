#include "raster/MPixelKernels.h"

#include "RasterFixtures.h"
#include "raster/MColorOp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
using BlendFunction = void (*)(MColor*, const MColor*, int, unsigned);
using MixFunction = void (*)(MColor*, const MColor*, const unsigned char*, int);
using MixConstantFunction = void (*)(MColor*, const MColor*, unsigned, int);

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

constexpr int Count = 1027;
}

TEST(MPixelKernelsTest, EveryBuildEqualsTheAlphaBlendRule)
{
    // Each build the processor can run, against the rule applied pixel by pixel, on random
    // pixels salted with the edge values (weights 0, 255 and the ones between).
    const MBitmap source = RasterFixtures::Random(Count, 1, 0x1234);
    const MBitmap target = RasterFixtures::Random(Count, 1, 0x4321);
    const MBitmap results = RasterFixtures::Random(Count, 1, 0x5555);
    std::vector<unsigned char> weights(Count);
    for (int i = 0; i < Count; ++i)
        weights[i] = source.Pixel(i, 0).A;
    for (const Build& build : Builds)
    {
        if (MVectorDispatch::GetLevel() < build.level)
            continue;
        for (unsigned alpha : {0u, 1u, 128u, 254u, 255u})
        {
            MBitmap fast(target), rule(target);
            build.blend(fast.GetPixels(), source.GetPixels(), Count, alpha);
            const MColorOp::AlphaBlendOp op{{MColorOp::BlitColour(static_cast<unsigned char>(alpha))}};
            for (int i = 0; i < Count; ++i)
                op.BlitPixel(rule.Pixel(i, 0), source.Pixel(i, 0));
            ASSERT_EQ(std::memcmp(fast.Items.get(), rule.Items.get(), Count * 4), 0) << build.name << " alpha " << alpha;

            MBitmap constant(target), constantRule(target);
            build.mixConstant(constant.GetPixels(), results.GetPixels(), alpha, Count);
            for (int i = 0; i < Count; ++i)
                MColorOp::MixColor(constantRule.Pixel(i, 0), results.Pixel(i, 0), alpha);
            ASSERT_EQ(std::memcmp(constant.Items.get(), constantRule.Items.get(), Count * 4), 0) << build.name;
        }
        MBitmap mixed(target), mixRule(target);
        build.mix(mixed.GetPixels(), results.GetPixels(), weights.data(), Count);
        for (int i = 0; i < Count; ++i)
            MColorOp::MixColor(mixRule.Pixel(i, 0), results.Pixel(i, 0), weights[i]);
        ASSERT_EQ(std::memcmp(mixed.Items.get(), mixRule.Items.get(), Count * 4), 0) << build.name;
    }
}
