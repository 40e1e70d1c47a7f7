#include "mwindows/styles/MTexturedStyle.h"

#include "mwindows/core/MControl.h"

#include "../../common/MRecordingDrawer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

//==============================================================================
// The textured style's item painting (list check marks and backgrounds, tree marks and lines,
// tabs, menu-bar entries, splitters), tracker geometry and knob client rectangles, with painters
// set up in code and a recording drawer.
//==============================================================================

namespace
{
/** The textured style with the module's side left out. */
class TexturedStyle : public MTexturedStyle
{
public:
    MStringT<60> GetInfo() const override { return MStringT<60>(); }
    bool PaintBackground(MControl&, MDrawer&) override { return false; }
    double GetTrackerRatio(MTracker&, int) override { return 0; }
    MRectT<int> GetTrackerButtonArea(MTracker&) override { return MRectT<int>(); }
    MRectT<int> GetVTrackerButtonArea(MVTracker&) override { return MRectT<int>(); }
    void ProcessScrollBarMouseEvent(MScrollBar&, const MSystemEventParams&) override {}
    MStdCursor::Enum GetScrollBarCursor(MScrollBar&, const MVector2DT<int>&, MCursor**) override
    {
        return MStdCursor::Arrow;
    }
};

/** A control painter whose normal painter fills with one colour (the alpha byte tells painters apart). */
void FillWith(MTexturedPainters::ControlPainter& painter, int state, MColor color)
{
    MTexturedPainters::Painter& p = painter.Painters[state];
    p.Loaded = 1;
    p.Color = color;
    p.Gradient = 0;
    p.CornerType = MCornerType::Normal;
}

struct Drawn
{
    MRecordingDrawer Drawer;
    explicit Drawn(MControlState::Set state)
    {
        Drawer.RecordQueries = false;
        Drawer.SetControlState(state);
        Drawer.Reset();
    }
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
    for (const Case& c : {Case{0, "mask 7x7"}, Case{1, "mask 9x9"}, Case{2, "mask 11x11"}, Case{3, "mask 9x9"}})
    {
        Drawn drawn(Enabled);
        style.PaintControlCheck(control, drawn.Drawer, MListItemState::Set(c.Check), MRectT<int>(0, 0, 19, 19));
        EXPECT_TRUE(drawn.Has(c.Mask)) << int(c.Check);
    }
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
    control.Flags.SavedInverted = true;
    control.Flags.Inverted = false;

    Drawn plain(Enabled);
    style.PaintControlItem(control, plain.Drawer, MRectT<int>(0, 0, 9, 9), MListItemState::Set(MListItemState::Enabled), false);
    EXPECT_TRUE(plain.Drawer.Calls.empty());
    EXPECT_TRUE(control.Flags.Inverted) << "the saved inversion is restored";

    Drawn both(Enabled);
    style.PaintControlItem(control, both.Drawer, MRectT<int>(0, 0, 9, 9),
                           MListItemState::Set(MListItemState::Enabled | MListItemState::Selected), true);
    ASSERT_EQ(both.Drawer.Calls.size(), 2u);
    EXPECT_NE(both.Drawer.Calls[0].find("#010203FF"), std::string::npos);
    EXPECT_NE(both.Drawer.Calls[1].find("#040506FF"), std::string::npos);

    control.ControlType = MControlType::Menu;
    Drawn menu(Enabled);
    style.PaintControlItem(control, menu.Drawer, MRectT<int>(0, 0, 9, 9),
                           MListItemState::Set(MListItemState::Enabled | MListItemState::Selected), false);
    EXPECT_TRUE(menu.Has("#070809FF"));
}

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
    Drawn tiny(Enabled);
    style.PaintTreeControlParentCross(control, tiny.Drawer, MRectT<int>(0, 0, 1, 1), 0, 0, true);
    EXPECT_TRUE(tiny.Has("FillCircle (0,0) 0 ")) << "a radius below 0 is clamped";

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

    Drawn entry(Enabled);
    style.PaintMenuBarItem(control, entry.Drawer, MRectT<int>(0, 0, 9, 9), false, false);
    EXPECT_TRUE(entry.Has("#020202FF")) << "an entry passed as disabled uses the disabled painter";

    Drawn dragged(Enabled);
    style.PaintSplitter(control, dragged.Drawer, MRectT<int>(0, 0, 3, 29), MOrientation::Vertical, true);
    EXPECT_TRUE(dragged.Has("#040404FF")) << "dragging counts as clicked";
    Drawn rows(Enabled);
    style.PaintSplitter(control, rows.Drawer, MRectT<int>(0, 0, 29, 3), MOrientation::Horizontal, false);
    EXPECT_TRUE(rows.Has("#050505FF"));
}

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
    EXPECT_EQ(style.GetTrackerButtonAreaOf(tracker, false, false), MRectT<int>(0, 0, -1, -1));
    EXPECT_DOUBLE_EQ(style.GetTrackerRatioAt(tracker, true, 2), 0.0);
    EXPECT_DOUBLE_EQ(style.GetTrackerRatioAt(tracker, true, 36), 1.0) << "the track ends at 38 less the border";

    tracker.Size = MVector2DT<int>(70, 20); // 78 does not fit: no button, the whole track
    EXPECT_EQ(style.GetTrackerButtonAreaOf(tracker, false, true), MRectT<int>(0, 0, -1, -1));
    EXPECT_DOUBLE_EQ(style.GetTrackerRatioAt(tracker, true, 67), 1.0);

    style.VTracker.Vertical = 1;
    style.VTracker.EnableValueButton = 1;
    tracker.Size = MVector2DT<int>(20, 100);
    EXPECT_EQ(style.GetTrackerButtonAreaOf(tracker, true, true), MRectT<int>(0, 83, 19, 99))
        << "at least 16 standard pixels high, at the bottom";
}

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
    int from = 0, to = 0;
    vertical.GetValuePositionRange(tracker, style, track, pointer, button, from, to, false);
    EXPECT_EQ(pointer, MVector2DT<int>(0, 10));
    EXPECT_EQ(from, 99 - 5);
    EXPECT_EQ(to, 0 + 5);

    MTexturedDescriptors::TrackerDescriptor& horizontal = style.Tracker;
    horizontal.EnablePointer = 1;
    horizontal.Pointer.GetNormal().Width = 8;
    horizontal.Pointer.GetNormal().Height = 4; // scaled to the track's 20 rows: width (9 x 20 - 1) / 4
    track = MRectT<int>(0, 0, 99, 19);
    horizontal.GetValuePositionRange(tracker, style, track, pointer, button, from, to, false);
    EXPECT_EQ(pointer, MVector2DT<int>(44, 20));
    EXPECT_EQ(from, 22);
    EXPECT_EQ(to, 99 - 22);
}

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
    EXPECT_EQ(style.Knob.GetClientRect(style, knob), MRectT<int>(2, 13, 97, 46));
    style.Knob.EnableValueButton = 1;
    EXPECT_EQ(style.Knob.GetClientRect(style, knob), MRectT<int>(41, 13, 97, 46)) << "beside the knob";
    EXPECT_EQ(style.Knob.Image.GetNormal().Value, &style.Knob.Value) << "the knob image follows the knob's value";
    EXPECT_EQ(style.Knob.ImageArc.GetNormal().Arc, 1);
}
