/*
 * Two helpers each produce a bitmap that the tests compare with a stored image, once per factor.
 * Sheet calls the style's painting directly for a grid of cells, one column per control kind and
 * one row per state. Window takes the longer way through the test GUI: it makes the style current,
 * builds a window with children, shows and updates it, and copies the surface that was painted.
 * The factor goes in as text when the style is initialised, and the layouts are then computed from
 * the style's scaled lengths, so the larger pictures are painted anew and not enlarged.
 */
#include "mwindows/styles/MTexturedStyle.h"

#include "kernel/MGlobals.h"
#include "mwindows/core/MContent.h"
#include "mwindows/core/MControl.h"
#include "mwindows/styles/MWindows.h"
#include "raster/MDrawerToMBitmap.h"

#include "../../common/GoldenImage.h"
#include "../support/MTestGUI.h"
#include "StylePackageSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

//==============================================================================
// The textured style's background painting with the built-in package, drawn by the software
// drawer at factors 1 and 2: a sheet of every control kind in the seven control states, and a
// window with its caption bar holding a panel (with a caption content), a control, a display and
// an edit field. Goldens in tests/mwindows/data/golden, rewritten with KESTOWE_UPDATE_GOLDEN=1.
//==============================================================================

namespace
{
/** A control that reports a fixed state. */
class StateControl : public MControl
{
public:
    using MControl::MControl;
    // Lets the sheet choose the state directly, without simulating focus, mouse position or
    // pressed buttons.
    MControlState::Set GetControlState() override { return State; }
    MControlState::Set State;
};

/** The seven states the style tells apart, in the order of its state painters. */
const unsigned char States[] = {
    MControlState::StateEnabled,
    MControlState::StateEnabled | MControlState::StateFocused,
    MControlState::StateEnabled | MControlState::StateHover,
    MControlState::StateEnabled | MControlState::StateFocused | MControlState::StateHover,
    MControlState::StateEnabled | MControlState::StatePressed,
    MControlState::StateEnabled | MControlState::StatePressed | MControlState::StateHover,
    0,
};

class MTexturedBackgroundGoldenTest : public stylepackage::FontFixture
{
protected:
    // The style is declared after the GUI whose module it is initialised with, so it is destroyed
    // first.
    MBitmap Sheet(const char* resize)
    {
        MTestGUI gui;
        MTexturedStyle style;
        stylepackage::InitializeBuiltIn(style, gui.Module, resize);
        struct Column
        {
            MControlType::Enum Type;
            MVector2DT<int> Size;
        };
        // Sizes are for factor 1. The order sets each cell's place, so adding or moving a row here
        // shifts the picture and needs new goldens.
        const std::vector<Column> columns = {
            {MControlType::Window, {48, 28}},      {MControlType::Panel, {48, 28}},
            {MControlType::Control, {48, 28}},     {MControlType::Display, {48, 28}},
            {MControlType::Editor, {48, 28}},      {MControlType::Edit, {48, 20}},
            {MControlType::Value, {48, 20}},       {MControlType::Selector, {48, 20}},
            {MControlType::Button, {56, 22}},      {MControlType::CaptionButton, {20, 20}},
            {MControlType::CheckBox, {56, 18}},    {MControlType::TabSet, {48, 22}},
            {MControlType::MenuBar, {48, 20}},     {MControlType::HScrollBar, {56, 12}},
            {MControlType::VScrollBar, {12, 40}},  {MControlType::ProgressBar, {48, 12}},
            {MControlType::Menu, {48, 28}},
        };
        const int gap = style.ConvertStandardX(6);
        int width = gap, rowHeight = 0;
        for (const Column& column : columns)
        {
            width += style.ConvertStandardX(column.Size.X) + gap;
            // The tallest kind sets the height of every row: the vertical scroll bar with 40, or
            // 80 at factor 2. At factor 1 the sheet is 884 wide and 6 + 7 * (40 + 6) = 328 high.
            rowHeight = std::max(rowHeight, style.ConvertStandardY(column.Size.Y));
        }
        const int rows = static_cast<int>(std::size(States));
        const int height = gap + rows * (rowHeight + gap);
        MBitmap sheet;
        sheet.Create(MVector2DT<int>(width, height));
        MDrawerToMBitmap drawer(&sheet);
        // Gives every cell the same known ground for translucent painting. Copy overwrites the new
        // bitmap's pixels instead of blending with them.
        drawer.FillRectangle(MRectT<int>(0, 0, width - 1, height - 1), style.MainColors[0], MColorOp::Copy);

        StateControl parent(gui.Root(), "parent");
        int x = gap;
        for (const Column& column : columns)
        {
            // One control serves the whole column; only its State changes from row to row. It is
            // gone before the next column's control is made under the same parent.
            StateControl control(parent, "cell");
            control.ControlType = column.Type;
            control.Size = MVector2DT<int>(style.ConvertStandardX(column.Size.X), style.ConvertStandardY(column.Size.Y));
            for (int row = 0; row < rows; ++row)
            {
                control.State = MControlState::Set(States[row]);
                // Centres lower kinds in the row: a horizontal scroll bar 12 high in a row of 40
                // starts 14 down, so at y 20 in the first row and 66 in the second.
                const int y = gap + row * (rowHeight + gap) + (rowHeight - control.Size.Y) / 2;
                // Right and bottom are inclusive, hence the -1: a cell 48 wide at x 6 covers 6 to
                // 53.
                const MRectT<int> cell(x, y, x + control.Size.X - 1, y + control.Size.Y - 1);
                // Keeps painting that overruns a cell out of its neighbours.
                MClipRect clip(drawer, cell, 1);
                // Moves the origin to the cell's corner, because the style paints a control in the
                // control's own coordinates.
                MDrawer inCell(&drawer, MVector2DT<int>(x, y), control.Size.X, control.Size.Y);
                // Runs after State is set and again for each state, before the background is
                // painted.
                style.PreparePainting(control);
                style.PaintBackground(control, inCell);
            }
            x += control.Size.X + gap;
        }
        return sheet;
    }

    MBitmap Window(const char* resize)
    {
        MTestGUI gui;
        MTexturedStyle style;
        stylepackage::InitializeBuiltIn(style, gui.Module, resize);
        // Set before the window is made and shown, so that the window paints with this style.
        gui.Module.CurrentStyle = &style;
        const auto scaled = [&style](int x, int y) { return MVector2DT<int>(style.ConvertStandardX(x), style.ConvertStandardY(y)); };
        MControl& window = gui.MakeWindow("window", scaled(260, 150));
        window.ControlType = MControlType::Window;
        window.SetCaption(MStringT<60>("Kestowe"), MCaptionType::Large);
        // The panel has to stay first, since the caption content below goes to
        // window.SubControls[0].
        const struct
        {
            const char* ID;
            MControlType::Enum Type;
            MRectT<int> Rect;
        } children[] = {
            {"panel", MControlType::Panel, {4, 4, 117, 59}},
            {"control", MControlType::Control, {126, 4, 239, 59}},
            {"display", MControlType::Display, {4, 68, 117, 98}},
            {"edit", MControlType::Edit, {126, 74, 239, 94}},
        };
        for (const auto& child : children)
        {
            // The corners are scaled, not the size. With inclusive edges the panel covers 4 to
            // 117, 114 pixels, at factor 1, but 8 to 234, 227 pixels, at factor 2.
            const MVector2DT<int> topLeft = scaled(child.Rect.Left, child.Rect.Top);
            const MVector2DT<int> bottomRight = scaled(child.Rect.Right, child.Rect.Bottom);
            MControl& control = MTestGUI::Place(window, child.ID, {topLeft.X, topLeft.Y, bottomRight.X, bottomRight.Y});
            // Plain controls are enough: the type alone tells the style which background to paint.
            control.ControlType = child.Type;
        }
        // A caption showing a content of its own: an icon beside the text, in the caption's capitals.
        MControl& panel = *window.SubControls[0];
        panel.SetCaption(MStringT<60>(), MCaptionType::Small);
        panel.Flags.UpperCaseCaption = true;
        panel.SetCaptionContent(MContent("Presets", MStdIcon::Presets, MSide::Right));
        gui.Show(window);
        window.Update();
        // Taken after Update has painted and before the window that the surface belongs to is
        // deleted.
        MBitmap copy(gui.System->Find(window)->Surface);
        // Ends only because deleting a window also takes it off the list; going from the last
        // entry leaves the others in place.
        while (gui.Windows.Windows.Count > 0)
            delete gui.Windows.Windows[gui.Windows.Windows.Count - 1];
        // The style is a local that dies before the GUI, so the module must not keep pointing to
        // it.
        gui.Module.CurrentStyle = nullptr;
        return copy;
    }
};
} // namespace

TEST_F(MTexturedBackgroundGoldenTest, EveryKindInTheSevenStatesAtFactorOne)
{
    EXPECT_EQ(GoldenImage::Compare(Sheet("1"), "textured_backgrounds_1x"), "");
}

TEST_F(MTexturedBackgroundGoldenTest, EveryKindInTheSevenStatesAtFactorTwo)
{
    EXPECT_EQ(GoldenImage::Compare(Sheet("2"), "textured_backgrounds_2x"), "");
}

TEST_F(MTexturedBackgroundGoldenTest, AWindowWithItsCaptionBarAtFactorOne)
{
    EXPECT_EQ(GoldenImage::Compare(Window("1"), "textured_window_1x"), "");
}

TEST_F(MTexturedBackgroundGoldenTest, AWindowWithItsCaptionBarAtFactorTwo)
{
    // The window is 520 by 300 here, against 260 by 150 at factor 1, so each factor needs its own
    // golden.
    EXPECT_EQ(GoldenImage::Compare(Window("2"), "textured_window_2x"), "");
}
