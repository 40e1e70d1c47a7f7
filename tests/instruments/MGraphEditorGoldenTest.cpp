/*
 * Renders two set-ups of the graph editor one above the other into a single bitmap and compares
 * that with a stored image. Sheet does the work for both tests, which differ in the resize factor
 * they pass. For each set-up it builds a window, brings the editor's state up to date, forces a
 * paint and copies the screenshot into its half of the sheet.
 */
#include "instruments/MGraphEditor.h"

#include "raster/MDrawerToMBitmap.h"
#include "instruments/MAxisRenderer.h"
#include "mwindows/controls/MZoomer.h"
#include "mwindows/styles/MTexturedStyle.h"

#include "../common/GoldenImage.h"
#include "../mwindows/styles/StylePackageSupport.h"
#include "../mwindows/support/MTestGUI.h"

#include <gtest/gtest.h>

//==============================================================================
// The graph editor in the built-in package "Charcoal", drawn by the software drawer at factors
// 1 and 2: integer and time axes with their grid, zoomed in on X; default percent labels with a
// zoom rectangle, the cross-hair and the position text at the pointer. Goldens in
// tests/instruments/data/golden, rewritten with KESTOWE_UPDATE_GOLDEN=1.
//==============================================================================

namespace
{
class MGraphEditorGoldenTest : public stylepackage::FontFixture
{
protected:
    MBitmap Sheet(const char* resize)
    {
        MTestGUI gui;
        MTexturedStyle style;
        stylepackage::InitializeBuiltIn(style, gui.Module, resize);
        // Set before the windows are made, so that they are laid out and painted in this style.
        gui.Module.CurrentStyle = &style;
        const int width = style.ConvertStandardX(360);
        const int height = style.ConvertStandardY(200);
        MBitmap sheet;
        sheet.Create(MVector2DT<int>(width, 2 * height));
        MDrawerToMBitmap sheetDrawer(&sheet);
        // The editor is given plain pointers to the renderers, so they live outside the loop and
        // outlast the window that uses them.
        MAxisRendererIntegers integers;
        integers.Initialize(0, 100, 50);
        MAxisRendererTimeMS times;
        times.Initialize(0, 10, 2, 1.7e308);
        for (int block = 0; block < 2; ++block)
        {
            MControl& window = gui.MakeWindow("graph", MVector2DT<int>(width, height));
            window.ControlType = MControlType::Window;
            auto* editor = new MGraphEditor(window, "Graph");
            window.SetClientLayout(editor);
            if (block == 0)
            {
                editor->AxisRendererX = &integers;
                editor->AxisRendererY = &times;
                // Shows the middle half of the X range.
                editor->ZoomMinX.Set(0.25);
                editor->ZoomMaxX.Set(0.75);
            }
            gui.Show(window);
            editor->ActualiseState();
            if (block == 1)
            {
                // The gesture is set up directly in flags and fields instead of being played
                // through mouse events.
                editor->SetFlag(MGraphEditor::RectZooming | MGraphEditor::CrossHairX | MGraphEditor::CrossHairY |
                                    MGraphEditor::ShowPosition,
                                true);
                editor->DragStartX = 0.2;
                editor->DragStartY = 0.3;
                editor->DragEndX = 0.6;
                editor->DragEndY = 0.8;
                const MRectT<int>& graph = editor->GraphRect;
                // GraphRect is relative to the editor, so the editor's window position is added.
                // This has to follow ActualiseState, which settles the rectangle.
                gui.System->Pointer = MVector2DT<int>(editor->WindowPosition.X + (graph.Left + graph.Right) / 3,
                                                      editor->WindowPosition.Y + (graph.Top + graph.Bottom) / 2);
            }
            // The order matters: the invalidation is queued, then carried out, then painted, and
            // only then does the screenshot show the new state.
            window.Invalidate();
            gui.Windows.PerformQueuedInvalidations();
            gui.System->PaintPending();
            MBitmap shot;
            // An ASSERT cannot be used here, because it returns without a value and this function
            // returns a bitmap.
            EXPECT_TRUE(gui.System->GetScreenshot(window, shot));
            // The rectangle includes its right and bottom edges, hence the - 1; the second block
            // starts at row height.
            sheetDrawer.BitBlt(MRectT<int>(0, block * height, shot.Size.X - 1, block * height + shot.Size.Y - 1), shot,
                               MVector2DT<int>(0, 0), 255, MColorOp::Copy);
            delete &window;
        }
        // The style is declared after gui and is destroyed first, so the module must not keep
        // pointing to it.
        gui.Module.CurrentStyle = nullptr;
        return sheet;
    }
};

TEST_F(MGraphEditorGoldenTest, AxesAndGesturesAtFactorOne)
{
    EXPECT_EQ(GoldenImage::Compare(Sheet("1"), "grapheditor_1x"), "");
}

TEST_F(MGraphEditorGoldenTest, AxesAndGesturesAtFactorTwo)
{
    EXPECT_EQ(GoldenImage::Compare(Sheet("2"), "grapheditor_2x"), "");
}
} // namespace
