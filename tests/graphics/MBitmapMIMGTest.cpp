/*
 * Decodes MIMG fixtures from memory and compares the pixels with stored bytes or with a plain
 * decode of the JPEG part, then runs the knob-strip decoders on tiny bitmaps whose sums can be
 * done by hand. The last tests drive the on-demand image, which loads at its first GetBitmap call
 * and makes no second attempt, so each case there needs a fresh object. Failures are caught as
 * MException and judged by message, in some tests also by code.
 */
#include "graphics/MBitmap.h"
#include "graphics/MBitmapOnDemand.h"
#include "graphics/MBitmapRepository.h"
#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Fixtures: tests/tools/mimg_fixtures.py writes tests/graphics/data/mimg from the format's
// table; ".rgba" and ".alpha" files beside them hold the expected pixels and alphas.

namespace
{
std::string MIMGDataPath(const std::string& name)
{
    return std::string(KESTOWE_TEST_DATA) + "/mimg/" + name;
}

// A missing file records a failure but does not stop the test, since the fatal ASSERT macros need
// a void function. The caller then goes on with an empty vector, which is why tests check sizes
// before they compare raw bytes.
std::vector<unsigned char> ReadFile(const std::string& name)
{
    std::ifstream file(MIMGDataPath(name), std::ios::binary);
    EXPECT_TRUE(file.good()) << name;
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void LoadFromMemory(MBitmap& bitmap, const std::vector<unsigned char>& bytes)
{
    MMemoryStream stream;
    stream.Attach(bytes.data(), static_cast<long long>(bytes.size()));
    bitmap.LoadMIMG(stream);
}

// Gives the reference for the fixtures with a JPEG part. LoadJPG decodes the same picture on its
// own, so the comparison does not depend on how the JPEG decoder rounds.
MBitmap DecodedJpeg(const std::string& name)
{
    const std::vector<unsigned char> bytes = ReadFile(name);
    MMemoryStream stream;
    stream.Attach(bytes.data(), static_cast<long long>(bytes.size()));
    MBitmap bitmap;
    bitmap.LoadJPG(stream);
    return bitmap;
}

/** A bitmap of one column whose R channel holds values, rows top first; other bytes 0. */
MBitmap Column(std::initializer_list<int> values)
{
    // With a width of 1 a row is a single pixel, so a frame height given in rows is also the
    // frame's length in pixels. Alpha has to be written as 0 too, because new bitmaps start opaque
    // white.
    MBitmap bitmap(MVector2DT<int>(1, static_cast<int>(values.size())));
    int y = 0;
    for (int value : values)
        bitmap.Pixel(0, y++) = MColor(static_cast<unsigned char>(value), 0, 0, 0);
    return bitmap;
}
}

TEST(MBitmapMIMGTest, Type0PixelsAreSwappedFromBGRA)
{
    MBitmap bitmap;
    LoadFromMemory(bitmap, ReadFile("type0.mimg"));
    ASSERT_EQ(bitmap.Size, MVector2DT<int>(3, 2));
    EXPECT_EQ(bitmap.Pixel(0, 0), MColor(30, 20, 10, 40)) << "stored 10, 20, 30, 40";
    const std::vector<unsigned char> expected = ReadFile("type0.rgba");
    ASSERT_EQ(expected.size(), 3u * 2u * 4u);
    EXPECT_EQ(0, std::memcmp(bitmap.Items.get(), expected.data(), expected.size()));
    EXPECT_EQ(bitmap.ClipRect, MRectT<int>(0, 0, 2, 1));
    EXPECT_TRUE(bitmap.Flags & MBaseBitmap::Changed);
}

TEST(MBitmapMIMGTest, Type0OfWidthZeroIsEmptyAndReadsNoPayload)
{
    const std::vector<unsigned char> bytes = ReadFile("type0_empty.mimg");
    // The stream is built here and not through LoadFromMemory because its position is read after
    // the load.
    MMemoryStream stream;
    stream.Attach(bytes.data(), static_cast<long long>(bytes.size()));
    MBitmap bitmap(MVector2DT<int>(4, 4));
    bitmap.LoadMIMG(stream);
    EXPECT_TRUE(bitmap.IsEmpty());
    EXPECT_EQ(stream.GetPosition(), 36);
}

TEST(MBitmapMIMGTest, Type1IsTheJpegAtItsOwnSize)
{
    MBitmap bitmap;
    LoadFromMemory(bitmap, ReadFile("type1.mimg"));
    const MBitmap reference = DecodedJpeg("type1.jpg");
    ASSERT_EQ(bitmap.Size, MVector2DT<int>(8, 6)) << "the header says 1 x 1; the JPEG decides";
    ASSERT_EQ(reference.Size, bitmap.Size);
    EXPECT_EQ(0, std::memcmp(bitmap.Items.get(), reference.Items.get(), 8 * 6 * 4));
}

TEST(MBitmapMIMGTest, Type2TakesColoursFromTheJpegAndAlphasFromThePlane)
{
    // type2_frames: frame height 2 on a width of 3, so alpha[6] and alpha[12] are both stored
    // against alpha[0]; its JPEG part also carries padding after the end-of-image marker.
    for (const char* name : {"type2_plain", "type2_frames"})
    {
        SCOPED_TRACE(name);
        MBitmap bitmap;
        LoadFromMemory(bitmap, ReadFile(std::string(name) + ".mimg"));
        const MBitmap colours = DecodedJpeg(std::string(name) + ".jpg");
        const std::vector<unsigned char> alphas = ReadFile(std::string(name) + ".alpha");
        ASSERT_EQ(bitmap.Size, MVector2DT<int>(3, 6));
        ASSERT_EQ(alphas.size(), 18u);
        for (int i = 0; i < 18; ++i)
        {
            // The decoded JPEG pixels have alpha 255, so the loaded pixel is compared with its
            // alpha replaced by 255; the real alpha is checked apart, against the plane.
            const MColor pixel = bitmap.GetPixels()[i], colour = colours.GetPixels()[i];
            EXPECT_EQ(MColor(pixel.R, pixel.G, pixel.B, 255), colour) << "pixel " << i;
            EXPECT_EQ(pixel.A, alphas[static_cast<std::size_t>(i)]) << "pixel " << i;
        }
    }
}

TEST(MBitmapMIMGTest, FailuresGiveTheirMessages)
{
    struct Case
    {
        const char* File;
        const char* Message;
        // 256 belongs to the header that ends too soon; the other failures in the table carry 0.
        int Code;
    };
    const Case cases[] = {
        {"short_header.mimg", "Could not read the required data from stream.", 256},
        {"bad_magic.mimg", "MIMG file is corrupt.", 0},
        {"too_wide.mimg", "MIMG file is corrupt.", 0},
        {"negative.mimg", "MIMG file is corrupt.", 0},
        {"huge.mimg", "MIMG file is corrupt.", 0},
        {"unknown_type.mimg", "Unknown MIMG file type. Please update the software.", 0},
        {"type0_truncated.mimg", "Source compressed stream has invalid content.", 0},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.File);
        MBitmap bitmap;
        try
        {
            LoadFromMemory(bitmap, ReadFile(test.File));
            ADD_FAILURE() << "no exception";
        }
        catch (MException& error)
        {
            EXPECT_EQ(error.GetMessage(), MStringT<60>(test.Message));
            EXPECT_EQ(error.GetCode(), test.Code);
            EXPECT_TRUE(error.GetTitle().IsEmpty());
        }
    }
    MBitmap wide;
    EXPECT_NO_THROW(LoadFromMemory(wide, ReadFile("wide_limit.mimg"))) << "width 262,144 is accepted";
    EXPECT_TRUE(wide.IsEmpty());
}

TEST(MBitmapMIMGTest, Type2AlphaPlaneCutShort)
{
    const std::vector<unsigned char> whole = ReadFile("type2_plain.mimg");
    ASSERT_GT(whole.size(), 100u);
    // Keep the header's alpha length but drop the end of the compressed plane.
    const std::vector<unsigned char> bytes(whole.begin(), whole.end() - 8);
    MBitmap bitmap;
    try
    {
        LoadFromMemory(bitmap, bytes);
        ADD_FAILURE() << "no exception";
    }
    catch (MException& error)
    {
        EXPECT_FALSE(error.GetMessage().IsEmpty());
    }
}

// Each byte becomes stored + decoded byte one frame higher - 128, modulo 256. With frames of one
// row 100 stays, then 100 + 130 - 128 = 102 and 102 + 120 - 128 = 94. Adding to the first frame
// instead of the one above would give 92 in the last row, so the chain is covered.
TEST(MBitmapMIMGTest, KnobKind1AddsTheDecodedFrameAbove)
{
    MBitmap bitmap = Column({100, 130, 120});
    MBitmapRepository::DecompressKnobImage1(bitmap, 1);
    EXPECT_EQ(bitmap.Pixel(0, 0).R, 100);
    EXPECT_EQ(bitmap.Pixel(0, 1).R, 102);
    EXPECT_EQ(bitmap.Pixel(0, 2).R, 94);
    EXPECT_EQ(bitmap.Pixel(0, 1).A, 128) << "every byte is decoded, alpha included: 0 + 0 + 128";

    // Two frames of two rows: the second frame adds the first, byte by byte.
    MBitmap strip = Column({1, 2, 130, 131});
    MBitmapRepository::DecompressKnobImage1(strip, 2);
    // 1 + 130 - 128 = 3, and the next row is 2 + 131 - 128 = 5: the base lies two rows higher, not
    // in the adjacent row.
    EXPECT_EQ(strip.Pixel(0, 2).R, 3);
    EXPECT_EQ(strip.Pixel(0, 3).R, 5);
}

// A frame height of 2 on a bitmap of 2 rows leaves no second frame, so the colour must come
// through exactly as it is in the palette.
TEST(MBitmapMIMGTest, KnobKind1WithAWholeFrameOnlyConvertsThePalette)
{
    MPalette palette{};
    palette.Entries[7] = MColor(1, 2, 3, 4);
    MBitmap bitmap;
    bitmap.CreatePalletized(MVector2DT<int>(1, 2), palette);
    bitmap.GetIndices()[0] = 7;
    bitmap.GetIndices()[1] = 7;
    MBitmapRepository::DecompressKnobImage1(bitmap, 2);
    EXPECT_FALSE(bitmap.Palettized);
    EXPECT_EQ(bitmap.Pixel(0, 1), MColor(1, 2, 3, 4));
}

// Unlike kind 1, the base is frame zero for later frames as well: row 4 is 10 + 129 - 128 = 11,
// where adding to row 2 would give 16. Rows 2 and 3 are 10 + 133 - 128 = 15 and 20 + 125 - 128 =
// 17.
TEST(MBitmapMIMGTest, KnobKind2DecodesAlphasAgainstFrameZero)
{
    // 1 x 5 with frames of 2 rows: rows 2-3 and the cut-off row 4 are stored against rows 0-1.
    MBitmap bitmap(MVector2DT<int>(1, 5));
    const unsigned char stored[5] = {10, 20, 128 + 5, 128 - 3, 128 + 1};
    MMemoryStream alphas;
    alphas.Attach(stored, 5);
    MBitmapRepository::DecompressKnobImage2(bitmap, 2, alphas);
    const int expected[5] = {10, 20, 15, 17, 11};
    for (int y = 0; y < 5; ++y)
    {
        EXPECT_EQ(bitmap.Pixel(0, y).A, expected[y]) << "row " << y;
        EXPECT_EQ(bitmap.Pixel(0, y).R, 255) << "colours stay";
    }

    MBitmap shortOfAlphas(MVector2DT<int>(2, 2));
    MMemoryStream three;
    three.Attach(stored, 3);
    try
    {
        MBitmapRepository::DecompressKnobImage2(shortOfAlphas, 1, three);
        ADD_FAILURE() << "no exception";
    }
    catch (MException& error)
    {
        EXPECT_EQ(error.GetMessage(), MStringT<60>("Could not read the required data from stream."));
    }
}

TEST(MBitmapMIMGTest, OnDemandLoadsOnceFromMemory)
{
    const std::vector<unsigned char> bytes = ReadFile("type0.mimg");
    MBitmapOnDemand image;
    image.Data = bytes.data();
    image.DataSize = static_cast<int>(bytes.size());
    MBitmap* bitmap = image.GetBitmap();
    EXPECT_TRUE(image.Loaded);
    ASSERT_EQ(bitmap, &image.Bitmap);
    EXPECT_EQ(bitmap->Pixel(0, 0), MColor(30, 20, 10, 40));
    // This mark would be overwritten by the stored pixel if GetBitmap decoded again.
    bitmap->Pixel(0, 0) = MColor(1, 1, 1, 1);
    EXPECT_EQ(image.GetBitmap()->Pixel(0, 0), MColor(1, 1, 1, 1)) << "no second load";
}

TEST(MBitmapMIMGTest, OnDemandFailuresAreReportedOnce)
{
    const std::vector<unsigned char> broken = ReadFile("bad_magic.mimg");
    struct Case
    {
        const char* Message;
        // Chooses where the image comes from: 0 the Data bytes, 1 another image as Source, 2 a
        // Path.
        int Kind;
    };
    const Case cases[] = {
        {"Error loading image from a data storage.", 0},
        {"Error loading image from a copy.", 1},
        {"Error loading image /nonexistent/kestowe/picture.mimg.", 2},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.Message);
        // Made anew for each case, as an image tries to load once and a spent one would no longer
        // throw.
        MBitmapOnDemand failing;
        failing.Data = broken.data();
        failing.DataSize = static_cast<int>(broken.size());
        MBitmapOnDemand image;
        if (test.Kind == 0)
        {
            image.Data = broken.data();
            image.DataSize = static_cast<int>(broken.size());
        }
        else if (test.Kind == 1)
        {
            // A copy of a copy whose source is broken: the source's own failure is replaced.
            image.Source = &failing;
        }
        else
            image.Path = "/nonexistent/kestowe/picture.mimg";
        try
        {
            image.GetBitmap();
            ADD_FAILURE() << "no exception";
        }
        catch (MException& error)
        {
            EXPECT_EQ(error.GetMessage(), MStringT<60>(test.Message));
            EXPECT_EQ(error.GetCode(), 0);
        }
        // A failed load uses up the attempt, so the second call returns an empty bitmap instead of
        // throwing. The null start tells a returned pointer from a call that threw.
        MBitmap* again = nullptr;
        EXPECT_NO_THROW(again = image.GetBitmap()) << "one attempt only";
        EXPECT_TRUE(again != nullptr && again->IsEmpty());
    }
}

TEST(MBitmapMIMGTest, OnDemandCopyIsFixedAndColourisedOnTopOfItsSource)
{
    const std::vector<unsigned char> bytes = ReadFile("type0.mimg");
    MBitmapOnDemand source;
    source.Data = bytes.data();
    source.DataSize = static_cast<int>(bytes.size());
    source.Colorization.Enabled = true;
    source.Colorization.Contrast = 0.0; // every channel becomes 127
    MBitmapOnDemand copy;
    copy.Source = &source;
    copy.Colorization.Enabled = true;
    copy.Colorization.Brightness = 10.0 / 255.0; // then + 10
    // Asking the copy loads the source as well; the test itself never calls GetBitmap on the
    // source. The channels 30, 20, 10 become 127 in the source and 137 in the copy, while alpha 40
    // passes through both.
    const MBitmap* bitmap = copy.GetBitmap();
    ASSERT_EQ(bitmap->Size, MVector2DT<int>(3, 2));
    EXPECT_EQ(bitmap->Pixel(0, 0), MColor(137, 137, 137, 40)) << "both colourisations, in turn";
    EXPECT_EQ(source.Bitmap.Pixel(0, 0), MColor(127, 127, 127, 40)) << "the source keeps its own";
}
