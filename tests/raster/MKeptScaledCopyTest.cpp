/*
 * Draws the same picture from a bitmap flagged KeepScaledCopy and from an unflagged one, and
 * expects equal pixels. The unflagged bitmap is sampled directly and serves as the reference.
 * Equal pixels alone would not show that a copy was reused, so the tests also read its Scalings
 * counter: it must stay put on a repeated paint and rise by one after a change. The kept copy
 * belongs to the source bitmap, so that same bitmap has to be passed to successive paints.
 */
#include "raster/MDrawerToMBitmap.h"

#include "RasterFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

//==============================================================================
// The scaled copy the software drawer keeps with a flagged bitmap: drawing it must give the
// pixels of sampling the source again, for every operation, alpha, size and clip, and a
// change of the pixels, the region or the size must sample anew.
//==============================================================================

namespace
{
// Reads through const references, so comparing does not count as a change of either bitmap. Sizes
// are checked first to keep memcmp within both buffers.
bool KeptScaledCopySamePixels(const MBitmap& a, const MBitmap& b)
{
    return a.Size == b.Size &&
           std::memcmp(a.GetPixels(), b.GetPixels(), static_cast<std::size_t>(a.Size.X) * a.Size.Y * 4) == 0;
}

/** The background after one StretchBlt of source through a software drawer with the clip. */
MBitmap Stretched(MBitmap& source, MRectT<int> rect, MRectT<int> region, MRectT<int> clip, unsigned char alpha,
                  MColorOp::Enum op)
{
    // A new background for each call makes the result depend on the arguments alone. The source
    // comes by reference because its kept copy must still be there for the next call.
    MBitmap target = RasterFixtures::Background(48, 40);
    MDrawerToMBitmap drawer(&target);
    drawer.SetClipRect(clip);
    drawer.StretchBlt(rect, source, region, alpha, op);
    return target;
}

MBitmap Flagged(const MBitmap& source)
{
    // Works on a copy, so the caller's picture stays unflagged and can still give the reference
    // pixels.
    MBitmap flagged(source);
    flagged.Flags |= MBaseBitmap::KeepScaledCopy;
    return flagged;
}

// How often the kept copy has been sampled, or 0 when the bitmap keeps none, which lets the tests
// check both outcomes with one number.
int Scalings(const MBitmap& source)
{
    const MKeptScaledCopy* kept = MKeptScaledCopy::Of(source);
    return kept != nullptr ? kept->Scalings : 0;
}

const MRectT<int> WholeTarget(0, 0, 47, 39);
} // namespace

TEST(MKeptScaledCopyTest, DrawingTheKeptCopyGivesThePixelsOfSamplingTheSource)
{
    // Rectangles are inclusive. Kept tells whether painting must leave a copy that was sampled
    // exactly once; when it is false, no sampling may be counted.
    struct Case
    {
        const char* Name;
        MVector2DT<int> SourceSize;
        MRectT<int> Region;
        MRectT<int> Rect;
        MRectT<int> Clip;
        bool Kept;
    };
    // Sizes follow from the inclusive bounds: "half" draws 36 x 20 into columns 3..20 and rows
    // 4..13, which is 18 x 10. The limit is on area: "double" turns 14 x 9 into 28 x 18, exactly
    // four times the pixels, and is kept, while 10 x 10 into 21 x 21 is 441 pixels against a limit
    // of 400. A cut at the right or bottom still keeps the copy; a cut at the left or top does
    // not.
    const Case cases[] = {
        // Double-resolution pictures shown at half size (pixel scale 2 at factor 1).
        {"half", {36, 20}, {0, 0, 35, 19}, {3, 4, 20, 13}, WholeTarget, true},
        {"half, odd size", {37, 23}, {0, 0, 36, 22}, {5, 2, 22, 12}, WholeTarget, true},
        // The same pictures at factor 2, and pictures of pixel scale 1 at factor 2.
        {"same size", {20, 12}, {0, 0, 19, 11}, {1, 1, 20, 12}, WholeTarget, true},
        {"double", {14, 9}, {0, 0, 13, 8}, {2, 3, 29, 20}, WholeTarget, true},
        {"three halves", {16, 16}, {0, 0, 15, 15}, {0, 0, 23, 23}, WholeTarget, true},
        {"region", {30, 30}, {4, 6, 25, 21}, {6, 7, 16, 14}, WholeTarget, true},
        {"one row", {10, 1}, {0, 0, 9, 0}, {3, 3, 7, 5}, WholeTarget, true},
        {"past the target", {36, 20}, {0, 0, 35, 19}, {40, 30, 57, 39}, WholeTarget, true},
        {"cut right and bottom", {36, 20}, {0, 0, 35, 19}, {3, 4, 20, 13}, {0, 0, 12, 9}, true},
        // Blits the copy cannot stand for sample the source as before.
        {"cut left", {36, 20}, {0, 0, 35, 19}, {3, 4, 20, 13}, {7, 0, 47, 39}, false},
        {"cut top", {36, 20}, {0, 0, 35, 19}, {3, 4, 20, 13}, {0, 6, 47, 39}, false},
        {"region past the source", {20, 20}, {-2, 0, 19, 21}, {0, 0, 9, 9}, WholeTarget, false},
        {"more than four times", {10, 10}, {0, 0, 9, 9}, {0, 0, 20, 20}, WholeTarget, false},
        {"outside the clip", {36, 20}, {0, 0, 35, 19}, {3, 4, 20, 13}, {30, 20, 47, 39}, false},
    };
    for (const Case& c : cases)
        for (std::uint32_t seed : {1u, 2u})
        {
            // Seed 1 selects the fixture's fixed picture, while seed 2 draws random pixels of the
            // same size.
            const MBitmap plain = seed == 1 ? RasterFixtures::Source(c.SourceSize.X, c.SourceSize.Y)
                                            : RasterFixtures::Random(c.SourceSize.X, c.SourceSize.Y, seed);
            for (int op = MColorOp::AlphaBlend; op <= MColorOp::DarkenByContrast; ++op)
                for (int alpha : {255, 200, 1, 0})
                {
                    const std::string what = std::string(c.Name) + ", seed " + std::to_string(seed) + ", op " +
                                             MColorOp::Names[op] + ", alpha " + std::to_string(alpha);
                    MBitmap unflagged(plain);
                    const MBitmap expected =
                        Stretched(unflagged, c.Rect, c.Region, c.Clip, static_cast<unsigned char>(alpha),
                                  static_cast<MColorOp::Enum>(op));
                    // Flagged anew for each operation and alpha, so the counter starts from
                    // nothing and the check below can expect exactly 1.
                    MBitmap flagged = Flagged(plain);
                    // The first paint has to sample and the second has to draw what was kept; both
                    // must match the reference, including at alpha 0.
                    for (int paint = 1; paint <= 2; ++paint)
                        EXPECT_TRUE(KeptScaledCopySamePixels(Stretched(flagged, c.Rect, c.Region, c.Clip,
                                                         static_cast<unsigned char>(alpha),
                                                         static_cast<MColorOp::Enum>(op)),
                                               expected))
                            << what << ", paint " << paint;
                    EXPECT_EQ(Scalings(flagged), c.Kept ? 1 : 0) << what;
                    // Without the flag a paint must not leave a copy behind, otherwise the
                    // reference itself might come from one.
                    EXPECT_EQ(MKeptScaledCopy::Of(unflagged), nullptr) << what;
                }
        }
}

TEST(MKeptScaledCopyTest, EveryChangeOfThePixelsOrTheDrawnSizeSamplesAnew)
{
    const MRectT<int> half(2, 3, 19, 12);
    const MRectT<int> whole(0, 0, 35, 19);
    const MBitmap other = RasterFixtures::Random(36, 20, 7);
    struct Step
    {
        const char* Name;
        // A plain function pointer, so the steps are lambdas without captures and get all they may
        // alter as arguments. The rectangles come by reference because a step may change the drawn
        // size instead of the pixels.
        void (*Change)(MBitmap& picture, const MBitmap& other, MRectT<int>& rect, MRectT<int>& region);
        // Steps that leave this out expect a new sampling; only the two that change nothing set it
        // to false.
        bool SamplesAnew = true;
    };
    // The order matters, because each step starts from the picture, rectangle and region the one
    // before left behind. The larger rectangle, for instance, is still in use when the region
    // changes.
    const Step steps[] = {
        {"unchanged", [](MBitmap&, const MBitmap&, MRectT<int>&, MRectT<int>&) {}, false},
        {"read", [](MBitmap& p, const MBitmap&, MRectT<int>&, MRectT<int>&) {
             // The const reference picks the reading accessors, which must leave the kept copy
             // valid; the non-const ones in the next steps count as a change.
             const MBitmap& reader = p;
             EXPECT_EQ(reader.Pixel(1, 1), reader.Row(1)[1]);
         }, false},
        // Every sample's cell overlaps a 2 x 2 block and a whole row, so each change shows.
        {"pixels", [](MBitmap& p, const MBitmap&, MRectT<int>&, MRectT<int>&) {
             for (int y = 10; y <= 11; ++y)
                 for (int x = 10; x <= 11; ++x)
                     p.Pixel(x, y) = MColor(1, 2, 3, 4);
         }},
        {"a row", [](MBitmap& p, const MBitmap&, MRectT<int>&, MRectT<int>&) {
             // The writes go through a bare pointer that the bitmap cannot watch, so asking for a
             // writable row must already count as the change.
             MColor* row = p.Row(5);
             std::fill(row, row + p.Size.X, MColor(9, 250, 9, 255));
         }},
        {"another picture of the size",
         [](MBitmap& p, const MBitmap& o, MRectT<int>&, MRectT<int>&) { p = o; p.Flags |= MBaseBitmap::KeepScaledCopy; }},
        {"the same size created", [](MBitmap& p, const MBitmap& o, MRectT<int>&, MRectT<int>&) {
             // Size and region stay equal here, so comparing dimensions would not reveal the new
             // contents.
             p.Create(p.Size);
             std::memcpy(p.Items.get(), o.GetPixels(), static_cast<std::size_t>(o.Size.X) * o.Size.Y * 4);
         }},
        {"filled", [](MBitmap& p, const MBitmap&, MRectT<int>&, MRectT<int>&) { p.Fill(MColor(30, 60, 90, 200)); }},
        {"written past the accessors", [](MBitmap& p, const MBitmap&, MRectT<int>&, MRectT<int>&) {
             // Overwrites the first 16 pixels of the top row directly in the buffer, bypassing
             // Pixel and Row; MarkChanged is what announces it.
             std::memset(p.Items.get(), 0x40, 64);
             p.MarkChanged();
         }},
        {"a larger drawn size", [](MBitmap&, const MBitmap&, MRectT<int>& r, MRectT<int>&) { r = MRectT<int>(2, 3, 37, 22); }},
        {"another region", [](MBitmap&, const MBitmap&, MRectT<int>&, MRectT<int>& g) { g = MRectT<int>(2, 2, 33, 17); }},
        {"resized", [](MBitmap& p, const MBitmap&, MRectT<int>& r, MRectT<int>& g) {
             // Region and rectangle follow the new size: 30 x 16 drawn into 15 x 8, again at half
             // size.
             p.ChangeSize(MVector2DT<int>(30, 16), 1);
             g = MRectT<int>(0, 0, 29, 15);
             r = MRectT<int>(2, 3, 16, 10);
         }},
        {"cleared and loaded", [](MBitmap& p, const MBitmap& o, MRectT<int>& r, MRectT<int>& g) {
             p.Clear();
             p.Create(o.Size);
             std::memcpy(p.Items.get(), o.GetPixels(), static_cast<std::size_t>(o.Size.X) * o.Size.Y * 4);
             g = MRectT<int>(0, 0, 35, 19);
             r = MRectT<int>(2, 3, 19, 12);
         }},
    };
    MBitmap picture = Flagged(RasterFixtures::Source(36, 20));
    MRectT<int> rect = half;
    MRectT<int> region = whole;
    // This paint makes the first copy, which is why the expected count starts at 1.
    Stretched(picture, rect, region, WholeTarget, 255, MColorOp::AlphaBlend);
    int scalings = 1;
    for (const Step& step : steps)
    {
        step.Change(picture, other, rect, region);
        // The reference is a copy taken after the change with the flag removed, so it is sampled
        // from the current pixels.
        MBitmap unflagged(picture);
        unflagged.Flags &= static_cast<unsigned char>(~MBaseBitmap::KeepScaledCopy);
        const MBitmap expected = Stretched(unflagged, rect, region, WholeTarget, 255, MColorOp::AlphaBlend);
        if (step.SamplesAnew)
            ++scalings;
        // The count is the same after both paints: the first may sample, the second must not.
        for (const char* paint : {"first paint", "second paint"})
        {
            EXPECT_TRUE(KeptScaledCopySamePixels(Stretched(picture, rect, region, WholeTarget, 255, MColorOp::AlphaBlend), expected))
                << step.Name << ", " << paint;
            EXPECT_EQ(Scalings(picture), scalings) << step.Name << ", " << paint;
        }
    }
}

TEST(MKeptScaledCopyTest, OneCopyIsKeptPerBitmapAndCopiesOfTheBitmapKeepTheirOwn)
{
    MBitmap picture = Flagged(RasterFixtures::Source(36, 20));
    Stretched(picture, MRectT<int>(0, 0, 17, 9), MRectT<int>(0, 0, 35, 19), WholeTarget, 255, MColorOp::AlphaBlend);
    // Columns 0..26 and rows 0..14 give 27 x 15 in place of the earlier 18 x 10. The counter goes
    // on to 2 instead of starting over with the new size.
    Stretched(picture, MRectT<int>(0, 0, 26, 14), MRectT<int>(0, 0, 35, 19), WholeTarget, 255, MColorOp::AlphaBlend);
    ASSERT_NE(MKeptScaledCopy::Of(picture), nullptr);
    EXPECT_EQ(MKeptScaledCopy::Of(picture)->Pixels.Size, MVector2DT<int>(27, 15)) << "the last size replaces the first";
    EXPECT_EQ(Scalings(picture), 2);

    // The flag travels with the copied bitmap but the scaled pixels do not, so the copy would
    // sample for itself when first drawn.
    const MBitmap copy(picture);
    EXPECT_NE(copy.Flags & MBaseBitmap::KeepScaledCopy, 0) << "a copy shows the same way";
    EXPECT_EQ(MKeptScaledCopy::Of(copy), nullptr) << "but keeps nothing of the original's";
}
