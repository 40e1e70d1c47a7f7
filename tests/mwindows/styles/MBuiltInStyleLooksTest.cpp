#include "mwindows/styles/MTexturedStyle.h"

#include "kernel/MList.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MCheckBox.h"
#include "mwindows/controls/MEdit.h"
#include "mwindows/controls/MEditVariants.h"
#include "mwindows/controls/MListBox.h"
#include "mwindows/controls/MListBoxItem.h"
#include "mwindows/controls/MMenu.h"
#include "mwindows/controls/MStatic.h"
#include "mwindows/controls/MTreeControl.h"
#include "mwindows/markup/MSTML.h"

#include "../core/MInteractionTestSupport.h"
#include "PixelLooksSupport.h"
#include "StylePackageSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

//==============================================================================
// How texts and marks of the built-in package "Charcoal" come out where users read and hit
// them, measured on the pictures of real controls in windows of the headless window system at
// factors 1 and 2: bold text keeps the size and the baseline of its line, the captions of a row
// of buttons share one baseline, every focusable control shows its focus with a mark of at least
// 3:1, disabled text is readable (3:1) but clearly weaker than enabled text, and the check boxes
// of list and tree items have the style's size and are at least as tall as the row's text.
//==============================================================================

namespace
{
using PixelLooks::Contrast;
using PixelLooks::InkRuns;
using PixelLooks::MostCommon;
using PixelLooks::StrongestContrast;
using MStringListBox = MListBoxT<MList<MListBoxStringItem>>;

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

TEST_P(MBuiltInStyleLooksTest, EveryFocusableControlShowsItsFocusWithAClearMark)
{
    auto& button = PlaceControl<MButton>(*Window, Rect(8, 8, 80, 24), "button", MContent("Install"));
    auto& edit = PlaceControl<MEdit>(*Window, Rect(100, 8, 90, 20), "edit", MStringT<60>("Alpha"), 0);
    auto& box = PlaceControl<MCheckBox>(*Window, Rect(200, 8, 90, 20), "box", MContent("VST3"));
    auto& list = PlaceControl<MStringListBox>(*Window, Rect(8, 40, 130, 74), "list");
    for (const char* name : {"Bass", "Drums", "Keys"})
        list.GetList().Add(new MListBoxStringItem(name));
    auto& tree = PlaceControl<MTreeControl>(*Window, Rect(150, 40, 140, 74), "tree");
    auto* root = new MTreeControlItem();
    root->Content.Change().Set(MStringT<60>("Plugins"));
    for (const char* name : {"Synths", "Drums"})
    {
        auto* node = new MTreeControlItem();
        node->Content.Change().Set(MStringT<60>(name));
        root->AddChild(node);
    }
    tree.SetRoot(root);
    tree.ActualiseState();
    struct Case
    {
        const char* Name;
        MControl* Control;
    };
    const Case cases[] = {{"button", &button}, {"edit", &edit}, {"check box", &box}, {"list box", &list}, {"tree", &tree}};
    MBitmap before = Picture(*Window);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        c.Control->SetFocus();
        ASSERT_EQ(Window->FocusedControl, c.Control);
        const MBitmap after = Picture(*Window);
        // The mark: the pixels of the control's area that the focus changed by 3:1 or more. It
        // goes round the control or its mark, so it is at least as long as a square of 10 points.
        const MRectT<int> area = Covered(*c.Control);
        int marked = 0;
        for (int y = area.Top; y <= area.Bottom; ++y)
            for (int x = area.Left; x <= area.Right; ++x)
                if (Contrast(after.Pixel(x, y), before.Pixel(x, y)) >= 3.0)
                    ++marked;
        EXPECT_GE(marked, 4 * X(10)) << "the focus mark stands out by 3:1";
        before = after;
    }
}

TEST_P(MBuiltInStyleLooksTest, DisabledTextIsReadableButClearlyWeakerThanEnabledText)
{
    // Each pair: the same text enabled and disabled, on the same background.
    auto& onWindow = PlaceControl<MStatic>(*Window, Rect(8, 8, 60, 20), "enabled", MContent("Drums"));
    auto& offWindow = PlaceControl<MStatic>(*Window, Rect(80, 8, 60, 20), "disabled", MContent("Drums"));
    offWindow.SetEnabled(false);
    auto& list = PlaceControl<MStringListBox>(*Window, Rect(150, 8, 100, 74), "list");
    for (const char* name : {"Drums", "Drums", "Keys"})
        list.GetList().Add(new MListBoxStringItem(name));
    list.GetItem(1)->SetEnabled(0);
    list.SetSelected(MTypeStorage<int, int>(2), 0);
    const MBitmap picture = Picture(*Window);

    MMenu menu(*Window, "Menu");
    menu.AddItem(new MMenuItem("Install", MStdIcon::Enum(-1), 1, 0));
    menu.AddItem(new MMenuItem("Install", MStdIcon::Enum(-1), 2, 0)).SetEnabled(0);
    menu.AddItem(new MMenuItem("Repair", MStdIcon::Enum(-1), 3, 0));
    menu.PrepareForDisplay(Window);
    menu.ShowModal();
    menu.SetSelected(MTypeStorage<int, int>(2), 0);
    const MBitmap menuPicture = Picture(menu);

    const auto inList = [](MListBox& box, int index) {
        MRectT<int> rect = box.GetItemRect(index);
        rect.Left += box.WindowPosition.X;
        rect.Right += box.WindowPosition.X;
        rect.Top += box.WindowPosition.Y;
        rect.Bottom += box.WindowPosition.Y;
        return rect;
    };
    struct Case
    {
        const char* Where;
        const MBitmap* Picture;
        MRectT<int> Enabled;
        MRectT<int> Disabled;
    };
    const Case cases[] = {
        {"window", &picture, Covered(onWindow), Covered(offWindow)},
        {"list item", &picture, inList(list, 0), inList(list, 1)},
        {"menu item", &menuPicture, inList(menu, 0), inList(menu, 1)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Where);
        const double enabled = StrongestContrast(*c.Picture, c.Enabled, MostCommon(*c.Picture, c.Enabled));
        const double disabled = StrongestContrast(*c.Picture, c.Disabled, MostCommon(*c.Picture, c.Disabled));
        EXPECT_GE(disabled, 3.0) << "readable";
        EXPECT_LE(disabled, 0.75 * enabled) << "clearly weaker than enabled text at " << enabled;
    }
    menu.CloseMenuWindows(MModalValue::Cancel);
}

TEST_P(MBuiltInStyleLooksTest, PlainComboAndPasswordEditsOfARowHaveOneHeightFromTheFont)
{
    // At the height they ask for, each showing the same capitals.
    const MStringT<60> text("HEH");
    auto& plain = PlaceControl<MEdit>(*Window, Rect(8, 8, 136, 20), "plain", text, 0);
    auto& keyboard = PlaceControl<MEdit>(*Window, Rect(152, 8, 136, 20), "keyboard", text, 1);
    auto& combo = PlaceControl<MComboEdit>(*Window, Rect(8, 40, 136, 20), "combo", text);
    auto& password = PlaceControl<MEditPassword>(*Window, Rect(152, 40, 136, 20), "password", text, 0);
    password.PasswordCharacter = 0;
    MEdit* const edits[] = {&plain, &keyboard, &combo, &password};
    const char* const names[] = {"plain", "with the keyboard button", "combo", "password"};
    for (MEdit* edit : edits)
    {
        edit->DetectMinimalSize();
        edit->Size.Y = edit->MinimalSize.Y;
    }
    const int lineHeight = plain.GetFontObject()->Processor->LineHeight;
    EXPECT_LT(plain.MinimalSize.Y, 2 * lineHeight) << "one line of text in a frame";
    const MBitmap picture = Picture(*Window);

    // The text's ink: measured from inside the frame, against the field's own background.
    const auto textInk = [&](MEdit& edit) {
        MRectT<int> area = Covered(edit);
        area.Left += X(3);
        area.Right = area.Left + X(30);
        return Ink(picture, area);
    };
    const MRectT<int> plainInk = textInk(plain);
    ASSERT_FALSE(plainInk.IsEmpty());
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(names[i]);
        MEdit* const edit = edits[i];
        EXPECT_EQ(edit->MinimalSize.Y, plain.MinimalSize.Y);
        const MRectT<int> covered = Covered(*edit), ink = textInk(*edit);
        EXPECT_GT(ink.Top, covered.Top + X(2)) << "the text is inside the frame";
        EXPECT_LT(ink.Bottom, covered.Bottom - X(2)) << "the text is inside the frame";
        EXPECT_EQ(ink.Top - covered.Top, plainInk.Top - plain.WindowPosition.Y) << "one baseline";
        EXPECT_EQ(ink.Bottom - covered.Top, plainInk.Bottom - plain.WindowPosition.Y) << "one baseline";
        for (MControl* button : edit->SubControls)
            if (button->Flags.Visible)
            {
                const MRectT<int> inside = Covered(*button);
                EXPECT_GE(inside.Top, covered.Top) << "the edit's buttons stay inside it";
                EXPECT_LE(inside.Bottom, covered.Bottom) << "the edit's buttons stay inside it";
            }
    }
    // The squeezed "Show" button keeps its whole caption, in its middle.
    MRectT<int> show = Covered(*password.ShowButton);
    show.Left += X(4);
    show.Right -= X(4);
    const MRectT<int> caption = Ink(picture, show);
    ASSERT_FALSE(caption.IsEmpty());
    EXPECT_GT(caption.Top, show.Top);
    EXPECT_LT(caption.Bottom, show.Bottom);
    EXPECT_LE(std::abs((caption.Top - show.Top) - (show.Bottom - caption.Bottom)), X(2)) << "in the middle";
}

TEST_P(MBuiltInStyleLooksTest, ItemCheckBoxesHaveTheStyleSizeAndAreAsTallAsTheText)
{
    auto& list = PlaceControl<MStringListBox>(*Window, Rect(8, 8, 130, 74), "list");
    for (const char* name : {"Keys", "Pads", "Bass"})
        list.GetList().Add(new MListBoxStringItem(name));
    list.ItemChecks = true;
    list.GetItem(0)->SetCheck(1);
    list.SetSelected(MTypeStorage<int, int>(2), 0);
    auto& tree = PlaceControl<MTreeControl>(*Window, Rect(150, 8, 140, 74), "tree");
    auto* root = new MTreeControlItem();
    root->Content.Change().Set(MStringT<60>("Plugins"));
    auto* keys = new MTreeControlItem();
    keys->Content.Change().Set(MStringT<60>("Keys"));
    keys->SetCheck(1);
    root->AddChild(keys);
    // No lines, so that nothing but the check box stands left of the text.
    tree.DrawLines = 0;
    tree.ItemChecks = true;
    tree.SetRoot(root);
    tree.ActualiseState();
    const MBitmap picture = Picture(*Window);

    const int size = Style.ConvertStandardX(13);
    EXPECT_EQ(list.CheckBoxSize, size);
    // The tree's second row, below the selected root.
    const MRectT<int> listRow = list.GetItemRect(0);
    const MRectT<int> treeRow(tree.ClientRect.Left, tree.ClientRect.Top + tree.ItemHeight, tree.ClientRect.Right,
                              tree.ClientRect.Top + 2 * tree.ItemHeight - 1);
    struct Case
    {
        const char* Where;
        MControl* Control;
        MRectT<int> Row;
    };
    for (const Case& c : {Case{"list box", &list, listRow}, Case{"tree", &tree, treeRow}})
    {
        SCOPED_TRACE(c.Where);
        const MVector2DT<int> at = c.Control->WindowPosition;
        const MRectT<int> row(c.Row.Left + at.X, c.Row.Top + at.Y, c.Row.Right + at.X, c.Row.Bottom + at.Y);
        // The check box, then the text: "K" reaches the capital height, "y" below the baseline.
        const std::vector<MRectT<int>> runs = InkRuns(picture, row, X(4));
        ASSERT_GE(runs.size(), 2u) << "a check box and a text";
        const MRectT<int>& box = runs.front();
        const int boxHeight = box.Bottom - box.Top + 1, boxWidth = box.Right - box.Left + 1;
        EXPECT_GE(boxWidth, size - X(2)) << "the style's size, its frame inside";
        EXPECT_LE(boxWidth, size);
        EXPECT_GE(boxHeight, size - X(2));
        EXPECT_LE(boxHeight, size);
        int textTop = row.Bottom, textBottom = row.Top;
        for (size_t i = 1; i < runs.size(); ++i)
        {
            textTop = std::min(textTop, runs[i].Top);
            textBottom = std::max(textBottom, runs[i].Bottom);
        }
        EXPECT_GE(boxHeight, textBottom - textTop + 1) << "at least as tall as the text";
    }
}

INSTANTIATE_TEST_SUITE_P(Factors, MBuiltInStyleLooksTest, ::testing::Values("1", "2"));
