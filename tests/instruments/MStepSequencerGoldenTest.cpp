/*
 * Paints the step sequencer window and a sheet of its type icons into bitmaps and compares each
 * with a stored image. The fixture fills fixed steps, builds an editor on them and passes it to
 * Shot, which shows it, paints it and takes the screenshot. The inputs contain nothing random, so
 * a difference comes from the drawing and not from the data. The second fixture repeats the window
 * pictures at factor 2.
 */
#include "instruments/MStepSequencerEditor.h"

#include "instruments/MOscillator.h"
#include "raster/MDrawerToMBitmap.h"

#include "../common/GoldenImage.h"
#include "../mwindows/controls/DialogTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

//==============================================================================
// The step sequencer window in the built-in package "Charcoal", drawn by the software drawer at
// factors 1 and 2: with bars (no oscillator) and with an oscillator's rendered shape, types and
// quantization; and the 37 step type icons. Goldens in tests/instruments/data/golden, rewritten
// with KESTOWE_UPDATE_GOLDEN=1.
//==============================================================================

namespace
{
class MStepSequencerGoldenTest : public MDialogTest
{
protected:
    // Whatever should appear in the picture must be set on the editor before this call. The order
    // matters: the invalidation is queued, then performed, then painted, and only then is the
    // screen read.
    MBitmap Shot(MStepSequencerEditor& editor)
    {
        editor.Style = &Style;
        editor.FirstInitialize();
        editor.Show();
        editor.Invalidate();
        Gui.Windows.PerformQueuedInvalidations();
        Gui.System->PaintPending();
        MBitmap shot;
        EXPECT_TRUE(Gui.System->GetScreenshot(editor, shot));
        return shot;
    }

    MBitmap Bars()
    {
        // Declared before the editor, which works on them directly and is destroyed first.
        int count = 12;
        double steps[32] = {};
        for (int i = 0; i < 32; ++i)
            steps[i] = static_cast<float>(std::sin(i * 0.9) * 0.9);
        MStepSequencerEditor editor(*Window, "EnvelopeStepSequencerEditor", "Step sequencer", count, steps, nullptr,
                                    nullptr);
        return Shot(editor);
    }

    MBitmap Shape()
    {
        auto oscillator = std::make_unique<MOscillator>();
        oscillator->Normal.StepItemCount = 8;
        oscillator->Normal.StepBaseLowest = false;
        oscillator->Normal.StepQuantization = 5;
        for (int i = 0; i < 8; ++i)
        {
            // The values climb from -1.0 to 0.75 and the types run 0, 5, 10 up to 35, so each of
            // the eight steps looks different.
            oscillator->EditedNormal.StepValues[i] = -1.0 + 0.25 * i;
            oscillator->Normal.StepTypes[i] = (i * 5) % 37;
        }
        MStepSequencerEditor editor(*Window, "SignalGenerator_StepSequencer", "Step sequencer",
                                    oscillator->Normal.StepItemCount, oscillator->EditedNormal.StepValues,
                                    oscillator.get(), nullptr);
        editor.Graph.SelectedType = 5;
        return Shot(editor);
    }
};

class MStepSequencerGoldenTest2 : public MStepSequencerGoldenTest
{
protected:
    // Set in the constructor because googletest calls SetUp only after construction.
    MStepSequencerGoldenTest2() { Factor = "2"; }
};
} // namespace

TEST_F(MStepSequencerGoldenTest, BarsAtFactorOne)
{
    EXPECT_EQ(GoldenImage::Compare(Bars(), "stepsequencer_bars_1x"), "");
}

TEST_F(MStepSequencerGoldenTest2, BarsAtFactorTwo)
{
    EXPECT_EQ(GoldenImage::Compare(Bars(), "stepsequencer_bars_2x"), "");
}

TEST_F(MStepSequencerGoldenTest, ShapeAtFactorOne)
{
    EXPECT_EQ(GoldenImage::Compare(Shape(), "stepsequencer_shape_1x"), "");
}

TEST_F(MStepSequencerGoldenTest2, ShapeAtFactorTwo)
{
    EXPECT_EQ(GoldenImage::Compare(Shape(), "stepsequencer_shape_2x"), "");
}

TEST_F(MStepSequencerGoldenTest, StepTypeIcons)
{
    // Ten icons a row on the window's background, 4 pixels apart.
    constexpr int size = MStepSequencerEditor::TypeIconSize, gap = 4, columns = 10;
    // Rounds up so the last, partly filled row counts: 37 types give (37 + 9) / 10 = 4 rows.
    const int rows = (MStepSequencerEditor::TypeCount + columns - 1) / columns;
    MBitmap sheet(MVector2DT<int>(columns * (size + gap) + gap, rows * (size + gap) + gap));
    sheet.Fill(MColor(40, 40, 40, 255));
    MDrawerToMBitmap drawer(&sheet);
    for (int type = 0; type < MStepSequencerEditor::TypeCount; ++type)
    {
        MBitmap icon;
        MStepSequencerEditor::DrawTypeIcon(icon, type, *Window);
        // Type 23, for example, goes to column 3 of row 2, both counted from 0.
        const int x = gap + (type % columns) * (size + gap), y = gap + (type / columns) * (size + gap);
        // The rectangle's right and bottom are inclusive, so size - 1 makes it exactly one icon
        // large.
        drawer.BitBlt(MRectT<int>(x, y, x + size - 1, y + size - 1), icon, MVector2DT<int>(0, 0), 255,
                      MColorOp::AlphaBlend);
    }
    EXPECT_EQ(GoldenImage::Compare(sheet, "step_type_icons"), "");
}
