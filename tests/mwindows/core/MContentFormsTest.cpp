/*
 * Builds contents from a text with a mask and from variants and reads back their data, then
 * connects a control's repaint handler to an event and counts the invalidations that reach the
 * system. The content tests need no GUI; the repaint test needs a shown window.
 */
#include "mwindows/core/MContent.h"

#include "kernel/MVariant.h"
#include "graphics/MAlphaMask.h"
#include "mwindows/core/MControl.h"

#include "../support/MTestGUI.h"

#include <gtest/gtest.h>

//==============================================================================
// The content forms built from a mask beside a text and from a variant, and the handler that
// repaints a control when another object notifies.
//==============================================================================

TEST(MContentFormsTest, ATextBesideAMaskPointsAtTheCallersMask)
{
    // Declared before the content, so it is destroyed after it: the content keeps only the
    // address.
    MAlphaMask mask;
    const MContent content("Search", mask, MStdColor::Blue, MSide::Left);
    const MContentData& data = content.Data();
    EXPECT_EQ(content.GetText().GetSTDString(), "Search");
    EXPECT_EQ(data.Flags & (MContentData::HasText | MContentData::HasImage), MContentData::HasText | MContentData::HasImage);
    EXPECT_EQ(data.ImageKind, MContentData::ImageAlphaMask);
    EXPECT_EQ(data.Image.Pointer, &mask) << "the content shows the caller's mask, which must outlive it";
    EXPECT_EQ(data.ImageColor, MStdColor::Blue);
    EXPECT_EQ(data.TextSide, MSide::Left);

    MContent copy = content;
    // Change gives access to the copy's own data, so the original stays blue although both share
    // the mask pointer.
    copy.Change().ImageColor = MStdColor::Red;
    EXPECT_EQ(copy.Data().Image.Pointer, &mask) << "a changed copy still points at the mask";
    EXPECT_EQ(content.Data().ImageColor, MStdColor::Blue);
}

TEST(MContentFormsTest, AVariantShowsItsTextForm)
{
    // The boolean shows that the text is the numeric form, "0" and not "false".
    const struct
    {
        MVariant Value;
        const char* Text;
    } cases[] = {
        {MVariant(static_cast<std::int32_t>(42)), "42"},
        {MVariant("5,12"), "5,12"},
        {MVariant(false), "0"},
    };
    for (const auto& c : cases)
    {
        const MContent content(c.Value, MSet<char>(0x18));
        EXPECT_EQ(content.GetText().GetSTDString(), c.Text);
        EXPECT_EQ(content.Data().TextAlignment.GetBits(), 0x18) << c.Text;
        EXPECT_NE(content.Data().Flags & MContentData::HasText, 0) << c.Text;
    }
}

TEST(MContentFormsTest, OnPerformInvalidateRepaintsTheControl)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(100, 50));
    MControl& control = MTestGUI::Place(window, "c", {10, 10, 29, 29});
    gui.Show(window);
    // Sends what showing the window left pending, so that the count taken next is a clean starting
    // point for the single new call.
    window.PerformInvalidate();
    const std::size_t before = gui.System->CallsOf("Invalidate").size();

    MEvent<MOnNotifyParams> changed;
    changed.Add(&control, &MControl::OnPerformInvalidate);
    changed.ExecuteImmediately(MOnNotifyParams());
    window.PerformInvalidate();
    ASSERT_EQ(gui.System->CallsOf("Invalidate").size(), before + 1);
    // The control covers 10 to 29 inclusive, while the recorded rectangle ends at 30, one past the
    // last pixel. Only the control's area is repainted, not the whole window of 100 by 50.
    EXPECT_EQ(gui.System->CallsOf("Invalidate").back(), "Invalidate w (10,10,30,30)");
}
