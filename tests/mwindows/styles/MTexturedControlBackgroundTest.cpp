/*
 * Paints check boxes, progress bars and scroll bars through the fixture's style and checks the
 * recorded drawing calls as text. Each test builds a control on the fixture's window, takes one
 * recording from the style, then makes a second by calling the expected painters directly with
 * rectangles recomputed from the descriptor's numbers. Equality therefore covers the order of
 * calls, their rectangles and the bitmaps they read. Both recordings must come from the same live
 * style, because bitmap addresses are part of the text.
 */
#include "mwindows/controls/MCheckBox.h"
#include "mwindows/controls/MProgressBar.h"
#include "mwindows/controls/MScrollBar.h"
#include "mwindows/styles/MTexturedStyle.h"

#include "../../common/MRecordingDrawer.h"
#include "../support/MTestGUI.h"
#include "StylePackageSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

//==============================================================================
// The textured style's background of the controls whose look follows their numbers: a check
// box shows the mark of its check value (the radio artwork for radio buttons and group members,
// the owner's own mark when set), a progress bar is filled to its value, a scroll bar shows its
// locator where its position, page and range place it. Each is compared with the painters the
// style should have chosen, drawn into a second recording drawer.
//==============================================================================

namespace
{
/** Records also which bitmap each copy takes, so that two marks of one size tell apart. */
class SourceRecordingDrawer : public MRecordingDrawer
{
public:
    // The base class has to record first: Mark extends the last entry of Calls, which is the one
    // this copy has just added. In the other order the address would land on the previous call, or
    // on an empty list.
    void BitBlt(MRectT<int> rect, MBitmap& source, MVector2DT<int> position, unsigned char alpha,
                MColorOp::Enum op) override
    {
        MRecordingDrawer::BitBlt(rect, source, position, alpha, op);
        Mark(source);
    }
    void StretchBlt(MRectT<int> rect, MBitmap& source, MRectT<int> sourceRegion, unsigned char alpha,
                    MColorOp::Enum op) override
    {
        MRecordingDrawer::StretchBlt(rect, source, sourceRegion, alpha, op);
        Mark(source);
    }

private:
    // The address identifies the bitmap object rather than its content, so recordings can be
    // compared only within one run and while the style keeps its bitmaps.
    void Mark(const MBitmap& source)
    {
        std::ostringstream address;
        address << " @" << static_cast<const void*>(&source);
        Calls.back() += address.str();
    }
};

class MTexturedControlBackgroundTest : public stylepackage::BuiltInWindowFixture
{
protected:
    // A fresh drawer for each call keeps the result to a single painting, and the calls are
    // returned as a copy because the drawer ends with the function.
    std::vector<std::string> Background(MControl& control)
    {
        SourceRecordingDrawer drawer;
        Style.PaintBackground(control, drawer);
        return drawer.Calls;
    }

    /** The calls of the box and then the style's mark painter at the place a mark goes. */
    std::vector<std::string> BoxWithMark(MCheckBox& box, MTexturedStyle::CheckBoxDescriptor& descriptor,
                                         MTexturedStyle::ControlPainter& mark)
    {
        // Rectangles include their right and bottom edges, so a box of 70 x 20 gives 0, 0, 69, 19.
        const MRectT<int> rect(0, 0, box.Size.X - 1, box.Size.Y - 1);
        SourceRecordingDrawer drawer;
        descriptor.Image.Paint(box, drawer, rect, box.GetControlState(), true);
        const int x = descriptor.Image.BorderX;
        // The width comes from the On mark even when another mark is drawn, so the marks of a
        // descriptor are centred in one common column.
        const int w = descriptor.On.GetNormal().Width;
        const int pw = mark.GetNormal().Width;
        // A painter with a Value shows one frame of a strip, where the image height is that of the
        // whole strip. The frame is taken as square, so its width serves as its height.
        const int ph = mark.GetNormal().Value != nullptr ? pw : mark.GetNormal().Height;
        // Centres the mark in the On width plus the border on both sides, rounding up. With w =
        // 13, pw = 13 and x = 2 this is (0 + 4 + 1) / 2 = 2.
        const int left = (w - pw + 2 * x + 1) / 2;
        // Vertically the mark is centred in the whole box, rounding down: a mark 13 high in a box
        // 20 high starts at (20 - 13) / 2 = 3.
        const int top = (box.Size.Y - ph) / 2;
        mark.Paint(box, drawer, MRectT<int>(left, top, left + pw - 1, top + ph - 1), box.GetControlState(), true);
        return drawer.Calls;
    }
};

MCheckBox& MakeBox(MControl& parent, char check)
{
    auto* box = new MCheckBox(parent, "c", MContent("VST3"), MTypeStorage<char, char>(check));
    // The size is set by hand because the expected rectangles are computed from it; one test also
    // writes them out as 69 and 19.
    box->Size = MVector2DT<int>(70, 20);
    return *box;
}
} // namespace

TEST_F(MTexturedControlBackgroundTest, ACheckBoxShowsTheMarkOfItsCheckValue)
{
    struct Case
    {
        char Check;
        // A pointer to member lets the table name a painter without an instance; it is applied to
        // the fixture's Style inside the loop.
        MTexturedStyle::ControlPainter MTexturedStyle::CheckBoxDescriptor::*Mark;
    };
    const Case cases[] = {{0, &MTexturedStyle::CheckBoxDescriptor::Off},
                          {1, &MTexturedStyle::CheckBoxDescriptor::On},
                          {2, &MTexturedStyle::CheckBoxDescriptor::Grayed}};
    std::vector<std::vector<std::string>> seen;
    for (const Case& c : cases)
    {
        MCheckBox& box = MakeBox(*Window, c.Check);
        const std::vector<std::string> calls = Background(box);
        EXPECT_EQ(calls, BoxWithMark(box, Style.CheckBox, Style.CheckBox.*c.Mark)) << "check " << int(c.Check);
        seen.push_back(calls);
        // MakeBox allocates with new; the box can go here because seen holds its own copy of the
        // calls.
        delete &box;
    }
    // The comparisons in the loop would also pass if the three marks were the same picture, so the
    // recordings must differ from each other as well.
    EXPECT_NE(seen[0], seen[1]) << "off and on look different";
    EXPECT_NE(seen[1], seen[2]) << "on and grayed look different";
}

TEST_F(MTexturedControlBackgroundTest, RadioButtonsAndGroupMembersTakeTheRadioArtwork)
{
    MCheckBox& flagged = MakeBox(*Window, 1);
    // The flag alone is enough to switch the artwork; this box belongs to no group.
    flagged.BoxFlags |= MCheckBox::Radio;
    EXPECT_EQ(Background(flagged), BoxWithMark(flagged, Style.RadioButton, Style.RadioButton.On));

    MCheckBoxGroup group;
    MCheckBox& first = MakeBox(*Window, 0);
    MCheckBox& second = MakeBox(*Window, 0);
    group.Add(first);
    group.Add(second);
    // Checked only after both boxes have joined the group, so the group holds one checked and one
    // unchecked member, neither with the Radio flag set here.
    second.SetCheck(MTypeStorage<char, char>(1));
    EXPECT_EQ(Background(first), BoxWithMark(first, Style.RadioButton, Style.RadioButton.Off));
    EXPECT_EQ(Background(second), BoxWithMark(second, Style.RadioButton, Style.RadioButton.On));
    // Guards the test itself: if both descriptors drew the same calls, the comparisons above could
    // not tell which one was used.
    EXPECT_NE(Background(second), BoxWithMark(second, Style.CheckBox, Style.CheckBox.On));
}

TEST_F(MTexturedControlBackgroundTest, TheOwnersMarkReplacesTheStylesMarkForItsValueOnly)
{
    MCheckBox& box = MakeBox(*Window, 1);
    box.CheckedImage = MContent(MStdIcon::Help);
    // The image and the flag that it is set are separate fields, so the test fills both.
    box.HasCheckedImage = 1;
    const std::vector<std::string> checked = Background(box);

    SourceRecordingDrawer expected;
    Style.CheckBox.Image.Paint(box, expected, MRectT<int>(0, 0, 69, 19), box.GetControlState(), true);
    int width = 0, height = 0;
    box.CheckedImage.GetSize(expected, width, height);
    const int x = Style.CheckBox.Image.BorderX;
    // The owner's mark starts at the border and takes the full height of the box. Its right edge
    // is the border plus the wider of the two marks, without the usual minus one: border 2 and
    // widths 16 and 13 give 2 to 18.
    box.CheckedImage.Paint(expected, MRectT<int>(x, 0, x + std::max(width, Style.CheckBox.On.GetNormal().Width), 19));
    EXPECT_EQ(checked, expected.Calls);
    EXPECT_NE(checked, BoxWithMark(box, Style.CheckBox, Style.CheckBox.On));

    box.SetCheck(MTypeStorage<char, char>(0));
    EXPECT_EQ(Background(box), BoxWithMark(box, Style.CheckBox, Style.CheckBox.Off))
        << "no own mark for unchecked: the style's";
}

TEST_F(MTexturedControlBackgroundTest, AProgressBarIsFilledToTheRatioOfItsValue)
{
    auto* bar = new MProgressBar(*Window, "p", 10, 50);
    bar->Size = MVector2DT<int>(120, 12);
    const MRectT<int> rect(0, 0, 119, 11);
    std::vector<std::vector<std::string>> seen;
    // The two ends of the range and a point between them: the ratios are 0, 10 / 40 = 0.25 and 1.
    for (double value : {10.0, 20.0, 50.0})
    {
        bar->SetAll(10, 50, value, 1);
        SourceRecordingDrawer expected;
        // The 40 is the length of the range, 50 - 10, so this formula holds only for the limits
        // passed to SetAll above.
        Style.ProgressBar.Paint(*bar, expected, Style, 0, (value - 10) / 40, rect, bar->GetControlState(), false);
        const std::vector<std::string> calls = Background(*bar);
        EXPECT_EQ(calls, expected.Calls) << "value " << value;
        seen.push_back(calls);
    }
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_NE(seen[1], seen[2]);
}

TEST_F(MTexturedControlBackgroundTest, AScrollBarShowsItsLocatorWhereItsNumbersPlaceIt)
{
    auto* horizontal = new MScrollBar(*Window, "h", MOrientation::Horizontal, 0, 99, 40, 20);
    horizontal->Size = MVector2DT<int>(200, 14);
    auto* vertical = new MScrollBar(*Window, "v", MOrientation::Vertical, 0, 9, 0, 5);
    vertical->Size = MVector2DT<int>(14, 120);

    // Recomputes the locator's start from the bar's numbers, checks it, and returns the recorded
    // calls so that two positions can be compared.
    const auto expect = [&](MScrollBar& bar, MTexturedStyle::ScrollBarDescriptor& descriptor, bool isVertical) {
        const MRectT<int> rect(0, 0, bar.Size.X - 1, bar.Size.Y - 1);
        // Painting has to come first, since it is what sets LocatorStart and LocatorEnd, both read
        // below.
        const std::vector<std::string> calls = Background(bar);
        const int arrow = isVertical ? descriptor.ArrowSize.Y : descriptor.ArrowSize.X;
        const int track = (isVertical ? bar.Size.Y : bar.Size.X) - 2 * arrow - 1;
        // Both limits count as positions, hence the + 1. For range 0 to 99, position 70 and arrows
        // of 16 on a bar 200 long, the track is 200 - 32 - 1 = 167, start is 116.9 and the locator
        // begins at 133.
        const double start = double(bar.ScrollPosition - bar.Minimum) / (bar.Maximum - bar.Minimum + 1) * track;
        EXPECT_EQ(bar.LocatorStart, std::lround(arrow + start)) << "the style placed the locator";
        SourceRecordingDrawer expected;
        descriptor.Image.Paint(bar, expected, rect, bar.GetControlState(), true);
        // The locator spans the full thickness of the bar. Its end is taken from the bar itself,
        // so only the start is verified independently.
        const MRectT<int> locator = isVertical ? MRectT<int>(0, bar.LocatorStart, rect.Right, bar.LocatorEnd)
                                               : MRectT<int>(bar.LocatorStart, 0, bar.LocatorEnd, rect.Bottom);
        descriptor.Locator.Paint(bar, expected, locator, bar.GetControlState(), true);
        EXPECT_EQ(calls, expected.Calls);
        return calls;
    };
    const std::vector<std::string> before = expect(*horizontal, Style.HScrollBar, false);
    horizontal->SetPosition(70, 0);
    EXPECT_NE(expect(*horizontal, Style.HScrollBar, false), before) << "the locator moves with the position";
    expect(*vertical, Style.VScrollBar, true);
    vertical->SetAll(0, 9, 5, 5, 0);
    expect(*vertical, Style.VScrollBar, true);
}
