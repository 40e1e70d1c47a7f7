/*
 * Paints complete generator editors into bitmaps and compares the assembled sheets with stored
 * images. Editors stacks three editor states in one sheet, and IconsAndMenu combines the shape
 * icons with the opened menu. Both make their own GUI and style, paint through Paint, copy the
 * shots with Blit and hand back a bitmap that no longer needs the windows.
 */
#include "instruments/MOscillatorEditor.h"

#include "raster/MDrawerToMBitmap.h"
#include "instruments/MOscillatorViewer.h"
#include "mwindows/controls/MMenu.h"
#include "mwindows/styles/MTexturedStyle.h"

#include "../common/GoldenImage.h"
#include "../mwindows/styles/StylePackageSupport.h"
#include "../mwindows/support/MTestGUI.h"

#include <gtest/gtest.h>

//==============================================================================
// The signal generator editor in the built-in package "Charcoal", drawn by the software drawer
// at factors 1 and 2: normal mode (shape 3.4, a custom-sample depth, the reported position),
// harmonics mode with 32 and with 256 harmonics; and a sheet of the four shape-button icons with
// the shape menu. Goldens in tests/instruments/data/golden, rewritten with KESTOWE_UPDATE_GOLDEN=1.
//==============================================================================

namespace
{
class MOscillatorEditorGoldenTest : public stylepackage::FontFixture
{
protected:
    static void Blit(MDrawerToMBitmap& drawer, MBitmap& shot, int left, int top)
    {
        // The rectangle includes its right and bottom edges, hence the -1: a shot 520 wide at left
        // 0 covers the columns 0 to 519.
        drawer.BitBlt(MRectT<int>(left, top, left + shot.Size.X - 1, top + shot.Size.Y - 1), shot,
                      MVector2DT<int>(0, 0), 255, MColorOp::Copy);
    }

    static void Paint(MTestGUI& gui, MControl& window, MBitmap& shot)
    {
        // The order matters: the invalidation is queued first, then carried out, then painted, and
        // the screenshot is taken last so that it holds the current state.
        window.Invalidate();
        gui.Windows.PerformQueuedInvalidations();
        gui.System->PaintPending();
        EXPECT_TRUE(gui.System->GetScreenshot(window, shot));
    }

    MBitmap Editors(const char* resize)
    {
        MTestGUI gui;
        MTexturedStyle style;
        stylepackage::InitializeBuiltIn(style, gui.Module, resize);
        gui.Module.CurrentStyle = &style;
        const int width = style.ConvertStandardX(520);
        const int height = style.ConvertStandardY(300);
        MBitmap sheet;
        // Three blocks of equal height lie one below the other; block 2 starts at 2 * height.
        sheet.Create(MVector2DT<int>(width, 3 * height));
        MDrawerToMBitmap sheetDrawer(&sheet);
        // Indexed by the block number. The 0 for block 0 is a filler, because normal mode takes
        // the other branch.
        const int counts[] = {0, 32, 256};
        for (int block = 0; block < 3; ++block)
        {
            MControl& window = gui.MakeWindow("generator", MVector2DT<int>(width, height));
            window.ControlType = MControlType::Window;
            auto* editor = new MOscillatorEditor(window, "Generator");
            window.SetClientLayout(editor);
            MOscillator& oscillator = *editor->Oscillator;
            if (block == 0)
            {
                oscillator.EditedNormal.Shape = 3.4;
                oscillator.EditedNormal.StepDepth = 0.25;
                // Just the flag is set; no sample is loaded here. It puts the editor in the state
                // of an oscillator with a custom sample.
                oscillator.Normal.CustomSampleLoaded = true;
                oscillator.EditedNormal.CustomSampleDepth = 0.3;
                oscillator.HighlightPosition = 0.4;
            }
            else
            {
                oscillator.Mode = MOscillatorMode::Harmonics;
                oscillator.Harmonics.HarmonicsCount = counts[block];
                for (int k = 0; k < MOscillator::HarmonicCount; ++k)
                {
                    // Fixed formulas keep the picture repeatable: the magnitudes fall as 1, 0.5,
                    // 0.333 and the phases run 0, 0.37, 0.74, 0.11. The whole arrays are filled,
                    // also where 32 harmonics are in use.
                    oscillator.EditedHarmonics.Magnitudes[k] = 1.0f / (k + 1);
                    oscillator.EditedHarmonics.Phases[k] = static_cast<float>((k * 37) % 100) / 100.0f;
                }
                // The count was written straight to the field, so the axis labels have to be
                // rebuilt before painting.
                editor->ActualiseHarmonicsAxisRenderer();
            }
            // The settings were written to the fields without an event, so they are taken over and
            // rendered here before the window is shown.
            oscillator.InitializeByEdited();
            oscillator.Initialize();
            gui.Show(window);
            MBitmap shot;
            Paint(gui, window, shot);
            Blit(sheetDrawer, shot, 0, block * height);
            // The sheet already holds the copied pixels, so the window can go before the next
            // block makes its own.
            delete &window;
        }
        MEventProcessor::Global.ExecuteEvents();
        // The style is a local declared after gui and is therefore destroyed first. The module's
        // pointer to it is cleared before that, and after the last queued events have run.
        gui.Module.CurrentStyle = nullptr;
        return sheet;
    }

    MBitmap IconsAndMenu(const char* resize)
    {
        MTestGUI gui;
        MTexturedStyle style;
        stylepackage::InitializeBuiltIn(style, gui.Module, resize);
        gui.Module.CurrentStyle = &style;
        MControl& window = gui.MakeWindow("generator", MVector2DT<int>(style.ConvertStandardX(520),
                                                                          style.ConvertStandardY(300)));
        window.ControlType = MControlType::Window;
        auto* editor = new MOscillatorEditor(window, "Generator");
        window.SetClientLayout(editor);
        gui.Show(window);

        MOnClickParams click;
        click.Sender = editor->Viewer;
        // Executed immediately, so the menu can be fetched on the next line without running the
        // queue.
        editor->Viewer->OnRightClick.ExecuteImmediately(click);
        MControl* menu = gui.Module.GetPopupMenu();
        MBitmap menuShot;
        if (menu != nullptr)
            Paint(gui, *menu, menuShot);

        // The icons as the style would show them: the shape colour over the window colour.
        const MColor background(0x30, 0x33, 0x36, 255);
        const MColor ink = style.GetColor(MStdColor::Shape, editor, MControlState::Set());
        // Two rows of 30 pixels, one for each ink. The menu is placed below them, from y = 60.
        const int iconsHeight = 2 * 30;
        MBitmap sheet;
        // At least four columns of 40 pixels wide, or as wide as the menu if that is wider.
        sheet.Create(MVector2DT<int>(std::max(menuShot.Size.X, 4 * 40), iconsHeight + menuShot.Size.Y));
        MDrawerToMBitmap drawer(&sheet);
        drawer.FillRectangle(MRectT<int>(0, 0, sheet.Size.X - 1, sheet.Size.Y - 1), background, MColorOp::Copy);
        MAlphaMask* masks[] = {&editor->SineMask, &editor->TriangleMask, &editor->RectangleMask, &editor->SawMask};
        // Icon i starts at x = 4 + 40 * i, so at 4, 44, 84 and 124. The first row uses the style's
        // shape colour and the second draws the same mask in opaque black. The cells keep their
        // pixel size at both factors; the masks bring their own size.
        for (int i = 0; i < 4; ++i)
        {
            MAlphaMask& mask = *masks[i];
            drawer.AlphaMask(MRectT<int>(4 + 40 * i, 4, 4 + 40 * i + mask.Size.X - 1, 4 + mask.Size.Y - 1), mask,
                             MVector2DT<int>(0, 0), ink, MColorOp::AlphaBlend);
            drawer.AlphaMask(MRectT<int>(4 + 40 * i, 34, 4 + 40 * i + mask.Size.X - 1, 34 + mask.Size.Y - 1), mask,
                             MVector2DT<int>(0, 0), MColor(0, 0, 0, 255), MColorOp::AlphaBlend);
        }
        if (menu != nullptr)
            Blit(drawer, menuShot, 0, iconsHeight);
        delete &window;
        MEventProcessor::Global.ExecuteEvents();
        gui.Module.CurrentStyle = nullptr;
        return sheet;
    }
};

TEST_F(MOscillatorEditorGoldenTest, NormalAndHarmonicsModeAtFactorOne)
{
    EXPECT_EQ(GoldenImage::Compare(Editors("1"), "oscillatoreditor_1x"), "");
}

TEST_F(MOscillatorEditorGoldenTest, NormalAndHarmonicsModeAtFactorTwo)
{
    EXPECT_EQ(GoldenImage::Compare(Editors("2"), "oscillatoreditor_2x"), "");
}

TEST_F(MOscillatorEditorGoldenTest, ShapeIconsAndMenuAtFactorOne)
{
    EXPECT_EQ(GoldenImage::Compare(IconsAndMenu("1"), "oscillatorshapes_1x"), "");
}

TEST_F(MOscillatorEditorGoldenTest, ShapeIconsAndMenuAtFactorTwo)
{
    EXPECT_EQ(GoldenImage::Compare(IconsAndMenu("2"), "oscillatorshapes_2x"), "");
}
} // namespace
