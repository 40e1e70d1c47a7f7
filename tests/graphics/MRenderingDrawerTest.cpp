/*
 * Checks how MRenderingDrawer breaks characters and objects into lines and places them, then the
 * size queries and mask drawing that MFont and MAlphaMask offer. Most tests use a FixedAdvanceFont
 * with round advances, so expected positions can be worked out by hand; the last loads a real
 * font. A test feeds a source to a drawer, reads the totals, which are ready after construction,
 * and pulls items with GetNext until it returns false. Walk turns those items into a string, so a
 * whole layout compares as one value. Rectangles include their right and bottom edges.
 */
#include "graphics/MRenderingDrawer.h"

#include "FixedAdvanceFont.h"
#include "graphics/MAlphaMask.h"
#include "graphics/MFont.h"
#include "kernel/MFileStream.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace
{
using namespace MRenderingFlags;

// Passes the length along with the pointer, so the conversion does not depend on finding a
// terminating zero.
MStringT<60> DrawerText(const std::string& text)
{
    return MStringT<60>(text.data(), static_cast<int>(text.size()));
}

/** A source of characters and objects, each character with its own font. */
class ItemSource : public MRenderingSource
{
public:
    // A null Font marks an object, and only then does Size carry a meaning; a character takes its
    // measures from its font.
    struct Entry
    {
        MFont* Font;
        MChar Code;
        MVector2DT<int> Size;
    };

    // Stores the font's address, so the font must outlive the source. Returning the source lets
    // calls be chained to mix fonts and objects in reading order.
    ItemSource& Add(MFont& font, const std::string& text)
    {
        for (char c : text)
            Entries.push_back({&font, MChar(c), {}});
        return *this;
    }
    ItemSource& Object(int width, int height)
    {
        Entries.push_back({nullptr, MChar(0), {width, height}});
        return *this;
    }

    // Must be asked before the other readers, because they index Entries at Position without a
    // range check.
    bool IsFinished() override { return Position >= static_cast<int>(Entries.size()); }
    bool IsCharacter() override { return Entries[Position].Font != nullptr; }
    // Hands out the font as result and the code through the pointer, then moves on by one.
    // IsCharacter leaves Position alone, so a caller can first test which kind of item comes next.
    MFont* GetNextCharacter(MChar* code) override
    {
        *code = Entries[Position].Code;
        return Entries[Position++].Font;
    }
    MVector2DT<int> GetNextObjectSize() override { return Entries[Position++].Size; }
    // The index counts objects as well as characters, since both share one list; 0 rewinds to the
    // start.
    void SeekToCharacter(int index) override { Position = index; }

    std::vector<Entry> Entries;
    int Position = 0;
};

/**
 * Every item a layout yields as "c@x,y" (the cell's top-left corner): the character whose
 * mask it carries, "_" for an item without mask, "#" for an object.
 */
std::string Walk(MRenderingDrawer drawer, MFont& font)
{
    // The drawer is taken by value, so the walk advances a copy's state, though the source behind
    // it is still consumed. A character is recognised by comparing mask pointers with the first
    // 256 glyphs of the given font; a mask that belongs to another font or a higher code therefore
    // also shows as "_".
    std::string result;
    MRenderingNextParams params;
    while (drawer.GetNext(params))
    {
        char name = '_';
        if (params.IsObject)
            name = '#';
        else if (params.Mask != nullptr)
            for (int code = 0; code < 256; ++code)
                if (font.Processor->LowCharacters[code].Mask.get() == params.Mask)
                    name = static_cast<char>(code);
        if (!result.empty())
            result += ' ';
        result += name;
        result += '@' + std::to_string(params.Cell.Left) + ',' + std::to_string(params.Cell.Top);
    }
    return result;
}

std::string Layout(MFont& font, const std::string& text, MRectT<int> rect, char flags)
{
    // The source is a local that lives until Walk has returned, so the drawer can read from it
    // during the whole walk.
    MRenderingStringSource source(DrawerText(text), &font);
    return Walk(MRenderingDrawer(rect, source, flags), font);
}
}

//==============================================================================
// Line breaking and placement, with 10-pixel characters, ascent 8, line height 12

TEST(MRenderingDrawerTest, LinesAndPlacement)
{
    // With inclusive edges, a rectangle from 0 to 24 is 25 pixels wide: two 10-pixel characters
    // fit and a third, ending at 30, does not.
    FixedAdvanceFont font(10, 8, 12);
    struct Case
    {
        const char* Name;
        std::string Text;
        MRectT<int> Rect;
        char Flags;
        // Items in the format of Walk. Control codes that produce no item and blanks consumed by a
        // line break must be absent.
        std::string Expected;
        // Counts all lines of the layout, including those not drawn for lack of room: three lines
        // centred in a 10-pixel-high rectangle yield only "a", yet the count is 3 and the height
        // 36.
        int LineCount;
        int TotalHeight;
        // Width of the widest line before justification; a line stretched from 50 to 75 pixels
        // still reports 50.
        int MaxWidth;
    };
    // Centring shifts by (spare + 1) / 2, truncated toward zero: 25 - 20 = 5 spare gives 3, and 25
    // - 60 = -35 gives -17. Justifying "ab cd" in 75 pixels leaves 25 spare over the four gaps
    // between its five items, giving 6, 6, 7 and 6, so "d" starts at 65 and ends on the right
    // edge. "abc" in 35 pixels has 5 spare over two gaps, which gives 2 and 2 with 1 left over.
    const Case cases[] = {
        {"a blank that fits breaks before the word that does not", "a b", {0, 0, 24, 99}, 0, "a@0,0 b@0,12", 2, 24,
         10},
        {"a word wider than the rectangle is cut", "abcde", {0, 0, 24, 99}, 0, "a@0,0 b@10,0 c@0,12 d@10,12 e@0,24",
         3, 36, 20},
        {"a first character wider than the rectangle ends the layout", "abc", {0, 0, 4, 99}, 0, "", 0, 0, 0},
        {"a line feed ends a line; two give an empty line", "ab\n\ncd", {0, 0, 99, 99}, 0,
         "a@0,0 b@10,0 c@0,24 d@10,24", 3, 36, 20},
        {"a text ending in a line feed has one line", "ab\n", {0, 0, 99, 99}, 0, "a@0,0 b@10,0", 1, 12, 20},
        {"blanks and tabs are items; other control codes are not", "a b\t\x01" "c", {0, 0, 99, 99}, 0,
         "a@0,0 _@10,0 b@20,0 _@30,0 c@40,0", 1, 12, 50},
        {"the second of two blanks breaks; the first stays", "ab  cd", {0, 0, 34, 99}, 0,
         "a@0,0 b@10,0 _@20,0 c@0,12 d@10,12", 2, 24, 30},
        {"the end of the text keeps trailing blanks in the width", "ab ", {0, 0, 99, 99}, 0, "a@0,0 b@10,0 _@20,0",
         1, 12, 30},
        {"empty text", "", {0, 0, 99, 99}, 0, "", 0, 0, 0},
        {"single line stops at the line feed", "ab\ncd", {0, 0, 4, 99}, SingleLine, "a@0,0 b@10,0", 1, 12, 20},
        {"single line leaves out a trailing blank but keeps its width", "ab ", {0, 0, 99, 99},
         SingleLine | HRight, "a@70,0 b@80,0", 1, 12, 30},
        {"single line wider than the rectangle, centred, starts left of it", "abcdef", {0, 0, 24, 99},
         SingleLine | HCenter, "a@-17,0 b@-7,0 c@3,0 d@13,0 e@23,0 f@33,0", 1, 12, 60},
        {"centred: a difference of 5 places the line 3 in", "ab", {10, 0, 34, 99}, HCenter, "a@13,0 b@23,0", 1, 12,
         20},
        {"right-aligned", "ab", {10, 0, 34, 99}, HRight, "a@15,0 b@25,0", 1, 12, 20},
        {"bottom", "ab", {0, 5, 99, 34}, VBottom, "a@0,23 b@10,23", 1, 12, 20},
        {"vertically centred (wins over bottom)", "ab", {0, 5, 99, 34}, VCenter | VBottom, "a@0,14 b@10,14", 1, 12,
         20},
        {"centred block taller than the rectangle starts at its top", "a\nb\nc", {0, 5, 99, 14}, VCenter,
         "a@0,5", 3, 36, 10},
        {"a line whose top lies below the rectangle is not started", "a\nb\nc", {0, 0, 99, 14}, 0, "a@0,0 b@0,12", 3,
         36, 10},
        {"the first line is drawn in a rectangle lower than a line", "a\nb", {0, 0, 99, 3}, 0, "a@0,0", 2, 24, 10},
        {"justified: 5 spare pixels over three blanks give 1, 2 and 2; the last line stays left",
         "a b c d efgh", {0, 0, 74, 99}, HCenter | HRight,
         "a@0,0 _@10,0 b@21,0 _@31,0 c@43,0 _@53,0 d@65,0 e@0,12 f@10,12 g@20,12 h@30,12", 2, 24, 70},
        {"justified with a gap after every item reaches the right edge", "ab cd efgh", {0, 0, 74, 99},
         HCenter | HRight, "a@0,0 b@16,0 _@32,0 c@49,0 d@65,0 e@0,12 f@10,12 g@20,12 h@30,12", 2, 24, 50},
        {"justified: the remainder of a cut word does not widen the next line's blanks", "abcx y", {0, 0, 34, 99},
         HCenter | HRight, "a@0,0 b@12,0 c@24,0 x@0,12 _@10,12 y@20,12", 2, 24, 30},
        {"justified: a line ended by a line feed stays left", "a b\ncd", {0, 0, 99, 99}, HCenter | HRight,
         "a@0,0 _@10,0 b@20,0 c@0,12 d@10,12", 2, 24, 30},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Layout(font, c.Text, c.Rect, c.Flags), c.Expected);
        // A fresh source and drawer are built for the totals. No GetNext call comes before the
        // checks, so the constructor alone must have measured the whole text.
        MRenderingStringSource source(DrawerText(c.Text), &font);
        const MRenderingDrawer drawer(c.Rect, source, c.Flags);
        EXPECT_EQ(drawer.LineCount, c.LineCount);
        EXPECT_EQ(drawer.TotalHeight, c.TotalHeight);
        EXPECT_EQ(drawer.MaxWidth, c.MaxWidth);
    }
}

// PreCompute measures one line. LineLength is how many items the line takes from the source and
// CharactersLeft how many of them will be drawn; the two differ by the blank or line feed that
// ends the line.
TEST(MRenderingDrawerTest, PreComputeCountsConsumedAndDrawnItems)
{
    FixedAdvanceFont font(10, 8, 12);
    MRenderingStringSource source("a b", &font);
    MRenderingLineDrawer line;
    line.Source = &source;
    // In 25 pixels "a" and the blank reach 20, and "b" would reach 30, so the line breaks at the
    // blank. Two items are consumed, one is drawn and the width falls back to 10.
    line.PreCompute(25);
    EXPECT_EQ(line.LineLength, 2) << "the breaking blank is consumed";
    EXPECT_EQ(line.CharactersLeft, 1) << "but not drawn";
    EXPECT_EQ(line.LineWidth, 10);
    EXPECT_EQ(line.Spaces, 0) << "the breaking blank takes no share";
    EXPECT_FALSE(line.LineEnds);

    // Back to the first item, so that the second measurement covers the whole text wherever the
    // first one left the source. At 100 pixels nothing breaks, and the blank now counts as a space
    // that justification could widen.
    source.SeekToCharacter(0);
    line.PreCompute(100);
    EXPECT_EQ(line.LineLength, 3);
    EXPECT_EQ(line.Spaces, 1);
    EXPECT_TRUE(line.LineEnds);
    EXPECT_TRUE(line.SourceFinished);

    // The blank before the line feed is still drawn and keeps its width, so three items make 30
    // pixels; only the line feed separates consumed from drawn.
    MRenderingStringSource blank("ab \n", &font);
    line.Source = &blank;
    line.PreCompute();
    EXPECT_EQ(line.LineLength, 4) << "the line feed is consumed";
    EXPECT_EQ(line.CharactersLeft, 3);
    EXPECT_EQ(line.LineWidth, 30);

    // Here the text ends after the blank instead of at a line feed. The blank then drops out of
    // both counts while the width still includes it, which is why a right-aligned "ab " stops 10
    // pixels short of the edge.
    MRenderingStringSource trailing("ab ", &font);
    line.Source = &trailing;
    line.PreCompute();
    EXPECT_EQ(line.LineLength, 2) << "a trailing blank is not counted in single-line mode";
    EXPECT_EQ(line.CharactersLeft, 2);
    EXPECT_EQ(line.LineWidth, 30) << "but its width stays";
}

TEST(MRenderingDrawerTest, GlyphPositionsCellsAndFontSettings)
{
    FixedAdvanceFont font(10, 8, 12);
    // A reference into the font's own glyph table, so the bearings set here are the ones the
    // drawer will use.
    MFontCharacter& b = font.Processor->LowCharacters['b'];
    b.BitmapLeft = 1;
    b.BitmapTop = 5;
    font.VerticalShift = 2;
    // Sixty-four units make a pixel. Cutting 1.5 to 1 for each character makes both cells 11 wide,
    // 22 in total; adding up the fractions first would give 23.
    font.SpaceBetweenChars = 64 + 32; // 1.5 pixels, truncated per character

    MRenderingStringSource source("ab", &font);
    MRenderingDrawer drawer(MRectT<int>(100, 50, 199, 99), source, 0);
    MRenderingNextParams params;
    ASSERT_TRUE(drawer.GetNext(params));
    EXPECT_EQ(params.Mask, font.Processor->LowCharacters['a'].Mask.get());
    // A mask's top is line top + ascent - BitmapTop - VerticalShift, here 50 + 8 - 8 - 2 = 48. The
    // shift moves the glyph only: the cell still starts at 50 and ends at 61, twelve rows later.
    EXPECT_EQ(params.MaskPosition, MVector2DT<int>(100, 50 + 8 - 8 - 2));
    EXPECT_EQ(params.Cell, MRectT<int>(100, 50, 110, 61));
    ASSERT_TRUE(drawer.GetNext(params));
    EXPECT_EQ(params.Mask, b.Mask.get());
    // The second pen position is 100 + 11 = 111, and the left bearing of 1 is added for the mask
    // but not for the cell.
    EXPECT_EQ(params.MaskPosition, MVector2DT<int>(111 + 1, 50 + 8 - 5 - 2));
    EXPECT_FALSE(drawer.GetNext(params));
    EXPECT_EQ(drawer.MaxWidth, 22);
}

TEST(MRenderingDrawerTest, CapitalsAndCodesAbove255)
{
    FixedAdvanceFont font(10, 8, 12);
    font.SetAdvance('A', 20);
    font.SetAdvance(0x416, 15);
    // 10 for "a" plus 15 for code 0x416, which lies beyond the 256 low characters and so tests the
    // lookup of higher codes.
    EXPECT_EQ(font.GetTextSize(u"a\u0416"), MVector2DT<int>(25, 12));
    font.UpperCase = 1;
    EXPECT_EQ(font.GetTextSize("a"), MVector2DT<int>(20, 12));

    // Measuring and drawing must agree on capitals: the source still holds "a", but the mask has
    // to be that of "A", as the width was above.
    MRenderingStringSource source("a", &font);
    MRenderingDrawer drawer(MRectT<int>(0, 0, 99, 99), source, 0);
    MRenderingNextParams params;
    ASSERT_TRUE(drawer.GetNext(params));
    EXPECT_EQ(params.Mask, font.Processor->LowCharacters['A'].Mask.get());
}

TEST(MRenderingDrawerTest, LinesTakeTheLargestMetricsOfTheirFonts)
{
    FixedAdvanceFont small(10, 8, 12);
    FixedAdvanceFont large(10, 16, 20);
    large.VerticalSpace = 2;
    ItemSource source;
    source.Add(small, "a").Add(large, "b").Add(small, "\nc");
    MRenderingDrawer drawer(MRectT<int>(0, 0, 99, 99), source, 0);
    EXPECT_EQ(drawer.LineCount, 2);
    // The first line takes height 20 plus VerticalSpace 2 from the large font; the last adds its
    // plain height of 12. The total is 34.
    EXPECT_EQ(drawer.TotalHeight, 22 + 12) << "advance of the first line, extent of the last";
    MRenderingNextParams params;
    ASSERT_TRUE(drawer.GetNext(params));
    EXPECT_EQ(params.MaskPosition, MVector2DT<int>(0, 16 - 8)) << "the small glyph sits on the common baseline";
    // The cell of the small character spans the height of the whole line, 20 rows, without the
    // extra 2 of VerticalSpace.
    EXPECT_EQ(params.Cell, MRectT<int>(0, 0, 9, 19));
    ASSERT_TRUE(drawer.GetNext(params));
    // This third item is "c": the line feed yields nothing, and the second line starts at the
    // first line's advance of 22.
    ASSERT_TRUE(drawer.GetNext(params));
    EXPECT_EQ(params.Cell.Top, 22);
}

TEST(MRenderingDrawerTest, Objects)
{
    FixedAdvanceFont font(10, 8, 12);
    {
        // A tall object does not push the next line down in a multi-line layout.
        ItemSource source;
        source.Add(font, "a").Object(10, 30).Add(font, "b");
        EXPECT_EQ(Walk(MRenderingDrawer(MRectT<int>(0, 0, 19, 99), source, 0), font), "a@0,0 #@10,0 b@0,12");
        // The walk above used up the source and nothing rewinds it here, so this relies on a new
        // drawer starting from the first item again.
        MRenderingDrawer drawer(MRectT<int>(0, 0, 19, 99), source, 0);
        EXPECT_EQ(drawer.TotalHeight, 24);
        MRenderingNextParams params;
        drawer.GetNext(params);
        drawer.GetNext(params);
        EXPECT_TRUE(params.IsObject);
        EXPECT_EQ(params.Mask, nullptr);
        EXPECT_EQ(params.Cell, MRectT<int>(10, 0, 19, 29)) << "the cell spans the line's extent";
    }
    {
        // In a single line the object raises the advance.
        ItemSource source;
        source.Add(font, "a").Object(10, 30);
        MRenderingDrawer drawer(MRectT<int>(0, 0, 99, 99), source, SingleLine);
        EXPECT_EQ(drawer.TotalHeight, 30);
        EXPECT_EQ(drawer.LineAdvance, 30);
    }
    {
        // An object wider than the rectangle at a line's start counts as wide as the rectangle.
        ItemSource source;
        source.Object(50, 5).Add(font, "a");
        MRenderingDrawer drawer(MRectT<int>(0, 0, 19, 99), source, 0);
        EXPECT_EQ(drawer.LineCount, 2);
        EXPECT_EQ(drawer.MaxWidth, 20);
        EXPECT_EQ(drawer.TotalHeight, 12 + 12) << "the overflowing character's font already counts for the line it ends";
    }
    {
        ItemSource source;
        // The object joins the word it touches: "a" and the object make 10 + 25 = 35, then the
        // blank ends that word and "b" alone is 10.
        source.Add(font, "a").Object(25, 5).Add(font, " b");
        EXPECT_EQ(MRenderingDrawer::ComputeLongestWordWidth(source), 35);
    }
}

TEST(MRenderingDrawerTest, RandomLayoutsKeepTheirBounds)
{
    // Fixed-seed texts of letters, blanks, tabs, line feeds and other control codes, with
    // uneven (some zero) advances and spacing, in rectangles from narrower than a letter to
    // wide, under every flag combination: the layout ends, yields each item at most once,
    // keeps multi-line lines inside the width, and starts no line below the rectangle.
    std::mt19937 random(0x5EED);
    // The fixed seed gives the same texts on every run, and the trace below names the failing
    // round.
    for (int round = 0; round < 300; ++round)
    {
        FixedAdvanceFont font(6, 5, 7);
        const char alphabet[] = "aAbWi  \t\n\x01";
        for (char code : {'a', 'A', 'b', 'W', 'i', ' ', '\t'})
            font.SetAdvance(code, static_cast<int>(random() % 13));
        // Yields -48 to 48, less than one pixel of 64 units in either direction, so negative
        // spacing is covered too.
        font.SpaceBetweenChars = static_cast<int>(random() % 97) - 48;
        std::string text;
        const int length = static_cast<int>(random() % 40);
        // The array's size includes its terminating zero; subtracting 1 keeps that out of the
        // texts.
        for (int i = 0; i < length; ++i)
            text += alphabet[random() % (sizeof(alphabet) - 1)];
        // A width of 0 is possible and puts the right edge one left of the left edge, an empty
        // rectangle that must not stall the layout.
        const int width = static_cast<int>(random() % 60);
        const MRectT<int> rect(3, 4, 3 + width - 1, 4 + static_cast<int>(random() % 50));
        // Values 0 to 31 cover the combinations of the five lowest flag bits.
        const char flags = static_cast<char>(random() % 32);
        SCOPED_TRACE("round " + std::to_string(round));

        MRenderingStringSource source(DrawerText(text), &font);
        MRenderingDrawer drawer(rect, source, flags);
        // Single-line layouts are left out because they do not wrap and may be wider than the
        // rectangle.
        if (!(flags & SingleLine))
        {
            EXPECT_LE(drawer.MaxWidth, std::max(width, 0));
        }
        MRenderingNextParams params;
        int items = 0;
        int lastTop = rect.Top;
        // The second condition stops a layout that never ends: the count then reaches length + 1
        // and the check after the loop fails instead of the test hanging.
        while (drawer.GetNext(params) && items <= length)
        {
            ++items;
            // Only a change of top is checked, because the first line is drawn even when the
            // rectangle is too low for it.
            if (params.Cell.Top != lastTop)
            {
                EXPECT_LE(params.Cell.Top, rect.Bottom) << "a line started below the rectangle";
            }
            lastTop = params.Cell.Top;
        }
        EXPECT_LE(items, length);
    }
}

//==============================================================================
// Size queries

TEST(MRenderingDrawerTest, SizeQueries)
{
    FixedAdvanceFont font(10, 8, 12);
    font.SetAdvance('w', 15);
    // "hello" is 50 wide, "world" 15 + 40 = 55, and the whole line with its blank 115. The same
    // source serves several queries without being rewound in between.
    MRenderingStringSource hello("hello world", &font);
    EXPECT_EQ(MRenderingDrawer::ComputeTotallyMinimalWidth(hello, 0), 55) << "the wider word";
    EXPECT_EQ(MRenderingDrawer::ComputeTotallyMinimalWidth(hello, SingleLine), 115) << "the whole line";

    int used = -1;
    // At 60 pixels the text breaks at the blank, which does not count, so the widest line is
    // "world" with 55. The null pointer in the next query shows that the used width is optional,
    // and its placement flags leave the height alone.
    EXPECT_EQ(MRenderingDrawer::ComputeMinimalHeight(hello, 60, &used, 0), 24);
    EXPECT_EQ(used, 55);
    EXPECT_EQ(MRenderingDrawer::ComputeMinimalHeight(hello, 200, nullptr, VBottom | HCenter), 12);

    MRenderingStringSource paragraphs("ab cd\nefg h", &font);
    // The height of 0 sets no limit in single-line mode; both paragraphs are 50 wide.
    EXPECT_EQ(MRenderingDrawer::ComputeMinimalWidth(paragraphs, 0, SingleLine), 50) << "each paragraph one line";

    EXPECT_EQ(font.GetTextSize("ab\ncde"), MVector2DT<int>(30, 24));
    EXPECT_EQ(font.GetTextSize(""), MVector2DT<int>(0, 0));
    font.VerticalSpace = 3;
    // VerticalSpace separates lines but is not added below the last: 12 + 3 + 12 = 27.
    EXPECT_EQ(font.GetTextSize("ab\ncde"), MVector2DT<int>(30, 27));
}

TEST(MRenderingDrawerTest, MinimalWidthIsTheNarrowestLayoutThatFits)
{
    FixedAdvanceFont font(10, 8, 12);
    const char* texts[] = {"aa bbb c dddd ee f ggg", "one two three four five six", "abcdef", "x y", "a\nbbbb cc d"};
    for (const char* text : texts)
    {
        MRenderingStringSource source(text, &font);
        const int longest = MRenderingDrawer::ComputeLongestWordWidth(source);
        int widest = 0;
        // The width is so large that only line feeds break lines. This gives the smallest possible
        // height and, in widest, the width of the longest paragraph.
        const int unbrokenHeight = MRenderingDrawer::ComputeMinimalHeight(source, 2147483646, &widest, 0);
        for (int maxHeight : {12, 24, 36, 48, 60, 1000})
        {
            SCOPED_TRACE(std::string(text) + " in height " + std::to_string(maxHeight));
            const int width = MRenderingDrawer::ComputeMinimalWidth(source, maxHeight, 0);
            // The search lies between the longest word and the widest paragraph, and neither
            // end is measured against the height.
            if (unbrokenHeight > maxHeight)
            {
                // For example "a\nbbbb cc d" needs two lines at any width, so a height of 12
                // cannot be met.
                EXPECT_EQ(width, widest) << "no width fits: the widest paragraph";
            }
            else if (width > longest)
            {
                // Fitting at this width but not one pixel narrower is what makes the result
                // minimal.
                EXPECT_LE(MRenderingDrawer::ComputeMinimalHeight(source, width, nullptr, 0), maxHeight);
                EXPECT_GT(MRenderingDrawer::ComputeMinimalHeight(source, width - 1, nullptr, 0), maxHeight);
            }
            else
            {
                // Also catches a result below the longest word, which would mean that a word had
                // to be cut.
                EXPECT_EQ(width, longest);
            }
        }
    }
}

//==============================================================================
// Text into masks

TEST(MRenderingDrawerTest, AlignedTextOutAddsGlyphsIntoAMask)
{
    FixedAdvanceFont font(3, 2, 3);
    MAlphaMask mask;
    mask.Create(MVector2DT<int>(8, 4));
    mask.Fill(0);
    // A value already in the mask shows that text is added to it and that the sum stops at 255.
    mask.Item(2, 1) = 200;
    mask.AlignedTextOut(MRectT<int>(1, 1, 7, 3), "AB", font, 0, MAlphaOp::Add{255});
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
        {
            int expected = 0;
            // The text starts at (1, 1): "A" covers columns 1 to 3, "B" columns 4 to 6, both in
            // rows 1 and 2. Pixels outside must stay 0.
            if (y >= 1 && y <= 2 && x >= 1 && x <= 6)
                expected = FixedAdvanceFont::MaskByte(x <= 3 ? 'A' : 'B', (x - 1) % 3, y - 1);
            if (x == 2 && y == 1)
                expected = std::min(255, 200 + expected);
            EXPECT_EQ(mask.Item(x, y), expected) << x << ',' << y;
        }

    // Half strength, and a glyph cut by the mask's clip rectangle.
    mask.Fill(0);
    // The clip edge is inclusive as well: the first column of "B", at x = 4, is still drawn, and
    // its second, at x = 5, is not.
    mask.ClipRect = MRectT<int>(0, 0, 4, 3);
    mask.AlignedTextOut(MRectT<int>(1, 1, 7, 3), "AB", font, 0, MAlphaOp::Add{127});
    EXPECT_EQ(mask.Item(1, 1), FixedAdvanceFont::MaskByte('A', 0, 0) / 2);
    EXPECT_EQ(mask.Item(4, 1), FixedAdvanceFont::MaskByte('B', 0, 0) / 2);
    EXPECT_EQ(mask.Item(5, 1), 0);

    MFont empty;
    mask.Fill(0);
    mask.AlignedTextOut(MRectT<int>(0, 0, 7, 3), "AB", empty, 0, MAlphaOp::Add{255});
    EXPECT_EQ(mask.Item(1, 1), 0) << "a font without processor draws nothing";
}

TEST(MRenderingDrawerTest, VerticalTextMaskIsTheHorizontalOneTurned)
{
    FixedAdvanceFont font(3, 2, 4);
    const MVector2DT<int> size = font.GetTextSize("ABC");
    ASSERT_EQ(size, MVector2DT<int>(9, 4));

    MAlphaMask horizontal;
    horizontal.Create(size);
    horizontal.Fill(0);
    horizontal.AlignedTextOut(MRectT<int>(0, 0, 8, 3), "ABC", font, HCenter | VCenter | SingleLine,
                              MAlphaOp::Add{255});
    // The expected masks come from turning the horizontal drawing, so the vertical text has to
    // match it pixel by pixel.
    MAlphaMask expectedLeft, expectedRight;
    horizontal.GetRotatedL(expectedLeft);
    horizontal.GetRotatedR(expectedRight);

    MAlphaMask left, right;
    font.GetVerticalTextAlphaMask("ABC", left, 1);
    font.GetVerticalTextAlphaMask("ABC", right, 0);
    ASSERT_EQ(left.Size, MVector2DT<int>(4, 9)) << "a w x h text gives an h x w mask";
    ASSERT_EQ(right.Size, MVector2DT<int>(4, 9));
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 4; ++x)
        {
            EXPECT_EQ(left.Item(x, y), expectedLeft.Item(x, y));
            EXPECT_EQ(right.Item(x, y), expectedRight.Item(x, y));
        }
    // These two checks fix the direction without relying on the rotation functions. The top-left
    // pixel of "A" lands at the bottom left when turned left and at the top right when turned
    // right.
    EXPECT_EQ(left.Item(0, 8), FixedAdvanceFont::MaskByte('A', 0, 0)) << "the text reads upwards";
    EXPECT_EQ(right.Item(3, 0), FixedAdvanceFont::MaskByte('A', 0, 0)) << "the text reads downwards";

    MAlphaMask nothing;
    font.GetVerticalTextAlphaMask("", nothing, 1);
    // Empty text has no size, so the mask must stay without pixel storage.
    EXPECT_EQ(nothing.Items, nullptr);
}

//==============================================================================
// With a real font (DejaVu Sans from the fixtures)

TEST(MRenderingDrawerTest, RealFontLayout)
{
    // The library must be running before a font is loaded. The inner block ends the lives of the
    // font and the file before Close is called.
    MFont::Init();
    {
        MFont font;
        MFileStream file(KESTOWE_TEST_DATA "/fonts/DejaVuSans.ttf", MFileStream::FlagRead);
        font.LoadFile(file, 0, 0, 12, 0);
        const int lineHeight = font.Processor->LineHeight;
        ASSERT_GT(lineHeight, 0);

        EXPECT_EQ(font.GetTextSize("Kestowe"), MVector2DT<int>(font.GetTextWidth("Kestowe"), lineHeight));
        EXPECT_EQ(font.GetTextSize("ab\nKestowe"), MVector2DT<int>(font.GetTextWidth("Kestowe"), 2 * lineHeight));

        // Every glyph sits on the line's baseline at its bearing from the pen.
        MRenderingStringSource source("Ag j", &font);
        MRenderingDrawer drawer(MRectT<int>(5, 7, 500, 100), source, 0);
        MRenderingNextParams params;
        const char* text = "Ag j";
        int items = 0;
        while (drawer.GetNext(params))
        {
            // Steps through the text in parallel with the drawer, which works because each
            // character of "Ag j", the blank included, yields one item. A line feed in the text
            // would put the two out of step.
            const MFontCharacter& glyph = *font.Processor->GetCharacter(MChar(text[items]));
            EXPECT_EQ(params.Mask, glyph.Mask.get());
            if (params.Mask != nullptr)
            {
                EXPECT_EQ(params.MaskPosition, MVector2DT<int>(params.Cell.Left + glyph.BitmapLeft,
                                                               7 + font.Processor->Ascent - glyph.BitmapTop));
            }
            // Cells include both edges, hence the + 1 to get the width.
            EXPECT_EQ(params.Cell.Right - params.Cell.Left + 1, font.GetCharWidth(MChar(text[items])));
            ++items;
        }
        EXPECT_EQ(items, 4);

        MAlphaMask vertical;
        font.GetVerticalTextAlphaMask("Kestowe", vertical, 0);
        const MVector2DT<int> size = font.GetTextSize("Kestowe");
        ASSERT_EQ(vertical.Size, MVector2DT<int>(size.Y, size.X));
        int covered = 0;
        for (int y = 0; y < vertical.Size.Y; ++y)
            for (int x = 0; x < vertical.Size.X; ++x)
                covered += vertical.Item(x, y) != 0;
        // A tenth of the area is a loose lower bound: it shows that glyphs arrived without tying
        // the test to exact rasterised pixels.
        EXPECT_GT(covered, size.X * size.Y / 10) << "the text was drawn into the mask";
    }
    MFont::Close();
}
