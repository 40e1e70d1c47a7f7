#include "graphics/MFontProcessor.h"

#include "../common/GoldenImage.h"
#include "MFontTestSupport.h"
#include "graphics/MAlphaMask.h"
#include "graphics/MBitmap.h"
#include "graphics/MFont.h"
#include "graphics/MRenderingDrawer.h"
#include "kernel/MFileStream.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MXmlItem.h"
#include "kernel/MXmlStore.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

using namespace MFontFixture;

namespace
{
class MFontProcessorTest : public MFontTestBase
{
protected:
    void TearDown() override
    {
        MFontProcessorSeam::SetSizeAttempt(nullptr);
        MFontTestBase::TearDown();
    }

    static MFontDescriptor Descriptor(const std::string& path, char bold = 0, char italic = 0)
    {
        MFontDescriptor descriptor;
        MFontProcessor probe;
        probe.Load(Text(path));
        descriptor = probe;
        descriptor.Bold = bold;
        descriptor.Italic = italic;
        return descriptor;
    }
};

// Sizing attempts seen by the seam, and how many of them to refuse.
std::vector<std::pair<bool, long>> Attempts;
int RefuseCount = 0;

int RecordingAttempt(FT_FaceRec_* face, bool pixels, long width, long height)
{
    Attempts.emplace_back(pixels, height);
    if (static_cast<int>(Attempts.size()) <= RefuseCount)
        return FT_Err_Invalid_Pixel_Size;
    if (pixels)
        return FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(width), static_cast<FT_UInt>(height));
    return FT_Set_Char_Size(face, width, height, 0, 0);
}

void RefuseFirst(int count)
{
    Attempts.clear();
    RefuseCount = count;
    MFontProcessorSeam::SetSizeAttempt(&RecordingAttempt);
}
} // namespace

//==============================================================================
// Descriptors

TEST_F(MFontProcessorTest, FaceNamesAndFlagsComeFromTheFile)
{
    struct Case
    {
        std::string Path;
        const char* Face;
        char Italic;
        char Bold;
    };
    // DejaVu names its regular cut "Book", one of the names of the regular cut; "Oblique" is none
    // of regular, italic and bold, so it stays part of the face name.
    const Case cases[] = {
        {Regular(), "DejaVu Sans", 0, 0},
        {Bold(), "DejaVu Sans", 0, 1},
        {Oblique(), "DejaVu Sans Oblique", 1, 0},
    };
    for (const Case& c : cases)
    {
        MFontProcessor processor;
        processor.Load(Text(c.Path));
        EXPECT_EQ(processor.Face.GetSTDString(), c.Face) << c.Path;
        EXPECT_EQ(processor.Italic, c.Italic) << c.Path;
        EXPECT_EQ(processor.Bold, c.Bold) << c.Path;
        EXPECT_EQ(processor.Path.GetSTDString(), c.Path);
        EXPECT_EQ(processor.FontData.GetSize(), static_cast<long long>(ReadFile(c.Path).size()));
    }
}

TEST_F(MFontProcessorTest, StyleNamesRegularAddNothingOtherNamesAreAppended)
{
    // A face record with chosen names, as FreeType would fill it.
    FT_FaceRec face{};
    char family[] = "Family";
    face.family_name = family;
    struct Case
    {
        const char* Style;
        const char* Face;
    };
    // "Book", "Roman" and "Normal" name the regular cut of many Linux fonts.
    const Case cases[] = {{"Regular", "Family"}, {"REGULAR", "Family"}, {"Book", "Family"},     {"Roman", "Family"},
                          {"normal", "Family"},  {"Italic", "Family"},  {"bold", "Family"},     {"", "Family"},
                          {"SemiBold", "Family SemiBold"},              {"Book Oblique", "Family Book Oblique"}};
    for (const Case& c : cases)
    {
        char style[32];
        std::snprintf(style, sizeof(style), "%s", c.Style);
        face.style_name = style;
        face.style_flags = FT_STYLE_FLAG_ITALIC | FT_STYLE_FLAG_BOLD;
        MFontDescriptor descriptor;
        descriptor.Path = "kept";
        descriptor.SetFace(&face);
        EXPECT_EQ(descriptor.Face.GetSTDString(), c.Face) << c.Style;
        EXPECT_EQ(descriptor.Italic, 1);
        EXPECT_EQ(descriptor.Bold, 1);
        EXPECT_EQ(descriptor.Path.GetSTDString(), "kept");
    }
    face.family_name = nullptr;
    MFontDescriptor descriptor;
    EXPECT_EQ(MessageOf([&] { descriptor.SetFace(&face); }), "Invalid font family name.");
}

TEST_F(MFontProcessorTest, StoreWritesFlagsOnlyWhenSetAndReadsMissingFlagsAsZero)
{
    MFontDescriptor plain;
    plain.Path = "/fonts/a.ttf";
    plain.Face = "A Face";
    MXmlItem item(MStringT<60>("Font"));
    MXmlStore writing(item, true);
    plain.Store(writing);
    EXPECT_EQ(item.GetAttributeCount(), 2);

    MFontDescriptor read;
    read.Italic = 1;
    read.Bold = 1;
    MXmlStore reading(item, false);
    read.Store(reading);
    EXPECT_EQ(read.Path.GetSTDString(), "/fonts/a.ttf");
    EXPECT_EQ(read.Face.GetSTDString(), "A Face");
    EXPECT_EQ(read.Italic, 0);
    EXPECT_EQ(read.Bold, 0);

    MFontDescriptor styled = plain;
    styled.Italic = 1;
    styled.Bold = 1;
    MXmlItem styledItem(MStringT<60>("Font"));
    MXmlStore styledWriting(styledItem, true);
    styled.Store(styledWriting);
    EXPECT_EQ(styledItem.GetAttributeCount(), 4);
    EXPECT_EQ(styledItem.GetExistingAttribute("I").GetInt8(), 1);
    EXPECT_EQ(styledItem.GetExistingAttribute("B").GetInt8(), 1);

    // Reading an element without "Path" and "Face" leaves both unchanged.
    MXmlItem empty(MStringT<60>("Font"));
    MXmlStore emptyReading(empty, false);
    styled.Store(emptyReading);
    EXPECT_EQ(styled.Face.GetSTDString(), "A Face");
    EXPECT_EQ(styled.Italic, 0);
}

//==============================================================================
// Loading failures

TEST_F(MFontProcessorTest, BrokenFontDataGivesTheFileContentsErrors)
{
    const std::string font = ReadFile(Regular());
    struct Case
    {
        const char* Name;
        std::string Bytes;
        const char* Message;
    };
    const Case cases[] = {
        // Long enough for every format's header check: no format claims it.
        {"not a font", std::string(4000, 'x'), "Invalid file contents. Unknown font file format."},
        // Too short for a header: FreeType reports a failed read.
        {"short", std::string("not a font"), "Invalid file contents. Invalid font file format."},
        {"empty", std::string(), "Invalid file contents. Invalid font file format."},
    };
    for (const Case& c : cases)
    {
        MMemoryStream stream;
        stream.Write(c.Bytes.data(), static_cast<long long>(c.Bytes.size()));
        stream.Seek(0, MStream::SeekFromStart);
        MFontProcessor processor;
        try
        {
            processor.Load(stream);
            ADD_FAILURE() << c.Name << " loaded";
        }
        catch (MException& exception)
        {
            EXPECT_EQ(exception.GetMessage().GetSTDString(), c.Message) << c.Name;
            EXPECT_EQ(exception.GetCode(), 256) << c.Name;
        }
        EXPECT_EQ(processor.FontData.GetSize(), 0) << c.Name;
        EXPECT_EQ(processor.FTFace, nullptr) << c.Name;
    }

    // A truncated file is refused (or, when its header survives, loads with what it has) but
    // never reads past its bytes.
    for (const size_t length : {size_t(12), size_t(200), size_t(5000)})
    {
        MMemoryStream stream;
        stream.Write(font.data(), static_cast<long long>(length));
        stream.Seek(0, MStream::SeekFromStart);
        MFontProcessor processor;
        const std::string message = MessageOf([&] {
            processor.Load(stream);
            processor.SetSize(12, 12);
            processor.GetCharacter('A');
        });
        const bool expected = message.empty() || message.rfind("Invalid file contents. ", 0) == 0 ||
                              message == "Unable to accept required font size.";
        EXPECT_TRUE(expected) << message;
    }

    MFontProcessor missing;
    EXPECT_FALSE(MessageOf([&] { missing.Load(Text(Root("no-such.ttf"))); }).empty());
    EXPECT_TRUE(missing.Path.IsEmpty());
}

//==============================================================================
// Sizing

TEST_F(MFontProcessorTest, OrdinarySizeIsAcceptedAtOnceWithConsistentMetrics)
{
    MFontProcessor processor;
    processor.Load(Text(Regular()));
    processor.SetSize(12, 12);
    EXPECT_EQ(processor.Height, 12);
    EXPECT_EQ(processor.Width, 12);
    EXPECT_GT(processor.Ascent, 0);
    EXPECT_GT(processor.Descent, 0);
    EXPECT_LE(processor.Ascent + processor.Descent, processor.LineHeight);
    // FreeType's own metrics at 12 pixels per em.
    EXPECT_EQ(processor.FTFace->size->metrics.y_ppem, 12);

    MFontProcessor pixels;
    pixels.Load(Text(Regular()));
    pixels.SetSize(-20, 0);
    EXPECT_EQ(pixels.FTFace->size->metrics.y_ppem, 20);
}

TEST_F(MFontProcessorTest, RefusedSizesAreRetriedNineTenthsSmallerDownToOne)
{
    RefuseFirst(1000);
    MFontProcessor processor;
    processor.Load(Text(Regular()));
    EXPECT_EQ(MessageOf([&] { processor.SetSize(12, 0); }), "Unable to accept required font size.");
    // 12, 10.8, 9.72, ... in 1/64 point, every height above 1.0 once.
    std::vector<long> expected;
    for (double height = 12; height > 1.0; height *= static_cast<double>(0.9f))
        expected.push_back(static_cast<int>(64 * height));
    ASSERT_EQ(Attempts.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_FALSE(Attempts[i].first);
        EXPECT_EQ(Attempts[i].second, expected[i]) << i;
    }
    EXPECT_EQ(Attempts[0].second, 768);
    EXPECT_EQ(Attempts[1].second, 691);
    EXPECT_EQ(Attempts[2].second, 622);
    EXPECT_EQ(expected.size(), 24u);

    // The third attempt is taken: the accepted height is 12 * 0.9 * 0.9.
    RefuseFirst(2);
    MFontProcessor reduced;
    reduced.Load(Text(Regular()));
    reduced.SetSize(12, 0);
    EXPECT_NEAR(reduced.Height, 9.72, 1e-5);
    EXPECT_EQ(reduced.Width, 0);
    EXPECT_GT(reduced.LineHeight, 0);

    // A pixel size is tried once.
    RefuseFirst(1000);
    MFontProcessor pixels;
    pixels.Load(Text(Regular()));
    EXPECT_EQ(MessageOf([&] { pixels.SetSize(-14, 0); }), "Unable to accept required font size.");
    ASSERT_EQ(Attempts.size(), 1u);
    EXPECT_TRUE(Attempts[0].first);
    EXPECT_EQ(Attempts[0].second, 14);
}

//==============================================================================
// Glyph cache

TEST_F(MFontProcessorTest, LowCodesUseTheTableOtherCodesTheMapEachOnce)
{
    MFontProcessor processor;
    processor.Load(Text(Regular()));
    processor.SetSize(12, 12);

    MFontCharacter* y = processor.GetCharacter(255);
    EXPECT_EQ(y, &processor.LowCharacters[255]);
    EXPECT_EQ(processor.Characters.GetCount(), 0);

    MFontCharacter* a = processor.GetCharacter(256); // Ā
    EXPECT_EQ(processor.Characters.GetCount(), 1);
    EXPECT_EQ(processor.Characters.Find(256), a);
    EXPECT_NE(a, y);
    EXPECT_EQ(a->Grabbed, 1);
    EXPECT_NE(a->GlyphIndex, 0u);
    EXPECT_NE(a->GlyphIndex, y->GlyphIndex);
    EXPECT_EQ(processor.GetCharacter(256), a);
    EXPECT_EQ(processor.Characters.GetCount(), 1);

    // Codes sharing a bucket (same low five bits) keep their own records in code order.
    MFontCharacter* later = processor.GetCharacter(256 + 64);
    MFontCharacter* earlier = processor.GetCharacter(256 + 32);
    EXPECT_EQ(processor.Characters.Find(256 + 32), earlier);
    EXPECT_EQ(processor.Characters.Find(256 + 64), later);
    EXPECT_EQ(processor.Characters.Find(256 + 96), nullptr);
    EXPECT_EQ(processor.Characters.GetCount(), 3);

    // A glyph's mask is exactly its rendered size; it stands on the baseline.
    MFontCharacter* capital = processor.GetCharacter('H');
    ASSERT_NE(capital->Mask, nullptr);
    EXPECT_GT(capital->Mask->Size.X, 3);
    EXPECT_GT(capital->Mask->Size.Y, 5);
    EXPECT_EQ(capital->BitmapTop, capital->Mask->Size.Y);
    EXPECT_EQ(capital->AdvanceY, 0);
    EXPECT_EQ(capital->AdvanceX % 64, 0); // the auto-hinter rounds advances to whole pixels
    int covered = 0;
    for (int i = 0; i < capital->Mask->Size.X * capital->Mask->Size.Y; ++i)
        covered += capital->Mask->GetItems()[i] >= 192;
    EXPECT_GT(covered, 10);
}

TEST_F(MFontProcessorTest, MissingGlyphIsCachedOnceAndSpaceHasAdvanceWithoutMask)
{
    MFontProcessor processor;
    processor.Load(Text(Regular()));
    processor.SetSize(12, 12);

    for (const int code : {1, 0xE0FF})
    {
        MFontCharacter* missing = processor.GetCharacter(code);
        EXPECT_EQ(missing->Grabbed, 1) << code;
        EXPECT_EQ(missing->GlyphIndex, 0u) << code;
        EXPECT_EQ(missing->AdvanceX, 0) << code;
        EXPECT_EQ(missing->Mask, nullptr) << code;
        // A second request returns the record as it stands: it is not grabbed again.
        missing->AdvanceX = 12345;
        EXPECT_EQ(processor.GetCharacter(code), missing);
        EXPECT_EQ(missing->AdvanceX, 12345) << code;
    }
    EXPECT_EQ(processor.Characters.GetCount(), 1);

    MFontCharacter* space = processor.GetCharacter(' ');
    EXPECT_GT(space->AdvanceX, 0);
    EXPECT_EQ(space->Mask, nullptr);
    EXPECT_NE(space->GlyphIndex, 0u);
}

//==============================================================================
// Sharing

TEST_F(MFontProcessorTest, EqualRequestsShareOneProcessorAndReleaseCountsDown)
{
    MFontDescriptor descriptor = Descriptor(Regular());
    MFontProcessor* first = MFontProcessor::GetFontProcessor(descriptor, 12, 0);
    EXPECT_EQ(first->RefCount.load(), 1);
    EXPECT_EQ(first->Shared, 1);
    MFontProcessor* second = MFontProcessor::GetFontProcessor(descriptor, 12, 0);
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->RefCount.load(), 2);

    // Sizes 0.00005 apart share the processor, 0.001 apart do not.
    MFontProcessor* near = MFontProcessor::GetFontProcessor(descriptor, 12.00005, 0.00005);
    EXPECT_EQ(near, first);
    EXPECT_EQ(first->RefCount.load(), 3);
    MFontProcessor* other = MFontProcessor::GetFontProcessor(descriptor, 12.001, 0);
    EXPECT_NE(other, first);
    // The face name is compared without regard to case.
    MFontDescriptor lower = descriptor;
    lower.Face = "dejavu sans";
    MFontProcessor* sameFace = MFontProcessor::GetFontProcessor(lower, 12, 0);
    EXPECT_EQ(sameFace, first);
    EXPECT_EQ(MFontProcessor::FontProcessors.size(), 2u);

    for (int i = 0; i < 3; ++i)
        first->Release();
    EXPECT_EQ(first->RefCount.load(), 1);
    EXPECT_EQ(MFontProcessor::FontProcessors.size(), 2u);
    first->Release();
    ASSERT_EQ(MFontProcessor::FontProcessors.size(), 1u);
    EXPECT_EQ(MFontProcessor::FontProcessors[0], other);
    other->Release();
    EXPECT_TRUE(MFontProcessor::FontProcessors.empty());
}

TEST_F(MFontProcessorTest, FailedRequestsLeaveNoProcessorBehind)
{
    MFontDescriptor missing;
    missing.Path = Text(Root("gone.ttf"));
    missing.Face = "Gone";
    EXPECT_FALSE(MessageOf([&] { MFontProcessor::GetFontProcessor(missing, 12, 0); }).empty());

    RefuseFirst(1000);
    MFontDescriptor descriptor = Descriptor(Regular());
    EXPECT_EQ(MessageOf([&] { MFontProcessor::GetFontProcessor(descriptor, 12, 0); }),
              "Unable to accept required font size.");
    EXPECT_TRUE(MFontProcessor::FontProcessors.empty());
}

TEST_F(MFontProcessorTest, ProcessorWhoseSizeWasReducedIsFoundAgainByTheAskedSize)
{
    MFontDescriptor descriptor = Descriptor(Regular());
    RefuseFirst(1);
    MFontProcessor* first = MFontProcessor::GetFontProcessor(descriptor, 12, 0);
    EXPECT_NEAR(first->Height, 10.8, 1e-5);
    RefuseFirst(1);
    MFontProcessor* second = MFontProcessor::GetFontProcessor(descriptor, 12, 0);
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->RefCount.load(), 2);
    EXPECT_EQ(MFontProcessor::FontProcessors.size(), 1u);
    first->Release();
    first->Release();
}

TEST_F(MFontProcessorTest, MissingStylesAreSynthesised)
{
    MFontDescriptor regular = Descriptor(Regular());
    MFontProcessor* plain = MFontProcessor::GetFontProcessor(regular, 40, 0);
    MFontDescriptor italicAsked = Descriptor(Regular(), 0, 1);
    MFontProcessor* italic = MFontProcessor::GetFontProcessor(italicAsked, 40, 0);
    MFontDescriptor boldItalicAsked = Descriptor(Regular(), 1, 1);
    MFontProcessor* boldItalic = MFontProcessor::GetFontProcessor(boldItalicAsked, 40, 0);
    MFontDescriptor boldAsked = Descriptor(Regular(), 1, 0);
    MFontProcessor* bold = MFontProcessor::GetFontProcessor(boldAsked, 40, 0);
    // A bold file is bold already: nothing is synthesised, its own advances stay. (At 40 it would
    // share the synthesised bold of the same face, flags and size.)
    MFontDescriptor boldFile = Descriptor(Bold(), 1, 0);
    MFontProcessor* realBold = MFontProcessor::GetFontProcessor(boldFile, 41, 0);

    EXPECT_EQ(plain->Italic, 0);
    EXPECT_EQ(italic->Italic, 1);
    EXPECT_EQ(italic->Bold, 0);
    EXPECT_EQ(boldItalic->Italic, 1);
    EXPECT_EQ(boldItalic->Bold, 1);
    EXPECT_EQ(bold->Bold, 1);
    EXPECT_EQ(bold->Italic, 0);
    EXPECT_EQ(MFontProcessor::FontProcessors.size(), 5u);

    // The stem of 'l' is vertical: sheared by 0.25 over its height it becomes much wider.
    const MFontCharacter* stem = plain->GetCharacter('l');
    const MFontCharacter* shearedStem = italic->GetCharacter('l');
    ASSERT_NE(stem->Mask, nullptr);
    ASSERT_NE(shearedStem->Mask, nullptr);
    const int stemHeight = stem->Mask->Size.Y;
    EXPECT_NEAR(shearedStem->Mask->Size.X - stem->Mask->Size.X, stemHeight / 4.0, 3.0);
    EXPECT_EQ(shearedStem->AdvanceX, stem->AdvanceX);

    // Bold (alone or with italic) stretches advances by 1.25.
    const int width = plain->GetCharacter('H')->AdvanceX;
    EXPECT_NEAR(bold->GetCharacter('H')->AdvanceX, width * 1.25, 64.0);
    EXPECT_NEAR(boldItalic->GetCharacter('H')->AdvanceX, width * 1.25, 64.0);
    EXPECT_NEAR(bold->GetCharacter('H')->Mask->Size.X, plain->GetCharacter('H')->Mask->Size.X * 1.25, 2.0);
    EXPECT_EQ(realBold->Bold, 1);
    EXPECT_EQ(realBold->Italic, 0);
    EXPECT_EQ(realBold->Path.GetSTDString(), Bold());

    for (MFontProcessor* processor : {plain, italic, boldItalic, bold, realBold})
        processor->Release();
    EXPECT_TRUE(MFontProcessor::FontProcessors.empty());
}

TEST_F(MFontProcessorTest, UnsharedProcessorIsDestroyedByRelease)
{
    auto* processor = new MFontProcessor();
    processor->Load(Text(Regular()));
    processor->SetSize(10, 0);
    EXPECT_EQ(processor->Shared, 0);
    processor->Release(); // the sanitizer reports a leak when it is not destroyed
    EXPECT_TRUE(MFontProcessor::FontProcessors.empty());
}

//==============================================================================
// Glyph shapes on whole-pixel advances

namespace
{
/** The face the program shows its texts in (Debian's unhinted Roboto). */
const std::string RobotoRegular = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf";

/**
 * Where a glyph's ink begins and ends, in pixels with sub-pixel precision: from the first to the
 * last column with coverage, less the part of each edge column that the densest pixel leaves
 * uncovered. Not inked for a blank.
 */
struct InkSpan
{
    bool Inked = false;
    double Left = 0;
    double Right = 0;
};

InkSpan InkOf(const unsigned char* pixels, int width, int rows, int pitch, double x)
{
    InkSpan span;
    for (int column = 0; column < width; ++column)
    {
        int cover = 0;
        for (int row = 0; row < rows; ++row)
            cover = std::max<int>(cover, pixels[row * pitch + column]);
        if (cover == 0)
            continue;
        if (!span.Inked)
            span.Left = x + column + 1 - cover / 255.0;
        span.Inked = true;
        span.Right = x + column + cover / 255.0;
    }
    return span;
}

/** FreeType's own library and one face of a font file, for references the tests draw themselves. */
class FreeTypeFace
{
public:
    FreeTypeFace(const std::string& path, double height, char italic)
    {
        FT_Init_FreeType(&Library);
        if (FT_New_Face(Library, path.c_str(), 0, &Face) != 0)
        {
            FT_Done_FreeType(Library);
            throw std::runtime_error("FreeType cannot open " + path);
        }
        FT_Set_Char_Size(Face, 0, std::lround(height * 64), 0, 0);
        if (italic)
        {
            // The synthetic italic's shear.
            FT_Matrix shear{0x10000, 0x4000, 0, 0x10000};
            FT_Set_Transform(Face, &shear, nullptr);
        }
    }
    ~FreeTypeFace()
    {
        FT_Done_Face(Face);
        FT_Done_FreeType(Library);
    }
    FreeTypeFace(const FreeTypeFace&) = delete;
    FreeTypeFace& operator=(const FreeTypeFace&) = delete;

    /**
     * Lays the text out as the design has it: unhinted glyphs on advances in 1/64 pixel, each
     * rendered at its sub-pixel position. Calls `glyph` with each bitmap and the pixel column of
     * its left edge (baseline at row 0, the bitmap's top `top` rows above it).
     */
    template <class Glyph>
    void LayOut(const std::string& text, Glyph&& glyph)
    {
        FT_Pos pen = 0;
        for (const char character : text)
        {
            FT_Load_Glyph(Face, FT_Get_Char_Index(Face, static_cast<unsigned char>(character)), FT_LOAD_NO_HINTING);
            const FT_GlyphSlot slot = Face->glyph;
            FT_Outline_Translate(&slot->outline, pen & 63, 0);
            FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL);
            glyph(slot->bitmap, static_cast<int>(pen >> 6) + slot->bitmap_left, slot->bitmap_top);
            pen += slot->advance.x;
        }
    }

private:
    FT_Library Library = nullptr;
    FT_Face Face = nullptr;
};

/** A font of its own from a file. */
std::unique_ptr<MFont> FontFromFile(const std::string& path, double height, char italic)
{
    auto font = std::make_unique<MFont>();
    MFileStream file(Text(path), MFileStream::FlagRead);
    font->LoadFile(file, 0, italic, height, 0);
    return font;
}

/** The ink of every character of the text as our layout draws it in one line. */
std::vector<InkSpan> LaidOutInk(MFont& font, const std::string& text)
{
    MRenderingStringSource source(Text(text), &font);
    MRenderingDrawer layout(MRectT<int>(0, 0, 9999, 999), source, MRenderingFlags::SingleLine);
    std::vector<InkSpan> spans;
    MRenderingNextParams step;
    while (layout.GetNext(step))
    {
        spans.push_back(step.Mask == nullptr ? InkSpan()
                                             : InkOf(step.Mask->GetItems(), step.Mask->Size.X, step.Mask->Size.Y,
                                                     step.Mask->Size.X, step.MaskPosition.X));
    }
    return spans;
}

/** The ink of every character of the text in the design's own layout. */
std::vector<InkSpan> DesignInk(const std::string& path, double height, char italic, const std::string& text)
{
    std::vector<InkSpan> spans;
    FreeTypeFace face(path, height, italic);
    face.LayOut(text, [&spans](const FT_Bitmap& bitmap, int left, int) {
        spans.push_back(InkOf(bitmap.buffer, static_cast<int>(bitmap.width), static_cast<int>(bitmap.rows),
                              bitmap.pitch, left));
    });
    return spans;
}

/** The gaps between the ink of neighbouring inked glyphs, blanks passed over. */
std::vector<double> Gaps(const std::vector<InkSpan>& spans)
{
    std::vector<double> gaps;
    const InkSpan* previous = nullptr;
    for (const InkSpan& span : spans)
    {
        if (!span.Inked)
            continue;
        if (previous != nullptr)
            gaps.push_back(span.Left - previous->Right);
        previous = &span;
    }
    return gaps;
}
} // namespace

TEST_F(MFontProcessorTest, GlyphsOnWholePixelAdvancesKeepTheGapsOfTheDesign)
{
    // Shapes snapped to the pixel grid and placed on whole-pixel advances stood unevenly:
    // "s econd", "staticthat". Each gap between neighbouring glyphs must now be within a pixel
    // of the gap in FreeType's unhinted layout, at every size the styles use and at twice them.
    // (The synthetic bold is left out: its advances are stretched to quarter pixels and the
    // layout truncates each, so its gaps follow the layout rule.)
    const std::string text = "second static that";
    for (const std::string& path : {Regular(), RobotoRegular})
    {
        for (const char italic : {0, 1})
        {
            for (const double height : {9, 10, 11, 12, 13, 14, 16, 17, 19, 22, 24, 26, 30})
            {
                SCOPED_TRACE(::testing::Message() << path << " " << height << (italic ? " italic" : ""));
                const auto font = FontFromFile(path, height, italic);
                const std::vector<double> ours = Gaps(LaidOutInk(*font, text));
                const std::vector<double> design = Gaps(DesignInk(path, height, italic, text));
                ASSERT_EQ(ours.size(), design.size());
                for (size_t i = 0; i < ours.size(); ++i)
                    EXPECT_NEAR(ours[i], design[i], 1.0) << "gap " << i;
            }
        }
    }
}

TEST_F(MFontProcessorTest, TextOfOurLayoutBesideFreeTypesLayoutOfTheDesign)
{
    // Lines in the face and sizes of the program's texts (11, 12 and 13 pixels, twice 12): ours
    // above, FreeType's unhinted layout of the same text below, dark on white. The golden is
    // looked at enlarged: ours should read as evenly as the design, only crisper.
    const std::string text = "The second static that; every minimum Install, Waveform 1/4";
    const double heights[] = {11, 12, 13, 24};
    const int lineHeight = 34;
    MAlphaMask coverage;
    coverage.Create(MVector2DT<int>(480, lineHeight * 2 * 4));
    std::fill(coverage.GetItems(), coverage.GetItems() + coverage.Size.X * coverage.Size.Y, 0);
    int top = 0;
    for (const double height : heights)
    {
        const auto font = FontFromFile(RobotoRegular, height, 0);
        coverage.AlignedTextOut(MRectT<int>(4, top + 2, coverage.Size.X - 1, top + lineHeight - 1), Text(text), *font,
                                MRenderingFlags::SingleLine, MAlphaOp::Add{255});
        top += lineHeight;
        const int baseline = top + 2 + font->Processor->Ascent;
        FreeTypeFace(RobotoRegular, height, 0).LayOut(text, [&](const FT_Bitmap& bitmap, int left, int glyphTop) {
            for (int row = 0; row < static_cast<int>(bitmap.rows); ++row)
                for (int column = 0; column < static_cast<int>(bitmap.width); ++column)
                {
                    const int x = 4 + left + column;
                    const int y = baseline - glyphTop + row;
                    if (x >= 0 && x < coverage.Size.X && y >= 0 && y < coverage.Size.Y)
                        coverage.Item(x, y) = std::max(coverage.Item(x, y), bitmap.buffer[row * bitmap.pitch + column]);
                }
        });
        top += lineHeight;
    }
    MBitmap picture(coverage.Size);
    for (int y = 0; y < coverage.Size.Y; ++y)
        for (int x = 0; x < coverage.Size.X; ++x)
        {
            const auto shade = static_cast<unsigned char>(255 - coverage.Item(x, y));
            picture.Pixel(x, y) = MColor(shade, shade, shade, 255);
        }
    EXPECT_EQ(GoldenImage::Compare(picture, "text_beside_freetype"), "");
}
