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

#include <string>
#include <vector>

//==============================================================================
// Contact sheets of the built-in package's control painters, drawn by the software drawer at
// factors 1 and 2: one column per painter, one row per control state (normal, highlighted,
// clicked, disabled). Goldens in tests/mwindows/data/golden, rewritten with
// KESTOWE_UPDATE_GOLDEN=1.
//==============================================================================

namespace
{
using TexturedStyle = TexturedTestStyle;

/** One column of the sheet: a painter from an element path, its cell size and how it is drawn. */
struct Column
{
    std::vector<const char*> Path;
    MVector2DT<int> Size;
    bool Stretch = true;
    /** Set for frame strips: the value whose frame is shown. */
    double Value = -1;
};

class MTexturedGoldenTest : public stylepackage::FontFixture
{
protected:
    MBitmap Sheet(const char* resize)
    {
        stylepackage::InitializeBuiltIn(Style, Module, resize);

        const std::vector<Column> columns = {
            {{"panel", "image"}, {48, 28}},
            {{"control", "image"}, {48, 28}},
            {{"display", "image"}, {48, 28}},
            {{"edit", "image"}, {48, 20}},
            {{"value", "image"}, {48, 20}},
            {{"button", "image"}, {56, 22}},
            {{"captionbutton", "image"}, {20, 20}},
            {{"checkbox", "on"}, {16, 16}, false},
            {{"checkbox", "off"}, {16, 16}, false},
            {{"checkbox", "grayed"}, {16, 16}, false},
            {{"radiobutton", "on"}, {16, 16}, false},
            {{"radiobutton", "off"}, {16, 16}, false},
            {{"tracker", "image"}, {64, 16}},
            {{"tracker", "selector"}, {40, 16}},
            {{"progressbar", "selector"}, {48, 12}},
            {{"hscrollbar", "image"}, {56, 12}},
            {{"hscrollbar", "locator"}, {24, 12}},
            {{"tabset", "item"}, {40, 20}},
            {{"tabset", "selecteditem"}, {40, 20}},
            {{"menu", "selecteditem"}, {48, 18}},
            {{"listcontrol", "selector"}, {48, 18}},
            {{"knob", "image"}, {40, 40}, true, 0.3},
        };
        const unsigned char states[] = {MControlState::StateEnabled,
                                        MControlState::StateEnabled | MControlState::StateHover,
                                        MControlState::StateEnabled | MControlState::StatePressed, 0};
        const int gap = Style.ConvertStandardX(6);
        int width = gap, height = gap;
        for (const Column& column : columns)
            width += Style.ConvertStandardX(column.Size.X) + gap;
        int rowHeight = 0;
        for (const Column& column : columns)
            rowHeight = std::max(rowHeight, Style.ConvertStandardY(column.Size.Y));
        height += 4 * (rowHeight + gap);

        MBitmap sheet;
        sheet.Create(MVector2DT<int>(width, height));
        MDrawerToMBitmap drawer(&sheet);
        drawer.FillRectangle(MRectT<int>(0, 0, width - 1, height - 1), Style.MainColors[0], MColorOp::Copy);
        MControl control;
        int x = gap;
        for (const Column& column : columns)
        {
            MXmlItem* element = &Style.GetResources();
            for (const char* name : column.Path)
                element = element->GetSubItem(MStringT<60>(name));
            MTexturedPainters::ControlPainter painter;
            painter.Load(*element, Style, column.Stretch ? 0 : 1);
            double value = column.Value;
            if (value >= 0)
                for (MTexturedPainters::Painter& state : painter.Painters)
                    state.Value = &value;
            const int w = Style.ConvertStandardX(column.Size.X), h = Style.ConvertStandardY(column.Size.Y);
            for (int row = 0; row < 4; ++row)
            {
                const int y = gap + row * (rowHeight + gap) + (rowHeight - h) / 2;
                painter.Paint(control, drawer, MRectT<int>(x, y, x + w - 1, y + h - 1), MControlState::Set(states[row]),
                              column.Stretch);
            }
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
    EXPECT_EQ(GoldenImage::Compare(Sheet("1"), "textured_painters_1x"), "");
}

TEST_F(MTexturedGoldenTest, BuiltInPackagePaintersAtFactorTwo)
{
    EXPECT_EQ(GoldenImage::Compare(Sheet("2"), "textured_painters_2x"), "");
}
