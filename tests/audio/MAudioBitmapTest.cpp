/*
 * Draws known sample patterns with MAudioBuffer::CreateBitmap and reads back which pixels were
 * touched. Every drawing starts on a bitmap filled with alpha 0, so DrawnRows can tell drawn
 * pixels from untouched ones by alpha alone. The expected rows follow from (maximum - value) /
 * (maximum - minimum) * height, cut to a whole number and kept inside the bitmap. Many checks look
 * at column 50, away from the first column, where the drawing comes in from the middle of the
 * edge.
 */
#include "AudioTestSupport.h"

#include "graphics/MBitmap.h"

#include <cmath>

using namespace AudioTest;

namespace
{
using Transform = MAudioBuffer::BitmapTransformation;

// Full alpha makes a drawn pixel take exactly this colour, so pixels can be compared with it
// directly.
const MColor Opaque(200, 100, 50, 255);
const MColor Clear(0, 0, 0, 0);

MBitmap TransparentBitmap(int width, int height)
{
    MBitmap bitmap(MVector2DT<int>(width, height));
    bitmap.Fill(Clear);
    return bitmap;
}

/** The rows of column x whose alpha is not 0, as (first, last); (-1, -1) for none. */
std::pair<int, int> DrawnRows(const MBitmap& bitmap, int x)
{
    // none
    int first = -1;
    int last = -1;
    // Only the outermost drawn rows are kept, so a hole between them does not show in the result.
    for (int y = 0; y < bitmap.GetHeight(); ++y)
        if (bitmap.Pixel(x, y).A != 0)
        {
            first = first < 0 ? y : first;
            last = y;
        }
    return {first, last};
}

void SetMono(MAudioBuffer& buffer, std::vector<float> samples)
{
    // The last argument 0 does not ask for zeroed samples, which is enough because the copy fills
    // the whole channel.
    buffer.Create(1, 48000.0, static_cast<int>(samples.size()), 0);
    std::copy(samples.begin(), samples.end(), buffer.Samples[0]);
}

TEST(MAudioBitmapTest, FewSamplesDrawAPolyLineFromTheMiddleOfTheLeftEdge)
{
    std::vector<float> samples(101);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(0.9 * std::sin(i * 0.2));
    // Replaces sin(0) = 0, so that the first sample lies away from the middle and the segment at
    // the left edge has a visible height.
    samples[0] = 0.9f;
    MAudioBuffer buffer;
    SetMono(buffer, samples);
    MBitmap bitmap = TransparentBitmap(400, 100);
    // The sample range includes both ends, so 0 to 100 covers all 101 samples.
    buffer.CreateBitmap(bitmap, 0, 0, 100, -1.0, 1.0, Opaque, Opaque, Transform::None, 0);
    // The first segment runs from (0, 50) up to the first sample's pixel, (0, 5).
    const auto [top, bottom] = DrawnRows(bitmap, 0);
    EXPECT_LE(top, 5);
    EXPECT_GE(bottom, 50);
    // The pen ends at x = 400, one past the last column. The last sample is about 0.82, which
    // gives row 8.
    EXPECT_EQ(bitmap.PenPosition, MVector2DT<int>(400, static_cast<int>((1.0 - samples[100]) * 50)));
    // Every column between is touched by the line.
    for (int x = 0; x < 400; ++x)
        ASSERT_NE(DrawnRows(bitmap, x).first, -1) << x;
    // Lines average into the bitmap and raise its opacity to at least 240.
    EXPECT_EQ(bitmap.Pixel(0, 20).A, 255);
}

TEST(MAudioBitmapTest, ManySamplesFillOverlappingColumns)
{
    std::vector<float> samples(10000);
    // About 25 samples share a column, so each run of 300 equal samples covers about 12 columns
    // before the level jumps between row 90 for -0.8 and row 10 for 0.8.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (i / 300) % 2 ? 0.8f : -0.8f;
    MAudioBuffer buffer;
    SetMono(buffer, samples);
    MBitmap bitmap = TransparentBitmap(400, 101);
    buffer.CreateBitmap(bitmap, 0, 0, 9999, -1.0, 1.0, Opaque, Opaque, Transform::None, 0);
    for (int x = 0; x < 400; ++x)
    {
        const auto [top, bottom] = DrawnRows(bitmap, x);
        ASSERT_NE(top, -1) << x;
        if (x > 0)
        {
            const auto [previousTop, previousBottom] = DrawnRows(bitmap, x - 1);
            // Neighbouring columns must share at least one row. This matters at the jumps, where
            // two separate flat pieces would leave the curve broken.
            ASSERT_TRUE(top <= previousBottom && bottom >= previousTop) << "gap between columns at " << x;
        }
    }
    // A filled pixel of a transparent bitmap takes the colour with alpha max(A', 240).
    EXPECT_EQ(bitmap.Pixel(0, 90), Opaque);
    MBitmap faint = TransparentBitmap(400, 101);
    // The colour's alpha of 100 is below the floor, so max(100, 240) = 240 is expected while red,
    // green and blue stay as given.
    buffer.CreateBitmap(faint, 0, 0, 9999, -1.0, 1.0, MColor(10, 20, 30, 100), Opaque, Transform::None, 0);
    EXPECT_EQ(faint.Pixel(0, 90), MColor(10, 20, 30, 240));
}

TEST(MAudioBitmapTest, ColumnsAreClampedAndTransformed)
{
    // Samples above 1.0 draw as 1.0: the top row only, once the first column is past.
    MAudioBuffer loud;
    SetMono(loud, std::vector<float>(2000, 2.0f));
    MBitmap bitmap = TransparentBitmap(100, 100);
    loud.CreateBitmap(bitmap, 0, 0, 1999, -1.0, 1.0, Opaque, Opaque, Transform::None, 0);
    EXPECT_EQ(DrawnRows(bitmap, 50), std::make_pair(0, 0));

    // Abs over 0 … 1: a column holding −0.5 and 0.3 fills from the pixel of 0.5 to the last row.
    std::vector<float> mixed(1000, 0.0f);
    for (int i = 0; i < 1000; ++i)
        mixed[i] = i % 2 ? -0.5f : 0.3f;
    MAudioBuffer signed_;
    SetMono(signed_, mixed);
    MBitmap absolute = TransparentBitmap(100, 100);
    // Each column holds about ten samples, so both values occur in it. Their range from -0.5 to
    // 0.3 crosses zero, so its absolute values start at 0 and the fill reaches row 99; starting at
    // 0.3 would end it near row 70.
    signed_.CreateBitmap(absolute, 0, 0, 999, 0.0, 1.0, Opaque, Opaque, Transform::Abs, 0);
    EXPECT_EQ(DrawnRows(absolute, 50), std::make_pair(50, 99));

    // dBLR1: 0.1 (−20 dB) lies at 0.75, 0.0001 and below at 0.
    MAudioBuffer quiet;
    SetMono(quiet, std::vector<float>(1000, 0.1f));
    MBitmap decibels = TransparentBitmap(100, 101);
    // The scale spans 80 dB: 1 - 20 / 80 = 0.75, and (1 - 0.75) * 101 = 25.25 gives row 25.
    quiet.CreateBitmap(decibels, 0, 0, 999, 0.0, 1.0, Opaque, Opaque, Transform::dBLR1, 0);
    EXPECT_EQ(DrawnRows(decibels, 50), std::make_pair(25, 25));
    for (float level : {0.0001f, 0.00001f})
    {
        MAudioBuffer silent;
        SetMono(silent, std::vector<float>(1000, level));
        MBitmap bottom = TransparentBitmap(100, 150);
        // With the minimum at -0.5, the value 0 lies at row 1 / 1.5 * 150 = 100 and not on the
        // bottom edge. Thus 0.00001, at -100 dB, shows whether the transform itself stops at 0: a
        // value of -0.25 would be drawn at row 125.
        silent.CreateBitmap(bottom, 0, 0, 999, -0.5, 1.0, Opaque, Opaque, Transform::dBLR1, 0);
        EXPECT_EQ(DrawnRows(bottom, 50), std::make_pair(100, 100)) << level;
    }
}

TEST(MAudioBitmapTest, NormalisingDrawsThePeakAtFullScaleAndKeepsIt)
{
    MAudioBuffer buffer;
    SetMono(buffer, std::vector<float>(1000, 0.5f));
    MBitmap bitmap = TransparentBitmap(100, 100);
    // The final argument 1 turns normalising on. The peak 0.5 is then drawn as 1.0 in row 0;
    // without it the line would lie at row 50.
    buffer.CreateBitmap(bitmap, 0, 0, 999, 0.0, 1.0, Opaque, Opaque, Transform::None, 1);
    EXPECT_EQ(buffer.Gain, 0.5f);
    EXPECT_EQ(DrawnRows(bitmap, 50), std::make_pair(0, 0));
}

TEST(MAudioBitmapTest, OneSampleDrawsAStraightLineInBothOrientations)
{
    MAudioBuffer buffer;
    SetMono(buffer, {0.0f, 0.5f, 0.0f});
    MBitmap horizontal = TransparentBitmap(60, 40);
    // First and last sample are both 1, so only the value 0.5 counts: (1 - 0.5) / 2 * 40 = row 10.
    // Its zero neighbours would lie at row 20.
    buffer.CreateBitmap(horizontal, 0, 1, 1, -1.0, 1.0, Opaque, Opaque, Transform::None, 0);
    for (int x = 0; x < 60; ++x)
        ASSERT_EQ(DrawnRows(horizontal, x), std::make_pair(10, 10)) << x;

    MBitmap vertical = TransparentBitmap(40, 60);
    // The first 1 selects the vertical orientation. Values run along x with the maximum at x = 0,
    // so 0.5 is again at 10.
    buffer.CreateBitmap(vertical, 1, 1, 1, -1.0, 1.0, Opaque, Opaque, Transform::None, 0);
    for (int y = 0; y < 60; ++y)
        ASSERT_EQ(vertical.Pixel(10, y).A, 255) << y;
    EXPECT_EQ(vertical.Pixel(11, 30).A, 0);

    // Stereo: the second channel takes the second colour.
    MAudioBuffer stereo;
    // The last argument 1 zeroes both channels, which leaves the first one as a silent line.
    stereo.Create(2, 48000.0, 1000, 1);
    std::fill(stereo.Samples[1], stereo.Samples[1] + 1000, -0.95f);
    MBitmap both = TransparentBitmap(50, 21);
    // Both channels share the full height: 0 falls at 10.5, row 10, and -0.95 at 20.475, row 20.
    stereo.CreateBitmap(both, 0, 0, 999, -1.0, 1.0, Opaque, MColor(0, 0, 255, 255), Transform::None, 0);
    EXPECT_EQ(both.Pixel(25, 10), Opaque);
    EXPECT_EQ(both.Pixel(25, 20), MColor(0, 0, 255, 255));
}

TEST(MAudioBitmapTest, ABitmapWithoutPixelsIsRefused)
{
    MAudioBuffer buffer;
    SetMono(buffer, {0.0f});
    MBitmap empty;
    ExpectGeneral([&] { buffer.CreateBitmap(empty, 0, 0, 0, -1.0, 1.0, Opaque, Opaque, Transform::None, 0); },
                  "Bitmap is not initialized.");
    MAudioBuffer nothing;
    MBitmap bitmap = TransparentBitmap(10, 10);
    // A buffer without channels is no error, unlike a bitmap without pixels: the call returns and
    // draws nothing.
    nothing.CreateBitmap(bitmap, 0, 0, 0, -1.0, 1.0, Opaque, Opaque, Transform::None, 0);
    EXPECT_EQ(DrawnRows(bitmap, 5).first, -1);
}
} // namespace
