/*
 * Draws the built-in package's painters into one bitmap and compares it with a stored image, and
 * checks the alpha of the dial strips pixel by pixel. Sheet initialises the style at the requested
 * factor, measures the grid, then loads or copies each painter and draws it once per state. Cell
 * sizes are standard pixels converted by the style, so the same table serves both factors. The
 * style must be initialised before anything is measured or loaded.
 */
#include "mwindows/styles/MTexturedStyle.h"

#include "kernel/MGlobals.h"
#include "kernel/MMemoryStream.h"
#include "mwindows/core/MControl.h"
#include "mwindows/styles/MWindows.h"
#include "raster/MDrawerToMBitmap.h"

#include "../../common/GoldenImage.h"
#include "StylePackageSupport.h"
#include "TexturedStyleSupport.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

//==============================================================================
// Contact sheets of the built-in package's control painters, drawn by the software drawer at
// factors 1 and 2: one column per painter, one row per control state (normal, highlighted,
// clicked, focused, disabled). Goldens in tests/mwindows/data/golden, rewritten with
// KESTOWE_UPDATE_GOLDEN=1.
//==============================================================================

namespace
{
using TexturedStyle = TexturedTestStyle;

/** One column of the sheet: a painter from an element path, its cell size and how it is drawn. */
struct Column
{
    // Element names followed one by one from the root of the resources; left empty when Derived is
    // set.
    std::vector<const char*> Path;
    MVector2DT<int> Size;
    // Decides both how the painter is loaded and how it is drawn, so the two always agree within a
    // column.
    bool Stretch = true;
    /** Set for frame strips: the value whose frame is shown. */
    double Value = -1;
    /** Set for painters the style derives rather than loads (the vertical tracker's): drawn as they are. */
    const MTexturedPainters::ControlPainter* Derived = nullptr;
};

class MTexturedGoldenTest : public stylepackage::FontFixture
{
protected:
    MBitmap Sheet(const char* resize)
    {
        // Has to come first: the conversions below depend on the factor, and the derived tracker
        // painters are filled during initialisation.
        stylepackage::InitializeBuiltIn(Style, Module, resize);

        // The order fixes each column's place on the sheet. Inserting, removing or resizing one
        // moves those after it, so both stored images must then be written anew.
        const std::vector<Column> columns = {
            {{"panel", "image"}, {48, 28}},
            {{"control", "image"}, {48, 28}},
            {{"display", "image"}, {48, 28}},
            {{"edit", "image"}, {48, 20}},
            {{"value"}, {48, 20}},
            {{"button", "image"}, {56, 22}},
            {{"captionbutton", "image"}, {20, 20}},
            {{"checkbox", "on"}, {18, 18}, false},
            {{"checkbox", "off"}, {18, 18}, false},
            {{"checkbox", "grayed"}, {18, 18}, false},
            {{"radiobutton", "on"}, {18, 18}, false},
            {{"radiobutton", "off"}, {18, 18}, false},
            {{"menu", "image"}, {48, 36}},
            {{"menu", "selecteditem"}, {48, 18}},
            {{"menu", "selector"}, {48, 18}},
            {{"listcontrol", "selecteditem"}, {48, 18}},
            {{"listcontrol", "selector"}, {48, 18}},
            {{"tabset", "item"}, {40, 20}},
            {{"tabset", "selecteditem"}, {40, 20}},
            {{"menubar", "selecteditem"}, {40, 18}},
            {{"tracker", "image"}, {64, 16}},
            {{"tracker", "selector"}, {40, 16}},
            {{"tracker", "pointer"}, {16, 16}},
            {{"progressbar", "image"}, {64, 12}},
            {{"progressbar", "selector"}, {40, 12}},
            {{"hscrollbar", "image"}, {64, 12}},
            {{"hscrollbar", "locator"}, {24, 12}},
            {{"vscrollbar", "image"}, {12, 44}},
            {{"vscrollbar", "locator"}, {12, 24}},
            {{"splitter", "vimage"}, {6, 40}},
            {{"splitter", "himage"}, {40, 6}},
            {{"knob", "image"}, {40, 40}, true, 0.3},
            {{"rotator", "image"}, {40, 40}, true, 0.7},
            {{}, {16, 64}, true, -1, &Style.VTracker.Image},
            {{}, {16, 40}, true, -1, &Style.VTracker.Selector},
            {{}, {16, 16}, true, -1, &Style.VTracker.Pointer},
        };
        // One entry per row. The last is 0, without the enabled bit, which makes it the disabled
        // row; the others combine that bit with at most one more.
        const unsigned char states[] = {MControlState::StateEnabled,
                                        MControlState::StateEnabled | MControlState::StateHover,
                                        MControlState::StateEnabled | MControlState::StatePressed,
                                        MControlState::StateEnabled | MControlState::StateFocused, 0};
        const int rows = static_cast<int>(std::size(states));
        const int gap = Style.ConvertStandardX(6);
        // Starts with the leading gap; each column and each row then adds its own trailing gap.
        int width = gap, height = gap;
        for (const Column& column : columns)
            width += Style.ConvertStandardX(column.Size.X) + gap;
        int rowHeight = 0;
        for (const Column& column : columns)
            rowHeight = std::max(rowHeight, Style.ConvertStandardY(column.Size.Y));
        // All rows share the height of the tallest cell. At factor 1 that is 64 with a gap of 6,
        // so the sheet is 6 + 5 * 70 = 356 high.
        height += rows * (rowHeight + gap);

        MBitmap sheet;
        sheet.Create(MVector2DT<int>(width, height));
        MDrawerToMBitmap drawer(&sheet);
        // Copy replaces the whole new bitmap, so translucent parts of the painters blend over a
        // known colour and the result is repeatable.
        drawer.FillRectangle(MRectT<int>(0, 0, width - 1, height - 1), Style.MainColors[0], MColorOp::Copy);
        // One plain control serves every cell, since the state is passed to Paint separately and
        // not set on the control.
        MControl control;
        int x = gap;
        for (const Column& column : columns)
        {
            MTexturedPainters::ControlPainter painter;
            // The derived painter is copied, so this column works on its own object and leaves the
            // style's painter alone.
            if (column.Derived != nullptr)
                painter = *column.Derived;
            else
            {
                MXmlItem* element = &Style.GetResources();
                for (const char* name : column.Path)
                    element = element->GetSubItem(MStringT<60>(name));
                painter.Load(*element, Style, column.Stretch ? 0 : 1);
            }
            // The painters keep a pointer to this variable, not its value, so it must live until
            // the last Paint of this column. A negative value leaves the pointers as they were
            // loaded.
            double value = column.Value;
            if (value >= 0)
                for (MTexturedPainters::Painter& state : painter.Painters)
                    state.Value = &value;
            const int w = Style.ConvertStandardX(column.Size.X), h = Style.ConvertStandardY(column.Size.Y);
            for (int row = 0; row < rows; ++row)
            {
                // Centres the cell in its row. At factor 1 a cell 16 high in a row of 64 is moved
                // down by 24, so in the first row it starts at 6 + 24 = 30.
                const int y = gap + row * (rowHeight + gap) + (rowHeight - h) / 2;
                painter.Paint(control, drawer, MRectT<int>(x, y, x + w - 1, y + h - 1), MControlState::Set(states[row]),
                              column.Stretch);
            }
            // Advances by the column's own width, matching the sum that gave the sheet its width.
            x += w + gap;
        }
        return sheet;
    }

    MWindowsModule Module;
    TexturedStyle Style;
};
} // namespace

TEST_F(MTexturedGoldenTest, BuiltInPackagePaintersAtFactorOne)
{
    // Compare returns an empty text on a match; any other text is printed as the failure.
    EXPECT_EQ(GoldenImage::Compare(Sheet("1"), "textured_painters_1x"), "");
}

TEST_F(MTexturedGoldenTest, BuiltInPackagePaintersAtFactorTwo)
{
    EXPECT_EQ(GoldenImage::Compare(Sheet("2"), "textured_painters_2x"), "");
}

TEST_F(MTexturedGoldenTest, EveryFrameOfTheDialStripsHasTheFirstFramesOutline)
{
    // The strips store each later frame's alpha as a difference to the first frame's; the lit arc
    // and the pointer lie over the groove and the body, so every frame has the same outline.
    stylepackage::InitializeBuiltIn(Style, Module, "1");
    for (const char* dial : {"knob", "rotator"})
    {
        MTexturedPainters::ControlPainter painter;
        painter.Load(*Style.GetResources().GetSubItem(MStringT<60>(dial))->GetSubItem(MStringT<60>("image")), Style, -1);
        ASSERT_TRUE(painter.GetNormal().HasImages()) << dial;
        const MBitmap& strip = painter.GetNormal().Images.front()->Bitmap;
        // The frames are square and stacked downwards, so the width of the strip is also the
        // height of one frame.
        const int side = strip.GetWidth();
        // With a single frame the loop below would not run and the outline check would pass
        // without comparing anything.
        ASSERT_GE(strip.GetHeight() / side, 2) << dial;
        int differing = 0, partial = 0;
        for (int frame = 1; frame < strip.GetHeight() / side; ++frame)
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                {
                    const unsigned char first = strip.Pixel(x, y).A;
                    // Row y of a frame lies frame * side rows further down: with side 40, row 5 of
                    // frame 3 is row 125 of the strip.
                    differing += strip.Pixel(x, frame * side + y).A != first ? 1 : 0;
                    // Counts pixels of the first frame once for every later frame. The total has
                    // no meaning of its own; it only has to be above zero.
                    partial += first != 0 && first != 255 ? 1 : 0;
                }
        EXPECT_EQ(differing, 0) << dial;
        EXPECT_GT(partial, 0) << dial << ": the outline is antialiased";
        // A transparent corner and an opaque centre rule out a strip of uniform alpha, which would
        // also have no differing pixels.
        EXPECT_EQ(strip.Pixel(0, 0).A, 0) << dial;
        EXPECT_EQ(strip.Pixel(side / 2, side / 2).A, 255) << dial;
    }
}
