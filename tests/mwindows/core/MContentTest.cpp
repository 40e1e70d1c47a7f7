/*
 * Measures and paints content handles against a recording drawer with fixed metrics, so that sizes
 * and rectangles can be worked out by hand. Measuring goes through GetSize; painting leaves a list
 * of drawer calls that the tests search as text. Other tests follow the record behind a handle:
 * copies share it until one of them is changed, and a definition or a setter then writes to a
 * record of its own. The text can also come from a callback or be replaced by a markup document,
 * and both are checked at the level of the record's fields.
 */
#include "mwindows/core/MContent.h"

#include "kernel/MXmlItem.h"
#include "graphics/MBitmap.h"
#include "graphics/MRenderingDrawer.h"
#include "mwindows/markup/MSTML.h"

#include "../markup/MarkupTestSupport.h"
#include "../values/ValueTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Fixed fonts (10 pixels a character, line height 10), 16 x 16 icons, content borders 2 and 3,
// gaps 4 (beside) and 5 (above or below).
class MContentTest : public ::testing::Test
{
protected:
    MContentTest() : Drawer(Style)
    {
        // The drawer was built before these assignments run, so it has to look the metrics up in
        // Style when measuring. A test can likewise change Style later and see the effect.
        Style.Metrics[MStyleMetrics::XBorderInMContent] = 2;
        Style.Metrics[MStyleMetrics::YBorderInMContent] = 3;
        Style.Metrics[MStyleMetrics::XSpaceInMContent] = 4;
        Style.Metrics[MStyleMetrics::YSpaceInMContent] = 5;
    }

    MVector2DT<int> SizeOf(const MContent& content)
    {
        MVector2DT<int> size;
        content.GetSize(Drawer, size.X, size.Y);
        return size;
    }

    // Declared before Drawer because members are built in declaration order and the constructor
    // hands Style to Drawer.
    MarkupTest::Style Style;
    MarkupTest::RecordingDrawer Drawer;
};

MStringT<60> Text(const char* text)
{
    return MStringT<60>(text, static_cast<int>(std::strlen(text)));
}

TEST_F(MContentTest, EmptyContentMeasuresOnlyItsVerticalBorders)
{
    // The horizontal borders count only when there is some width: a null handle and an empty text
    // are both 0 wide, while "ab" gets 20 + 2 * 2 = 24. The vertical borders, 2 * 3 = 6, are added
    // in all three cases.
    EXPECT_EQ(SizeOf(MContent()), MVector2DT<int>(0, 6));
    EXPECT_EQ(SizeOf(MContent(Text(""))), MVector2DT<int>(0, 10 + 6)) << "an empty text is one line high";
    EXPECT_EQ(SizeOf(MContent("ab")), MVector2DT<int>(20 + 4, 10 + 6));
}

TEST_F(MContentTest, TextBesideOrAboveAnIconAddsTheGap)
{
    // Beside the icon the widths add up and the taller part gives the height: 44 x 22. With the
    // text above it the heights add up and the wider part gives the width: 24 x 37.
    EXPECT_EQ(SizeOf(MContent("ab", MStdIcon::Left, MSide::Right)), MVector2DT<int>(16 + 4 + 20 + 4, 16 + 6));
    EXPECT_EQ(SizeOf(MContent("ab", MStdIcon::Left, MSide::Top)), MVector2DT<int>(20 + 4, 16 + 5 + 10 + 6));

    MContent content("ab", MStdIcon::Left, MSide::Right);
    // 9 exceeds the style's 4, so the width grows from 44 to 49.
    content.Change().SpaceBetweenTextAndBitmap = 9;
    EXPECT_EQ(SizeOf(content).X, 16 + 9 + 20 + 4) << "the larger of the content's gap and the style's";
}

TEST_F(MContentTest, TextBelowABitmapOfTheCallers)
{
    // The content only refers to this bitmap, so it is declared first and outlives the content.
    // The 30 pixels of the picture exceed the 20 of the text and decide the width.
    MBitmap picture;
    picture.Create(MVector2DT<int>(30, 20));
    MContent content("ab", picture, MSide::Bottom);
    EXPECT_EQ(content.GetText().GetSTDString(), "ab");
    EXPECT_EQ(SizeOf(content), MVector2DT<int>(30 + 4, 20 + 5 + 10 + 6));
    EXPECT_EQ(content.Data().OwnedBitmap, nullptr) << "the caller keeps the bitmap";
}

TEST_F(MContentTest, TextRightOfAnIconStartsAfterIconAndGap)
{
    MContent content("ab", MStdIcon::Left, MSide::Right);
    content.Paint(Drawer, MRectT<int>(10, 20, 109, 49));
    const auto texts = Drawer.CallsOf("AlignedTextOutCore");
    ASSERT_EQ(texts.size(), 1u);
    // Inner rectangle (12, 23, 107, 46); the icon takes columns 12..27, the text starts at 12 + 16 + 4.
    EXPECT_NE(texts[0].find("(32,23,107,46)"), std::string::npos) << texts[0];
    const auto icons = Drawer.CallsOf("BitBltImage");
    ASSERT_EQ(icons.size(), 1u);
    // The inner rectangle has 24 rows, 23 to 46. A 16 pixel icon leaves 8 of them free, 4 above
    // and 4 below, which gives rows 27 to 42.
    EXPECT_NE(icons[0].find("(12,27,27,42) mask 16x16"), std::string::npos) << "centred in the icon column: " << icons[0];
}

TEST_F(MContentTest, GroupMarkerReadsAsOneBlank)
{
    EXPECT_EQ(SizeOf(MContent("a # b")), SizeOf(MContent("a b")));
    // The marker is replaced together with the blanks around it. In "a # # b # c" the first match
    // leaves "a # b # c", and the search goes on behind the new blank. The second "#" has then
    // lost its leading blank to the first match and stays; the one after "b" is replaced.
    MStringT<60> text = Text("a # # b # c");
    MContent::ProcessText(text);
    EXPECT_EQ(text.GetSTDString(), "a # b c") << "the search resumes after each replacement";

    // Painting must apply the same replacement as measuring, or the drawn text would not fit the
    // measured size.
    MContent("x # y").Paint(Drawer, MRectT<int>(0, 0, 99, 19));
    EXPECT_NE(Drawer.Joined().find("\"x y\""), std::string::npos) << Drawer.Joined();
}

TEST_F(MContentTest, ChangingOneHandleLeavesTheOtherAlone)
{
    MContent first("one");
    // Copying a handle shares the record, so both pointers are equal here. The setter has to split
    // them before it writes, otherwise "first" would change as well.
    MContent second = first;
    EXPECT_EQ(first.Get(), second.Get());
    second.SetTextValue(Text("two"));
    EXPECT_EQ(first.GetText().GetSTDString(), "one");
    EXPECT_EQ(second.GetText().GetSTDString(), "two");

    MContent third = first;
    // Loading a definition is a write too and must split the shared record just as the setter
    // does.
    third.LoadDefinition(*ValueTestSupport::ParseElement(R"(<c text="three" font="bold"/>)"));
    EXPECT_EQ(first.GetText().GetSTDString(), "one");
    EXPECT_EQ(first.Data().Font, MStdFont::Default);
    EXPECT_EQ(third.Data().Font, MStdFont::Bold);

    MContent empty;
    EXPECT_EQ(empty.Get(), nullptr);
    empty.SetTextValue(Text("made"));
    ASSERT_NE(empty.Get(), nullptr);
    EXPECT_EQ(empty.Data().Alignment, MAlignment::LeftTop) << "a null handle gets a default record first";
}

MStringT<60> CallbackText(const MContent&)
{
    return MStringT<60>("from callback");
}

TEST_F(MContentTest, TextCallbackStaysInChargeUntilSetReplacesIt)
{
    MContent content("stored");
    content.Change().TextCallback = &CallbackText;
    // The setter stores the new text but leaves the callback in place, and GetText prefers the
    // callback. Only Set on the record removes it, so that the stored text shows again.
    content.SetTextValue(Text("changed"));
    EXPECT_EQ(content.GetText().GetSTDString(), "from callback");
    EXPECT_EQ(content.Data().Text.GetSTDString(), "changed");
    content.Change().Set(Text("plain"));
    EXPECT_EQ(content.GetText().GetSTDString(), "plain");
}

TEST_F(MContentTest, DefinitionAttributes)
{
    MContent content;
    content.LoadDefinition(*ValueTestSupport::ParseElement(
        R"(<c text="hi" icon="nosuchicon" font="LARGE1" alignment="left,top" borderx="7" bordery="1" spacebetweentextandbitmap="12"/>)"));
    const MContentData& data = content.Data();
    EXPECT_EQ(data.Text.GetSTDString(), "hi");
    EXPECT_EQ(data.ImageKind, MContentData::ImageStdIcon);
    // The unknown name still selects the icon kind, so the content is measured with an icon and
    // not as plain text.
    EXPECT_EQ(data.Image.Index, 0) << "an unknown icon is the first";
    EXPECT_EQ(data.Font, MStdFont::Large1);
    EXPECT_EQ(data.Alignment, 5);
    EXPECT_EQ(data.SpaceBetweenTextAndBitmap, 12);
    // The borders override the style's in measuring: 14 + 16 + 12 + 20 wide, 16 + 2 high.
    EXPECT_EQ(SizeOf(content), MVector2DT<int>(14 + 16 + 12 + 20, 2 + 18));

    MContent unknown;
    // Unknown words fall back to fixed values and raise no error: the font becomes Normal, not the
    // Default that a content made without a definition has, and "top" alone does not count as an
    // alignment.
    unknown.LoadDefinition(*ValueTestSupport::ParseElement(R"(<c font="heavy" alignment="top" bitmap="question"/>)"));
    EXPECT_EQ(unknown.Data().Font, MStdFont::Normal);
    EXPECT_EQ(unknown.Data().Alignment, MAlignment::CenterCenter);
    EXPECT_EQ(unknown.Data().ImageKind, MContentData::ImageStdBitmap);
    EXPECT_EQ(unknown.Data().Image.Index, MStdBitmap::Question);

    MContent markup;
    markup.LoadDefinition(*ValueTestSupport::ParseElement(R"(<c stml="&lt;b&gt;bold&lt;/b&gt;" text="ignored"/>)"));
    EXPECT_NE(markup.Data().Flags & MContentData::HasSTML, 0);
    EXPECT_EQ(markup.Data().Flags & MContentData::HasText, 0) << "\"text\" is not read beside \"stml\"";
}

TEST_F(MContentTest, MarkupKeepsTheSingleLineSetting)
{
    MContent content("x", MSet<char>(MRenderingFlags::SingleLine));
    content.Change().SetSTML(Text("one two three"));
    const MContentData& data = content.Data();
    ASSERT_NE(data.STML, nullptr);
    EXPECT_TRUE(data.STML->SingleLine);
    EXPECT_EQ(data.TextAlignment.GetBits(), 8);

    // "data" still refers to the record of "content": Change on the copy moves the copy to a new
    // record and leaves the old one where it is. The markup document must be duplicated with it,
    // since two records sharing one document would affect each other.
    MContent copy = content;
    copy.Change().Alpha = 10;
    EXPECT_NE(copy.Data().STML, data.STML) << "a copied record has its own document";
}

TEST_F(MContentTest, TransparentTextDrawsNothingAndNoShadow)
{
    Drawer.TextShadowAlpha = 255;
    MContent content("x");
    content.Change().Alpha = 0;
    content.Change().TextColor = -1;
    content.Change().Color = MColor(1, 2, 3, 0);
    content.Paint(Drawer, MRectT<int>(0, 0, 49, 19));
    EXPECT_TRUE(Drawer.CallsOf("AlignedTextOutCore").empty()) << Drawer.Joined();
}

TEST_F(MContentTest, PlacementCentresTheMeasuredContent)
{
    MContent content("ab");
    // Without borders the measured size is that of the text alone, 20 x 10. The free space of 80 x
    // 40 is halved to the offset (40,20), and the last column and row are inclusive, 59 and 29.
    content.Change().SetBorderSize(MVector2DT<int>(0, 0));
    const MAlignment::Enum centre = MAlignment::CenterCenter;
    content.Paint(Drawer, MRectT<int>(0, 0, 99, 49), &centre);
    // 20 x 10 centred in 100 x 50.
    EXPECT_NE(Drawer.Joined().find("(40,20,59,29)"), std::string::npos) << Drawer.Joined();
}

TEST_F(MContentTest, MissingIconMeasuresAndPaintsAsNoImage)
{
    Style.HasIcons = false;
    MContent content("ab", MStdIcon::Left, MSide::Right);
    // Without the icon the image counts as 0 wide, but the gap of 4 remains, so the width is 28.
    // The height falls back to the text line.
    EXPECT_EQ(SizeOf(content), MVector2DT<int>(0 + 4 + 20 + 4, 10 + 6));
    content.Paint(Drawer, MRectT<int>(0, 0, 99, 19));
    EXPECT_EQ(Drawer.CallsOf("AlignedTextOutCore").size(), 1u);
}
} // namespace
