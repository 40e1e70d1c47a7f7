#include "audio/MAudioBufferSpectrumBitmapGenerator.h"

#include "SpectrumTestSupport.h"
#include "graphics/MBitmap.h"
#include "kernel/MException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using SpectrumTest::Buffer;
using SpectrumGenerator = MAudioBufferSpectrumBitmapGenerator;

const MColor Transparent(0, 0, 0, 0);

/**
 * The pixel index along the frequency axis (0 at the lowest frequency) of the brightest pixel of
 * `line` (the ramp's colours grow brighter in R + G + B).
 */
int BrightestPixel(const MBitmap& bitmap, bool timeVertical, int line)
{
    const int pixels = timeVertical ? bitmap.GetWidth() : bitmap.GetHeight();
    int best = -1, bestSum = -1;
    for (int j = 0; j < pixels; ++j)
    {
        const MColor& colour = timeVertical ? bitmap.Pixel(j, bitmap.GetHeight() - 1 - line)
                                            : bitmap.Pixel(line, bitmap.GetHeight() - 1 - j);
        if (colour.R + colour.G + colour.B > bestSum)
        {
            bestSum = colour.R + colour.G + colour.B;
            best = j;
        }
    }
    return best;
}

TEST(MAudioBufferSpectrumBitmapGenerator, BitmapWithoutPixelsThrowsBeforeAnythingChanges)
{
    SpectrumGenerator generator;
    Buffer buffer(1, 4800);
    for (MVector2DT<int> size : {MVector2DT<int>{0, 0}, MVector2DT<int>{0, 5}, MVector2DT<int>{5, 0}})
    {
        MBitmap bitmap;
        if (size.X > 0 || size.Y > 0)
            bitmap.Create(size);
        try
        {
            generator.GenerateBitmap(buffer, bitmap, true);
            FAIL() << "no exception";
        }
        catch (const MException& exception)
        {
            EXPECT_EQ(exception.GetMessage(), MStringT<60>("Bitmap is not initialized."));
            EXPECT_EQ(exception.GetCode(), 0);
        }
    }
    EXPECT_EQ(buffer.Gain, -1.0f) << "the gain field is left alone";
    EXPECT_TRUE(generator.Tasks.empty());
}

TEST(MAudioBufferSpectrumBitmapGenerator, EmptyOrRatelessBufferGivesTransparentBlack)
{
    for (const auto& [length, rate] : {std::pair{0, 48000.0}, std::pair{4800, 0.0}})
    {
        SpectrumGenerator generator;
        Buffer buffer(2, length, rate);
        MBitmap bitmap({6, 4});
        bitmap.Fill(MColor(9, 9, 9, 9));
        generator.GenerateBitmap(buffer, bitmap, false);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x)
                EXPECT_EQ(bitmap.Pixel(x, y), Transparent) << length << " samples at " << rate << " Hz";
    }
}

TEST(MAudioBufferSpectrumBitmapGenerator, LevelColoursOnTheRamp)
{
    const SpectrumGenerator generator;
    const struct
    {
        float Level;
        MColor Expected;
    } cases[] = {
        {-1.0f, Transparent},
        {0.0f, Transparent},
        {std::numeric_limits<float>::quiet_NaN(), Transparent},
        {0.2f, MColor(20, 60, 120, 255)},  // exactly on the second colour
        {0.5f, MColor(221, 149, 0, 254)},  // u = 2.5: t = 128 between the third and fourth
        {1.0f, MColor(255, 255, 255, 255)},
        {7.0f, MColor(255, 255, 255, 255)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(generator.GetLevelColour(c.Level), c.Expected) << c.Level;
}

TEST(MAudioBufferSpectrumBitmapGenerator, ToneAppearsAtItsLogFrequencyInEitherOrientation)
{
    // 1 kHz lies at log10(1000 / 20) / 3 = 0.566 of the 20 Hz … 20 kHz axis: point 579, between
    // pixels 36 and 37 of 64 (points 576 and 592).
    Buffer buffer(1, 48000);
    buffer.AddSine(1000, 0.5, 0, 48000);
    for (bool timeVertical : {false, true})
    {
        SpectrumGenerator generator;
        generator.TimeVertical = timeVertical;
        generator.MinDb = -100;
        generator.MaxDb = 0;
        generator.LastSample = 47999;
        MBitmap bitmap(timeVertical ? MVector2DT<int>{64, 8} : MVector2DT<int>{8, 64});
        generator.GenerateBitmap(buffer, bitmap, false);
        for (int line = 0; line < 8; ++line)
        {
            const int brightest = BrightestPixel(bitmap, timeVertical, line);
            EXPECT_TRUE(brightest == 36 || brightest == 37) << brightest << " on line " << line;
        }
        // Far below the tone (31 Hz, pixel 4) the level is under −100 dB once the frame lies
        // wholly inside the tone (the first line's frame starts with zeros: a broadband onset).
        EXPECT_EQ(timeVertical ? bitmap.Pixel(4, 3) : bitmap.Pixel(4, 59), Transparent);
    }
}

TEST(MAudioBufferSpectrumBitmapGenerator, LinesFollowTimeFromFirstToLastSample)
{
    // Silence, then a tone from the middle: the first line is at FirstSample, the last at LastSample.
    Buffer buffer(1, 48000);
    buffer.AddSine(1000, 0.5, 24000, 48000);
    SpectrumGenerator generator;
    generator.LastSample = 47999;
    MBitmap bitmap({8, 64});
    generator.GenerateBitmap(buffer, bitmap, false);
    for (int column = 0; column < 8; ++column)
    {
        // Columns 0 … 3 end at 0.47 of the buffer; columns 4 … 7 begin at 0.53.
        const bool tone = column >= 4;
        EXPECT_EQ(bitmap.Pixel(column, 27) != Transparent, tone) << "column " << column;
    }
}

TEST(MAudioBufferSpectrumBitmapGenerator, NormalizeStoresThePeakAndScales)
{
    Buffer quiet(2, 9600);
    quiet.AddSine(1000, 0.001, 0, 9600);
    quiet.Data[1][17] = -0.25f; // the peak of all channels
    Buffer loud(1, 9600);
    loud.AddSine(1000, 0.004, 0, 9600); // 0.001 / 0.25
    SpectrumGenerator generator;
    generator.LastSample = 9599;
    MBitmap normalized({4, 32}), plain({4, 32});
    generator.GenerateBitmap(quiet, normalized, true);
    EXPECT_EQ(quiet.Gain, 0.25f);
    EXPECT_EQ(generator.Tasks[0]->Gain, 4.0f);
    generator.GenerateBitmap(loud, plain, false);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(normalized.Pixel(x, y), plain.Pixel(x, y)) << x << ", " << y;

    // Silence: the peak 0 is stored and the gain is 1e10; the picture stays at the lowest colour.
    Buffer silence(1, 9600);
    generator.GenerateBitmap(silence, normalized, true);
    EXPECT_EQ(silence.Gain, 0.0f);
    EXPECT_EQ(generator.Tasks[0]->Gain, 1e10f);
    EXPECT_EQ(normalized.Pixel(2, 16), Transparent);
}

TEST(MAudioBufferSpectrumBitmapGenerator, ZoomShowsTheUpperHalfOfTheAxis)
{
    // Points 512 … 1023 (about 632 Hz … 20 kHz) over 64 pixels: 1 kHz (point 579) lies between
    // pixels 8 and 9 (points 576 and 584); unzoomed it was between 36 and 37.
    Buffer buffer(1, 48000);
    buffer.AddSine(1000, 0.5, 0, 48000);
    SpectrumGenerator generator;
    generator.ZoomFrom = 0.5;
    generator.ZoomTo = 1.0;
    generator.MinDb = -100;
    generator.LastSample = 47999;
    MBitmap bitmap({4, 64});
    generator.GenerateBitmap(buffer, bitmap, false);
    for (int column = 0; column < 4; ++column)
    {
        const int brightest = BrightestPixel(bitmap, false, column);
        EXPECT_TRUE(brightest == 8 || brightest == 9) << brightest << " in column " << column;
    }
}

TEST(MAudioBufferSpectrumBitmapGenerator, FramesOutsideTheBufferReadZeros)
{
    // Lines far beyond the end, and the default last sample (the largest int), read no samples.
    Buffer buffer(1, 4800);
    buffer.AddSine(1000, 0.5, 0, 4800);
    SpectrumGenerator generator;
    MBitmap bitmap({3, 16});
    generator.GenerateBitmap(buffer, bitmap, false);
    for (int y = 0; y < 16; ++y)
    {
        EXPECT_EQ(bitmap.Pixel(1, y), Transparent);
        EXPECT_EQ(bitmap.Pixel(2, y), Transparent);
    }
    EXPECT_NE(bitmap.Pixel(0, 16 - 1 - 9), Transparent) << "the first line holds the tone";
}
} // namespace
