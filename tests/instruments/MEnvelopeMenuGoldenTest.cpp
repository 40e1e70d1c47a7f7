#include "instruments/MEnvelopeMenu.h"

#include "instruments/MEnvelopeGraph.h"
#include "instruments/MGraphEditor.h"
#include "raster/MDrawerToMBitmap.h"
#include "mwindows/styles/MTexturedStyle.h"

#include "../common/GoldenImage.h"
#include "../mwindows/styles/StylePackageSupport.h"
#include "../mwindows/support/MTestGUI.h"

#include <gtest/gtest.h>

//==============================================================================
// The envelope graph menu in the built-in package "Charcoal", drawn by the software drawer at
// factors 1 and 2: for one point (the point's caption, curvature "Stairs") and for all five
// points of an envelope. Goldens in tests/instruments/data/golden, rewritten with
// KESTOWE_UPDATE_GOLDEN=1.
//==============================================================================

namespace
{
class MEnvelopeMenuGoldenTest : public stylepackage::FontFixture
{
protected:
    /** The menu window for the first `targetCount` of five points (5: all of them). */
    MBitmap Shot(const char* resize, int targetCount)
    {
        MEnvelopeGraph graph;
        MBitmap shot;
        {
            MTestGUI gui;
            // A screen that holds the menu at factor 2, as a screen of that factor would.
            gui.System->Screens = {MRectT<int>(0, 0, 3839, 2159)};
            MTexturedStyle style;
            stylepackage::InitializeBuiltIn(style, gui.Module, resize);
            gui.Module.CurrentStyle = &style;
            MControl& window = gui.MakeWindow("host", MVector2DT<int>(300, 200));
            window.ControlType = MControlType::Window;
            auto* editor = new MGraphEditor(window, "Graph");
            window.SetClientLayout(editor);
            editor->AddGraph(graph, 1);
            gui.Show(window);

            MEnvelope& envelope = *graph.Envelope;
            const double ys[] = {0.1, 0.8, 0.4, 0.6, 0.2};
            for (int i = 0; i < 5; ++i)
                envelope.Points.Add(new MEnvelopeItem(i * 0.25, ys[i]));
            envelope.GetPoint(0).Type = MEnvelopeItemType::Stairs;
            envelope.GetPoint(0).Flags |= MEnvelopeItem::FlagLocked;
            envelope.SnapToGridX = true;
            MEnvelopeTargets targets;
            for (int i = 0; i < targetCount; ++i)
                targets.Add(&envelope.GetPoint(i));
            {
                MEnvelopeGraphMenu menu(*editor, graph, MVector2DT<int>(20, 20), targets, 1);
                menu.WindowFlags.MoveToScreenCenter = false;
                menu.WindowFlags.AutoSaveState = false;
                gui.Show(menu);
                gui.Windows.PerformQueuedInvalidations();
                gui.System->PaintPending();
                EXPECT_TRUE(gui.System->GetScreenshot(menu, shot));
            }
            gui.Module.CurrentStyle = nullptr;
        }
        return shot;
    }
};

TEST_F(MEnvelopeMenuGoldenTest, OnePointAtFactorOne)
{
    EXPECT_EQ(GoldenImage::Compare(Shot("1", 1), "envelope_menu_one_1x"), "");
}

TEST_F(MEnvelopeMenuGoldenTest, OnePointAtFactorTwo)
{
    EXPECT_EQ(GoldenImage::Compare(Shot("2", 1), "envelope_menu_one_2x"), "");
}

TEST_F(MEnvelopeMenuGoldenTest, AllPointsAtFactorOne)
{
    EXPECT_EQ(GoldenImage::Compare(Shot("1", 5), "envelope_menu_all_1x"), "");
}

TEST_F(MEnvelopeMenuGoldenTest, AllPointsAtFactorTwo)
{
    EXPECT_EQ(GoldenImage::Compare(Shot("2", 5), "envelope_menu_all_2x"), "");
}
} // namespace
