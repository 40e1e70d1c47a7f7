#include "mwindows/styles/MTexturedStyle.h"

#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MStatic.h"
#include "mwindows/markup/MSTML.h"

#include "../core/MInteractionTestSupport.h"
#include "PixelLooksSupport.h"
#include "StylePackageSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

//==============================================================================
// How texts and marks of the built-in package "Charcoal" come out where users read and hit
// them, measured on the pictures of real controls in windows of the headless window system at
// factors 1 and 2: bold text keeps the size and the baseline of its line, the captions of a row
// of buttons share one baseline.
//==============================================================================

namespace
{
using PixelLooks::InkRuns;

class MBuiltInStyleLooksTest : public stylepackage::FontFixture, public ::testing::WithParamInterface<const char*>
{
protected:
    void SetUp() override
    {
        stylepackage::FontFixture::SetUp();
        stylepackage::InitializeBuiltIn(Style, Gui.Module, GetParam());
        Gui.Module.CurrentStyle = &Style;
        Window = &Gui.MakeWindow("w", MVector2DT<int>(X(300), Y(120)));
        Window->ControlType = MControlType::Window;
        Window->Style = &Style;
    }

    void TearDown() override
    {
        // The windows go before the style they paint with.
        delete Window;
        stylepackage::FontFixture::TearDown();
    }

    int X(int value) { return Style.ConvertStandardX(value); }
    int Y(int value) { return Style.ConvertStandardY(value); }
    MRectT<int> Rect(int left, int top, int width, int height)
    {
        return MRectT<int>(X(left), Y(top), X(left + width) - 1, Y(top + height) - 1);
    }

    /** The window as the window system shows it (shown first when it is not yet). */
    MBitmap Picture(MControl& window)
    {
        if (!window.IsWindowVisible())
            Gui.Show(window);
        Gui.Windows.PerformQueuedInvalidations();
        window.Invalidate();
        Gui.Windows.PerformQueuedInvalidations();
        Gui.System->PaintPending();
        MBitmap shot;
        EXPECT_TRUE(Gui.System->GetScreenshot(window, shot));
        return shot;
    }

    /** The ink of a picture's area as one box (empty when there is none). */
    static MRectT<int> Ink(const MBitmap& picture, const MRectT<int>& area)
    {
        const std::vector<MRectT<int>> runs = InkRuns(picture, area, area.Right - area.Left + 1);
        return runs.empty() ? MRectT<int>(0, 0, -1, -1) : runs.front();
    }

    /** The area a control covers in its window's picture. */
    static MRectT<int> Covered(MControl& control)
    {
        const MVector2DT<int> at = control.WindowPosition, size = control.GetCurrentSize();
        return MRectT<int>(at.X, at.Y, at.X + size.X - 1, at.Y + size.Y - 1);
    }

    MTexturedStyle Style;
    MTestGUI Gui;
    MControl* Window = nullptr;
};
} // namespace

TEST_P(MBuiltInStyleLooksTest, BoldTextKeepsTheSizeAndTheBaselineOfItsLine)
{
    // The same two words regular, the second in bold, and both in bold: capitals only, so that
    // the ink runs from the capital height down to the baseline.
    const char* const lines[] = {"HEH HEH", "HEH <b>HEH</b>", "<b>HEH HEH</b>"};
    std::vector<MStatic*> statics;
    for (int i = 0; i < 3; ++i)
    {
        auto* document = new MSTML();
        document->Load(MStringT<60>(lines[i]));
        statics.push_back(&PlaceControl<MStatic>(*Window, Rect(8, 8 + 30 * i, 280, 24), "line", MContent(document)));
    }
    const MBitmap picture = Picture(*Window);
    const MRectT<int> regular = Ink(picture, Covered(*statics[0]));
    ASSERT_FALSE(regular.IsEmpty());
    for (int i = 1; i < 3; ++i)
    {
        SCOPED_TRACE(lines[i]);
        const MRectT<int> ink = Ink(picture, Covered(*statics[i]));
        const int offset = statics[i]->WindowPosition.Y - statics[0]->WindowPosition.Y;
        EXPECT_EQ(ink.Top - offset, regular.Top) << "the capitals are as high";
        EXPECT_EQ(ink.Bottom - offset, regular.Bottom) << "the baseline is the same";
    }
}

TEST_P(MBuiltInStyleLooksTest, TheCaptionsOfARowOfButtonsShareOneBaseline)
{
    // As in a question: the default button (its caption in bold) beside two others, each with its icon.
    struct Face
    {
        const char* Text;
        MStdIcon::Enum Icon;
    };
    const Face faces[] = {{"Yes", MStdIcon::Ok}, {"No", MStdIcon::Cancel}, {"Cancel", MStdIcon::Cancel}};
    std::vector<MButton*> buttons;
    for (int i = 0; i < 3; ++i)
        buttons.push_back(&PlaceControl<MButton>(*Window, Rect(8 + 96 * i, 8, 90, 28), "b",
                                                 MContent(faces[i].Text, faces[i].Icon, MSide::Right)));
    buttons[0]->SetDefault();
    ASSERT_EQ(buttons[0]->Font, MStdFont::Bold);
    const MBitmap picture = Picture(*Window);

    std::vector<MRectT<int>> captions;
    for (MButton* button : buttons)
    {
        // Inside the button's frame: the icon, then the caption.
        const MRectT<int> covered = Covered(*button);
        const MRectT<int> inside(covered.Left + X(6), covered.Top + Y(5), covered.Right - X(6), covered.Bottom - Y(5));
        const std::vector<MRectT<int>> runs = InkRuns(picture, inside, X(3));
        ASSERT_EQ(runs.size(), 2u) << "an icon and a caption";
        captions.push_back(runs[1]);
    }
    for (int i = 1; i < 3; ++i)
    {
        SCOPED_TRACE(faces[i].Text);
        EXPECT_EQ(captions[i].Bottom, captions[0].Bottom) << "the baseline of the default button's caption";
        // Capitals of other shapes (Y, N, C) reach the top row to different degrees.
        EXPECT_NEAR(captions[i].Top, captions[0].Top, 1) << "the capital height of the default button's caption";
    }
}

INSTANTIATE_TEST_SUITE_P(Factors, MBuiltInStyleLooksTest, ::testing::Values("1", "2"));
