/*
 * Pins down the bytes that result from sampling, halving, resizing, stretching and turning
 * bitmaps. Sources are either small hand-set pictures or random ones from fixed seeds, so failures
 * repeat. Where two routes must agree, such as a sized copy to half size and the halving itself,
 * both are run and their buffers compared. The cubic sampler is instead held to within 1 of a
 * reference in double precision. A texture that counts its own destruction shows when a resize
 * lets go of it.
 */
#include "graphics/MBitmap.h"

#include "graphics/MOpenGLTexture.h"
#include "raster/MColorOp.h"
#include "raster/MRasterTransform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <random>

// The bitmap's samplers, resizing and the copy-operation stretched and rotated blits, on the
// worked cases of their rules and against a plain floating-point bicubic reference.

namespace
{
// With alpha 255 the weight (As + 1) * 255 >> 8 gives back As for each source alpha, for example
// 129 * 255 >> 8 = 128. That is why blits through this operation can be compared byte for byte
// with their source.
MColorOp::CopyOp FullCopy()
{
    return MColorOp::CopyOp{{MColorOp::BlitColour(255)}};
}

// The standard fixes the number sequence of mt19937, so one seed gives the same bitmap everywhere.
MBitmap Random(int width, int height, unsigned seed)
{
    std::mt19937 random(seed);
    MBitmap bitmap(MVector2DT<int>(width, height));
    for (int i = 0; i < width * height; ++i)
    {
        const std::uint32_t word = random();
        // Salt with the extremes, where rounding and clamping show.
        const unsigned pick = word % 7;
        bitmap.GetPixels()[i] = pick == 0 ? MColor(0, 0, 0, 0)
                                          : pick == 1 ? MColor(255, 255, 255, 255) : MColor::FromWord(word);
    }
    return bitmap;
}

// Two empty bitmaps count as different, so a creation that fails on both sides cannot pass as a
// match.
bool BitmapResampleSamePixels(const MBitmap& a, const MBitmap& b)
{
    return a.Size == b.Size && !a.IsEmpty() && !b.IsEmpty() &&
           std::memcmp(a.Items.get(), b.Items.get(), static_cast<std::size_t>(a.Size.X) * a.Size.Y * 4) == 0;
}

/** The Catmull-Rom cubic in double precision, clamped and truncated as the sampler does. */
int ReferenceCubic(double p0, double p1, double p2, double p3, double t)
{
    // The curve passes through p1 at t = 0 and p2 at t = 1, while p0 and p3 only shape the slope.
    // It can leave the range of its inputs: 0, 0, 0, 255 at t = 0.5 gives -15.9, hence the clamp.
    const double value = p1 + 0.5 * t * (p2 - p0) + t * t * (p0 - 2.5 * p1 + 2 * p2 - 0.5 * p3) +
                         t * t * t * 0.5 * (3 * p1 - 3 * p2 + p3 - p0);
    return static_cast<int>(std::clamp(value, 0.0, 255.0));
}

int ReferenceCubicSample(const MBitmap& bitmap, double x, double y, int channel)
{
    // Truncation equals rounding down only for positions of 0 or more, which is what the tests
    // pass in.
    const int ix = static_cast<int>(x), iy = static_cast<int>(y);
    const double tx = std::clamp(x - ix, 0.0, 1.0), ty = std::clamp(y - iy, 0.0, 1.0);
    auto at = [&](int px, int py) {
        const MColor c = bitmap.Pixel(std::clamp(px, 0, bitmap.Size.X - 1), std::clamp(py, 0, bitmap.Size.Y - 1));
        const unsigned char bytes[4] = {c.R, c.G, c.B, c.A};
        return static_cast<double>(bytes[channel]);
    };
    double rows[4];
    // Four rows are filtered across first, then their results down. Each row result is already
    // clamped and truncated, so swapping the two passes could change the outcome.
    for (int r = 0; r < 4; ++r)
        rows[r] = ReferenceCubic(at(ix - 1, iy - 1 + r), at(ix, iy - 1 + r), at(ix + 1, iy - 1 + r),
                                 at(ix + 2, iy - 1 + r), tx);
    return ReferenceCubic(rows[0], rows[1], rows[2], rows[3], ty);
}

// The counter is held by reference so that it can be read after the texture is gone. It must
// therefore outlive the texture.
struct CountingTexture : MOpenGLTexture
{
    explicit CountingTexture(int& deleted) : Deleted(deleted) {}
    ~CountingTexture() override { ++Deleted; }
    int& Deleted;
};
}

// The two weights add up to 255 but the sum is shifted by 8, so even two equal pixels lose one
// when blended: (255 * 128 + 255 * 127) >> 8 = 254. Whole positions escape this loss and return
// the stored pixel.
TEST(MBitmapResampleTest, BilinearSamplesUseByteWeights)
{
    MBitmap bitmap(MVector2DT<int>(5, 2));
    bitmap.Fill(MColor(0, 0, 0, 255));
    bitmap.Pixel(2, 0) = MColor(100, 0, 0, 255);
    bitmap.Pixel(3, 0) = MColor(200, 255, 0, 255);
    bitmap.Pixel(3, 1) = MColor(60, 0, 0, 255);
    struct Case
    {
        float X, Y;
        MColor Expected;
    };
    const Case cases[] = {
        // wx = 128: (200 * 128 + 100 * 127) >> 8 = 149; 255 with 0 gives 127; alphas 255 give 254.
        {2.5f, 0.0f, MColor(149, 127, 0, 254)},
        {3.0f, 0.0f, MColor(200, 255, 0, 255)},  // integer positions give the pixel itself
        {3.0f, 1.0f, MColor(60, 0, 0, 255)},
        {4.0f, 1.0f, MColor(0, 0, 0, 255)},      // the last column blends towards itself at 255
        {3.0f, 0.5f, MColor(129, 126, 0, 254)},  // wy = 128: (60 * 128 + 200 * 127) >> 8
    };
    for (const Case& test : cases)
        EXPECT_EQ(bitmap.GetItemf(test.X, test.Y), test.Expected) << test.X << ", " << test.Y;
}

TEST(MBitmapResampleTest, BicubicIsExactOnPixelsClampsOvershootAndFollowsTheCubic)
{
    MBitmap step(MVector2DT<int>(6, 1));
    for (int x = 0; x < 6; ++x)
        step.Pixel(x, 0) = x < 3 ? MColor(0, 0, 0, 255) : MColor(255, 255, 255, 255);
    EXPECT_EQ(step.GetItemfCubic(2.0f, 0.0f), MColor(0, 0, 0, 255));
    EXPECT_EQ(step.GetItemfCubic(3.0f, 0.0f), MColor(255, 255, 255, 255));
    // Position 1.5 uses pixels 0 to 3, which are 0, 0, 0, 255, and the curve gives -15.9. Position
    // 3.5 uses 0, 255, 255, 255 and gives 270.9.
    EXPECT_EQ(step.GetItemfCubic(1.5f, 0.0f).R, 0) << "undershoot below 0 is clamped";
    EXPECT_EQ(step.GetItemfCubic(3.5f, 0.0f).R, 255) << "overshoot above 255 is clamped";

    const MBitmap bitmap = Random(7, 5, 3);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> xs(0.0f, 6.0f), ys(0.0f, 4.0f);
    for (int i = 0; i < 400; ++i)
    {
        const float x = xs(random), y = ys(random);
        const MColor sample = bitmap.GetItemfCubic(x, y);
        const unsigned char bytes[4] = {sample.R, sample.G, sample.B, sample.A};
        // Both sides truncate, so a tiny difference in precision close to a whole number can move
        // a channel by one.
        for (int channel = 0; channel < 4; ++channel)
            EXPECT_NEAR(bytes[channel], ReferenceCubicSample(bitmap, x, y, channel), 1) << x << ", " << y;
    }
}

TEST(MBitmapResampleTest, HalfSizeWeighsColoursByAlpha)
{
    // Only the opaque red pixel has weight, so the hidden green, blue and white do not tint the
    // result. The alpha is the plain mean, 255 >> 2 = 63.
    MBitmap block(MVector2DT<int>(2, 2));
    block.Pixel(0, 0) = MColor(255, 0, 0, 255);
    block.Pixel(1, 0) = MColor(0, 255, 0, 0);
    block.Pixel(0, 1) = MColor(0, 0, 255, 0);
    block.Pixel(1, 1) = MColor(255, 255, 255, 0);
    MBitmap half;
    half.CreateHalfSized(block);
    ASSERT_EQ(half.Size, MVector2DT<int>(1, 1));
    EXPECT_EQ(half.Pixel(0, 0), MColor(255, 0, 0, 63));

    block.Fill(MColor(0, 0, 0, 255));
    block.Pixel(0, 0) = MColor(10, 20, 30, 255);
    block.Pixel(1, 1) = MColor(3, 0, 0, 255);
    half.CreateHalfSized(block);
    EXPECT_EQ(half.Pixel(0, 0), MColor(3, 5, 7, 255)) << "all opaque: sums >> 2";

    // With all alphas 0 the weights add up to 0 and there is nothing to divide by, so a colour has
    // to be chosen by rule.
    block.SetAlpha(0);
    half.CreateHalfSized(block);
    EXPECT_EQ(half.Pixel(0, 0), MColor(10, 20, 30, 0)) << "all transparent: the top-left colour";

    // The alpha sum 3 is not 0, so the weighted mean still sets the colour although the stored
    // alpha falls to 0.
    block.Pixel(1, 0) = MColor(100, 0, 0, 1);
    block.Pixel(0, 1) = MColor(200, 0, 0, 2);
    half.CreateHalfSized(block);
    EXPECT_EQ(half.Pixel(0, 0), MColor(166, 0, 0, 0)) << "(100 + 400) / 3, alpha 3 >> 2";

    const MBitmap odd = Random(3, 3, 5);
    half.CreateHalfSized(odd);
    ASSERT_EQ(half.Size, MVector2DT<int>(1, 1)) << "the odd last row and column are dropped";
    MBitmap topLeft;
    topLeft.CreateHalfSized(MBitmap(odd));
    EXPECT_TRUE(BitmapResampleSamePixels(half, topLeft));

    MBitmap self = Random(6, 4, 21);
    // The expected halves are made first, because halving in place overwrites the source. Writing
    // results before their pixels are read would show up here.
    MBitmap selfExpected;
    selfExpected.CreateHalfSized(self);
    self.CreateHalfSized(self);
    EXPECT_TRUE(BitmapResampleSamePixels(self, selfExpected)) << "halving a bitmap into itself";

    half.CreateHalfSized(MBitmap(MVector2DT<int>(1, 5)));
    EXPECT_TRUE(half.IsEmpty()) << "1 x 5 halves to nothing";
    // Right and bottom are inclusive, so a size of 0 gives -1 for both.
    EXPECT_EQ(half.ClipRect, MRectT<int>(0, 0, -1, -1));
}

TEST(MBitmapResampleTest, HalfSizeOfALargePictureIsTheAlphaWeightedMeanOfEveryBlock)
{
    // Blocks of every kind, opaque, clear and mixed, each against the mean written out.
    std::mt19937 random(11);
    MBitmap source(MVector2DT<int>(64, 48));
    for (int i = 0; i < 64 * 48; ++i)
    {
        const std::uint32_t word = random();
        // 128 pixels are two full rows of 64, so each row of 2 x 2 blocks holds a single kind:
        // opaque, clear or with random alphas.
        const unsigned kind = (i / 128) % 3;
        MColor pixel = MColor::FromWord(word);
        pixel.A = kind == 0 ? 255 : kind == 1 ? 0 : pixel.A;
        source.GetPixels()[i] = pixel;
    }
    MBitmap half;
    half.CreateHalfSized(source);
    ASSERT_EQ(half.Size, MVector2DT<int>(32, 24));
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x)
        {
            const MColor block[4] = {source.Pixel(2 * x, 2 * y), source.Pixel(2 * x + 1, 2 * y), source.Pixel(2 * x, 2 * y + 1),
                                     source.Pixel(2 * x + 1, 2 * y + 1)};
            // The alpha sum picks the rule. Opaque blocks need no case of their own, since 255 * S
            // / 1020 equals S / 4 for a colour sum S.
            unsigned alpha = 0;
            for (const MColor& c : block)
                alpha += c.A;
            MColor expected;
            if (alpha == 0)
                expected = MColor(block[0].R, block[0].G, block[0].B, 0);
            else
            {
                unsigned r = 0, g = 0, b = 0;
                for (const MColor& c : block)
                {
                    r += c.R * c.A;
                    g += c.G * c.A;
                    b += c.B * c.A;
                }
                expected = MColor(static_cast<unsigned char>(r / alpha), static_cast<unsigned char>(g / alpha),
                                  static_cast<unsigned char>(b / alpha), static_cast<unsigned char>(alpha >> 2));
            }
            ASSERT_EQ(half.Pixel(x, y), expected) << x << ", " << y;
        }
}

// An index is a label, so a mean of two indices would name an unrelated colour; the top-left index
// of each block is kept instead. Index i sits at row i / 5, column i % 5, so rows 0 and 2 with
// columns 0 and 2 give 0, 2, 10, 12, and column 4 is dropped.
TEST(MBitmapResampleTest, HalfSizeOfAPalettisedBitmapTakesEverySecondIndex)
{
    MPalette palette{};
    for (int i = 0; i < 256; ++i)
        palette.Entries[i] = MColor(static_cast<unsigned char>(i), 0, 0, 255);
    MBitmap source;
    source.CreatePalletized(MVector2DT<int>(5, 4), palette);
    for (int i = 0; i < 20; ++i)
        source.GetIndices()[i] = static_cast<unsigned char>(i);
    MBitmap half;
    half.CreateHalfSized(source);
    ASSERT_TRUE(half.Palettized);
    ASSERT_EQ(half.Size, MVector2DT<int>(2, 2));
    // The palette lies in front of the indices in the same buffer. It is carried over whole, so
    // entry 200 is there although no pixel uses it.
    EXPECT_EQ(half.GetIndices(), half.Items.get() + MBitmap::PaletteHeaderSize);
    const unsigned char expected[4] = {0, 2, 10, 12};
    EXPECT_EQ(0, std::memcmp(half.GetIndices(), expected, 4));
    EXPECT_EQ(half.GetPalette()->Entries[200], MColor(200, 0, 0, 255));
}

TEST(MBitmapResampleTest, SizedCopies)
{
    const MBitmap source = Random(8, 6, 7);
    MBitmap copy;
    copy.CreateSized(source, source.Size, 2);
    EXPECT_TRUE(BitmapResampleSamePixels(copy, source)) << "the same size is an exact copy";

    MBitmap boxed;
    boxed.CreateHalfSized(source);
    // Quality 3 belongs in this list: a stretch with it draws nothing, yet an exact half size does
    // not depend on the quality.
    for (int quality : {0, 1, 2, 3})
    {
        MBitmap half;
        half.CreateSized(source, MVector2DT<int>(4, 3), quality);
        EXPECT_TRUE(BitmapResampleSamePixels(half, boxed)) << "half size is the box filter for quality " << quality;
    }

    // Widening with quality 0 still samples bilinearly; only making it taller keeps nearest.
    MBitmap wideNearest, wideBilinear, tallNearest, tallStretched(MVector2DT<int>(8, 11));
    wideNearest.CreateSized(source, MVector2DT<int>(13, 11), 0);
    wideBilinear.CreateSized(source, MVector2DT<int>(13, 11), 1);
    EXPECT_TRUE(BitmapResampleSamePixels(wideNearest, wideBilinear));
    tallNearest.CreateSized(source, MVector2DT<int>(8, 11), 0);
    // The target is not filled beforehand, but the rectangle covers all 8 x 11 pixels, so the
    // stretch has to write each of them for the buffers to match.
    tallStretched.StretchBlt<MColorOp::CopyOp, MBitmap>(MRectT<int>(0, 0, 7, 10), source, 0, 0, 7, 5, FullCopy(), 0);
    EXPECT_TRUE(BitmapResampleSamePixels(tallNearest, tallStretched));
    EXPECT_TRUE(tallNearest.Flags & MBaseBitmap::Changed);
}

TEST(MBitmapResampleTest, ChangeSizeKeepsSettingsAndReleasesTheTexture)
{
    // Declared before the bitmap so that it is still alive whenever the bitmap destroys its
    // texture.
    int deleted = 0;
    MBitmap bitmap = Random(6, 4, 9);
    const MBitmap original(bitmap);
    // Plain assignment leaves the Changed bit clear, so finding it set later proves that
    // ChangeSize did it.
    bitmap.Flags = MBaseBitmap::PixelatedWhenEnlarged;
    bitmap.PixelScale = 2;
    bitmap.Texture = std::make_unique<CountingTexture>(deleted);
    bitmap.ChangeSize(bitmap.Size, 1);
    EXPECT_EQ(deleted, 0) << "the same size changes nothing";
    EXPECT_FALSE(bitmap.Flags & MBaseBitmap::Changed);

    // 6 x 4 to 3 x 2 is an exact half, so the result can be compared with the halving of the copy
    // taken before the resize.
    bitmap.ChangeSize(MVector2DT<int>(3, 2), 1);
    MBitmap expected;
    expected.CreateHalfSized(original);
    EXPECT_TRUE(BitmapResampleSamePixels(bitmap, expected));
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(bitmap.Flags, MBaseBitmap::PixelatedWhenEnlarged | MBaseBitmap::Changed);
    EXPECT_EQ(bitmap.PixelScale, 2);
    EXPECT_EQ(bitmap.ClipRect, MRectT<int>(0, 0, 2, 1));

    bitmap.ChangeSize(MVector2DT<int>(0, 3), 1);
    EXPECT_TRUE(bitmap.IsEmpty());
    EXPECT_EQ(bitmap.ClipRect, MRectT<int>(0, 0, -1, -1));
}

TEST(MBitmapResampleTest, StretchedCopy)
{
    MBitmap row(MVector2DT<int>(10, 2));
    for (int x = 0; x < 10; ++x)
        row.Pixel(x, 0) = row.Pixel(x, 1) = MColor(static_cast<unsigned char>(20 * x), 0, 0, 255);
    MBitmap target(MVector2DT<int>(19, 2));
    target.Fill(MColor(0, 0, 0, 0));
    // First and last columns map onto each other, so the step is (10 - 1) / (19 - 1) = 0.5 and
    // target column 3 reads source x 1.5.
    target.StretchBlt<MColorOp::CopyOp, MBitmap>(MRectT<int>(0, 0, 18, 1), row, 0, 0, 9, 1, FullCopy(), 1);
    EXPECT_EQ(target.Pixel(0, 0), row.Pixel(0, 0)) << "column 0 shows source x 0";
    EXPECT_EQ(target.Pixel(18, 0), row.Pixel(9, 0)) << "column 18 shows source x 9";
    EXPECT_EQ(target.Pixel(3, 1), row.GetItemf(1.5f, 1.0f)) << "step 0.5";

    MBitmap untouched(MVector2DT<int>(4, 4));
    untouched.Fill(MColor(1, 2, 3, 4));
    const MBitmap before(untouched);
    untouched.StretchBlt<MColorOp::CopyOp, MBitmap>(MRectT<int>(0, 0, 3, 3), row, 0, 0, 9, 1, FullCopy(), 3);
    EXPECT_TRUE(BitmapResampleSamePixels(untouched, before)) << "quality 3 draws nothing";

    // A source one pixel wide is sampled nearest whatever the quality.
    MBitmap thin(MVector2DT<int>(1, 3));
    thin.Pixel(0, 0) = MColor(0, 0, 0, 255);
    thin.Pixel(0, 1) = MColor(100, 0, 0, 255);
    thin.Pixel(0, 2) = MColor(200, 0, 0, 255);
    MBitmap tall(MVector2DT<int>(1, 5));
    // The step down is (3 - 1) / (5 - 1) = 0.5. Quality 2 would otherwise blend the rows and give
    // values between 0, 100 and 200.
    tall.StretchBlt<MColorOp::CopyOp, MBitmap>(MRectT<int>(0, 0, 0, 4), thin, 0, 0, 0, 2, FullCopy(), 2);
    const int expected[5] = {0, 0, 100, 200, 200}; // positions 0, 0.5, 1, 1.5, 2 rounded half to even
    for (int y = 0; y < 5; ++y)
        EXPECT_EQ(tall.Pixel(0, y).R, expected[y]) << "row " << y;

    // The source reaching past its bitmap, onto a one-column target: nothing is read outside.
    MBitmap column(MVector2DT<int>(3, 3));
    column.Fill(MColor(9, 9, 9, 9));
    // The first source span starts at column 12 of a bitmap with columns 0 to 9, the second runs
    // from 5 to 40. The pixel checked lies left of the drawn column and must keep its 9s.
    column.StretchBlt<MColorOp::CopyOp, MBitmap>(MRectT<int>(1, 0, 1, 2), row, 12, 0, 12, 1, FullCopy(), 1);
    column.StretchBlt<MColorOp::CopyOp, MBitmap>(MRectT<int>(1, 0, 1, 2), row, 5, 0, 40, 1, FullCopy(), 1);
    EXPECT_EQ(column.Pixel(0, 0), MColor(9, 9, 9, 9));
}

TEST(MBitmapResampleTest, RotatedCopyAtAngleZeroIsPixelForPixel)
{
    MBitmap source = Random(6, 5, 13);
    MBitmap target(MVector2DT<int>(6, 5));
    target.Fill(MColor(0, 0, 0, 0));
    target.RotatedBlt<MColorOp::CopyOp, MBitmap>(MRectT<int>(0, 0, 5, 4), source, 0, 0, 5, 4,
                                                 0.0f, FullCopy());
    EXPECT_TRUE(BitmapResampleSamePixels(target, source));

    // A half turn about the centre mirrors both axes (positions land on whole pixels).
    MBitmap turned(MVector2DT<int>(6, 5));
    turned.RotatedBlt<MColorOp::CopyOp, MBitmap>(MRectT<int>(0, 0, 5, 4), source, 0, 0, 5, 4,
                                                 std::numbers::pi_v<float>, FullCopy());
    // The centre of 6 x 5 pixels is (2.5, 2), so a half turn takes (x, y) to (5 - x, 4 - y) and
    // (1, 1) to (4, 3).
    EXPECT_EQ(turned.Pixel(1, 1), source.Pixel(4, 3));
}
