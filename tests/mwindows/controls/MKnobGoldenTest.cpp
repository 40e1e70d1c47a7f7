/*
 * Paints one tall sheet per scale and compares it with a stored image. For each of the three
 * containers it fills a grid, states downwards and kinds and values across, shows it in a window,
 * takes a screenshot and copies that into the sheet. Positions are given in design units and
 * converted by the style, so one layout serves both scales. The style has to be initialized and
 * made current before the first window is created, and is taken out again before the function
 * ends.
 */
#include "mwindows/controls/MKnob.h"

#include "raster/MDrawerToMBitmap.h"
#include "mwindows/controls/MStatic.h"
#include "mwindows/controls/MValueButton.h"
#include "mwindows/core/MControlContainers.h"
#include "mwindows/styles/MTexturedStyle.h"
#include "mwindows/values/MValueUnits.h"

#include "../../common/GoldenImage.h"
#include "../core/MInteractionTestSupport.h"
#include "../styles/StylePackageSupport.h"

#include <gtest/gtest.h>

//==============================================================================
// Knobs, rotators and value buttons in the built-in package "Charcoal", painted by the textured
// style and drawn by the software drawer into a window of the headless window system, at
// factors 1 and 2: each at 0, half and full value (a knob also alone, without name and value text), in the
// states normal, hovered, focused, pressed and disabled, inside a control, a display and an
// editor. Goldens in tests/mwindows/data/golden, rewritten with KESTOWE_UPDATE_GOLDEN=1.
//==============================================================================

namespace
{
// Controls of this type get their State from the test, so hover, focus and press can be painted
// without mouse or keyboard input.
template <class T>
using Stated = MStatedControl<T>;

struct StateRow
{
    const char* Name;
    unsigned char Bits;
};

// Pressed carries the hover bit too, as when the button is held down over a control. Disabled is
// the row without any bit, which is how the enabled flag is derived further down.
const StateRow States[] = {
    {"Normal", MControlState::StateEnabled},
    {"Hover", MControlState::StateEnabled | MControlState::StateHover},
    {"Focused", MControlState::StateEnabled | MControlState::StateFocused},
    {"Pressed", MControlState::StateEnabled | MControlState::StatePressed | MControlState::StateHover},
    {"Disabled", 0},
};

class MKnobGoldenTest : public stylepackage::FontFixture
{
protected:
    MBitmap Sheet(const char* resize)
    {
        MTestGUI gui;
        MTexturedStyle style;
        stylepackage::InitializeBuiltIn(style, gui.Module, resize);
        gui.Module.CurrentStyle = &style;
        const auto x = [&style](int value) { return style.ConvertStandardX(value); };
        const auto y = [&style](int value) { return style.ConvertStandardY(value); };
        // Both edges are converted, not the width, so neighbouring cells meet without gaps from
        // rounding. Right and bottom are inclusive, hence the -1: if a unit is two pixels, left 10
        // and width 5 give columns 20 to 29, and the next cell starts at 30.
        const auto rect = [&](int left, int top, int width, int height) {
            return MRectT<int>(x(left), y(top), x(left + width) - 1, y(top + height) - 1);
        };

        // Design units: a state column, then the cells of a row; five rows per container. Each
        // container is drawn in a window of its own (a window fits the headless screen), and the
        // three are stacked into one sheet.
        constexpr int Gap = 6, LabelWidth = 52, RowHeight = 48, TitleHeight = 18;
        struct Cell
        {
            enum Kind
            {
                Knob,
                KnobAlone,
                Rotator,
                ValueButton
            } What;
            double Ratio;
            int Width;
        };
        const Cell cells[] = {
            {Cell::Knob, 0, 104},      {Cell::Knob, 0.5, 104},    {Cell::Knob, 1, 104},
            {Cell::KnobAlone, 0.5, 56}, {Cell::Rotator, 0, 104},  {Cell::Rotator, 0.5, 104},
            {Cell::Rotator, 1, 104},   {Cell::ValueButton, 0, 64}, {Cell::ValueButton, 0.5, 64},
            {Cell::ValueButton, 1, 64},
        };
        // The widths add up to 872 units. With the label column and the gaps a block is 936 wide
        // and the window 948; five rows make a block 252 high and the window 282.
        int cellsWidth = 0;
        for (const Cell& cell : cells)
            cellsWidth += cell.Width;
        const int rows = static_cast<int>(std::size(States));
        const int blockWidth = LabelWidth + cellsWidth + 2 * Gap;
        const int blockHeight = rows * RowHeight + 2 * Gap;
        const int width = 2 * Gap + blockWidth;
        const int height = TitleHeight + blockHeight + 2 * Gap;
        const char* containers[] = {"In a control", "In a display", "In an editor"};

        MBitmap sheet;
        // The converted height is multiplied, not the height in units, because the windows and
        // their offsets in the sheet are whole multiples of y(height). Converting 3 * height could
        // round differently.
        sheet.Create(MVector2DT<int>(x(width), 3 * y(height)));
        MDrawerToMBitmap sheetDrawer(&sheet);
        for (int block = 0; block < 3; ++block)
        {
            MControl& window = gui.MakeWindow("knobs", MVector2DT<int>(x(width), y(height)));
            window.ControlType = MControlType::Window;
            PlaceControl<MStatic>(window, rect(Gap, Gap, blockWidth, TitleHeight), "title",
                                  MContent(containers[block], MSet<char>(0x18)));
            const MRectT<int> area = rect(Gap, Gap + TitleHeight, blockWidth, blockHeight);
            // The area is the same for all three; the type of the container is what leads the
            // style to a different look for the controls inside.
            MControl* container = nullptr;
            if (block == 0)
                container = &PlaceControl<MControlContainer>(window, area, "c");
            else if (block == 1)
                container = &PlaceControl<MDisplayContainer>(window, area, "d");
            else
                container = &PlaceControl<MEditorContainer>(window, area, "e");
            for (int row = 0; row < rows; ++row)
            {
                // Rows and cells are placed relative to the container, so they start at the gap
                // again and not below the title.
                const int rowTop = Gap + row * RowHeight;
                const MControlState::Set state(States[row].Bits);
                PlaceControl<MStatic>(*container, rect(Gap, rowTop, LabelWidth, RowHeight), "state",
                                      MContent(States[row].Name, MSet<char>(0x18)));
                int left = Gap + LabelWidth;
                for (const Cell& cell : cells)
                {
                    // The control receives the value together with the flag true and owns it from
                    // then on, so nothing is deleted here.
                    auto* value = new MValuePercents(MValuePercents::StorageType(cell.Ratio), 0, 1);
                    // Leaves 6 units free to the right of a control and 2 above and below it, so
                    // that neighbours do not touch.
                    const MRectT<int> place = rect(left, rowTop + 2, cell.Width - 6, RowHeight - 4);
                    MControlValueVerticalDragging* control = nullptr;
                    switch (cell.What)
                    {
                        case Cell::Knob:
                        case Cell::KnobAlone:
                        {
                            const bool alone = cell.What == Cell::KnobAlone;
                            auto& knob =
                                PlaceControl<Stated<MKnob>>(*container, place, "knob", alone ? "" : "Gain", value, true);
                            knob.State = state;
                            if (alone)
                            {
                                // As wide as the style makes a knob without name and value text.
                                knob.ShowValueText = false;
                                int clientWidth = 0, clientHeight = 0;
                                knob.GetMinimalClientAreaSize(clientWidth, clientHeight);
                                knob.Size.X = style.ClientAreaSizeToSize(knob, {clientWidth, clientHeight}, 0).X;
                            }
                            control = &knob;
                            break;
                        }
                        case Cell::Rotator:
                        {
                            auto& rotator = PlaceControl<Stated<MRotator>>(*container, place, "rotator", "Mix", value, true);
                            rotator.State = state;
                            control = &rotator;
                            break;
                        }
                        case Cell::ValueButton:
                        {
                            // A value button is 20 units high and centred in its row of 48, so it
                            // starts 14 units below the row's top.
                            auto& button = PlaceControl<Stated<MValueButton>>(
                                *container, rect(left, rowTop + (RowHeight - 20) / 2, cell.Width - 6, 20), "value", value,
                                true);
                            button.State = state;
                            control = &button;
                            break;
                        }
                    }
                    // Keeps the control's own enabled flag in line with the state being shown: it
                    // is false for the row with no bits and true for the others.
                    control->SetEnabled(States[row].Bits != 0);
                    left += cell.Width;
                }
            }

            gui.Show(window);
            // Marks the whole window, hands the queued areas on and paints them, in this order, so
            // that the screenshot shows the finished controls.
            window.Invalidate();
            gui.Windows.PerformQueuedInvalidations();
            gui.System->PaintPending();
            MBitmap shot;
            // This cannot be a fatal assertion, since those need a function returning void and
            // this one returns the sheet.
            EXPECT_TRUE(gui.System->GetScreenshot(window, shot));
            const int top = block * y(height);
            sheetDrawer.BitBlt(MRectT<int>(0, top, shot.Size.X - 1, top + shot.Size.Y - 1), shot,
                               MVector2DT<int>(0, 0), 255, MColorOp::Copy);
            // The picture has been copied into the sheet, so the window can go before the next
            // block makes its own.
            delete &window;
        }
        // The style is destroyed before the GUI, which was declared first, so the module must not
        // keep pointing at it.
        gui.Module.CurrentStyle = nullptr;
        return sheet;
    }
};
} // namespace

TEST_F(MKnobGoldenTest, KnobsRotatorsAndValueButtonsAtFactorOne)
{
    // Scale and file name belong together: "1" is compared with the 1x image, "2" in the next test
    // with the 2x image.
    EXPECT_EQ(GoldenImage::Compare(Sheet("1"), "controls_knobs_1x"), "");
}

TEST_F(MKnobGoldenTest, KnobsRotatorsAndValueButtonsAtFactorTwo)
{
    EXPECT_EQ(GoldenImage::Compare(Sheet("2"), "controls_knobs_2x"), "");
}
