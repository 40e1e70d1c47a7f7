/*
 * Paints envelope editors and a preset preview off screen and compares the pixels with stored
 * images. SetUp builds the envelopes before each test; Editors and Preview then create their own
 * GUI and style for the given factor, paint, and hand back one bitmap. The style has to be current
 * before the window and its control are made, and it is detached again before it goes out of
 * scope. A comparison that succeeds yields an empty string, so a failing test prints the reason.
 */
#include "instruments/MEnvelopeEditor.h"

#include "instruments/MGraphEditor.h"
#include "mwindows/core/MContent.h"
#include "mwindows/styles/MTexturedStyle.h"
#include "raster/MDrawerToMBitmap.h"

#include "../common/GoldenImage.h"
#include "../mwindows/styles/StylePackageSupport.h"
#include "../mwindows/support/MTestGUI.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

//==============================================================================
// The envelope editor control in the built-in package "Charcoal", drawn by the software drawer
// at factors 1 and 2: one envelope in Normal mode (curve types, a smoothed point, a selected and
// a locked point), the same in Drawing mode, a Bells envelope, and the 48 x 48 preset preview.
// Goldens in tests/instruments/data/golden, rewritten with KESTOWE_UPDATE_GOLDEN=1.
//==============================================================================

namespace
{
class MEnvelopeEditorGoldenTest : public stylepackage::FontFixture
{
protected:
    void SetUp() override
    {
        // Both envelopes get identical points, so their two pictures differ only through the mode.
        for (MEnvelope* envelope : {&NormalEnvelope, &DrawingEnvelope})
        {
            Add(*envelope, 0.0, 0.1, MEnvelopeItemType::Mode2, 0.6);
            Add(*envelope, 0.2, 0.8, MEnvelopeItemType::Free1, 0.0);
            Add(*envelope, 0.45, 0.3, MEnvelopeItemType::Stairs, 0.3);
            Add(*envelope, 0.7, 0.9, MEnvelopeItemType::Sines, 0.0);
            Add(*envelope, 1.0, 0.5, MEnvelopeItemType::Mode2, 0.0);
            envelope->GetPoint(1).cx = 0.5;
            envelope->GetPoint(1).c = -0.4;
            // Only the first smoothing value is raised; the second keeps the 0 given by Add, which
            // makes the smoothing at this point uneven.
            envelope->GetPoint(1).SmoothX1 = 0.6;
            envelope->GetPoint(2).Flags |= MEnvelopeItem::FlagSelected;
            envelope->GetPoint(3).Flags |= MEnvelopeItem::FlagLocked;
        }
        DrawingEnvelope.Mode = MEnvelopeMode::Drawing;
        BellsEnvelope.BellsAllowed = true;
        BellsEnvelope.Mode = MEnvelopeMode::Bells;
        Add(BellsEnvelope, 0.0, 0.2, MEnvelopeItemType::Mode2, 0.0);
        Add(BellsEnvelope, 0.3, 0.7, MEnvelopeItemType::Mode2, 0.5);
        Add(BellsEnvelope, 0.6, 0.35, MEnvelopeItemType::Mode2, 0.3);
        Add(BellsEnvelope, 1.0, 0.4, MEnvelopeItemType::Mode2, 0.0);
    }

    // Builds a point with the same smoothing on both sides and a third constructor argument of 0.3
    // for Mode2 or 0.5 for the other types. The list is changed directly, so the change has to be
    // counted by hand.
    static void Add(MEnvelope& envelope, double x, double y, int type, double smoothing)
    {
        auto* point = new MEnvelopeItem(x, y, type == MEnvelopeItemType::Mode2 ? 0.3 : 0.5);
        point->Type = type;
        point->SmoothX1 = point->SmoothX2 = smoothing;
        envelope.Points.Add(point);
        envelope.CountChange();
    }

    /** The three editors one under the other, each 260 x 150 standard units. */
    MBitmap Editors(const char* resize)
    {
        MTestGUI gui;
        MTexturedStyle style;
        stylepackage::InitializeBuiltIn(style, gui.Module, resize);
        gui.Module.CurrentStyle = &style;
        // The style converts the standard units, so one set of numbers serves both factors and the
        // sheet grows with the window.
        const int width = style.ConvertStandardX(260), height = style.ConvertStandardY(150);
        MEnvelope* envelopes[] = {&NormalEnvelope, &DrawingEnvelope, &BellsEnvelope};
        MBitmap sheet;
        sheet.Create(MVector2DT<int>(width, height * 3));
        MDrawerToMBitmap sheetDrawer(&sheet);
        for (int block = 0; block < 3; ++block)
        {
            MControl& window = gui.MakeWindow("envelope", MVector2DT<int>(width, height));
            window.ControlType = MControlType::Window;
            // The control is never deleted here by itself; it goes away with its window at the end
            // of the round.
            auto* control = new MEnvelopeEditorControl(window, "Env", envelopes[block], "Envelope", 0, 0);
            window.SetClientLayout(control);
            gui.Show(window);
            // The state is brought up to date after the window is shown and before it is painted.
            // The invalidation then has to leave its queue before PaintPending has anything to
            // draw, and the screenshot comes last.
            control->GraphEditor->ActualiseState();
            window.Invalidate();
            gui.Windows.PerformQueuedInvalidations();
            gui.System->PaintPending();
            MBitmap shot;
            // EXPECT is used because the ASSERT macros return without a value and so do not
            // compile in a function that returns a bitmap.
            EXPECT_TRUE(gui.System->GetScreenshot(window, shot));
            // The rectangle includes its right and bottom edges, hence the -1. Block 2, for
            // example, starts at 2 * height and ends at 3 * height - 1.
            const int top = block * height;
            sheetDrawer.BitBlt(MRectT<int>(0, top, shot.Size.X - 1, top + shot.Size.Y - 1), shot,
                               MVector2DT<int>(0, 0), 255, MColorOp::Copy);
            delete &window;
        }
        // The style is a local variable, and the module must not keep a pointer to it.
        gui.Module.CurrentStyle = nullptr;
        return sheet;
    }

    /** The preset preview of the Normal envelope, drawn for a control in the package. */
    MBitmap Preview(const char* resize)
    {
        MTestGUI gui;
        MTexturedStyle style;
        stylepackage::InitializeBuiltIn(style, gui.Module, resize);
        gui.Module.CurrentStyle = &style;
        MControl& window = gui.MakeWindow("envelope", MVector2DT<int>(200, 200));
        window.ControlType = MControlType::Window;
        auto* control = new MEnvelopeEditorControl(window, "Env", &NormalEnvelope, MStringT<60>(), 0, 0);
        MXmlItem preset("preset");
        // The preview is drawn from the saved preset and not from the envelope, so the picture
        // also depends on what SavePreset writes and GetPresetContent reads back.
        control->Graph.SavePreset(preset, 0, *control, true, MStringT<60>());
        MContent content;
        control->Graph.GetPresetContent(preset, content, *control);
        MBitmap preview;
        // The size is taken from the preview itself, which lets the test check 48 and 96 pixels as
        // results.
        preview.Create(content.Get()->OwnedBitmap->Size);
        // Over a dark ground, as the preset list shows it.
        preview.Fill(MColor(30, 30, 30, 255));
        MDrawerToMBitmap drawer(&preview);
        // Blending lets the ground show through the preview's transparent pixels; the sheet of
        // editors uses a plain copy instead.
        drawer.BitBlt(MRectT<int>(0, 0, preview.Size.X - 1, preview.Size.Y - 1), *content.Get()->OwnedBitmap,
                      MVector2DT<int>(0, 0), 255, MColorOp::AlphaBlend);
        delete &window;
        gui.Module.CurrentStyle = nullptr;
        return preview;
    }

    // The controls receive pointers to these envelopes. As members of the fixture they outlive
    // every window made in Editors and Preview.
    MEnvelope NormalEnvelope, DrawingEnvelope, BellsEnvelope;
};

TEST_F(MEnvelopeEditorGoldenTest, ModesAtFactorOne)
{
    EXPECT_EQ(GoldenImage::Compare(Editors("1"), "envelopeeditor_1x"), "");
}

TEST_F(MEnvelopeEditorGoldenTest, ModesAtFactorTwo)
{
    EXPECT_EQ(GoldenImage::Compare(Editors("2"), "envelopeeditor_2x"), "");
}

TEST_F(MEnvelopeEditorGoldenTest, PresetPreviewAtBothFactors)
{
    const MBitmap one = Preview("1");
    // The size is checked apart from the pixels, so a scaling error is reported as such.
    EXPECT_EQ(one.Size, MVector2DT<int>(48, 48));
    EXPECT_EQ(GoldenImage::Compare(one, "envelopepreview_1x"), "");
    const MBitmap two = Preview("2");
    EXPECT_EQ(two.Size, MVector2DT<int>(96, 96));
    EXPECT_EQ(GoldenImage::Compare(two, "envelopepreview_2x"), "");
}
} // namespace
