#include "raster/MBilinearKernels.h"

#include "RasterFixtures.h"
#include "raster/MColorOp.h"
#include "raster/MRasterSampling_p.h"
#include "raster/MRasterTransform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace
{
using ColumnsFunction = void (*)(MColor*, const MColor*, const int*, const unsigned char*, int);
using RowsFunction = void (*)(MColor*, const MColor*, const MColor*, unsigned, int);
using SampleFunction = void (*)(MColor*, const MColor*, const MColor*, const int*, const unsigned char*, unsigned, int);
using BlendFunction = void (*)(MColor*, const MColor*, const MColor*, const int*, const unsigned char*, unsigned,
                               unsigned, int);

struct Build
{
    const char* name;
    int level;
    ColumnsFunction columns;
    RowsFunction rows;
    SampleFunction sample;
    BlendFunction blend;
};

const Build Builds[] = {
    {"default", 0, MBilinearMixColumns_Default, MBilinearMixRows_Default, MBilinearSampleRow_Default,
     MBilinearBlendRow_Default},
    {"AVX2", 8, MBilinearMixColumns_AVX2, MBilinearMixRows_AVX2, MBilinearSampleRow_AVX2, MBilinearBlendRow_AVX2},
    {"AVX-512", 9, MBilinearMixColumns_AVX512, MBilinearMixRows_AVX512, MBilinearSampleRow_AVX512,
     MBilinearBlendRow_AVX512},
};

bool Runs(const Build& build)
{
    return MVectorDispatch::GetLevel() >= build.level;
}

/** Puts the pointers on one build for a scope, then back on their dispatchers. */
class UseBuild
{
public:
    explicit UseBuild(const Build& build)
    {
        MBilinearMixColumnsPtr.Store(build.columns);
        MBilinearMixRowsPtr.Store(build.rows);
        MBilinearSampleRowPtr.Store(build.sample);
        MBilinearBlendRowPtr.Store(build.blend);
    }
    ~UseBuild()
    {
        MBilinearMixColumnsPtr.ResetForTesting();
        MBilinearMixRowsPtr.ResetForTesting();
        MBilinearSampleRowPtr.ResetForTesting();
        MBilinearBlendRowPtr.ResetForTesting();
    }
    UseBuild(const UseBuild&) = delete;
    UseBuild& operator=(const UseBuild&) = delete;
};

constexpr int Count = 1027;

/** Random cells of Count samples in a row of Count + 1 pixels: every weight from 0 to 255, then random ones. */
struct RandomCells
{
    std::vector<int> Indices = std::vector<int>(Count);
    std::vector<unsigned char> Weights = std::vector<unsigned char>(Count);

    explicit RandomCells(std::uint32_t seed)
    {
        std::mt19937 generator(seed);
        for (int i = 0; i < Count; ++i)
        {
            Indices[i] = static_cast<int>(generator() % Count);
            Weights[i] = static_cast<unsigned char>(i < 256 ? i : generator());
        }
    }
};
}

TEST(MBilinearKernelsTest, EveryBuildEqualsThePixelMix)
{
    // Random pixels salted with the edge values, every weight from 0 to 255 and random ones,
    // against the sampler's own mix of one pixel pair.
    const MBitmap row = RasterFixtures::Random(Count + 1, 1, 0x1234);
    const MBitmap lower = RasterFixtures::Random(Count, 1, 0x4321);
    const RandomCells cells(0x5555);
    const std::vector<int>& indices = cells.Indices;
    const std::vector<unsigned char>& weights = cells.Weights;
    for (const Build& build : Builds)
    {
        if (!Runs(build))
            continue;
        std::vector<MColor> mixed(Count);
        build.columns(mixed.data(), row.GetPixels(), indices.data(), weights.data(), Count);
        for (int i = 0; i < Count; ++i)
        {
            const MColor* pair = row.GetPixels() + indices[i];
            ASSERT_EQ(mixed[i].GetWord(), MRasterSampling::MixPixels(pair[0], pair[1], weights[i]).GetWord())
                << build.name << " column " << i << " weight " << int(weights[i]);
        }
        for (unsigned weight : {0u, 1u, 127u, 128u, 254u, 255u})
        {
            build.rows(mixed.data(), row.GetPixels(), lower.GetPixels(), weight, Count);
            for (int i = 0; i < Count; ++i)
                ASSERT_EQ(mixed[i].GetWord(),
                          MRasterSampling::MixPixels(row.Pixel(i, 0), lower.Pixel(i, 0), weight).GetWord())
                    << build.name << " row pixel " << i << " weight " << weight;
        }
    }
}

TEST(MBilinearKernelsTest, OnePassRowOfEveryBuildEqualsTheTwoMixes)
{
    // The one-pass samples of two source rows against the column mixes of each row mixed by
    // the row weight, and their AlphaBlend into a random target against the operation's own
    // pixel rule. The even pixels of both rows are opaque and every eighth cell takes one
    // whole, so at the whole row weights some samples are opaque and the blend weight runs
    // from 0 (operation alpha 1) through partial values to 255.
    MBitmap rows = RasterFixtures::Random(Count + 1, 2, 0x2468);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x <= Count; x += 2)
            rows.Pixel(x, y).A = 255;
    const MBitmap background = RasterFixtures::Random(Count, 1, 0x1357);
    RandomCells scattered(0x6666);
    for (int i = 256; i < Count; i += 8)
    {
        scattered.Indices[i] &= ~1;
        scattered.Weights[i] = 0;
    }
    // Cells close together as reductions by up to half give them (runs of steps 0, 1 and 2,
    // wrapping to the row's start when they reach its end), which the eight-lane build takes
    // from registers, with the groups between runs and after a wrap gathered.
    RandomCells near(0x7777);
    for (int i = 0, x = 0; i < Count; ++i)
    {
        near.Indices[i] = x;
        x += (i / 64) % 3;
        if (x >= Count)
            x = 0;
    }
    for (const RandomCells* cells : {&scattered, &near})
    {
        const std::vector<int>& indices = cells->Indices;
        const std::vector<unsigned char>& weights = cells->Weights;
        const MColor* upper = rows.Row(0);
        const MColor* lower = rows.Row(1);
        auto expected = [&](int i, unsigned rowWeight) {
            const int x = indices[i];
            return MRasterSampling::MixPixels(MRasterSampling::MixPixels(upper[x], upper[x + 1], weights[i]),
                                              MRasterSampling::MixPixels(lower[x], lower[x + 1], weights[i]),
                                              rowWeight);
        };
        const char* cellsName = cells == &near ? "near cells" : "scattered cells";
        for (const Build& build : Builds)
        {
            if (!Runs(build))
                continue;
            for (unsigned rowWeight : {0u, 1u, 128u, 254u, 255u, 77u})
            {
                std::vector<MColor> samples(Count);
                build.sample(samples.data(), upper, lower, indices.data(), weights.data(), rowWeight, Count);
                for (int i = 0; i < Count; ++i)
                    ASSERT_EQ(samples[i].GetWord(), expected(i, rowWeight).GetWord())
                        << cellsName << ", " << build.name << " pixel " << i << " row weight " << rowWeight;
                for (unsigned opAlpha : {1u, 200u, 255u})
                {
                    std::vector<MColor> blended(background.GetPixels(), background.GetPixels() + Count);
                    build.blend(blended.data(), upper, lower, indices.data(), weights.data(), rowWeight, opAlpha,
                                Count);
                    const MColorOp::AlphaBlendOp blend{{MColorOp::BlitColour(static_cast<unsigned char>(opAlpha))}};
                    for (int i = 0; i < Count; ++i)
                    {
                        MColor pixel = background.Pixel(i, 0);
                        blend.BlitPixel(pixel, expected(i, rowWeight));
                        ASSERT_EQ(blended[i].GetWord(), pixel.GetWord()) << cellsName << ", " << build.name << " pixel "
                                                                         << i << " row weight " << rowWeight
                                                                         << " alpha " << opAlpha;
                    }
                }
            }
        }
    }
}

TEST(MBilinearKernelsTest, ScaledBlitOfEveryBuildEqualsTheSampler)
{
    // The bilinear scaled blit through each build the processor runs, against the bitmap's
    // own two-neighbour sampler at every target pixel's position: enlarged, reduced (by half,
    // where every target row is sampled in one pass, and by 1.7, where one-pass rows and rows
    // mixed from kept column mixes alternate), uneven and clipped, wider than one column
    // chunk, with Copy (stored as sampled), Copy at a partial alpha and AlphaBlend.
    struct Case
    {
        const char* name;
        MVector2DT<int> source;
        MRectT<int> target;
        float left, top, right, bottom;
        MRectT<int> clip;
    };
    const Case cases[] = {
        {"twice the size", {300, 40}, {0, 0, 599, 79}, 0.0f, 0.0f, 299.0f, 39.0f, {0, 0, 599, 79}},
        {"half the size", {1200, 60}, {0, 0, 599, 29}, 0.0f, 0.0f, 1199.0f, 59.0f, {0, 0, 599, 29}},
        {"reduced by 1.7", {340, 69}, {0, 0, 199, 40}, 0.0f, 0.0f, 339.0f, 68.0f, {0, 0, 199, 40}},
        {"wider than a column chunk, halved", {4400, 8}, {0, 0, 2199, 3}, 0.0f, 0.0f, 4399.0f, 7.0f, {0, 0, 2199, 3}},
        {"uneven steps, part of the source", {97, 53}, {3, 2, 1203, 70}, 4.3f, 1.7f, 90.2f, 51.1f, {0, 0, 1209, 75}},
        {"clipped, start left of the source", {64, 64}, {-40, -10, 700, 90}, -3.5f, -2.0f, 70.0f, 63.0f,
         {5, 4, 650, 60}},
        {"one source row and column pair", {2, 2}, {0, 0, 520, 9}, 0.0f, 0.0f, 1.0f, 1.0f, {0, 0, 520, 9}},
    };
    const MColorOp::CopyOp copy{{MColorOp::BlitColour(255)}};
    const MColorOp::CopyOp fadedCopy{{MColorOp::BlitColour(128)}};
    const MColorOp::AlphaBlendOp blend{{MColorOp::BlitColour(200)}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const MBitmap source = RasterFixtures::Random(c.source.X, c.source.Y, 0x77);
        const int width = c.clip.Right + 1, height = c.clip.Bottom + 1;
        const MBitmap background = RasterFixtures::Random(width, height, 0x99);

        // The reference: every visible target pixel's position through GetItemf, positions
        // taken from the clipped span as the blit computes them.
        MRasterSampling::MStretchSpan columns, rows;
        ASSERT_TRUE(MRasterSampling::ClipStretchSpan(c.target.Left, c.target.Right, c.clip.Left, c.clip.Right, c.left,
                                                     c.right, c.source.X, columns));
        ASSERT_TRUE(MRasterSampling::ClipStretchSpan(c.target.Top, c.target.Bottom, c.clip.Top, c.clip.Bottom, c.top,
                                                     c.bottom, c.source.Y, rows));
        MBitmap copied(background), faded(background), blended(background);
        for (int y = rows.First; y <= rows.Last; ++y)
            for (int x = columns.First; x <= columns.Last; ++x)
            {
                const MColor sample = source.GetItemf(columns.PositionAt(x), rows.PositionAt(y));
                copy.BlitPixel(copied.Pixel(x, y), sample);
                fadedCopy.BlitPixel(faded.Pixel(x, y), sample);
                blend.BlitPixel(blended.Pixel(x, y), sample);
            }

        for (const Build& build : Builds)
        {
            if (!Runs(build))
                continue;
            const UseBuild use(build);
            MBitmap copyTarget(background), fadedTarget(background), blendTarget(background);
            copyTarget.SetClipRect(c.clip);
            fadedTarget.SetClipRect(c.clip);
            blendTarget.SetClipRect(c.clip);
            copyTarget.StretchBlt(c.target, source, c.left, c.top, c.right, c.bottom, copy, 1);
            fadedTarget.StretchBlt(c.target, source, c.left, c.top, c.right, c.bottom, fadedCopy, 1);
            blendTarget.StretchBlt(c.target, source, c.left, c.top, c.right, c.bottom, blend, 1);
            const std::size_t bytes = static_cast<std::size_t>(width) * height * 4;
            EXPECT_EQ(std::memcmp(copyTarget.Items.get(), copied.Items.get(), bytes), 0) << build.name << " Copy";
            EXPECT_EQ(std::memcmp(fadedTarget.Items.get(), faded.Items.get(), bytes), 0)
                << build.name << " Copy at a partial alpha";
            EXPECT_EQ(std::memcmp(blendTarget.Items.get(), blended.Items.get(), bytes), 0)
                << build.name << " AlphaBlend";
        }
    }
}
