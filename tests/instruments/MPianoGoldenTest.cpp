/*
 * Renders the piano in a fresh test window for each zoom, stacks the two screenshots in one sheet
 * and compares the sheet with a stored picture. Sheet does all the drawing, and the tests differ
 * only in the resize text and the golden's name. The style has to be current in the module before
 * the windows are made, and is detached again before it goes out of scope.
 */
#include "instruments/MPiano.h"

#include "raster/MDrawerToMBitmap.h"
#include "mwindows/controls/MZoomer.h"
#include "mwindows/styles/MTexturedStyle.h"

#include "../common/GoldenImage.h"
#include "../mwindows/styles/StylePackageSupport.h"
#include "../mwindows/support/MTestGUI.h"

#include <gtest/gtest.h>

//==============================================================================
// The piano in the built-in package "Charcoal", drawn by the software drawer at factors 1 and 2:
// at zoom 1 and at zoom 4 (scrolled to middle C) with marked keys, a key both marked and
// highlighted, a highlighted key and a hovered one. Goldens in tests/instruments/data/golden,
// rewritten with KESTOWE_UPDATE_GOLDEN=1.
//==============================================================================

namespace
{
class MPianoGoldenTest : public stylepackage::FontFixture
{
protected:
    MBitmap Sheet(const char* resize)
    {
        MTestGUI gui;
        MTexturedStyle style;
        stylepackage::InitializeBuiltIn(style, gui.Module, resize);
        gui.Module.CurrentStyle = &style;
        const int width = style.ConvertStandardX(420);
        const int height = style.ConvertStandardY(100);
        MBitmap sheet;
        sheet.Create(MVector2DT<int>(width, 2 * height));
        MDrawerToMBitmap sheetDrawer(&sheet);
        std::uint8_t marked[128] = {};
        std::uint8_t highlighted[128] = {};
        // Key 62 is in both arrays, 60 and 61 are only marked, and 64 and 66 only highlighted, so
        // each state appears on a white and a black key. The piano gets pointers to these arrays,
        // which therefore live outside the loop.
        marked[60] = marked[62] = marked[61] = 1;
        highlighted[62] = highlighted[64] = highlighted[66] = 1;
        const int zooms[] = {1, 4};
        for (int block = 0; block < 2; ++block)
        {
            MControl& window = gui.MakeWindow("piano", MVector2DT<int>(width, height));
            window.ControlType = MControlType::Window;
            auto* piano = new MPiano(window, "Piano", MPianoScrollMode::ZoomerWithButtons);
            window.SetClientLayout(piano);
            piano->MarkedKeys = marked;
            piano->HighlightedKeys = highlighted;
            piano->Zoom.Write(zooms[block]);
            gui.Show(window);
            piano->EnsureVisible(60);
            piano->HoveredKey = 65;
            // The key states above are written straight into fields, so the repaint is requested
            // explicitly and carried out before the screenshot.
            window.Invalidate();
            gui.Windows.PerformQueuedInvalidations();
            gui.System->PaintPending();
            MBitmap shot;
            // Not an ASSERT, because those return without a value and cannot be used in a function
            // that returns a bitmap.
            EXPECT_TRUE(gui.System->GetScreenshot(window, shot));
            // Right and bottom are inclusive, hence the - 1. With a height of 100, block 0 fills
            // rows 0 to 99 and block 1 rows 100 to 199.
            sheetDrawer.BitBlt(MRectT<int>(0, block * height, shot.Size.X - 1, block * height + shot.Size.Y - 1), shot,
                               MVector2DT<int>(0, 0), 255, MColorOp::Copy);
            piano->MarkedKeys = nullptr;
            piano->HighlightedKeys = nullptr;
            delete &window;
        }
        // The style is declared after the GUI and so is destroyed first; without this the module
        // would be left pointing at a dead style.
        gui.Module.CurrentStyle = nullptr;
        return sheet;
    }
};

TEST_F(MPianoGoldenTest, ZoomOneAndFourAtFactorOne)
{
    EXPECT_EQ(GoldenImage::Compare(Sheet("1"), "piano_1x"), "");
}

TEST_F(MPianoGoldenTest, ZoomOneAndFourAtFactorTwo)
{
    EXPECT_EQ(GoldenImage::Compare(Sheet("2"), "piano_2x"), "");
}
} // namespace
