/*
 * Loads and saves PNG, JPEG and TGA pictures through files, memory streams and resource items, and
 * compares the pixels with independent decoders or stored raw bytes. Most checks reduce a bitmap
 * to plain RGBA bytes first, so palettised and true-colour results meet the same expectation.
 * Tests that need an outside program skip, or drop that part, when it is not installed. Damaged
 * files are made by patching copies of good fixtures in a temporary folder, and a stream that
 * throws at a set byte count stands for a failing medium. The failure tests pin the message and
 * mostly the code.
 */
#include "graphics/MBitmap.h"

#include "../common/MNameEvents.h"
#include "../common/MZLibText.h"

#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MResourceLibrary.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>
#include <zlib.h>

// Fixtures come from tests/tools/image_fixtures.py. PNG and JPEG results are compared with
// ImageMagick's and libjpeg-turbo's own command-line decoders, run on the same files.

namespace
{
using FileBytes = std::vector<unsigned char>;

std::string FilesDataPath(const std::string& name)
{
    return std::string(KESTOWE_TEST_DATA) + "/images/" + name;
}

MStringT<60> ToPath(const std::string& path)
{
    return MStringT<60>(path.c_str(), static_cast<int>(path.size()));
}

// A file that cannot be opened gives an empty vector and no error, so a missing fixture shows up
// as a failed comparison in the caller.
FileBytes ReadBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return FileBytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const FileBytes& bytes)
{
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

/** The standard output of a command line built from fixed fixture paths. */
FileBytes RunTool(const std::string& command)
{
    FileBytes output;
    // The command goes through the shell, so callers can redirect and chain. Only standard output
    // arrives here, and the exit status from pclose is dropped; a caller that needs either must
    // put it into the output itself.
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    unsigned char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.insert(output.end(), buffer, buffer + got);
    pclose(pipe);
    return output;
}

bool HaveTool(const char* path)
{
    return access(path, X_OK) == 0;
}

/** The bitmap's pixels as RGBA bytes, top row first (palettised bitmaps through their palette). */
FileBytes RGBA(const MBitmap& bitmap)
{
    // MakeNonpalletized changes the bitmap it is called on, so the work is done on a copy and the
    // caller's palette and indices stay as they were.
    MBitmap copy(bitmap);
    if (copy.Palettized)
        copy.MakeNonpalletized();
    // Relies on a pixel being four bytes in the order R, G, B, A and on rows following each other
    // without padding.
    const auto* bytes = reinterpret_cast<const unsigned char*>(copy.GetPixels());
    return FileBytes(bytes, bytes + static_cast<size_t>(copy.GetWidth()) * copy.GetHeight() * 4);
}

/** RGBA bytes from a binary PPM (P6) or PGM (P5) with maximum 255. */
FileBytes RGBAFromPnm(const FileBytes& pnm, int& width, int& height)
{
    std::string header(pnm.begin(), pnm.begin() + std::min<size_t>(pnm.size(), 64));
    int maximum = 0;
    int consumed = 0;
    char kind = 0;
    // The count is 4 although five values are stored, because %n is not counted. A header that
    // does not parse gives an empty result, which the callers' comparisons then reject.
    if (std::sscanf(header.c_str(), "P%c %d %d %d%n", &kind, &width, &height, &maximum, &consumed) != 4)
        return {};
    // One whitespace byte separates the maximum from the pixels. For "P6\n517 211\n255\n" the scan
    // consumes 14 characters and the pixels start at 15. Skipping more would eat pixel bytes that
    // happen to look like spaces.
    const size_t start = static_cast<size_t>(consumed) + 1;
    const int channels = kind == '6' ? 3 : 1;
    FileBytes rgba;
    // A trailing partial pixel is left out by the bound. With one channel the offsets below are 0,
    // so the grey byte is repeated for red, green and blue.
    for (size_t i = start; i + channels <= pnm.size(); i += channels)
    {
        rgba.push_back(pnm[i]);
        rgba.push_back(pnm[i + (channels == 3 ? 1 : 0)]);
        rgba.push_back(pnm[i + (channels == 3 ? 2 : 0)]);
        rgba.push_back(255);
    }
    return rgba;
}

std::string FilesMessage(const MException& error)
{
    MBuffer utf8 = error.GetMessage().GetUTF8(0);
    // The length comes from the buffer's size, not from a search for a terminator.
    return std::string(reinterpret_cast<const char*>(utf8.GetData()), static_cast<size_t>(utf8.GetSize()));
}

/** A fresh folder for files a test writes. */
class TempFolder
{
public:
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
    // not a string literal.
    TempFolder()
    {
        char pattern[] = "/tmp/kestowe-images-XXXXXX";
        Path = mkdtemp(pattern);
    }
    // Runs on every way out of the test body, including the early return of a failed ASSERT, so
    // the folder and what was written in it go away.
    ~TempFolder() { std::filesystem::remove_all(Path); }
    std::string operator/(const std::string& name) const { return Path + "/" + name; }

private:
    std::string Path;
};

/** Serves bytes, then fails: reading past `limit` bytes or writing past it throws. */
class FailingStream : public MStream
{
public:
    FailingStream(FileBytes data, long long limit) : Data(std::move(data)), Limit(limit) {}

    long long Read(void* buffer, long long length) override
    {
        // The length asked for counts, not the length available: with a limit of 100, a read of 40
        // at position 64 throws because 104 is past the limit. Nothing is copied and the position
        // stays put.
        if (Position + length > Limit)
            throw MException("", "The medium went away.", 256);
        // Near the end of the data the count is cut short, and at the end it is 0, as long as the
        // limit has not been reached.
        const long long count = std::min<long long>(length, static_cast<long long>(Data.size()) - Position);
        std::memcpy(buffer, Data.data() + Position, static_cast<size_t>(count));
        Position += count;
        return count;
    }
    void Write(const void*, long long length) override
    {
        // The position moves before the check, so after one failed write the later ones fail too.
        // The bytes themselves are thrown away.
        Position += length;
        if (Position > Limit)
            throw MException("", "The medium went away.", 256);
    }
    void Flush() override {}

private:
    FileBytes Data;
    long long Limit;
    long long Position = 0;
};

/** A resource library file holding one resource, stored plain or as a zlib stream. */
FileBytes ResourceLibraryFile(const char* id, const FileBytes& resource, bool compress)
{
    FileBytes stored = resource;
    if (compress)
    {
        const std::string packed = MZLibText(std::string(resource.begin(), resource.end()));
        stored.assign(packed.begin(), packed.end());
    }
    MXmlItem root(MStringT<60>("solution"));
    MXmlItem* element = root.AddSubItem(MStringT<60>("resources"))->AddSubItem(MStringT<60>("resource"));
    element->SetAttribute(MStringAndHashT<24>(MStringT<60>("id")), MVariant(id));
    // Offset 0 counts from the start of the stored data, which follows the directory, not from the
    // start of the file.
    element->SetAttribute(MStringAndHashT<24>(MStringT<60>("offset")), MVariant(int64_t(0)));
    // The size is that of the bytes as stored, so for a compressed resource it is the packed size.
    element->SetAttribute(MStringAndHashT<24>(MStringT<60>("size")), MVariant(int64_t(stored.size())));
    if (compress)
        element->SetAttribute(MStringAndHashT<24>(MStringT<60>("compressed")), MVariant(int32_t(1)));
    MMemoryStream directory;
    root.SaveMBX(directory, true);
    FileBytes file;
    // The header is three little-endian words: zero, the directory's size and the data's size. A
    // directory of 300 bytes (0x012C) is written as 2C 01 00 00. The directory has to be saved
    // before this point, since its size is only known then.
    for (uint32_t word : {0u, static_cast<uint32_t>(directory.GetSize()), static_cast<uint32_t>(stored.size())})
        for (int i = 0; i < 4; ++i)
            file.push_back(static_cast<unsigned char>(word >> (8 * i)));
    file.insert(file.end(), directory.GetData(), directory.GetData() + directory.GetSize());
    file.insert(file.end(), stored.begin(), stored.end());
    return file;
}

/** Replaces a big-endian 32-bit value in a PNG chunk and fixes the chunk's CRC. */
void PatchPngIhdr(FileBytes& png, unsigned width, unsigned height)
{
    // Signature (8), length (4), "IHDR" (4), then width and height; the CRC follows the 13 data bytes.
    auto put = [&](size_t at, unsigned value) {
        // The highest byte goes first: 30000 is 0x7530, written as 00 00 75 30.
        for (int i = 0; i < 4; ++i)
            png[at + i] = static_cast<unsigned char>(value >> (24 - 8 * i));
    };
    put(16, width);
    put(20, height);
    // The checksum covers the type and the data, 4 + 13 = 17 bytes from offset 12, so it must come
    // after both sizes are in place. With a stale one a decoder could refuse the file for its
    // checksum and the size check would not be reached.
    put(29, static_cast<unsigned>(crc32(0, png.data() + 12, 17)));
}
}

//==============================================================================
// PNG

TEST(MBitmapFilesTest, PngEveryColourTypeAndDepthMatchesImageMagick)
{
    // Each pixel is compared exactly with the output of the tool, so without it there is nothing
    // to compare with.
    if (!HaveTool("/usr/bin/convert"))
        GTEST_SKIP() << "ImageMagick is not installed";
    struct Case
    {
        const char* Name;
        bool Palettized;
    };
    const Case cases[] = {
        {"grey1", true},        {"grey2", true},           {"grey4", true},        {"grey8", true},
        {"grey16", true},       {"grey8_trns", true},      {"rgb8", false},        {"rgb16", false},
        {"palette1", true},     {"palette2", true},        {"palette4", true},     {"palette8", true},
        {"palette8_trns", true}, {"palette8_interlaced", true}, {"greyalpha8", false}, {"greyalpha16", false},
        {"rgba8", false},       {"rgba16", false},         {"rgba8_interlaced", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        const std::string path = FilesDataPath(std::string(c.Name) + ".png");
        MBitmap bitmap;
        bitmap.LoadPNG(ToPath(path));
        EXPECT_EQ(bitmap.Size, MVector2DT<int>(37, 23));
        EXPECT_EQ(bitmap.Palettized, c.Palettized);
        EXPECT_EQ(bitmap.ClipRect, MRectT<int>(0, 0, 36, 22));
        EXPECT_NE(bitmap.Flags & MBaseBitmap::Changed, 0);
        // 16-bit files: ImageMagick's 16-bit samples, scaled to 8 bits as libpng documents its
        // scaling (ImageMagick's own 8-bit output of grey files strips the low byte instead).
        FileBytes expected;
        if (std::string(c.Name).find("16") != std::string::npos)
        {
            const FileBytes wide = RunTool("/usr/bin/convert png:" + path + " -depth 16 rgba:-");
            // Samples arrive low byte first. The formula rounds v * 255 / 65535 to the nearest:
            // 255 gives (65025 + 32895) >> 16 = 1, where dropping the low byte would give 0, and
            // 65535 gives 255.
            for (size_t i = 0; i + 1 < wide.size(); i += 2)
                expected.push_back(static_cast<unsigned char>(((wide[i] | (wide[i + 1] << 8)) * 255 + 32895) >> 16));
        }
        else
            expected = RunTool("/usr/bin/convert png:" + path + " -depth 8 rgba:-");
        // A tool that failed leaves too few bytes; stopping here reports that and not a pixel
        // mismatch.
        ASSERT_EQ(expected.size(), 37u * 23u * 4u);
        EXPECT_TRUE(RGBA(bitmap) == expected);
    }
}

TEST(MBitmapFilesTest, PngPaletteAndGreyForms)
{
    MBitmap grey;
    grey.LoadPNG(ToPath(FilesDataPath("grey8.png")));
    ASSERT_TRUE(grey.Palettized);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(grey.GetPalette()->Entries[i], MColor(i, i, i, 255)) << "the grey level is the index";

    // The tRNS chunk gives the first entries their alphas; entries past PLTE stay opaque white.
    MBitmap palette;
    palette.LoadPNG(ToPath(FilesDataPath("palette8_trns.png")));
    ASSERT_TRUE(palette.Palettized);
    // Looks for an alpha strictly between 0 and 255, so a loader that reduced transparency to on
    // or off would not pass.
    bool anyPartial = false;
    for (int i = 0; i < 84; ++i)
    {
        const unsigned char alpha = palette.GetPalette()->Entries[i].A;
        anyPartial = anyPartial || (alpha != 0 && alpha != 255);
    }
    EXPECT_TRUE(anyPartial);
    EXPECT_EQ(palette.GetPalette()->Entries[84].A, 255);
    EXPECT_EQ(palette.GetPalette()->Entries[255], MColor(255, 255, 255, 255));
}

// Saves over a new name, an existing file and a symbolic link in turn. The link must be replaced
// by the picture, and the file it pointed to must keep its text.
TEST(MBitmapFilesTest, ASavedPictureTakesItsNameInOneRenameAndNeverWritesThroughALink)
{
    TempFolder folder;
    MBitmap picture(MVector2DT<int>(3, 2));
    picture.Pixel(1, 1) = MColor(10, 20, 30, 255);
    {
        // The unnamed streams are destroyed at the end of their statements, so both files are
        // closed and complete before the saves begin.
        std::ofstream(folder / "old.png") << "old";
        std::ofstream(folder / "outside") << "canary";
    }
    std::filesystem::create_symlink(folder / "outside", folder / "linked.png");
    // The folder keeps its path private, so it is taken back from the path of a made-up file
    // inside it.
    const std::string place = std::filesystem::path(folder / "x").parent_path().string();
    for (const char* name : {"new.png", "old.png", "linked.png"})
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(ChangesAtName(place, name, [&] { picture.SavePNG(ToPath(folder / name)); }), WrittenInOneStep());
        MBitmap loaded;
        loaded.LoadPNG(ToPath(folder / name));
        EXPECT_EQ(loaded.Pixel(1, 1), MColor(10, 20, 30, 255));
    }
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "linked.png"));
    EXPECT_EQ(ReadBytes(folder / "outside"), FileBytes({'c', 'a', 'n', 'a', 'r', 'y'}));
    // A picture that cannot be saved leaves the file as it was.
    EXPECT_THROW(MBitmap().SavePNG(ToPath(folder / "old.png")), MException);
    MBitmap kept;
    EXPECT_NO_THROW(kept.LoadPNG(ToPath(folder / "old.png")));
    // The four entries are old.png, outside, linked.png and new.png. A temporary file left behind
    // by a save, even the failed one, would make it five.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(place), std::filesystem::directory_iterator()), 4);
}

TEST(MBitmapFilesTest, SavePngPassesPngcheckAndReadsBack)
{
    TempFolder folder;
    MBitmap rgba(MVector2DT<int>(9, 4));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 9; ++x)
            rgba.Pixel(x, y) = MColor(x * 20, y * 60, 7, x * 28 + y);
    rgba.SavePNG(ToPath(folder / "rgba.png"));

    MBitmap palettized;
    palettized.CreatePalletized(MVector2DT<int>(5, 3));
    for (int i = 0; i < 256; ++i)
        palettized.GetPalette()->Entries[i] = MColor(i, 255 - i, i / 2, 255);
    for (int i = 0; i < 15; ++i)
        palettized.GetIndices()[i] = static_cast<unsigned char>(i * 17);
    palettized.SavePNG(ToPath(folder / "opaque.png"));
    // One entry just below opaque is enough to require the transparency chunk, and the same bitmap
    // is saved twice so that this entry is the only difference between the files.
    palettized.GetPalette()->Entries[3].A = 254;
    palettized.SavePNG(ToPath(folder / "alpha.png"));

    struct Case
    {
        const char* Name;
        const MBitmap* Source;
        const char* TransparencyLine;
    };
    const Case cases[] = {
        {"rgba.png", &rgba, nullptr},
        {"opaque.png", &palettized, nullptr},
        {"alpha.png", &palettized, "256 transparency entries"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        MBitmap reread;
        reread.LoadPNG(ToPath(folder / c.Name));
        EXPECT_EQ(reread.Palettized, c.Source->Palettized);
        if (c.Source->Palettized)
        {
            EXPECT_EQ(0, std::memcmp(reread.GetIndices(), c.Source->GetIndices(), 15));
            // Only the written file's palette counts: the alphas of the bitmap when it was saved.
            EXPECT_EQ(reread.GetPalette()->Entries[3].A, c.TransparencyLine == nullptr ? 255 : 254);
        }
        else
        {
            EXPECT_TRUE(RGBA(reread) == RGBA(*c.Source));
        }
        // Without the checker the reread comparison above still counts.
        if (!HaveTool("/usr/bin/pngcheck"))
            continue;
        // The slash binds tighter than the plus, so the folder and name are joined first. Messages
        // on standard error are merged in, and the exit status is echoed because RunTool does not
        // return it.
        const FileBytes report = RunTool("/usr/bin/pngcheck -v " + folder / c.Name + " 2>&1; echo status=$?");
        const std::string text(report.begin(), report.end());
        EXPECT_NE(text.find("No errors detected"), std::string::npos) << text;
        EXPECT_NE(text.find("status=0"), std::string::npos) << text;
        EXPECT_EQ(text.find("tRNS") != std::string::npos, c.TransparencyLine != nullptr) << text;
        if (c.TransparencyLine != nullptr)
        {
            EXPECT_NE(text.find(c.TransparencyLine), std::string::npos) << text;
        }
    }
}

//==============================================================================
// JPEG

TEST(MBitmapFilesTest, JpegMatchesDjpeg)
{
    if (!HaveTool("/usr/bin/djpeg"))
        GTEST_SKIP() << "djpeg is not installed";
    // The grey file decodes through the decoder's grey-to-RGB conversion; the truncated one
    // decodes with the rest filled in after the inserted end-of-image marker, as djpeg does.
    for (const char* name : {"photo.jpg", "photo_progressive.jpg", "grey.jpg", "photo_truncated.jpg"})
    {
        SCOPED_TRACE(name);
        MBitmap bitmap;
        bitmap.LoadJPG(ToPath(FilesDataPath(name)));
        int width = 0;
        int height = 0;
        // Warnings, such as those for the truncated file, are discarded. If djpeg produced
        // nothing, the sizes stay 0 and the first comparison fails.
        const FileBytes pnm = RunTool("/usr/bin/djpeg -pnm " + FilesDataPath(name) + " 2>/dev/null");
        const FileBytes expected = RGBAFromPnm(pnm, width, height);
        EXPECT_EQ(bitmap.Size, MVector2DT<int>(width, height));
        EXPECT_FALSE(bitmap.Palettized);
        EXPECT_TRUE(RGBA(bitmap) == expected);
    }
}

TEST(MBitmapFilesTest, JpegMatchesDjpegAtEveryVectorLevel)
{
    if (!HaveTool("/usr/bin/djpeg") || !HaveTool("/usr/bin/cjpeg"))
        GTEST_SKIP() << "djpeg or cjpeg is not installed";
    // Pictures wide and tall enough for whole vectors, row groups and ragged edges in every
    // chroma subsampling the encoder writes, decoded straight into the bitmap's rows and
    // compared with djpeg's RGB output at each of the library's vector levels (the plain C
    // conversion among them; a level the processor lacks falls back to one it has).
    TempFolder folder;
    // 517 is 32 * 16 + 5 and 211 is 13 * 16 + 3, so neither side is a whole number of 8- or
    // 16-pixel blocks and the last column and row of blocks are partly filled.
    constexpr int Width = 517;
    constexpr int Height = 211;
    {
        // The enclosing block closes this stream, so the whole picture is on disk before cjpeg
        // opens it.
        std::ofstream ppm(folder / "source.ppm", std::ios::binary);
        ppm << "P6\n" << Width << ' ' << Height << "\n255\n";
        unsigned seed = 7;
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x)
            {
                // A fixed seed and wrapping unsigned arithmetic give the same noise on every run,
                // so a mismatch can be reproduced. The noise, 0 to 63, keeps neighbouring pixels
                // different, which makes errors in chroma upsampling visible.
                seed = seed * 1103515245u + 12345u;
                const unsigned noise = (seed >> 16) & 63;
                ppm.put(static_cast<char>((x + noise) & 255));
                ppm.put(static_cast<char>((y * 3 + noise) & 255));
                ppm.put(static_cast<char>(((x ^ y) + (noise >> 1)) & 255));
            }
    }
    struct Case
    {
        const char* Name;
        const char* Options;
    };
    const Case cases[] = {
        {"444", "-sample 1x1"},    {"422", "-sample 2x1"},     {"420", "-sample 2x2"},
        {"440", "-sample 1x2"},    {"grey", "-grayscale"},     {"progressive", "-progressive"},
        {"rgb", "-rgb"},           {"restarts", "-restart 3"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        const std::string path = folder / (std::string(c.Name) + ".jpg");
        // The encoder's exit status is checked here because a missing or stale output would
        // otherwise look like a decoding fault.
        ASSERT_EQ(std::system(("/usr/bin/cjpeg -quality 92 " + std::string(c.Options) + " -outfile " + path + " " +
                               (folder / "source.ppm"))
                                  .c_str()),
                  0);
        MBitmap bitmap;
        bitmap.LoadJPG(ToPath(path));
        ASSERT_EQ(bitmap.Size, MVector2DT<int>(Width, Height));
        // The picture is decoded once, at the level this process uses. The variable set below
        // reaches only the djpeg child process, so it is the reference that changes from level to
        // level.
        const FileBytes actual = RGBA(bitmap);
        for (const char* level : {"JSIMD_FORCENONE", "JSIMD_FORCESSE2", "JSIMD_FORCEAVX2"})
        {
            SCOPED_TRACE(level);
            int width = 0;
            int height = 0;
            const FileBytes expected =
                RGBAFromPnm(RunTool(std::string("env ") + level + "=1 /usr/bin/djpeg -pnm " + path), width, height);
            // Checked first, so that a failed djpeg run, which leaves 0 x 0, is told apart from
            // wrong pixels.
            ASSERT_EQ(MVector2DT<int>(width, height), MVector2DT<int>(Width, Height));
            EXPECT_TRUE(actual == expected);
        }
    }
}

TEST(MBitmapFilesTest, JpegCmykIsConvertedToRGB)
{
    if (!HaveTool("/usr/bin/convert"))
        GTEST_SKIP() << "ImageMagick is not installed";
    MBitmap bitmap;
    bitmap.LoadJPG(ToPath(FilesDataPath("cmyk.jpg")));
    const FileBytes expected = RunTool("/usr/bin/convert " + FilesDataPath("cmyk.jpg") + " -colorspace sRGB -depth 8 rgba:-");
    const FileBytes actual = RGBA(bitmap);
    // The loop indexes both vectors by the first one's size, so unequal sizes must stop the test
    // here.
    ASSERT_EQ(actual.size(), expected.size());
    int largest = 0;
    for (size_t i = 0; i < actual.size(); ++i)
        largest = std::max(largest, std::abs(actual[i] - expected[i]));
    EXPECT_LE(largest, 1) << "the conversions may round differently";
}

//==============================================================================
// TGA

TEST(MBitmapFilesTest, TgaFixtures)
{
    struct Case
    {
        const char* Name;
        char ExpandPalette;
        bool Palettized;
    };
    const Case cases[] = {
        {"tga32_bottomup", 0, false},  {"tga32_topdown", 0, false}, {"tga24_bottomup", 0, false},
        {"tga24_topdown", 0, false},   {"tga8_grey", 0, false},     {"tga16", 0, false},
        {"tga32_rle", 0, false},       {"tga24_rle", 0, false},     {"tga24_rle_overrun", 0, false},
        {"tga24_id200", 0, false},     {"tga_cmap24", 0, true},     {"tga_cmap24", 1, false},
        {"tga_cmap32", 0, true},       {"tga_cmap32", 1, false},    {"tga_cmap32_rle", 0, true},
        {"tga_cmap32_rle", 1, false},  {"tga15", 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.Name) + (c.ExpandPalette ? " expanded" : ""));
        MBitmap bitmap;
        bitmap.LoadTGA(ToPath(FilesDataPath(std::string(c.Name) + ".tga")), c.ExpandPalette);
        EXPECT_EQ(bitmap.Palettized, c.Palettized);
        EXPECT_EQ(bitmap.ClipRect, MRectT<int>(0, 0, bitmap.GetWidth() - 1, bitmap.GetHeight() - 1));
        EXPECT_TRUE(RGBA(bitmap) == ReadBytes(FilesDataPath(std::string(c.Name) + ".rgba")));
    }
}

TEST(MBitmapFilesTest, TgaSixteenBitPixels)
{
    MBitmap bitmap;
    bitmap.LoadTGA(ToPath(FilesDataPath("tga16.tga")), 0);
    // A full five-bit channel becomes 31 * 8 = 248 and is not stretched to 255. The single alpha
    // bit becomes 128 or 0.
    EXPECT_EQ(bitmap.Pixel(0, 0), MColor(248, 248, 248, 128));
    EXPECT_EQ(bitmap.Pixel(1, 0), MColor(248, 0, 0, 0));
}

TEST(MBitmapFilesTest, TgaFromMemoryAndEmptyImage)
{
    const FileBytes file = ReadBytes(FilesDataPath("tga24_rle.tga"));
    MMemoryStream stream;
    // The bytes are declared before the stream, so they outlive it.
    stream.Attach(file.data(), static_cast<long long>(file.size()));
    MBitmap bitmap;
    bitmap.LoadTGA(stream, 0);
    EXPECT_TRUE(RGBA(bitmap) == ReadBytes(FilesDataPath("tga24_rle.rgba")));

    // The bitmap still holds the picture loaded above, so this also shows that loading an image of
    // width 0 drops the earlier contents.
    bitmap.LoadTGA(ToPath(FilesDataPath("tga_width0.tga")), 0);
    EXPECT_TRUE(bitmap.IsEmpty());
    EXPECT_EQ(bitmap.Size, MVector2DT<int>(0, 0));
}

//==============================================================================
// Failures

TEST(MBitmapFilesTest, FailureMessages)
{
    TempFolder folder;
    FileBytes hugePng = ReadBytes(FilesDataPath("rgba8.png"));
    // 30000 x 30000 pixels at four bytes each would be 3.6 GB.
    PatchPngIhdr(hugePng, 30000, 30000);
    WriteBytes(folder / "huge.png", hugePng);
    FileBytes brokenPng = ReadBytes(FilesDataPath("rgba8.png"));
    // The closing IEND chunk takes 12 bytes, so removing 30 also cuts into the chunk before it.
    brokenPng.resize(brokenPng.size() - 30);
    WriteBytes(folder / "broken.png", brokenPng);
    FileBytes hugeJpeg = ReadBytes(FilesDataPath("photo.jpg"));
    // The baseline frame header (FF C0): length, precision, then height and width.
    for (size_t i = 0; i + 8 < hugeJpeg.size(); ++i)
        if (hugeJpeg[i] == 0xFF && hugeJpeg[i + 1] == 0xC0)
        {
            // 0xEA60 is 60000 for both height and width. Each side is below the 65535 named in the
            // expected message, yet the picture as a whole must be refused.
            hugeJpeg[i + 5] = hugeJpeg[i + 7] = 0xEA;
            hugeJpeg[i + 6] = hugeJpeg[i + 8] = 0x60;
            break;
        }
    WriteBytes(folder / "huge.jpg", hugeJpeg);
    // 4000 x 3000 claimed, the picture data cut off right after the start of the scan.
    FileBytes tinyJpeg = ReadBytes(FilesDataPath("photo.jpg"));
    for (size_t i = 0; i + 8 < tinyJpeg.size(); ++i)
        if (tinyJpeg[i] == 0xFF && tinyJpeg[i + 1] == 0xC0)
        {
            // 0x0BB8 is 3000, the height, and 0x0FA0 is 4000, the width; the height comes first in
            // the frame header.
            tinyJpeg[i + 5] = 0x0B;
            tinyJpeg[i + 6] = 0xB8;
            tinyJpeg[i + 7] = 0x0F;
            tinyJpeg[i + 8] = 0xA0;
        }
    for (size_t i = 0; i + 1 < tinyJpeg.size(); ++i)
        if (tinyJpeg[i] == 0xFF && tinyJpeg[i + 1] == 0xDA)
        {
            // For a three-component scan the marker and its header take 2 + 12 = 14 bytes, so six
            // bytes of picture data remain.
            tinyJpeg.resize(i + 20);
            break;
        }
    WriteBytes(folder / "tiny_header.jpg", tinyJpeg);

    enum Reader
    {
        Png,
        Jpeg,
        Tga,
    };
    struct Case
    {
        std::string Path;
        Reader Kind;
        std::string Message;
        int Code;
    };
    const Case cases[] = {
        {folder / "broken.png", Png, "Error loading a PNG file.", 0},
        {folder / "huge.png", Png, "Error loading a PNG file.", 0},
        {FilesDataPath("tga24_topdown.tga"), Png, "Error loading a PNG file.", 0},
        {FilesDataPath("empty.jpg"), Jpeg, "Error loading JPEG file - Empty input file", 0},
        {FilesDataPath("rgba8.png"), Jpeg, "Error loading JPEG file - Not a JPEG file: starts with 0x89 0x50", 0},
        {folder / "tiny_header.jpg", Jpeg, "Error loading JPEG file - Premature end of input file", 0},
        {folder / "huge.jpg", Jpeg, "Error loading JPEG file - Maximum supported image dimension is 65535 pixels",
         0},
        {FilesDataPath("tga_short_header.tga"), Tga, "Invalid file contents. No TGA header present.", 256},
        {FilesDataPath("tga_cmap_too_long.tga"), Tga, "Invalid file contents. Invalid TGA header.", 256},
        {FilesDataPath("tga_huge.tga"), Tga, "Invalid file contents. Invalid TGA header.", 256},
        {FilesDataPath("tga15_no_pixels.tga"), Tga, "Invalid file contents. Invalid TGA header.", 256},
        {FilesDataPath("tga32_truncated.tga"), Tga, "TGA image file is corrupt.", 0},
        {FilesDataPath("tga_cmap_rle_truncated.tga"), Tga, "TGA image file is corrupt.", 0},
        {FilesDataPath("tga24_truncated.tga"), Tga, "Could not read the required data from stream.", 256},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Path);
        MBitmap bitmap;
        try
        {
            switch (c.Kind)
            {
                case Png: bitmap.LoadPNG(ToPath(c.Path)); break;
                case Jpeg: bitmap.LoadJPG(ToPath(c.Path)); break;
                case Tga: bitmap.LoadTGA(ToPath(c.Path), 0); break;
            }
            // Reached only when the load returned normally. An exception of another type is not
            // caught below and fails the test as well.
            ADD_FAILURE() << "no exception";
        }
        catch (MException& error)
        {
            EXPECT_EQ(FilesMessage(error), c.Message);
            EXPECT_EQ(error.GetCode(), c.Code);
            EXPECT_TRUE(error.GetTitle().IsEmpty());
        }
    }

    MBitmap empty;
    try
    {
        MMemoryStream target;
        empty.SavePNG(target);
        ADD_FAILURE() << "no exception";
    }
    catch (MException& error)
    {
        EXPECT_EQ(FilesMessage(error), "Empty image cannot be saved to PNG.");
    }
}

//==============================================================================
// Choosing the reader

TEST(MBitmapFilesTest, LoadChoosesByExtensionAndFallsBackToTga)
{
    TempFolder folder;
    std::filesystem::copy_file(FilesDataPath("photo.jpg"), folder / "photo.JPG");
    // Only the last extension counts. The contents are a valid PNG, but the name ends in .tmp, so
    // the PNG reader is not chosen and the load must fail.
    std::filesystem::copy_file(FilesDataPath("rgba8.png"), folder / "x.png.tmp");
    std::filesystem::copy_file(FilesDataPath("tga24_topdown.tga"), folder / "picture.png");

    MBitmap bitmap;
    bitmap.Load(ToPath(folder / "photo.JPG"));
    MBitmap direct;
    direct.LoadJPG(ToPath(FilesDataPath("photo.jpg")));
    EXPECT_TRUE(RGBA(bitmap) == RGBA(direct)) << "the extension is compared without regard to case";

    bitmap.Load(ToPath(folder / "picture.png"));
    EXPECT_TRUE(RGBA(bitmap) == ReadBytes(FilesDataPath("tga24_topdown.rgba"))) << "a failed PNG read falls back to TGA";

    try
    {
        bitmap.Load(ToPath(folder / "x.png.tmp"));
        ADD_FAILURE() << "no exception";
    }
    catch (MException& error)
    {
        // The caller sees one general message with the path, not the message of the reader that
        // failed last; the code is 0 even though several TGA errors carry 256.
        EXPECT_EQ(FilesMessage(error), "Could not load image \"" + folder / "x.png.tmp" + "\".");
        EXPECT_EQ(error.GetCode(), 0);
    }
    try
    {
        bitmap.Load(ToPath(folder / "missing.png"));
        ADD_FAILURE() << "no exception";
    }
    catch (MException& error)
    {
        EXPECT_EQ(FilesMessage(error), "Could not load image \"" + folder / "missing.png" + "\".");
    }
}

TEST(MBitmapFilesTest, TgaFromResourceItemsPlainAndCompressed)
{
    // The compressed item is read through a zlib filter, which cannot tell its size.
    for (bool compress : {false, true})
    {
        SCOPED_TRACE(compress ? "compressed" : "plain");
        const FileBytes file = ResourceLibraryFile("cursor", ReadBytes(FilesDataPath("tga_cmap32_rle.tga")), compress);
        // The library reads from this stream, so the bytes and the stream are declared before it
        // and destroyed after it.
        MMemoryStream stream;
        stream.Attach(file.data(), static_cast<long long>(file.size()));
        MResourceLibrary library;
        library.Load(stream);
        MBitmap bitmap;
        // The palette is expanded on loading, so the result is compared as true colour in both
        // passes, and the way the item is stored must make no difference.
        bitmap.LoadTGA(library.Get(MStringT<60>("cursor")), 1);
        EXPECT_TRUE(RGBA(bitmap) == ReadBytes(FilesDataPath("tga_cmap32_rle.rgba")));
    }
}

TEST(MBitmapFilesTest, StreamFailuresReachTheCaller)
{
    // The stream's own error passes through the decoders' callbacks unchanged.
    struct Case
    {
        const char* Name;
        long long Limit;
    };
    // The limits fall at different depths: 100 is past the 33 bytes of a PNG's signature and IHDR
    // chunk, while 10 is inside the 18-byte TGA header.
    for (const Case& c : {Case{"rgba8_interlaced.png", 100}, Case{"photo.jpg", 300}, Case{"tga24_rle.tga", 10}})
    {
        SCOPED_TRACE(c.Name);
        FailingStream stream(ReadBytes(FilesDataPath(c.Name)), c.Limit);
        MBitmap bitmap;
        try
        {
            const std::string name = c.Name;
            if (name.ends_with(".png"))
                bitmap.LoadPNG(stream);
            else if (name.ends_with(".jpg"))
                bitmap.LoadJPG(stream);
            else
                bitmap.LoadTGA(stream, 0);
            ADD_FAILURE() << "no exception";
        }
        catch (MException& error)
        {
            EXPECT_EQ(FilesMessage(error), "The medium went away.");
            // A decoder's own PNG or JPEG error would have code 0, so 256 confirms that the
            // stream's exception was not replaced on its way out.
            EXPECT_EQ(error.GetCode(), 256);
        }
    }

    MBitmap picture(MVector2DT<int>(300, 200));
    // Even the smallest PNG needs 8 + 25 + 12 + 12 = 57 bytes for the signature and the IHDR, IDAT
    // and IEND chunks, so a limit of 50 must be hit whatever the compression achieves.
    FailingStream target({}, 50);
    try
    {
        picture.SavePNG(target);
        ADD_FAILURE() << "no exception";
    }
    catch (MException& error)
    {
        EXPECT_EQ(FilesMessage(error), "The medium went away.");
    }
}
