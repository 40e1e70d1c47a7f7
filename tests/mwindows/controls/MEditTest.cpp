/*
 * Drives an MEdit inside a shown, headless window and compares its line list, caret, selection and
 * hit-test answers with numbers worked out from the ten-pixel font. Most tests build an
 * EditFixture, which prepares font and switches before the window is shown, and then read the
 * edit's public fields directly. Lines are compared as pairs of start index and character count,
 * so a line break shows up as a gap between two pairs. Tests that turn word wrap off after showing
 * rebuild the line list with ActualiseLineList before they read it.
 */
#include "mwindows/controls/MEdit.h"

#include "kernel/MXmlItem.h"
#include "mwindows/controls/MScrollBar.h"

#include "../core/MInteractionTestSupport.h"
#include "MControlFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

//==============================================================================
// The edit's text model, headless with the fixed test font (every character 10 pixels, lines
// 10 pixels): lines and wrapping, SetText, the maximum length, hit-testing and the surrogate
// pairs that must never be split. Pasting needs a clipboard and is in MEditClipboardXvfbTest.
//==============================================================================

namespace
{
using Lines = std::vector<std::pair<int, int>>;

/** An edit in a shown window; a field 101 pixels wide takes ten characters (maximal width 100). */
struct EditFixture
{
    // The rectangle includes its right and bottom edges: width 101 gives 10 to 110, which is 101
    // pixels.
    explicit EditFixture(const char* text = "", bool multiLine = false, int width = 101, int height = 50)
        : Edit(PlaceControl<MEdit>(Fixture.Window, {10, 10, 9 + width, 9 + height}, "e", MStringT<60>(text), 0))
    {
        // Each half of a surrogate pair measures like any other character.
        auto& font = static_cast<FixedAdvanceFont&>(*Fixture.Style.Font);
        font.SetAdvance(0xD83D, 10);
        font.SetAdvance(0xDE00, 10);
        // Set before Show, because the tests read the line list straight afterwards without
        // rebuilding it. WordWrap is not touched here; the wrapping tests rely on it being on
        // already.
        if (multiLine)
            Edit.Switches |= MEdit::MultiLine;
        Fixture.Show();
    }

    // Copies the edit's line list into plain pairs so that one EXPECT_EQ compares and prints the
    // whole list.
    Lines GetLines() const
    {
        Lines result;
        for (int i = 0; i < Edit.Lines.Count; ++i)
            result.emplace_back(Edit.Lines[i].Start, Edit.Lines[i].Count);
        return result;
    }

    // Must stay declared before Edit: members are initialised in declaration order, and Edit's
    // initialiser uses Fixture.Window.
    MControlFixture Fixture;
    MEdit& Edit;
};

/** Counts the repaint requests of an edit. */
class CountingEdit : public MEdit
{
public:
    using MEdit::MEdit;
    // Counts the request and still passes it on, so the edit behaves as usual while it is being
    // counted.
    void Invalidate() override
    {
        ++Repaints;
        MEdit::Invalidate();
    }
    // Showing the window and moving the caret may count too, so a test sets this to 0 just before
    // the call it measures.
    int Repaints = 0;
};

/** A string of UTF-16 units. */
MStringT<60> Units(std::u16string text)
{
    // The length is given in UTF-16 units, so a surrogate pair counts as two.
    return MStringT<60>(text.data(), static_cast<int>(text.size()));
}

// Compares unit by unit where a conversion to UTF-8 could blur which half of a pair is left.
std::u16string UnitsOf(const MStringT<60>& text)
{
    std::u16string result;
    for (int i = 0; i < text.GetLength(); ++i)
        result.push_back(text[i]);
    return result;
}

// U+1F600 as a surrogate pair.
const std::u16string Smiley = u"\xD83D\xDE00";
} // namespace

//==============================================================================
// Lines

TEST(MEditTextModel, LinesOfMultiLineTexts)
{
    struct Case
    {
        const char* Name;
        const char* Text;
        bool Wrap;
        // The break character belongs to no line: "a\nbc\n\nd" gives (0,1), (2,2), an empty line
        // at 5 and (6,1), with the breaks at 1, 4 and 5.
        Lines Expected;
    };
    // Ten characters fit. In "aaaa bbbb cccc" the second blank is at index 9 and is the tenth
    // character, so the first line takes 0 to 9 and four characters remain.
    const Case cases[] = {
        {"empty text has one empty line", "", true, {{0, 0}}},
        {"empty text without wrapping", "", false, {{0, 0}}},
        {"a final line break adds an empty line", "ab\n", true, {{0, 2}, {3, 0}}},
        {"the same without wrapping", "ab\n", false, {{0, 2}, {3, 0}}},
        {"breaks split lines", "a\nbc\n\nd", false, {{0, 1}, {2, 2}, {5, 0}, {6, 1}}},
        {"wrapping ends after the last blank that fits", "aaaa bbbb cccc", true, {{0, 10}, {10, 4}}},
        {"a blank at the border stays on its line", "abcdefghi jk", true, {{0, 10}, {10, 2}}},
        {"a word longer than the field is cut", "abcdefghijklm", true, {{0, 10}, {10, 3}}},
        {"without wrapping a long line stays whole", "aaaa bbbb cccc", false, {{0, 14}}},
    };
    for (const Case& c : cases)
    {
        EditFixture fixture(c.Text, true);
        if (!c.Wrap)
        {
            fixture.Edit.Switches &= static_cast<std::uint8_t>(~MEdit::WordWrap);
            // The list made by Show was wrapped; clearing the bit is a plain write to a field, so
            // the list is rebuilt by hand.
            fixture.Edit.ActualiseLineList();
        }
        EXPECT_EQ(fixture.GetLines(), c.Expected) << c.Name;
    }
}

TEST(MEditTextModel, AStaticTextFromTheConstructorIsMeasuredInPlace)
{
    MControlFixture fixture;
    auto& edit = PlaceControl<MEdit>(fixture.Window, {10, 10, 110, 59}, "e", MStringT<60>::FromStaticText("aaaa bbbb cccc"), 0);
    edit.Switches |= MEdit::MultiLine;
    fixture.Show();
    // The expected wrap is the one the table above gives for the same text and the same field
    // width; only the way the string is made differs.
    ASSERT_EQ(edit.Lines.Count, 2);
    EXPECT_EQ(edit.Lines[1].Start, 10);
}

// Each line has to take at least one character even when none fits, otherwise wrapping would never
// reach the end of the text. With a pair the least step is two units: "a" at 0, the pair at 1 and
// "b" at 3.
TEST(MEditTextModel, WrappingAlwaysAdvancesWhenNotOneCharacterFits)
{
    EditFixture fixture("abc", true, 2);
    ASSERT_EQ(fixture.Edit.GetFieldRect(fixture.Edit.ClientRect).Right, 1) << "a field of one pixel's width";
    EXPECT_EQ(fixture.GetLines(), (Lines{{0, 1}, {1, 1}, {2, 1}}));
    fixture.Edit.SetText(Units(u"a" + Smiley + u"b"));
    EXPECT_EQ(fixture.GetLines(), (Lines{{0, 1}, {1, 2}, {3, 1}})) << "a surrogate pair takes its line whole";
}

TEST(MEditTextModel, WrappingNeverSplitsASurrogatePair)
{
    EditFixture fixture("", true);
    fixture.Edit.SetText(Units(u"abcdefghi" + Smiley + u"z"));
    // Nine letters fill 90 pixels. The first half alone would still fit at 100, but the whole pair
    // needs 110, so the line ends at 9 and the next one holds the pair and "z", three units.
    EXPECT_EQ(fixture.GetLines(), (Lines{{0, 9}, {9, 3}}));
}

TEST(MEditTextModel, WordWrapWithoutWrappingMeasuresTheWidestLine)
{
    EditFixture fixture("ab\nabcd\nc", true);
    fixture.Edit.Switches &= static_cast<std::uint8_t>(~MEdit::WordWrap);
    fixture.Edit.ActualiseLineList();
    // In pixels: "abcd" is the widest line with four characters of 10.
    EXPECT_EQ(fixture.Edit.WidestLine, 40);
    // Both bars are expected although 40 pixels are well under the width of the field.
    EXPECT_TRUE(fixture.Edit.HScrollBar->Flags.Visible);
    EXPECT_TRUE(fixture.Edit.VScrollBar->Flags.Visible);
}

TEST(MEditTextModel, CaretLineIsTheFirstLineReachingTheCaret)
{
    EditFixture fixture("aaaa bbbb cccc", true);
    const std::pair<int, int> cases[] = {{0, 0}, {9, 0}, {10, 0}, {11, 1}, {14, 1}};
    for (auto [caret, line] : cases)
    {
        fixture.Edit.SetTextCursorPos(caret);
        EXPECT_EQ(fixture.Edit.GetTextCursorLine(), line) << "caret " << caret;
    }
}

//==============================================================================
// Text, caret, maximum length

TEST(MEditTextModel, SetTextOfTheSameTextDoesNotRepaint)
{
    MControlFixture fixture;
    auto& edit = PlaceControl<CountingEdit>(fixture.Window, {10, 10, 110, 30}, "e", MStringT<60>("abcdef"), 0);
    fixture.Show();
    edit.SetTextCursorPos(5);
    edit.SetSelection(1, 3);
    edit.Repaints = 0;
    edit.SetText(MStringT<60>("abcdef"));
    EXPECT_EQ(edit.Repaints, 0);
    EXPECT_EQ(edit.SelectionEnd, 3) << "nothing changes";

    edit.SetText(MStringT<60>("ABCDEF"));
    EXPECT_GT(edit.Repaints, 0) << "another case is another text";
    EXPECT_EQ(edit.GetText().GetSTDString(), "ABCDEF");
    // A different text drops the selection; -1 stands for no selection end.
    EXPECT_EQ(edit.SelectionEnd, -1);

    edit.SetText(MStringT<60>("ab"));
    // The caret was last set to 5, beyond a text of two characters, so it comes back to 2 and the
    // anchor goes with it.
    EXPECT_EQ(edit.Caret, 2) << "the caret stays as far as the new text reaches";
    EXPECT_EQ(edit.SelectionAnchor, 2);
}

TEST(MEditTextModel, MaximumLengthCutsTheText)
{
    EditFixture fixture("abcdef");
    fixture.Edit.SetTextCursorPos(6);
    // The limit applies at once to the text already there, and the caret at 6 has to follow the
    // new end.
    fixture.Edit.SetMaxLength(3);
    EXPECT_EQ(fixture.Edit.GetText().GetSTDString(), "abc");
    EXPECT_EQ(fixture.Edit.Caret, 3);

    fixture.Edit.SetText(Units(u"ab" + Smiley));
    fixture.Edit.SetMaxLength(10);
    fixture.Edit.SetMaxLength(3);
    // The text has four units and the limit is three. A plain cut at 3 would keep the first half
    // of the pair, so the text ends at 2 instead.
    EXPECT_EQ(UnitsOf(fixture.Edit.GetText()), u"ab") << "a pair that does not fit goes whole";
}

TEST(MEditTextModel, CaretNeverStopsInsideASurrogatePair)
{
    EditFixture fixture("");
    fixture.Edit.SetText(Units(u"a" + Smiley + u"b"));
    // Index 2 lies between the two halves, which are at 1 and 2, so the caret goes back to the
    // front of the pair.
    fixture.Edit.SetTextCursorPos(2);
    EXPECT_EQ(fixture.Edit.Caret, 1);
    // A hex escape runs on through all hex digits that follow, so "y" ends it, whereas a "b" in
    // its place would be read into the number.
    fixture.Edit.SetText(Units(u"x\xDE00y"));
    EXPECT_EQ(UnitsOf(fixture.Edit.GetText()), u"xy") << "a lone surrogate never enters the text";
}

TEST(MEditTextModel, GetSelectionOrdersAndLimitsTheEnds)
{
    EditFixture fixture("abcdef");
    int first = 0, last = 0;
    fixture.Edit.SetSelection(4, 1);
    fixture.Edit.GetSelection(first, last);
    // SetSelection takes an anchor and an end in either order, while GetSelection gives the first
    // and last selected index, both included: 4 and 1 become 1 to 3.
    EXPECT_EQ(std::make_pair(first, last), std::make_pair(1, 3));
    fixture.Edit.SetSelection(2, MEdit::SelectAllEnd);
    fixture.Edit.GetSelection(first, last);
    EXPECT_EQ(std::make_pair(first, last), std::make_pair(2, 5));
}

TEST(MEditTextModel, CloneEditStateKeepsTheTargetReadOnly)
{
    MControlFixture fixture;
    auto& source = PlaceControl<MEdit>(fixture.Window, {0, 0, 100, 20}, "s", MStringT<60>("hello"), 0);
    auto& target = PlaceControl<MEdit>(fixture.Window, {0, 30, 100, 50}, "t", MStringT<60>(), 0);
    fixture.Show();
    source.SetTextCursorPos(3);
    source.SetSelection(1, 4);
    source.SetMaxLength(9);
    source.SetCharFilter(MCharFilter::Integer);
    source.PasswordCharacter = '*';
    source.HintText = MStringT<60>("hint");
    target.SetReadOnly(1);
    source.CloneEditState(target);
    EXPECT_EQ(target.GetText().GetSTDString(), "hello");
    EXPECT_EQ(target.Caret, 3);
    EXPECT_EQ(std::make_pair(target.SelectionAnchor, target.SelectionEnd), std::make_pair(1, 4));
    EXPECT_EQ(target.MaxLength, 9);
    // Compared by address: the edit points to the shared filter object.
    EXPECT_EQ(target.CharFilter, &MCharFilter::Integer);
    EXPECT_EQ(target.PasswordCharacter, MChar('*'));
    EXPECT_EQ(target.HintText.GetSTDString(), "hint");
    // The source is not read-only, so copying its Switches as a whole would have cleared this bit
    // in the target.
    EXPECT_NE(target.Switches & MEdit::ReadOnly, 0) << "read-only is not copied";
}

//==============================================================================
// Hit-testing

TEST(MEditTextModel, HitTestingSingleLine)
{
    EditFixture fixture("abcdefghijklmnop", false, 101, 20);
    MEdit& edit = fixture.Edit;
    EXPECT_EQ(edit.GetXYIndex(-5, 5), -1) << "left of a field whose first visible character is 0";
    // Passing the -1 straight on shows that the caret setter limits it to 0.
    edit.SetTextCursorPos(edit.GetXYIndex(-5, 5));
    EXPECT_EQ(edit.Caret, 0);
    EXPECT_EQ(edit.GetXYIndex(0, 5), 0);
    EXPECT_EQ(edit.GetXYIndex(25, 5), 2);
    // The scroll position counts characters, not pixels: x 25 is two characters into the field,
    // and 5 + 2 gives 7. To the left, x -15 is in the second character before the field, which
    // gives 3.
    edit.HorizontalScroll = 5;
    EXPECT_EQ(edit.GetXYIndex(25, 5), 7) << "counted from the first visible character";
    EXPECT_EQ(edit.GetXYIndex(-15, 5), 3) << "left of the field, walking back";

    edit.HorizontalScroll = 0;
    edit.SetText(Units(u"a" + Smiley + u"b"));
    EXPECT_EQ(edit.GetXYIndex(15, 5), 1) << "never inside a pair";
}

TEST(MEditTextModel, HitTestingMultiLine)
{
    EditFixture fixture("aaaa bbbb cccc", true);
    EXPECT_EQ(fixture.Edit.GetXYIndex(25, 15), 12) << "second line, two characters in";
    // At 10 pixels a line, y 45 would be the fifth line, but there are two.
    EXPECT_EQ(fixture.Edit.GetXYIndex(25, 45), 12) << "below the last line: the last line";
    // x 95 is far right of the four characters "cccc", so the answer is the end of the text.
    EXPECT_EQ(fixture.Edit.GetXYIndex(95, 15), 14);
}

TEST(MEditTextModel, CenteredTextHitsTheCaret)
{
    EditFixture fixture("abcdef");
    fixture.Edit.Switches |= MEdit::CenterText;
    fixture.Edit.SetTextCursorPos(4);
    // With CenterText the point 0 answers the caret's index, where an unscrolled edit without it
    // answers 0.
    EXPECT_EQ(fixture.Edit.GetXYIndex(0, 0), 4);
}
