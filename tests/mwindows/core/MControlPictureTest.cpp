/*
 * Lays out a dialog from edge, grid and corner layouts, paints it in flat colours looked up by
 * control id, and compares the resulting pixels. BuildDialog only sets up colours and controls;
 * the tests then show the window, run PaintAll and read the picture with GetScreenshot. One test
 * compares it with a stored golden image, the other compares two separately built dialogs, one
 * partly repainted and one painted in full. Changing a size or colour in BuildDialog therefore
 * affects the golden, while the second test has no stored picture to update.
 */
#include "mwindows/core/MControl.h"
#include "mwindows/layouts/MLayoutCorner.h"
#include "mwindows/layouts/MLayoutGrid.h"
#include "mwindows/layouts/MLayoutSide.h"
#include "mwindows/styles/MWindows.h"

#include "../../common/GoldenImage.h"
#include "../support/MTestGUI.h"

#include <gtest/gtest.h>

//==============================================================================
// Pictures of a laid-out control tree, painted by the software drawer through the bitmap
// renderer: the golden shows where every control lands, and a partial repaint must give the
// same pixels as a full one.
//==============================================================================

namespace
{
// Creates a control under the parent and also adds it to the layout, which are two separate
// registrations. Size and minimal size are equal, so the size given is also the least the layout
// should allow. A ratio of 0 is passed for an axis that keeps its size, and 100 for one that takes
// up free space.
MControl& Add(MLayout& layout, MControl& parent, const char* id, MVector2DT<int> size, MVector2DT<int> ratio)
{
    auto* control = new MControl(parent, id);
    control->Size = size;
    control->MinimalClientSize = size;
    control->LayoutRatio = ratio;
    control->LayoutBorder = MVector2DT<int>(1, 1);
    layout.Add(*control);
    return *control;
}

/**
 * A small dialog: a title strip, a column of three tabs on the left, a form (grid of labels
 * and fields) filling the middle, a button row at the bottom (reversed: buttons to the right)
 * and a scroll-bar frame (corner layout) around a list on the right.
 */
MControl& BuildDialog(MTestGUI& gui)
{
    MTestStyle& style = gui.Style;
    // The keys are the ids given to the controls below, so a renamed control needs its entry
    // renamed as well.
    style.Fills["dialog"] = MColor(0xEE, 0xEC, 0xE6, 255);
    style.Fills["title"] = MColor(0x3A, 0x5F, 0x8F, 255);
    style.Fills["tab1"] = MColor(0xF2, 0xB1, 0x4C, 255);
    style.Fills["tab2"] = MColor(0xD9, 0xD5, 0xCC, 255);
    style.Fills["tab3"] = MColor(0xD9, 0xD5, 0xCC, 255);
    style.Fills["form"] = MColor(0xFA, 0xF9, 0xF6, 255);
    style.Fills["ok"] = MColor(0x4C, 0x9A, 0x5F, 255);
    style.Fills["cancel"] = MColor(0xB5, 0x4C, 0x4C, 255);
    style.Fills["list"] = MColor(0xFF, 0xFF, 0xFF, 255);
    style.Fills["vbar"] = MColor(0xA8, 0xA4, 0x9C, 255);
    style.Fills["hbar"] = MColor(0xA8, 0xA4, 0x9C, 255);
    style.Fills["box"] = MColor(0x70, 0x6C, 0x66, 255);

    MControl& dialog = gui.MakeWindow("dialog", MVector2DT<int>(320, 200));
    // The edges are set up from the outside in: title, buttons, tabs, then the frame. The form
    // becomes the client control at the end and takes the space that remains.
    auto& title = *new MLayoutTop(dialog);
    Add(title, dialog, "title", MVector2DT<int>(10, 22), MVector2DT<int>(100, 0));
    auto& buttons = *new MLayoutBottom(dialog);
    buttons.Reverse = true;
    Add(buttons, dialog, "ok", MVector2DT<int>(70, 22), MVector2DT<int>(0, 0));
    Add(buttons, dialog, "cancel", MVector2DT<int>(70, 22), MVector2DT<int>(0, 0));
    auto& tabs = *new MLayoutLeft(dialog);
    for (const char* id : {"tab1", "tab2", "tab3"})
        Add(tabs, dialog, id, MVector2DT<int>(56, 24), MVector2DT<int>(0, 0));
    auto& side = *new MLayoutRight(dialog);
    MControl& frame = Add(side, dialog, "frame", MVector2DT<int>(90, 60), MVector2DT<int>(0, 100));
    // Serves only as a container for the bars, the box and the list, and has no colour of its own
    // in Fills.
    frame.ControlType = MControlType::Empty;
    auto& corner = *new MLayoutCorner(frame);
    auto* vbar = new MControl(frame, "vbar");
    vbar->MinimalClientSize = vbar->Size = MVector2DT<int>(8, 8);
    // The vertical bar stretches in height and keeps its 8 pixels of width; the horizontal bar
    // does the opposite. The 8 x 8 box then fits the corner where they meet.
    vbar->LayoutRatio = MVector2DT<int>(0, 100);
    corner.RightLayout.RegisterControl(*vbar);
    auto* hbar = new MControl(frame, "hbar");
    hbar->MinimalClientSize = hbar->Size = MVector2DT<int>(8, 8);
    hbar->LayoutRatio = MVector2DT<int>(100, 0);
    corner.BottomLayout.RegisterControl(*hbar);
    auto* box = new MControl(frame, "box");
    box->MinimalClientSize = box->Size = MVector2DT<int>(8, 8);
    corner.SetCorner(MLayoutCorner::BottomRight, *box);
    auto* list = new MControl(frame, "list");
    frame.SetClientLayout(list);
    list->LayoutPlacement = MAlignment::Fill;

    auto* form = new MControl(dialog, "form");
    form->LayoutBorder = MVector2DT<int>(2, 2);
    dialog.SetClientLayout(form);
    // Two columns, filled in the order of adding: each label has to be added just before its field
    // to share a row with it.
    auto& grid = *new MLayoutGrid(*form, 2);
    grid.Space = 2;
    const char* rows[][2] = {{"label1", "field1"}, {"label2", "field2"}, {"label3", "field3"}};
    for (auto& row : rows)
    {
        style.Fills[row[0]] = MColor(0xC9, 0xD6, 0xE3, 255);
        style.Fills[row[1]] = MColor(0xFF, 0xFF, 0xFF, 255);
        Add(grid, *form, row[0], MVector2DT<int>(44, 16), MVector2DT<int>(0, 0));
        // Only the fields have a horizontal ratio, so extra width goes to them and the labels stay
        // at 44.
        Add(grid, *form, row[1], MVector2DT<int>(40, 16), MVector2DT<int>(100, 0));
    }
    return dialog;
}

// Runs one frame but leaves the paint log alone, so a test that counts entries has to clear it
// first.
void PaintAll(MTestGUI& gui)
{
    gui.Windows.PerformQueuedInvalidations();
    gui.System->PaintPending();
}
} // namespace

TEST(MControlPictureTest, ADialogLaidOutAndPaintedThroughTheBitmapRenderer)
{
    MTestGUI gui;
    MControl& dialog = BuildDialog(gui);
    gui.Show(dialog);
    PaintAll(gui);
    MBitmap shot;
    ASSERT_TRUE(gui.System->GetScreenshot(dialog, shot));
    // The result describes the mismatch and is empty when the pictures agree, so it doubles as the
    // failure message.
    const std::string difference = GoldenImage::Compare(shot, "control_tree_dialog");
    EXPECT_TRUE(difference.empty()) << difference;
}

TEST(MControlPictureTest, RepaintingOneControlGivesTheSamePixelsAsAFullRepaint)
{
    // Declared outside the two blocks because each block destroys its GUI at the end, and the
    // pictures have to survive for the comparison.
    MBitmap partialShot, fullShot;
    {
        MTestGUI gui;
        MControl& dialog = BuildDialog(gui);
        gui.Show(dialog);
        PaintAll(gui);
        // A field changes colour; only it is invalidated and repainted.
        gui.Style.Fills["field2"] = MColor(0xFF, 0xE0, 0x8A, 255);
        MControl* field = nullptr;
        // The chain is a ring through the window's controls that leads back to the dialog, which
        // ends the loop. The dialog itself is not examined.
        for (MControl* control = dialog.NextInChain; control != &dialog; control = control->NextInChain)
            if (control->ID == "field2")
                field = control;
        ASSERT_NE(field, nullptr);
        gui.Style.PaintLog.clear();
        // Changing the colour table repaints nothing by itself; this call is what marks the field.
        field->Invalidate();
        PaintAll(gui);
        // A single entry means that neither the form nor the dialog was painted again, so the
        // pixels around the field are those of the first frame.
        EXPECT_EQ(gui.Style.PaintLog.size(), 1u);
        ASSERT_TRUE(gui.System->GetScreenshot(dialog, partialShot));
    }
    {
        MTestGUI gui;
        MControl& dialog = BuildDialog(gui);
        // Has to follow BuildDialog, which sets this field to white, and precede Show, so that the
        // first full paint already uses the new colour.
        gui.Style.Fills["field2"] = MColor(0xFF, 0xE0, 0x8A, 255);
        gui.Show(dialog);
        PaintAll(gui);
        ASSERT_TRUE(gui.System->GetScreenshot(dialog, fullShot));
    }
    // The loops index both pictures by the size of the full one, so unequal sizes have to stop the
    // test here.
    ASSERT_EQ(partialShot.Size, fullShot.Size);
    int differing = 0;
    for (int y = 0; y < fullShot.Size.Y; ++y)
        for (int x = 0; x < fullShot.Size.X; ++x)
            differing += partialShot.Pixel(x, y) == fullShot.Pixel(x, y) ? 0 : 1;
    EXPECT_EQ(differing, 0);
}
