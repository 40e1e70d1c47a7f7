#include "graphics/MFontProcessor.h"

#include "MFontTestSupport.h"
#include "graphics/MAlphaMask.h"
#include "graphics/MFont.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MXmlItem.h"
#include "kernel/MXmlStore.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>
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

TEST_F(MFontProcessorTest, ConcurrentLookupsShareOneRecordPerCode)
{
    MFontProcessor processor;
    processor.Load(Text(Regular()));
    processor.SetSize(14, 14);
    constexpr int first = 32;
    constexpr int count = 668;
    std::vector<std::vector<MFontCharacter*>> seen(4, std::vector<MFontCharacter*>(count));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back([&, t] {
            // Each thread visits every code once, in an order of its own.
            for (int i = 0; i < count; ++i)
            {
                const int index = (i * 7 + t * 13) % count;
                seen[t][index] = processor.GetCharacter(first + index);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int index = 0; index < count; ++index)
    {
        MFontCharacter* record = processor.GetCharacter(first + index);
        EXPECT_EQ(record->Grabbed, 1);
        for (int t = 0; t < 4; ++t)
            EXPECT_EQ(seen[t][index], record) << index;
    }
    EXPECT_EQ(processor.Characters.GetCount(), first + count - 256);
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
