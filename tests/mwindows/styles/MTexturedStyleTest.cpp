/*
 * Checks what the textured style paints and measures by filling in its painters and descriptors
 * directly, calling one style method and comparing the outcome with worked values. Painting
 * results are read from the text log of a recording drawer, where a colour or bitmap size unique
 * to one painter shows which painter was chosen. A second group parses small XML elements against
 * a package of two plain bitmaps and inspects the painters that result. Later groups run real
 * trackers, windows and panels through the same descriptors. Rectangles have inclusive corners
 * throughout, so (0,0,99,19) is 100 x 20 pixels and a right edge of -1 beside a left edge of 0
 * means empty.
 */
#include "mwindows/styles/MTexturedStyle.h"
#include "mwindows/styles/MTexturedCaptionInstance.h"

#include "mwindows/controls/MTracker.h"
#include "mwindows/core/MControl.h"
#include "mwindows/values/MValueNumber.h"

#include "kernel/MMemoryStream.h"

#include "../../common/MRecordingDrawer.h"
#include "../support/MTestGUI.h"
#include "StylePackageSupport.h"
#include "TexturedStyleSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

//==============================================================================
// The textured style's item painting (list check marks and backgrounds, tree marks and lines,
// tabs, menu-bar entries, splitters), tracker geometry and knob client rectangles, with painters
// set up in code and a recording drawer.
//==============================================================================

namespace
{
using TexturedStyle = TexturedTestStyle;

/** A control painter whose normal painter fills with one colour (the alpha byte tells painters apart). */
void FillWith(MTexturedPainters::ControlPainter& painter, int state, MColor color)
{
    // The state index picks the painter, so one control painter can be given a different colour
    // for each state and the log then tells which state was used.
    MTexturedPainters::Painter& p = painter.Painters[state];
    // Set by hand because no package element is parsed here; painters that a test leaves alone
    // stay as the style created them.
    p.Loaded = 1;
    p.Color = color;
    p.Gradient = 0;
    p.CornerType = MCornerType::Normal;
}

// A drawer prepared for one painting call. The control state is set first and the log is reset
// after it, so Calls holds what the painting itself did and can be compared for emptiness, count
// and order.
struct Drawn
{
    MRecordingDrawer Drawer;
    explicit Drawn(MControlState::Set state)
    {
        Drawer.RecordQueries = false;
        Drawer.SetControlState(state);
        Drawer.Reset();
    }
    // Looks for a fragment inside each recorded call, so a test can ask for a colour or rectangle
    // without fixing the rest of the call. A match says nothing about order or number; tests that
    // need those compare Calls directly.
    bool Has(const std::string& text) const
    {
        for (const std::string& call : Drawer.Calls)
            if (call.find(text) != std::string::npos)
                return true;
        return false;
    }
};

const MControlState::Set Enabled(MControlState::StateEnabled);
} // namespace

// The three mask bitmaps have different sizes, so the size in the log identifies the mask that was
// drawn.
TEST(MTexturedStyleTest, ListCheckMarksFollowTheCheckStateAndFadeWithTheDrawingState)
{
    TexturedStyle style;
    style.ControlCheckBox.Off.Create(MVector2DT<int>(7, 7));
    style.ControlCheckBox.On.Create(MVector2DT<int>(9, 9));
    style.ControlCheckBox.Grayed.Create(MVector2DT<int>(11, 11));
    style.StateAlphas[MBaseStyle::DisabledAlpha] = 0.5f;
    MControl control;
    struct Case
    {
        unsigned char Check;
        const char* Mask;
    };
    // Check is passed as raw item state bits. Value 1 selects On and 2 selects Grayed; 3 has both
    // bits and still gives the 9x9 mask, so On takes precedence over Grayed.
    for (const Case& c : {Case{0, "mask 7x7"}, Case{1, "mask 9x9"}, Case{2, "mask 11x11"}, Case{3, "mask 9x9"}})
    {
        Drawn drawn(Enabled);
        style.PaintControlCheck(control, drawn.Drawer, MListItemState::Set(c.Check), MRectT<int>(0, 0, 19, 19));
        EXPECT_TRUE(drawn.Has(c.Mask)) << int(c.Check);
    }
    // An empty state set lacks the enabled bit, which makes the disabled alpha apply. The mask is
    // tinted with the style colour, and 255 x 0.5 = 127.5 is cut to 127, or 7F in the log.
    Drawn disabled{MControlState::Set()};
    disabled.Drawer.StyleColor = MColor(255, 255, 255, 255);
    style.PaintControlCheck(control, disabled.Drawer, MListItemState::Set(1), MRectT<int>(0, 0, 19, 19));
    EXPECT_TRUE(disabled.Has("#FFFFFF7F")) << "255 x 0.5 = 127";
}

TEST(MTexturedStyleTest, ItemBackgroundsDrawSelectionThenHighlightAndRestoreTheTextInversion)
{
    TexturedStyle style;
    FillWith(style.ListSelectedItem, MTexturedPainters::StateNormal, MColor(1, 2, 3, 255));
    FillWith(style.ListSelector, MTexturedPainters::StateNormal, MColor(4, 5, 6, 255));
    FillWith(style.MenuSelectedItem, MTexturedPainters::StateNormal, MColor(7, 8, 9, 255));
    MControl control;
    // The two flags start out different so that the restoring step can be seen: Inverted can only
    // become true by taking over SavedInverted.
    control.Flags.SavedInverted = true;
    control.Flags.Inverted = false;

    // An item that is neither selected nor highlighted draws nothing at all, yet the text
    // inversion must still be restored on this path.
    Drawn plain(Enabled);
    style.PaintControlItem(control, plain.Drawer, MRectT<int>(0, 0, 9, 9), MListItemState::Set(MListItemState::Enabled), false);
    EXPECT_TRUE(plain.Drawer.Calls.empty());
    EXPECT_TRUE(control.Flags.Inverted) << "the saved inversion is restored";

    Drawn both(Enabled);
    style.PaintControlItem(control, both.Drawer, MRectT<int>(0, 0, 9, 9),
                           MListItemState::Set(MListItemState::Enabled | MListItemState::Selected), true);
    // Exactly two calls in this order: the selection goes down first and the highlight over it.
    // Swapping them would let the selection cover the highlight.
    ASSERT_EQ(both.Drawer.Calls.size(), 2u);
    EXPECT_NE(both.Drawer.Calls[0].find("#010203FF"), std::string::npos);
    EXPECT_NE(both.Drawer.Calls[1].find("#040506FF"), std::string::npos);

    // The control's type alone moves the same selected item from the list painter to the menu
    // painter.
    control.ControlType = MControlType::Menu;
    Drawn menu(Enabled);
    style.PaintControlItem(control, menu.Drawer, MRectT<int>(0, 0, 9, 9),
                           MListItemState::Set(MListItemState::Enabled | MListItemState::Selected), false);
    EXPECT_TRUE(menu.Has("#070809FF"));
}

// The two forms swap their colours. A closed mark is a disc in the shape colour with the plus in
// the contrasting colour; an open one is filled with the contrasting colour and keeps the outline
// in the shape colour.
TEST(MTexturedStyleTest, TreeMarksAreAPlusInADiscWhenClosedAndARingWhenOpen)
{
    TexturedStyle style;
    MControl control; // without a style a control's shape colour is opaque black
    Drawn closed(Enabled);
    style.PaintTreeControlParentCross(control, closed.Drawer, MRectT<int>(0, 0, 8, 8), 4, 4, false);
    EXPECT_EQ(closed.Drawer.Calls, (std::vector<std::string>{
                                       "FillCircle (4,4) 2 #000000FF AlphaBlend",
                                       "Circle (4,4) 2 #000000FF AlphaBlend",
                                       "Line (3,4) (5,4) #FFFFFFFF 1 AlphaBlend",
                                       "Line (4,3) (4,5) #FFFFFFFF 1 AlphaBlend",
                                   }))
        << "a 9-pixel mark has radius 2";
    Drawn open(Enabled);
    style.PaintTreeControlParentCross(control, open.Drawer, MRectT<int>(0, 0, 8, 8), 4, 4, true);
    EXPECT_EQ(open.Drawer.Calls, (std::vector<std::string>{"FillCircle (4,4) 2 #FFFFFFFF AlphaBlend",
                                                           "Circle (4,4) 2 #000000FF AlphaBlend"}));
    // Corners 0 to 1 make a mark only two pixels wide, too small for a positive radius, so the
    // circle has to be drawn with radius 0 and not a negative one.
    Drawn tiny(Enabled);
    style.PaintTreeControlParentCross(control, tiny.Drawer, MRectT<int>(0, 0, 1, 1), 0, 0, true);
    EXPECT_TRUE(tiny.Has("FillCircle (0,0) 0 ")) << "a radius below 0 is clamped";

    // With this switch the tree line takes the contrast of the control's shape colour, so black
    // turns into white.
    style.InvertLineColor = true;
    Drawn line(Enabled);
    style.PaintTreeControlLine(control, line.Drawer, 1, 2, 3, 4);
    EXPECT_EQ(line.Drawer.Calls, std::vector<std::string>{"Line (1,2) (3,4) #FFFFFFFF 1 AlphaBlend"})
        << "the contrast of black";
}

TEST(MTexturedStyleTest, MenuBarEntriesAndSplittersChooseTheirStatePainters)
{
    TexturedStyle style;
    FillWith(style.MenuBar.Item, MTexturedPainters::StateNormal, MColor(1, 1, 1, 255));
    FillWith(style.MenuBar.Item, MTexturedPainters::StateDisabled, MColor(2, 2, 2, 255));
    FillWith(style.SplitterVImage, MTexturedPainters::StateNormal, MColor(3, 3, 3, 255));
    FillWith(style.SplitterVImage, MTexturedPainters::StateClicked, MColor(4, 4, 4, 255));
    FillWith(style.SplitterHImage, MTexturedPainters::StateNormal, MColor(5, 5, 5, 255));
    MControl control;

    // The drawer's own state is enabled here, so only the arguments of the call can lead to the
    // disabled painter.
    Drawn entry(Enabled);
    style.PaintMenuBarItem(control, entry.Drawer, MRectT<int>(0, 0, 9, 9), false, false);
    EXPECT_TRUE(entry.Has("#020202FF")) << "an entry passed as disabled uses the disabled painter";

    // The drawer's state has no pressed bit; the last argument is what selects the clicked
    // painter.
    Drawn dragged(Enabled);
    style.PaintSplitter(control, dragged.Drawer, MRectT<int>(0, 0, 3, 29), MOrientation::Vertical, true);
    EXPECT_TRUE(dragged.Has("#040404FF")) << "dragging counts as clicked";
    // The orientation argument picks the image set: this strip of 30 x 4 pixels is painted from
    // SplitterHImage, the upright one above from SplitterVImage.
    Drawn rows(Enabled);
    style.PaintSplitter(control, rows.Drawer, MRectT<int>(0, 0, 29, 3), MOrientation::Horizontal, false);
    EXPECT_TRUE(rows.Has("#050505FF"));
}

// The value button is granted only if 1.3 times its width fits into the tracker, but its area uses
// the plain width: 99 - 60 = 39. The track then ends one pixel before it, at 38, and the border of
// 2 at each end leaves positions 2 to 36 for ratios 0 to 1.
TEST(MTexturedStyleTest, TrackerValueRangesLeaveRoomForTheValueButtonAndPointers)
{
    TexturedStyle style;
    MControl tracker;
    tracker.Size = MVector2DT<int>(100, 20);
    style.Tracker.EnableValueButton = 1;
    style.Tracker.ValueButton.GetNormal().Width = 60;
    style.Tracker.BorderSize = 2;
    // 60 x 1.3 = 78 fits into 100 pixels: the button takes the right end.
    EXPECT_EQ(style.GetTrackerButtonAreaOf(tracker, false, true), MRectT<int>(39, 0, 99, 19));
    // Without the value button flag the area is empty even though the descriptor enables the
    // button and it would fit.
    EXPECT_EQ(style.GetTrackerButtonAreaOf(tracker, false, false), MRectT<int>(0, 0, -1, -1));
    EXPECT_DOUBLE_EQ(style.GetTrackerRatioAt(tracker, true, 2), 0.0);
    EXPECT_DOUBLE_EQ(style.GetTrackerRatioAt(tracker, true, 36), 1.0) << "the track ends at 38 less the border";

    tracker.Size = MVector2DT<int>(70, 20); // 78 does not fit: no button, the whole track
    EXPECT_EQ(style.GetTrackerButtonAreaOf(tracker, false, true), MRectT<int>(0, 0, -1, -1));
    // The track covers columns 0 to 69, so the end position is 69 less the border of 2, which is
    // 67.
    EXPECT_DOUBLE_EQ(style.GetTrackerRatioAt(tracker, true, 67), 1.0);

    // The button gets no height here, so the minimum applies: 99 - 16 = 83 is its top row, by the
    // same reckoning as the left edge of the horizontal button.
    style.VTracker.Vertical = 1;
    style.VTracker.EnableValueButton = 1;
    tracker.Size = MVector2DT<int>(20, 100);
    EXPECT_EQ(style.GetTrackerButtonAreaOf(tracker, true, true), MRectT<int>(0, 83, 19, 99))
        << "at least 16 standard pixels high, at the bottom";
}

// Resizing a pointer to the track divides by the pointer's own size, so a size of 0 cannot be
// scaled and has to be taken as it is. The range then keeps half a pointer free at each end.
TEST(MTexturedStyleTest, PointersOfNoWidthOrHeightKeepTheirSize)
{
    TexturedStyle style;
    MControl tracker;
    MTexturedDescriptors::TrackerDescriptor& vertical = style.VTracker;
    vertical.Vertical = 1;
    vertical.EnablePointer = 1;
    vertical.Pointer.GetNormal().Width = 0;
    vertical.Pointer.GetNormal().Height = 10;
    MRectT<int> track(0, 0, 19, 99), button;
    MVector2DT<int> pointer;
    // Pointer size, button area and both ends of the range are results of the call; from belongs
    // to the low value and to the high one.
    int from = 0, to = 0;
    vertical.GetValuePositionRange(tracker, style, track, pointer, button, from, to, false);
    EXPECT_EQ(pointer, MVector2DT<int>(0, 10));
    // Vertical trackers grow upwards, so from lies near the bottom and is the larger number: 94
    // against 5, each half of the height 10 away from its edge.
    EXPECT_EQ(from, 99 - 5);
    EXPECT_EQ(to, 0 + 5);

    MTexturedDescriptors::TrackerDescriptor& horizontal = style.Tracker;
    horizontal.EnablePointer = 1;
    horizontal.Pointer.GetNormal().Width = 8;
    // The division cuts off the fraction: 179 / 4 = 44. Half of that is 22, so the range runs from
    // 22 to 77.
    horizontal.Pointer.GetNormal().Height = 4; // scaled to the track's 20 rows: width (9 x 20 - 1) / 4
    track = MRectT<int>(0, 0, 99, 19);
    horizontal.GetValuePositionRange(tracker, style, track, pointer, button, from, to, false);
    EXPECT_EQ(pointer, MVector2DT<int>(44, 20));
    EXPECT_EQ(from, 22);
    EXPECT_EQ(to, 99 - 22);
}

// The knob square is as wide as the bitmap, 40, whatever the bitmap's height. In a control 60 high
// it is centred on rows 10 to 49, and the text rectangle uses those rows less the border.
TEST(MTexturedStyleTest, KnobTextsShareTheRowsOfTheKnobSquare)
{
    TexturedStyle style;
    auto image = std::make_unique<MTexturedPainters::Painter::Image>();
    image->Bitmap.Create(MVector2DT<int>(40, 200));
    style.Knob.Image.GetNormal().Images.push_back(std::move(image));
    style.Kinds[MControlType::Knob].Border = MVector2DT<int>(2, 3);
    MControl knob;
    knob.ControlType = MControlType::Knob;
    knob.Size = MVector2DT<int>(100, 60);
    EXPECT_EQ(style.Knob.GetKnobSize(style), 40);
    // Left and right are the control's edges less 2, giving 2 and 97; top and bottom are the
    // square's edges less 3, giving 13 and 46.
    EXPECT_EQ(style.Knob.GetClientRect(style, knob), MRectT<int>(2, 13, 97, 46));
    style.Knob.EnableValueButton = 1;
    // The texts now start after the knob: its last column 39 plus the border of 2 gives 41. The
    // rows do not change.
    EXPECT_EQ(style.Knob.GetClientRect(style, knob), MRectT<int>(41, 13, 97, 46)) << "beside the knob";
    // The test sets neither this pointer nor the arc flag below, so the style has to connect the
    // images to the knob's value itself.
    EXPECT_EQ(style.Knob.Image.GetNormal().Value, &style.Knob.Value) << "the knob image follows the knob's value";
    EXPECT_EQ(style.Knob.ImageArc.GetNormal().Arc, 1);
}

//==============================================================================
// Loading control painters from package elements

namespace
{
/** A textured style holding a package with a 40 x 20 grey bitmap "grey" and a 2 x 2 one "pixels" (200 and 100). */
struct LoadedStyle : PackagedTexturedStyle
{
    // Red and blue are equal in both bitmaps, so checks on their pixels cannot tell those two
    // channels apart.
    LoadedStyle()
        : PackagedTexturedStyle({{"grey", stylepackage::SolidTGA(40, 20, 128, 128, 128, 255), true},
                                 {"pixels", stylepackage::SolidTGA(2, 2, 200, 100, 200, 255), false}})
    {
    }
};
} // namespace

// An attribute missing on an inner element is taken from the one around it, down to the image. A
// value that is present but unknown does not inherit: the unknown op gives AlphaBlend, although
// the control asks for copy.
TEST(MTexturedStyleTest, PainterAttributesPassDownFromControlToStateToImage)
{
    LoadedStyle loaded;
    MTexturedPainters::ControlPainter painter = loaded.Load(
        "<button gradienttype='Horizontal' op='copy' hcorner='6' minw='10' color='FF000080'>"
        "<normal><image id='grey'/></normal>"
        "<hl gradienttype='' op='NoSuchOperation' color='FF0000'><image id='grey' minw='14' Oversampling='1'/></hl>"
        "</button>");
    const MTexturedPainters::Painter& normal = painter.GetNormal();
    EXPECT_EQ(normal.GradientType, MGradientType::Horizontal) << "inherited";
    EXPECT_EQ(normal.Op, MColorOp::Copy) << "names match without regard to case";
    // Eight digits carry the alpha in the last pair. Six digits, as in the highlighted state, mean
    // fully opaque.
    EXPECT_EQ(normal.Color, MColor(0xFF, 0x00, 0x00, 0x80));
    ASSERT_EQ(normal.Images.size(), 1u);
    // Both corners of 6 take 12 pixels, so the given minimum of 10 leaves nothing between them and
    // is raised to 12 + 1 = 13. The highlighted image's own 14 is already above 12 and stays.
    EXPECT_EQ(normal.Images[0]->MinW, 13) << "at most twice the corner: one more";
    EXPECT_EQ(normal.Images[0]->HCorner, 6);
    EXPECT_EQ(normal.ImageSize, MVector2DT<int>(40, 20));

    const MTexturedPainters::Painter& hl = painter.Painters[MTexturedPainters::StateHighlighted];
    EXPECT_TRUE(hl.IsLoaded());
    EXPECT_EQ(hl.GradientType, MGradientType::VerticalDouble) << "an empty value is the fallback, not inherited";
    EXPECT_EQ(hl.Op, MColorOp::AlphaBlend);
    EXPECT_EQ(hl.Color, MColor(0xFF, 0x00, 0x00, 0xFF));
    EXPECT_EQ(hl.Images[0]->MinW, 14);
    // A state without an element stays unloaded; it does not become a copy of the control's
    // attributes.
    EXPECT_FALSE(painter.Painters[MTexturedPainters::StateClicked].IsLoaded());
    EXPECT_EQ(painter.BorderX, 2) << "the default border";
}

// With no state elements inside, the control element itself supplies the normal painter, so a
// plain coloured panel needs neither a state nor an image.
TEST(MTexturedStyleTest, AControlElementWithoutStatesStillLoadsItsNormalPainter)
{
    LoadedStyle loaded;
    MTexturedPainters::ControlPainter painter = loaded.Load("<panel color='102030' cornersize='5' normalalpha='300'/>");
    EXPECT_TRUE(painter.GetNormal().IsLoaded());
    EXPECT_FALSE(painter.GetNormal().HasImages());
    EXPECT_EQ(painter.GetNormal().Color, MColor(0x10, 0x20, 0x30, 0xFF));
    EXPECT_EQ(painter.GetNormal().CornerSize, 5);
    // Alphas are held in eight bits, so 300 comes back as 300 - 256 = 44 and is not limited to
    // 255.
    EXPECT_EQ(painter.Alphas[MTexturedPainters::StateNormal], 300 & 255) << "kept in its low byte";
}

// The expected values fit a pivot of 127. Doubled, 100 becomes 127 - 54 = 73, while 200 becomes
// 127 + 146 = 273 and is limited to 255. Halved, 200 becomes 127 + 36.5 and is cut to 163.
TEST(MTexturedStyleTest, ContrastAndBrightnessChangeImagePixelsAroundMidGrey)
{
    LoadedStyle loaded;
    MTexturedPainters::ControlPainter doubled = loaded.Load("<c><normal><image id='pixels' changecontrast='2'/></normal></c>");
    const MColor twice = doubled.GetNormal().Images[0]->Bitmap.Pixel(0, 0);
    EXPECT_EQ(twice, MColor(255, 73, 255, 255)) << "200 to 255, 100 to 73";
    // The same package image is loaded again with another factor. The result 163 starts from 200;
    // had the first loading changed the shared bitmap to 255, it would be 191 here.
    MTexturedPainters::ControlPainter halved = loaded.Load("<c><normal><image id='pixels' changecontrast='0.5'/></normal></c>");
    EXPECT_EQ(halved.GetNormal().Images[0]->Bitmap.Pixel(0, 0).R, 163);
}

// Inversion turns 0x20 into 255 - 0x20 = 0xDF. It must happen where the attribute is read and not
// again when the colour is inherited, since a second inversion would bring back 0x20.
TEST(MTexturedStyleTest, InvertedStyleColoursInvertAColourOnceWhereItIsGiven)
{
    LoadedStyle loaded;
    loaded.Style.InvertColors = true;
    MTexturedPainters::ControlPainter state = loaded.Load("<c><normal color='202020'/></c>");
    EXPECT_EQ(state.GetNormal().Color, MColor(0xDF, 0xDF, 0xDF, 0xFF));
    // Both states inherit the colour that was already inverted on the control element.
    MTexturedPainters::ControlPainter control = loaded.Load("<c color='202020'><normal/><hl/></c>");
    EXPECT_EQ(control.GetNormal().Color, MColor(0xDF, 0xDF, 0xDF, 0xFF));
    EXPECT_EQ(control.Painters[MTexturedPainters::StateHighlighted].Color, MColor(0xDF, 0xDF, 0xDF, 0xFF));
}

// The scale reaches the border only together with an oversampled image. The bitmap is first
// reduced by its oversampling, 40 / 2 = 20, and then scaled by 1.5 to 30.
TEST(MTexturedStyleTest, BordersOfOversampledImagesFollowTheScaleDividedByTheOversampling)
{
    LoadedStyle loaded;
    loaded.Style.ResizeFactor = 1.5;
    MTexturedPainters::ControlPainter sampled =
        loaded.Load("<c borderx='4'><normal><image id='grey' Oversampling='2'/></normal></c>");
    EXPECT_EQ(sampled.BorderX, 3) << "ConvertStandardX(4) = 6, divided by 2";
    EXPECT_EQ(sampled.GetNormal().Images[0]->Bitmap.GetWidth(), 30) << "ConvertStandardX(40 / 2)";
    // Without oversampling the border keeps its given 4 despite the scale of 1.5.
    MTexturedPainters::ControlPainter plain = loaded.Load("<c borderx='4'><normal><image id='grey'/></normal></c>");
    EXPECT_EQ(plain.BorderX, 4);
}

//==============================================================================
// Tracker painting

namespace
{
/** The clip rectangles a drawing set, in order. */
std::vector<std::string> Clips(const MRecordingDrawer& drawer)
{
    // A call counts only if it starts with the name; 12 is the length of that prefix with its
    // space, so just the rectangle is kept.
    std::vector<std::string> clips;
    for (const std::string& call : drawer.Calls)
        if (call.rfind("SetClipRect ", 0) == 0)
            clips.push_back(call.substr(12));
    return clips;
}
} // namespace

// The track is painted in the parts outside the selection, the selection in its own part, and the
// full rectangle is set again at the end so that later drawing is not cut off. The parts meet
// without overlapping, because the column of the value itself belongs to the selection.
TEST(MTexturedStyleTest, TrackerTrackAndSelectionAreClippedAroundTheValues)
{
    TexturedStyle style;
    MControl tracker;
    tracker.Size = MVector2DT<int>(100, 20);
    MTexturedDescriptors::TrackerDescriptor& horizontal = style.Tracker;
    FillWith(horizontal.Image, MTexturedPainters::StateNormal, MColor(1, 1, 1, 255));
    FillWith(horizontal.Selector, MTexturedPainters::StateNormal, MColor(2, 2, 2, 255));
    const MRectT<int> whole(0, 0, 99, 19);
    // Stands for a missing ratio, which is different from 0: a missing first ratio selects from
    // the start, and two missing ones select the whole track.
    const double none = MTexturedDescriptors::NoRatio;
    struct Case
    {
        // Start and end of the selection as fractions of the track. For 0.25 and 0.5 the positions
        // are trunc(24.5) = 24 and 49, which leaves 0 to 23 and 50 to 99 as plain track.
        double Ratio1, Ratio2;
        std::vector<std::string> Clips;
    };
    // from 0, to 99: a position is 0 + trunc(98 x ratio).
    const Case cases[] = {
        {none, 0.5, {"(50,0,99,19)", "(0,0,49,19)", "(0,0,99,19)"}},           // start to value
        {0.25, 0.5, {"(0,0,23,19)", "(50,0,99,19)", "(24,0,49,19)", "(0,0,99,19)"}}, // interval
        {none, none, {"(0,0,99,19)", "(0,0,99,19)"}},                          // no value: all selected
        {none, 0.0, {"(1,0,99,19)", "(0,0,0,19)", "(0,0,99,19)"}},             // a single column
    };
    for (const Case& c : cases)
    {
        // A new drawer for each case keeps the clips of one case out of the next.
        MRecordingDrawer drawer(100, 20);
        drawer.RecordQueries = false;
        drawer.SetControlState(Enabled);
        drawer.Reset();
        EXPECT_TRUE(horizontal.Paint(tracker, drawer, style, c.Ratio1, c.Ratio2, whole, Enabled, false));
        EXPECT_EQ(Clips(drawer), c.Clips) << c.Ratio1 << " " << c.Ratio2;
    }

    // Vertically the selection runs from the value down to the bottom.
    MTexturedDescriptors::TrackerDescriptor& vertical = style.VTracker;
    // The span is to - from - 1 in both directions, 98 across and -100 upwards. Row 49 is the
    // first selected one, so the plain track above ends at 48.
    vertical.Vertical = 1;
    FillWith(vertical.Image, MTexturedPainters::StateNormal, MColor(1, 1, 1, 255));
    FillWith(vertical.Selector, MTexturedPainters::StateNormal, MColor(2, 2, 2, 255));
    tracker.Size = MVector2DT<int>(20, 100);
    MRecordingDrawer drawer(20, 100);
    drawer.RecordQueries = false;
    drawer.SetControlState(Enabled);
    drawer.Reset();
    vertical.Paint(tracker, drawer, style, none, 0.5, MRectT<int>(0, 0, 19, 99), Enabled, false);
    // from 99, to 0: span -100, position 99 + trunc(-50) = 49.
    EXPECT_EQ(Clips(drawer), (std::vector<std::string>{"(0,0,19,48)", "(0,49,19,99)", "(0,0,19,99)"}));
}

// Paint returns false when it has drawn a pointer, and true for the progress bar as well as for
// trackers whose descriptor has no pointer.
TEST(MTexturedStyleTest, TrackerPointersLieOverTheValueTextAndProgressBarsHaveNone)
{
    TexturedStyle style;
    MControl tracker;
    tracker.Size = MVector2DT<int>(100, 20);
    MTexturedDescriptors::TrackerDescriptor& horizontal = style.Tracker;
    horizontal.EnablePointer = 1;
    // Resizing is switched off so that the pointer keeps its 8 x 6 pixels; otherwise it would be
    // scaled to the track's rows.
    horizontal.ResizePointerX = 0;
    horizontal.ResizePointerY = 0;
    FillWith(horizontal.Pointer, MTexturedPainters::StateNormal, MColor(3, 3, 3, 255));
    horizontal.Pointer.GetNormal().Width = 8;
    horizontal.Pointer.GetNormal().Height = 6;
    const double none = MTexturedDescriptors::NoRatio;
    MRecordingDrawer drawer(100, 20);
    drawer.RecordQueries = false;
    drawer.SetControlState(Enabled);
    drawer.Reset();
    EXPECT_FALSE(horizontal.Paint(tracker, drawer, style, none, 0.5, MRectT<int>(0, 0, 99, 19), Enabled, false));
    // from 4, to 95 (half the pointer in from each end): 4 + trunc(90 x 0.5) = 49; the pointer
    // is centred on it and down the track: x 45 to 52, y 7 to 12.
    bool found = false;
    // Rectangle and colour must occur in the same call; two separate searches could be satisfied
    // by two different calls.
    for (const std::string& call : drawer.Calls)
        found = found || (call.find("(45,7,52,12)") != std::string::npos && call.find("#030303FF") != std::string::npos);
    EXPECT_TRUE(found);

    // The descriptor still has its pointer enabled, so it is the control's type that keeps the
    // pointer from being drawn.
    tracker.ControlType = MControlType::ProgressBar;
    MRecordingDrawer bar(100, 20);
    bar.RecordQueries = false;
    bar.SetControlState(Enabled);
    bar.Reset();
    EXPECT_TRUE(horizontal.Paint(tracker, bar, style, 0.0, 0.5, MRectT<int>(0, 0, 99, 19), Enabled, false));
    for (const std::string& call : bar.Calls)
        EXPECT_EQ(call.find("#030303FF"), std::string::npos) << call;
}

// The public queries take the value button setting from the tracker's own flag, where the earlier
// tests passed it as an argument. Button, ratio and client area must follow the flag together, or
// clicks and text would no longer match the painted track.
TEST(MTexturedStyleTest, TrackerQueriesFollowTheTrackersValueButtonFlag)
{
    TexturedStyle style;
    MControl parent;
    MTracker tracker(parent, "t");
    tracker.Size = MVector2DT<int>(100, 20);
    style.Tracker.EnableValueButton = 1;
    style.Tracker.ValueButton.GetNormal().Width = 60;
    style.Tracker.BorderSize = 2;
    ASSERT_TRUE(tracker.HasValueFlag(MValueFlags::StyleClientArea)) << "trackers show the value button by default";
    EXPECT_EQ(style.GetTrackerButtonArea(tracker), MRectT<int>(39, 0, 99, 19));
    EXPECT_DOUBLE_EQ(style.GetTrackerRatio(tracker, 36), 1.0);
    // The track runs from 2 to 36, so 19 gives 17 / 34 = 0.5 and -15 gives -17 / 34 = -0.5.
    // Callers have to limit the ratio themselves.
    EXPECT_DOUBLE_EQ(style.GetTrackerRatio(tracker, 19), 0.5);
    EXPECT_DOUBLE_EQ(style.GetTrackerRatio(tracker, -15), -0.5) << "not clamped";
    MRectT<int> outer, inner;
    style.SetupControlClientArea(tracker, outer, inner);
    EXPECT_EQ(inner, MRectT<int>(39, 0, 99, 19)) << "the value text goes into the value button";

    // Only the tracker's flag changes; the descriptor keeps its button enabled. The track is then
    // the full width, ending at 99 - 2 = 97.
    tracker.SetValueFlag(MValueFlags::StyleClientArea, false);
    EXPECT_EQ(style.GetTrackerButtonArea(tracker), MRectT<int>(0, 0, -1, -1));
    EXPECT_DOUBLE_EQ(style.GetTrackerRatio(tracker, 97), 1.0) << "the whole track less the border";
    style.SetupControlClientArea(tracker, outer, inner);
    EXPECT_NE(inner, MRectT<int>(39, 0, 99, 19));

    MVTracker vertical(parent, "v");
    vertical.Size = MVector2DT<int>(20, 100);
    style.VTracker.Vertical = 1;
    style.VTracker.EnableValueButton = 1;
    EXPECT_EQ(style.GetVTrackerButtonArea(vertical), MRectT<int>(0, 83, 19, 99));
    vertical.SetValueFlag(MValueFlags::StyleClientArea, false);
    EXPECT_EQ(style.GetVTrackerButtonArea(vertical), MRectT<int>(0, 0, -1, -1));
}

TEST(MTexturedStyleTest, TrackerBackgroundsPaintTheirBoundValues)
{
    using Int = MValueNumber<int, int, 1, 0>;
    TexturedStyle style;
    MTexturedDescriptors::TrackerDescriptor& horizontal = style.Tracker;
    FillWith(horizontal.Image, MTexturedPainters::StateNormal, MColor(1, 1, 1, 255));
    FillWith(horizontal.Selector, MTexturedPainters::StateNormal, MColor(2, 2, 2, 255));
    MControl parent;
    struct Case
    {
        const char* Name;
        // Either value may be null. A maximum alone gives the same picture as a single value, a
        // selection from the start up to it. The test itself deletes none of these values; each is
        // given to one tracker with the flag set to true.
        Int* Value;
        Int* MaxValue;
        std::vector<std::string> Clips;
    };
    // As the descriptor draws them: none selects the whole track; one value from the start to
    // it (the first ratio is "none"); two values between them.
    const Case cases[] = {
        {"no value", nullptr, nullptr, {"(0,0,99,19)", "(0,0,99,19)"}},
        {"one value", new Int(Int::StorageType(50), 0, 100), nullptr, {"(50,0,99,19)", "(0,0,49,19)", "(0,0,99,19)"}},
        {"only a maximum", nullptr, new Int(Int::StorageType(50), 0, 100),
         {"(50,0,99,19)", "(0,0,49,19)", "(0,0,99,19)"}},
        {"an interval", new Int(Int::StorageType(25), 0, 100), new Int(Int::StorageType(50), 0, 100),
         {"(0,0,23,19)", "(50,0,99,19)", "(24,0,49,19)", "(0,0,99,19)"}},
    };
    for (const Case& c : cases)
    {
        MTracker tracker(parent, "t", c.Value, true, c.MaxValue, true);
        tracker.Size = MVector2DT<int>(100, 20);
        MRecordingDrawer drawer(100, 20);
        drawer.RecordQueries = false;
        drawer.SetControlState(Enabled);
        drawer.Reset();
        // The qualified name calls this class's own version, whatever a class derived from it may
        // declare.
        EXPECT_TRUE(style.MTexturedStyle::PaintBackground(tracker, drawer)) << c.Name;
        EXPECT_EQ(Clips(drawer), c.Clips) << c.Name;
    }

    // The tracker's value-button flag decides whether the descriptor's value button is drawn.
    horizontal.EnableValueButton = 1;
    // 40 x 1.3 = 52 fits into the 100 pixels, so the flag alone decides whether the button
    // appears.
    horizontal.ValueButton.GetNormal().Width = 40;
    FillWith(horizontal.ValueButton, MTexturedPainters::StateNormal, MColor(4, 4, 4, 255));
    MTracker tracker(parent, "t", new Int(Int::StorageType(50), 0, 100), true, nullptr, false);
    tracker.Size = MVector2DT<int>(100, 20);
    for (const bool flag : {true, false})
    {
        tracker.SetValueFlag(MValueFlags::StyleClientArea, flag);
        Drawn drawn(Enabled);
        style.MTexturedStyle::PaintBackground(tracker, drawn.Drawer);
        EXPECT_EQ(drawn.Has("#040404FF"), flag);
    }

    // A vertical tracker selects from its value down to the bottom.
    MTexturedDescriptors::TrackerDescriptor& vertical = style.VTracker;
    vertical.Vertical = 1;
    FillWith(vertical.Image, MTexturedPainters::StateNormal, MColor(1, 1, 1, 255));
    FillWith(vertical.Selector, MTexturedPainters::StateNormal, MColor(2, 2, 2, 255));
    // The value 50 lies at row 49, and the selection covers that row and those below it.
    MVTracker level(parent, "v", new Int(Int::StorageType(50), 0, 100), true);
    level.Size = MVector2DT<int>(20, 100);
    MRecordingDrawer drawer(20, 100);
    drawer.RecordQueries = false;
    drawer.SetControlState(Enabled);
    drawer.Reset();
    style.MTexturedStyle::PaintBackground(level, drawer);
    EXPECT_EQ(Clips(drawer), (std::vector<std::string>{"(0,0,19,48)", "(0,49,19,99)", "(0,0,19,99)"}));
}

// One call to Paint has to produce the value button, the knob frame and both texts, each
// recognised by its own rectangle or string.
TEST(MTexturedStyleTest, AKnobBesideItsValueButtonPaintsButtonKnobAndBothTexts)
{
    TexturedStyle style;
    auto image = std::make_unique<MTexturedPainters::Painter::Image>();
    image->Bitmap.Create(MVector2DT<int>(40, 400));
    MTexturedDescriptors::RotatorDescriptor& descriptor = style.Knob;
    descriptor.Image.GetNormal().Images.push_back(std::move(image));
    descriptor.Image.GetNormal().Loaded = 1;
    descriptor.EnableValueButton = 1;
    FillWith(descriptor.ValueButton, MTexturedPainters::StateNormal, MColor(5, 5, 5, 255));
    descriptor.ValueButton.GetNormal().Height = 20;
    MControl knob;
    knob.ControlType = MControlType::Knob;
    knob.Size = MVector2DT<int>(100, 60);
    // The control asks for upper case while the descriptor turns it off for the name. The label
    // must then appear as "Gain", and the control's flag has to be set again afterwards.
    knob.Flags.UpperCase = true;
    descriptor.UpperCaseName = 0;
    MTexturedDescriptors::KnobFace face;
    face.Label = MStringT<60>("Gain");
    face.ValueText = MStringT<60>("-6 dB");

    // Declared before the drawer that points to it, so it outlives that drawer.
    MFont font;
    Drawn drawn(Enabled);
    drawn.Drawer.Font = &font;
    descriptor.Paint(style, drawn.Drawer, knob, face, Enabled);
    // T = 40: the square spans rows 10 to 49 (middle 29); the 20-row button runs from the knob's
    // last column to the right edge, centred on the middle.
    EXPECT_TRUE(drawn.Has("(39,19,99,38)")) << "value button";
    EXPECT_TRUE(drawn.Has("(0,10,39,49)")) << "knob frame";
    EXPECT_TRUE(drawn.Has("\"Gain\"")) << "label";
    EXPECT_TRUE(drawn.Has("\"-6 dB\"")) << "value text";
    EXPECT_TRUE(knob.Flags.UpperCase) << "restored after the label";
}

//==============================================================================
// The style's geometry and inversion by control kind

namespace
{
// Shifts all four edges, so the size stays the same; a content offset may move the area but must
// not resize it.
MRectT<int> Moved(MRectT<int> rect, int x, int y)
{
    return MRectT<int>(rect.Left + x, rect.Top + y, rect.Right + x, rect.Bottom + y);
}
} // namespace

// Each kind is first measured with a zero offset, and the later rectangles are compared with that
// base, so the checks do not depend on how borders are worked out.
TEST(MTexturedStyleTest, ClickedControlsMoveTheirContentAndInvertWhereTheirKindAsks)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(200, 100));
    TexturedStyle style;
    for (MControlType::Enum kind : {MControlType::Button, MControlType::Panel})
    {
        style.Kinds[kind].Border = MVector2DT<int>(2, 3);
        style.Kinds[kind].ContentOffset = MVector2DT<int>(0, 0);
    }
    style.Button.ContentMoveX = 1;
    style.Button.ContentMoveY = 2;
    for (MControlType::Enum kind : {MControlType::Button, MControlType::Panel})
    {
        MControl control(window, "c");
        control.ControlType = kind;
        control.Size = MVector2DT<int>(60, 20);
        // This flag alone moves nothing, as the released checks show; the extra move appears once
        // the left button is down as well.
        control.Flags.ShowPressed = true;
        MRectT<int> baseOuter, baseInner, outer, inner;
        style.Kinds[kind].ContentOffset = MVector2DT<int>(0, 0);
        style.SetupControlClientArea(control, baseOuter, baseInner);
        style.Kinds[kind].ContentOffset = MVector2DT<int>(3, -1);
        style.SetupControlClientArea(control, outer, inner);
        EXPECT_EQ(outer, Moved(baseOuter, 3, -1)) << "released: the kind's offset";
        EXPECT_EQ(inner, Moved(baseInner, 3, -1));
        control.Flags.LeftButtonDown = true;
        style.SetupControlClientArea(control, outer, inner);
        // A button adds its own move to the kind's offset: 3 + 1 = 4 and -1 + 2 = 1. A panel has
        // no such move and stays at 3 and -1.
        const int x = kind == MControlType::Button ? 4 : 3, y = kind == MControlType::Button ? 1 : -1;
        EXPECT_EQ(outer, Moved(baseOuter, x, y)) << "pressed: a button's content moves further";
        EXPECT_EQ(inner, Moved(baseInner, x, y));
    }

    // Invert when clicked reverses the control's own inversion while the clicked bit is set.
    MControl button(window, "b");
    button.ControlType = MControlType::Button;
    const MControlState::Set released(MControlState::StateEnabled);
    const MControlState::Set clicked(MControlState::StateEnabled | MControlState::StatePressed);
    EXPECT_FALSE(style.IsInverted(button, clicked)) << "the kind does not ask";
    style.Kinds[MControlType::Button].InvertClicked = true;
    EXPECT_FALSE(style.IsInverted(button, released));
    EXPECT_TRUE(style.IsInverted(button, clicked));
    // The two inversions cancel each other: a control that is already inverted looks normal while
    // clicked.
    button.Flags.Inverted = true;
    EXPECT_TRUE(style.IsInverted(button, released));
    EXPECT_FALSE(style.IsInverted(button, clicked));
    EXPECT_EQ(style.GetBorderSize(MControlType::Button, true), MVector2DT<int>(2, 3)) << "inner and outer are one";
    EXPECT_EQ(style.GetBorderSize(MControlType::Button, false), MVector2DT<int>(2, 3));
}

// The reverse of the client area calculation: the texts' size goes in and the size the whole
// control needs comes out.
TEST(MTexturedStyleTest, KnobsAndScrollBarsSizeAroundTheirClientArea)
{
    TexturedStyle style;
    auto image = std::make_unique<MTexturedPainters::Painter::Image>();
    image->Bitmap.Create(MVector2DT<int>(40, 200));
    style.Knob.Image.GetNormal().Images.push_back(std::move(image));
    style.Kinds[MControlType::Knob].Border = MVector2DT<int>(2, 2);
    MControl knob;
    knob.ControlType = MControlType::Knob;
    // The width is 50 plus two borders of 2. The texts need only 24 rows, so the knob's 40 decides
    // the height.
    EXPECT_EQ(style.ClientAreaSizeToSize(knob, MVector2DT<int>(50, 20), 0), MVector2DT<int>(54, 40));
    style.Knob.EnableValueButton = 1;
    // The knob's 40 columns are now added to the 54 for the texts. In the next case the texts are
    // taller than the knob, so the height becomes 50 + 4 = 54.
    EXPECT_EQ(style.ClientAreaSizeToSize(knob, MVector2DT<int>(50, 20), 0), MVector2DT<int>(94, 40)) << "texts beside";
    EXPECT_EQ(style.ClientAreaSizeToSize(knob, MVector2DT<int>(10, 50), 0), MVector2DT<int>(54, 54));

    MControl bar;
    bar.ControlType = MControlType::HScrollBar;
    MTexturedPainters::Painter& track = style.HScrollBar.Image.GetNormal();
    track.Width = 10;
    track.Height = 10;
    style.HScrollBar.ScrollBarSize = 12;
    // The bar size of 12 is a lower limit for both directions and wins over the 10 x 10 track. A
    // client width of 30 is above it and is kept, without any border added.
    EXPECT_EQ(style.ClientAreaSizeToSize(bar, MVector2DT<int>(0, 0), 0), MVector2DT<int>(12, 12));
    EXPECT_EQ(style.ClientAreaSizeToSize(bar, MVector2DT<int>(30, 5), 0), MVector2DT<int>(30, 12));
    double value = 0;
    track.Width = 20;
    track.Height = 5;
    track.Value = &value;
    EXPECT_EQ(style.ClientAreaSizeToSize(bar, MVector2DT<int>(0, 0), 0), MVector2DT<int>(20, 20))
        << "a track bound to a value counts its width both ways";
    // The value is declared after the style and is destroyed before it, so the painter must not
    // keep pointing to it.
    track.Value = nullptr;
}

// The collapsed height is whatever stays visible: 8 + 8 without a caption, 26 + 8 with one, and
// just 26 when the background lies under the caption, where no border is added.
TEST(MTexturedStyleTest, CollapsedPanelsKeepTheirCaptionAndOneCaptionInstanceServesEveryInitialisation)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(200, 100));
    TexturedStyle style;
    style.Kinds[MControlType::Panel].Border = MVector2DT<int>(8, 8);
    MTexturedDescriptors::CaptionDescriptor& caption = style.CaptionPainters[MTexturedStyle::CaptionPanel].Captions[0];
    caption.CaptionHeight = 26;
    caption.CaptionImageHeight = 26;

    MControl panel(window, "p");
    panel.ControlType = MControlType::Panel;
    panel.Size = MVector2DT<int>(120, 80);
    EXPECT_EQ(style.GetCollapsedControlSize(panel), MVector2DT<int>(0, 16)) << "no caption: both borders";
    style.InitControl(panel);
    EXPECT_EQ(panel.Tags.GetObject(MTexturedStyle::CaptionInstanceTag), nullptr) << "no caption, no instance";
    style.DestroyControl(panel);
    EXPECT_EQ(panel.SubControls.Count, 0);

    // From here on the panel has a caption, which changes both its collapsed size and whether
    // InitControl creates an instance.
    panel.CaptionType = MCaptionType::Small;
    EXPECT_EQ(style.GetCollapsedControlSize(panel).Y, 34) << "caption and the bottom border";
    caption.BackgroundUnderCaption = 1;
    EXPECT_EQ(style.GetCollapsedControlSize(panel).Y, 26);

    style.InitControl(panel);
    const auto* instance = panel.Tags.GetObject(MTexturedStyle::CaptionInstanceTag);
    ASSERT_NE(instance, nullptr);
    // Initialising again must find the instance stored in the tags and reuse it; creating a second
    // one would leave two caption panels inside the control.
    style.InitControl(panel);
    EXPECT_EQ(panel.Tags.GetObject(MTexturedStyle::CaptionInstanceTag), instance);
    EXPECT_EQ(panel.SubControls.Count, 1) << "one caption panel";
    // One call undoes both initialisations: it clears the tag and removes the caption panel, so
    // the control is left as it was before.
    style.DestroyControl(panel);
    EXPECT_EQ(panel.Tags.GetObject(MTexturedStyle::CaptionInstanceTag), nullptr);
    EXPECT_EQ(panel.SubControls.Count, 0);
}
