/*
 * Checks MBitmap on small pictures whose correct result can be worked out by hand. Besides the
 * pixels, the tests follow ClipRect, whose right and bottom are inclusive, the Changed flag, and a
 * generation number that differs after a change. Flags is set to 0 where a test looks for Changed
 * after a particular call, so that an earlier change cannot stand in for it. Buffers are followed
 * too: replacing one drops the texture, and a copy gets its own. The colourising test takes
 * one-pixel bitmaps as the reference for a large picture.
 */
#include "graphics/MBitmap.h"

#include "graphics/MOpenGLTexture.h"
#include "kernel/MMemoryStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
// Each pixel holds its own position, R = x and G = y, so after a move its colour tells where it
// came from. The positions stay distinct up to 256 columns and rows.
MBitmap Numbered(int width, int height)
{
    MBitmap bitmap(MVector2DT<int>(width, height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap.Pixel(x, y) = MColor(static_cast<unsigned char>(x), static_cast<unsigned char>(y), 7, 255);
    return bitmap;
}

// Counts its own destruction in a variable of the test. That variable must outlive the texture, so
// the counter is declared before the bitmap that owns the texture.
struct CountingTexture : MOpenGLTexture
{
    explicit CountingTexture(int& deleted) : Deleted(deleted) {}
    ~CountingTexture() override { ++Deleted; }
    int& Deleted;
};
}

TEST(MBitmapTest, CreateKeepsOrReplacesThePixels)
{
    MBitmap bitmap(MVector2DT<int>(3, 2));
    EXPECT_EQ(bitmap.Pixel(2, 1), MColor(255, 255, 255, 255)) << "new bitmaps are opaque white";
    EXPECT_EQ(bitmap.ClipRect, MRectT<int>(0, 0, 2, 1));
    bitmap.Pixel(0, 0) = MColor(1, 2, 3, 4);
    bitmap.Flags = 0;
    bitmap.Create(MVector2DT<int>(3, 2));
    EXPECT_EQ(bitmap.Pixel(0, 0), MColor(1, 2, 3, 4)) << "the same size keeps the pixels";
    EXPECT_TRUE(bitmap.Flags & MBaseBitmap::Changed);
    bitmap.Create(MVector2DT<int>(4, 2));
    EXPECT_EQ(bitmap.Pixel(0, 0), MColor(255, 255, 255, 255));
    // One zero side makes the whole size 0 x 0, and the clip becomes 0 to -1, the inclusive form
    // of an empty rectangle.
    bitmap.Create(MVector2DT<int>(0, 5));
    EXPECT_TRUE(bitmap.IsEmpty());
    EXPECT_EQ(bitmap.Size, MVector2DT<int>(0, 0));
    EXPECT_EQ(bitmap.ClipRect, MRectT<int>(0, 0, -1, -1));
}

TEST(MBitmapTest, ReplacingTheBufferReleasesTheTexture)
{
    int deleted = 0;
    MBitmap bitmap(MVector2DT<int>(2, 2));
    bitmap.Texture = std::make_unique<CountingTexture>(deleted);
    bitmap.Create(MVector2DT<int>(2, 2));
    EXPECT_EQ(deleted, 0) << "keeping the buffer keeps the texture";
    // A 2 x 2 bitmap keeps its size when rotated, so it is the new buffer and not a new size that
    // drops the texture.
    bitmap.RotateRight();
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(bitmap.Texture, nullptr);
}

TEST(MBitmapTest, ClipRectangles)
{
    MBitmap bitmap(MVector2DT<int>(10, 10));
    bitmap.SetClipRect(MRectT<int>(-5, -5, 1000, 1000));
    EXPECT_EQ(bitmap.ClipRect, MRectT<int>(0, 0, 9, 9));
    bitmap.SetClipRect(MRectT<int>(8, 0, 3, 9));
    EXPECT_TRUE(bitmap.ClipRect.IsEmpty());

    MBitmap target(MVector2DT<int>(100, 100));
    MBitmap source(MVector2DT<int>(5, 1));
    MRectT<int> rect(-3, 0, 10, 0);
    MVector2DT<int> position(0, 0);
    // False means that something is left to copy. Cutting 3 columns on the left moves the source
    // start from 0 to 3; of the 5 source columns 3 and 4 remain, so the right edge falls from 10
    // to 1.
    EXPECT_FALSE(target.ClipBlockTransfer(rect, source, position));
    EXPECT_EQ(rect, MRectT<int>(0, 0, 1, 0));
    EXPECT_EQ(position, MVector2DT<int>(3, 0));

    // The width and the shifted source start both come to about 4,000,000,000, more than a 32-bit
    // int can hold, so plain int arithmetic would overflow here.
    MRectT<int> far(-2000000000, 0, 2000000000, 0);
    MVector2DT<int> start(2000000000, 0);
    EXPECT_TRUE(target.ClipBlockTransfer(far, source, start)) << "no overflow, nothing left";

    MRectT<int> inside(2, 2, 5, 5);
    EXPECT_FALSE(target.ClipRectangle(inside));
    target.SetClipRect(MRectT<int>(4, 4, 50, 50));
    EXPECT_FALSE(target.ClipRectangle(inside));
    EXPECT_EQ(inside, MRectT<int>(4, 4, 5, 5));
}

TEST(MBitmapTest, ContrastBrightnessAndHSV)
{
    MBitmap bitmap(MVector2DT<int>(1, 1));
    bitmap.Pixel(0, 0) = MColor(0, 100, 255, 9);
    bitmap.Flags = 0;
    bitmap.AdjustContrastBrightness(1.0, 0.0);
    EXPECT_EQ(bitmap.Pixel(0, 0), MColor(0, 100, 255, 9));
    EXPECT_TRUE(bitmap.Flags & MBaseBitmap::Changed);
    bitmap.AdjustContrastBrightness(0.0, 0.0);
    EXPECT_EQ(bitmap.Pixel(0, 0), MColor(127, 127, 127, 9));

    // A coloured pixel is needed again, since the one left by contrast 0 is already grey and would
    // pass without any work.
    bitmap.Pixel(0, 0) = MColor(200, 100, 50, 9);
    bitmap.AdjustHSV(0.0, -1.0, 0.0);
    const MColor grey = bitmap.Pixel(0, 0);
    EXPECT_TRUE(grey.R == grey.G && grey.G == grey.B) << "saturation -1 makes grey";
}

// The largest channel is inverted and the others keep their ratio to it: 200 becomes 55, and 100 *
// 55 / 200 = 27.5 is cut to 27. Inverting each channel on its own would give 55, 155, 255. Black
// has no ratio to keep and turns white; alpha is untouched.
TEST(MBitmapTest, InvertBrightness)
{
    MBitmap bitmap(MVector2DT<int>(2, 1));
    bitmap.Pixel(0, 0) = MColor(0, 0, 0, 5);
    bitmap.Pixel(1, 0) = MColor(200, 100, 0, 6);
    bitmap.InvertBrightness();
    EXPECT_EQ(bitmap.Pixel(0, 0), MColor(255, 255, 255, 5));
    EXPECT_EQ(bitmap.Pixel(1, 0), MColor(55, 27, 0, 6));
}

// Pixels of alpha 0 take their colour from a neighbour, spreading outwards from the opaque ones,
// and keep alpha 0.
TEST(MBitmapTest, FixZeroAlpha)
{
    MBitmap bitmap(MVector2DT<int>(5, 5));
    bitmap.Fill(MColor(0, 0, 0, 0));
    bitmap.Pixel(1, 1) = MColor(10, 20, 30, 255);
    bitmap.FixZeroAlpha();
    for (int y = 0; y <= 2; ++y)
        for (int x = 0; x <= 2; ++x)
        {
            if (x != 1 || y != 1)
            {
                EXPECT_EQ(bitmap.Pixel(x, y), MColor(10, 20, 30, 0)) << x << ',' << y;
            }
        }
    // The diagonal flood goes on from the fixed neighbours: (3, 4) from (2, 3), (4, 4) from (3, 3).
    EXPECT_EQ(bitmap.Pixel(4, 4), MColor(10, 20, 30, 0));
    EXPECT_EQ(bitmap.Pixel(3, 4), MColor(10, 20, 30, 0));

    // Pure red marks pixels that no colour has reached, as the last case shows. Colour taken from
    // a red neighbour therefore arrives as 254, 0, 0, which cannot be mistaken for the marker.
    MBitmap red(MVector2DT<int>(2, 1));
    red.Pixel(0, 0) = MColor(255, 0, 0, 255);
    red.Pixel(1, 0) = MColor(1, 2, 3, 0);
    red.FixZeroAlpha();
    EXPECT_EQ(red.Pixel(1, 0), MColor(254, 0, 0, 0));

    MBitmap unreachable(MVector2DT<int>(3, 1));
    unreachable.Fill(MColor(5, 5, 5, 0));
    unreachable.FixZeroAlpha();
    EXPECT_EQ(unreachable.Pixel(2, 0), MColor(255, 0, 0, 0)) << "marker colour stays";
}

TEST(MBitmapTest, RotateRightAndCrop)
{
    MBitmap bitmap = Numbered(3, 2);
    bitmap.RotateRight();
    EXPECT_EQ(bitmap.Size, MVector2DT<int>(2, 3));
    EXPECT_EQ(bitmap.Pixel(1, 0), MColor(0, 0, 7, 255)) << "top-right is the old top-left";
    EXPECT_EQ(bitmap.Pixel(0, 0), MColor(0, 1, 7, 255));

    MBitmap cropped = Numbered(6, 6);
    cropped.Flags = 0;
    cropped.Crop(MRectT<int>(0, 0, 5, 5));
    EXPECT_EQ(cropped.Flags & MBaseBitmap::Changed, 0) << "the whole bitmap does nothing";
    // The right edge 100 is cut to 5, so columns 2 to 5 and rows 3 to 4 remain, which is 4 x 2.
    // The new pixel (3, 1) is the old (2 + 3, 3 + 1).
    cropped.Crop(MRectT<int>(2, 3, 100, 4));
    EXPECT_EQ(cropped.Size, MVector2DT<int>(4, 2));
    EXPECT_EQ(cropped.Pixel(0, 0), MColor(2, 3, 7, 255));
    EXPECT_EQ(cropped.Pixel(3, 1), MColor(5, 4, 7, 255));
    cropped.Crop(MRectT<int>(5, 5, 2, 2));
    EXPECT_TRUE(cropped.IsEmpty());
}

TEST(MBitmapTest, PalettisedFormAndDuplicate)
{
    MPalette palette{};
    palette.Entries[3] = MColor(30, 31, 32, 33);
    MBitmap source;
    source.CreatePalletized(MVector2DT<int>(2, 2), palette);
    std::memset(source.GetIndices(), 3, 4);
    source.PixelScale = 2;
    source.Flags |= MBaseBitmap::PixelatedWhenEnlarged;
    // The colours of a palettised bitmap live in its palette, so inverting works there: 255 - 30 =
    // 225, with alpha 33 kept.
    source.Invert();
    EXPECT_EQ(source.GetPalette()->Entries[3], MColor(225, 224, 223, 33)) << "palette too";

    MBitmap copy;
    copy = source;
    EXPECT_TRUE(copy.Palettized);
    EXPECT_NE(copy.GetIndices(), source.GetIndices());
    // Palette and indices share one buffer. An index pointer copied as it is would still aim into
    // the source, so the copy's must lie in its own Items.
    EXPECT_EQ(copy.GetIndices(), copy.Items.get() + MBitmap::PaletteHeaderSize);
    EXPECT_EQ(copy.PixelScale, 2);
    EXPECT_TRUE(copy.Flags & MBaseBitmap::PixelatedWhenEnlarged);
    // Emptying the source first shows that the copy's conversion reads its own buffer.
    source.Clear();
    copy.MakeNonpalletized();
    EXPECT_FALSE(copy.Palettized);
    EXPECT_EQ(copy.Pixel(1, 1), MColor(225, 224, 223, 33));

    copy = copy;
    EXPECT_EQ(copy.Pixel(1, 1), MColor(225, 224, 223, 33)) << "self-assignment keeps the pixels";
}

TEST(MBitmapTest, BitBltFastCopiesOverlappingBlocks)
{
    // Shifting a block within one bitmap in each direction gives what a copy through a
    // temporary gives.
    for (const MVector2DT<int> shift : {MVector2DT<int>(1, 0), MVector2DT<int>(-1, 0), MVector2DT<int>(0, 1),
                                        MVector2DT<int>(0, -1), MVector2DT<int>(2, 3), MVector2DT<int>(-3, -2)})
    {
        // Columns and rows 4 to 7 overlap their target for each of these shifts, and 12 x 12 is
        // large enough that no target is clipped. Copying in the wrong direction would overwrite
        // source pixels before they are read, so the expected values come from a second, untouched
        // bitmap.
        MBitmap bitmap = Numbered(12, 12);
        const MBitmap original = Numbered(12, 12);
        bitmap.BitBltFast(MRectT<int>(4 + shift.X, 4 + shift.Y, 7 + shift.X, 7 + shift.Y), bitmap,
                          MVector2DT<int>(4, 4));
        for (int y = 4; y <= 7; ++y)
            for (int x = 4; x <= 7; ++x)
                ASSERT_EQ(bitmap.Pixel(x + shift.X, y + shift.Y), original.Pixel(x, y)) << shift.X << ',' << shift.Y;
    }
}

TEST(MBitmapTest, FillRectangleFastStaysInTheClip)
{
    MBitmap bitmap(MVector2DT<int>(4, 4));
    bitmap.SetClipRect(MRectT<int>(1, 1, 2, 2));
    bitmap.FillRectangleFast(MRectT<int>(-10, -10, 10, 10), MColor(1, 2, 3, 4));
    int filled = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            filled += bitmap.Pixel(x, y) == MColor(1, 2, 3, 4);
    EXPECT_EQ(filled, 4);
    EXPECT_EQ(bitmap.Pixel(1, 2), MColor(1, 2, 3, 4));
}

// A non-const accessor counts as a change by itself, because the bitmap cannot see what is written
// later through the pointer or reference it hands out.
TEST(MBitmapTest, EveryChangeAdvancesTheGenerationAndReadingDoesNot)
{
    MMemoryStream png;
    Numbered(5, 4).SavePNG(png);
    const std::vector<unsigned char> pngBytes(png.GetData(), png.GetData() + png.GetSize());
    struct Case
    {
        const char* Name;
        // A plain function pointer accepts only lambdas without captures, so the PNG bytes reach
        // the load case as a parameter.
        void (*Change)(MBitmap& bitmap, const std::vector<unsigned char>& png);
    };
    const Case cases[] = {
        {"writable pixels", [](MBitmap& b, const std::vector<unsigned char>&) { b.GetPixels(); }},
        {"writable pixel", [](MBitmap& b, const std::vector<unsigned char>&) { b.Pixel(1, 1) = MColor(0, 0, 0, 0); }},
        {"writable row", [](MBitmap& b, const std::vector<unsigned char>&) { b.Row(2); }},
        {"writable palette", [](MBitmap& b, const std::vector<unsigned char>&) { b.GetPalette(); }},
        {"marked", [](MBitmap& b, const std::vector<unsigned char>&) { b.MarkChanged(); }},
        {"created at its size", [](MBitmap& b, const std::vector<unsigned char>&) { b.Create(b.Size); }},
        {"created at another size", [](MBitmap& b, const std::vector<unsigned char>&) { b.Create(MVector2DT<int>(2, 2)); }},
        {"palettised at its size", [](MBitmap& b, const std::vector<unsigned char>&) {
             b.CreatePalletized(b.Size);
             b.CreatePalletized(b.Size, MPalette{});
         }},
        {"cleared", [](MBitmap& b, const std::vector<unsigned char>&) { b.Clear(); }},
        {"assigned", [](MBitmap& b, const std::vector<unsigned char>&) { b = Numbered(5, 4); }},
        {"filled", [](MBitmap& b, const std::vector<unsigned char>&) { b.Fill(MColor(1, 2, 3, 4)); }},
        {"inverted", [](MBitmap& b, const std::vector<unsigned char>&) { b.Invert(); }},
        {"alpha set", [](MBitmap& b, const std::vector<unsigned char>&) { b.SetAlpha(9); }},
        {"swapped", [](MBitmap& b, const std::vector<unsigned char>&) { b.SwapToGetRGBA(); }},
        {"rotated", [](MBitmap& b, const std::vector<unsigned char>&) { b.RotateRight(); }},
        {"cropped", [](MBitmap& b, const std::vector<unsigned char>&) { b.Crop(MRectT<int>(1, 1, 2, 2)); }},
        {"block copied", [](MBitmap& b, const std::vector<unsigned char>&) {
             MBitmap source = Numbered(2, 2);
             b.BitBltFast(MRectT<int>(0, 0, 1, 1), source, MVector2DT<int>(0, 0));
         }},
        {"rectangle filled", [](MBitmap& b, const std::vector<unsigned char>&) {
             b.FillRectangleFast(MRectT<int>(0, 0, 1, 1), MColor(5, 5, 5, 5));
         }},
        {"loaded", [](MBitmap& b, const std::vector<unsigned char>& bytes) {
             MMemoryStream stream;
             stream.Attach(bytes.data(), static_cast<long long>(bytes.size()));
             b.LoadPNG(stream);
         }},
    };
    for (const Case& c : cases)
    {
        MBitmap bitmap = Numbered(5, 4);
        const std::uint64_t before = bitmap.GetGeneration();
        c.Change(bitmap, pngBytes);
        EXPECT_NE(bitmap.GetGeneration(), before) << c.Name;
    }

    MBitmap bitmap = Numbered(5, 4);
    const std::uint64_t before = bitmap.GetGeneration();
    // Reading goes through a const reference to select the const overloads; the same calls on
    // bitmap itself would advance the generation.
    const MBitmap& reader = bitmap;
    EXPECT_EQ(reader.Pixel(1, 2), reader.Row(2)[1]);
    EXPECT_EQ(reader.GetPixels()[0], MColor(0, 0, 7, 255));
    const MBitmap copy(bitmap);
    bitmap.PixelScale = 2;
    EXPECT_EQ(bitmap.GetGeneration(), before) << "reading, copying and showing it otherwise change no pixel";
}

TEST(MBitmapTest, ColourisingAPictureEqualsColourisingEachOfItsPixels)
{
    // A picture large enough that results are remembered by colour: runs of one colour, colours
    // repeated far apart, colours differing only in alpha, and many colours that share a slot of
    // the table. Each pixel must come out as a picture of that one pixel does.
    MBitmap picture(MVector2DT<int>(160, 128));
    std::uint32_t state = 5;
    for (int i = 0; i < 160 * 128; ++i)
    {
        state = state * 1664525u + 1013904223u;
        // Every seventh pixel has one fixed colour. Every fifth of the rest keeps only the upper
        // four bits of each colour byte, at most 4096 colours, under a varying alpha, so colours
        // recur with different alphas. The other words use all bits of the state, and the next
        // line lays runs of 40 equal pixels over each 120.
        const std::uint32_t word = (i % 7 == 0) ? 0x40302010u : (i % 5 == 0) ? ((state >> 8) & 0xF0F0F0u) | (state << 24) : state;
        picture.GetPixels()[i] = (i / 40) % 3 == 0 ? MColor::FromWord(0x80FF8040u) : MColor::FromWord(word);
    }
    struct Case
    {
        const char* Name;
        MColorizationSettings Settings;
    };
    const auto settings = [](MColor color, bool saturation, bool brightness, MColorizationBrightnessAlgorithm::Enum algorithm,
                             double contrast, double hue) {
        MColorizationSettings s;
        s.Enabled = true;
        s.Color = color;
        s.WithSaturation = saturation;
        s.WithBrightness = brightness;
        s.BrightnessAlgorithm = algorithm;
        s.Contrast = contrast;
        s.Hue = hue;
        return s;
    };
    const Case cases[] = {
        {"hue and value kept", settings(MColor(200, 40, 90, 255), false, false, MColorizationBrightnessAlgorithm::FullBrightness, 1.0, 0.0)},
        {"tint saturation", settings(MColor(20, 140, 90, 130), true, false, MColorizationBrightnessAlgorithm::FullBrightness, 1.0, 0.0)},
        {"full brightness", settings(MColor(90, 90, 250, 200), false, true, MColorizationBrightnessAlgorithm::FullBrightness, 1.0, 0.0)},
        {"linear brightness", settings(MColor(250, 250, 10, 255), true, true, MColorizationBrightnessAlgorithm::LinearBrightness, 1.0, 0.0)},
        {"saturated brightness", settings(MColor(10, 30, 60, 77), false, true, MColorizationBrightnessAlgorithm::BrightnessOnlySaturated, 1.0, 0.0)},
        {"with contrast and hue", settings(MColor(120, 0, 240, 255), false, false, MColorizationBrightnessAlgorithm::FullBrightness, 1.4, 0.25)},
    };
    for (const Case& c : cases)
    {
        MBitmap whole(picture);
        whole.Colorize(c.Settings);
        for (int i = 0; i < 160 * 128; ++i)
        {
            // A bitmap of one pixel has no earlier pixel whose result could be reused, so it gives
            // the directly computed colour.
            MBitmap one(MVector2DT<int>(1, 1));
            one.GetPixels()[0] = picture.GetPixels()[i];
            one.Colorize(c.Settings);
            ASSERT_EQ(whole.GetPixels()[i], one.GetPixels()[0]) << c.Name << ", pixel " << i;
        }
    }
}

TEST(MBitmapTest, SwappingRedAndBlueKeepsGreenAndAlpha)
{
    // Seven columns keep R at 0 to 6 while B is 7, so the two channels differ in each pixel and a
    // missed swap shows.
    MBitmap picture = Numbered(7, 5);
    const MBitmap original(picture);
    picture.SwapToGetRGBA();
    for (int i = 0; i < 35; ++i)
    {
        const MColor was = original.GetPixels()[i];
        EXPECT_EQ(picture.GetPixels()[i], MColor(was.B, was.G, was.R, was.A)) << i;
    }
}
