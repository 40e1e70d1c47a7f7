/*
 * Checks how controls react when they are shown or hidden, enabled or disabled, collapsed or
 * expanded, or given a caption or the standard dialog buttons. A test that needs a window makes it
 * through an MTestGUI, calls the setter, and then reads the flags, sizes and focus of the controls
 * next to the calls that gui.System and gui.Services recorded. Rectangles include their right and
 * bottom coordinates, so {0, 0, 49, 49} is 50 by 50. Flags that steer the first focus or the first
 * layout have to be set before gui.Show, because the later expectations build on the state it
 * leaves.
 */
#include "mwindows/core/MControl.h"

#include "mwindows/core/MContent.h"
#include "mwindows/layouts/MLayoutSide.h"
#include "mwindows/styles/MWindows.h"

#include "../support/MTestGUI.h"
#include "../support/MTestPrinters.h"
#include "MInteractionTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

//==============================================================================
// Visibility, enabling, collapsing, captions and the standard buttons of dialogs.
//==============================================================================

namespace
{
/** Counts the re-initialisations of a window (FirstInitialize reaches the window system each time). */
std::size_t Initializations(const MTestGUI& gui)
{
    // The total covers the whole life of the gui, so the tests store it after the setup and
    // compare differences: before + 1 means exactly one new layout since then.
    return gui.System->CallsOf("InitializeWindowControl").size();
}
} // namespace

//==============================================================================
// Visibility

TEST(MControlVisibilityTest, AControlThatIsNotShowableCannotBeShownButCanBeHidden)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(200, 100));
    MControl& control = MTestGUI::Place(window, "c", {0, 0, 49, 49});
    MControl& label = MTestGUI::Place(window, "label", {60, 0, 99, 19});
    control.LabelControl = &label;
    gui.Show(window);

    // SetVisible returns whether it changed something, so asking for the state the control already
    // has yields false.
    EXPECT_FALSE(control.SetVisible(true)) << "already visible";
    EXPECT_TRUE(control.SetVisible(false));
    EXPECT_FALSE(label.Flags.Visible) << "the label goes with its control";
    // Showable is cleared while the control is hidden, so the refused call has to leave Visible
    // false. Setting the flag again shows nothing by itself; it takes another SetVisible, which
    // brings the label back as well.
    control.Flags.Showable = false;
    EXPECT_FALSE(control.SetVisible(true));
    EXPECT_FALSE(control.Flags.Visible);
    control.Flags.Showable = true;
    EXPECT_TRUE(control.SetVisible(true));
    EXPECT_TRUE(label.Flags.Visible);
}

TEST(MControlVisibilityTest, HidingTellsTheControlAndItsVisibleDescendantsAndMovesTheFocusOn)
{
    std::vector<std::string> log; // outlives the windows, which log while they close
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(200, 100));
    // Neither the window nor the panel may be a tab stop, otherwise one of them could take the
    // first focus instead of inner, and hiding the panel would not have to move the focus.
    window.Flags.TabStop = false;
    auto& panel = PlaceControl<MLoggedControl>(window, {0, 0, 99, 99}, "panel", log);
    auto& inner = PlaceControl<MLoggedControl>(panel, {0, 0, 49, 49}, "inner", log);
    auto& hidden = PlaceControl<MLoggedControl>(panel, {50, 0, 99, 49}, "hidden", log);
    auto& next = PlaceControl<MLoggedControl>(window, {100, 0, 149, 49}, "next", log);
    panel.Flags.TabStop = false;
    // This child is invisible before its parent is hidden, so it must not report a hiding of its
    // own, although it logs the same event types as the others.
    hidden.Flags.Visible = false;
    for (MLoggedControl* control : {&panel, &inner, &hidden, &next})
        control->Logged = {MSystemEventType::Hiding, MSystemEventType::FocusGained};
    gui.Show(window);
    ASSERT_EQ(window.FocusedControl, &inner);

    // Showing the window gave inner the focus, which is a logged event, so the log has to be
    // emptied before the step under test.
    log.clear();
    EXPECT_TRUE(panel.SetVisible(false));
    // The order matters: the parent hears of the hiding before its child, and the focus reaches
    // the next control only after both have been told.
    EXPECT_EQ(log, (std::vector<std::string>{"panel hiding", "inner hiding", "next focus+"}));
    EXPECT_EQ(window.FocusedControl, &next);
    // Only the panel's own flag was changed. A descendant counts as invisible because its chain of
    // parents is asked, not because its own flag was cleared.
    EXPECT_FALSE(inner.IsVisible());
    EXPECT_TRUE(inner.IsVisibleButMayBeEmpty(false) == false) << "its parent is hidden";
    EXPECT_TRUE(window.IsWindowVisible());
}

TEST(MControlVisibilityTest, IsVisibleNeedsASizeUnlessTheSizeIsIgnored)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(200, 100));
    // A right edge of -1 with a left edge of 0 gives a width of -1 - 0 + 1 = 0, while the height
    // is 10. One empty side is enough to make the control empty.
    MControl& empty = MTestGUI::Place(window, "empty", {0, 0, -1, 9});
    window.Flags.Visible = false;
    EXPECT_FALSE(empty.IsVisible());
    EXPECT_TRUE(empty.IsVisibleButMayBeEmpty(false)) << "the window itself is not asked";
    // With true the window is part of the question as well, so its cleared Visible flag now
    // decides. The call with false above stops before the window.
    EXPECT_FALSE(empty.IsVisibleButMayBeEmpty(true));
    window.Flags.Visible = true;
    EXPECT_FALSE(empty.IsVisible()) << "no width";
    // The Visible flag alone does not make a window visible on the screen. gui.Show was never
    // called here, so the answer stays false although the flag is set.
    EXPECT_FALSE(window.IsWindowVisible()) << "not shown yet";
}

//==============================================================================
// Enabling

TEST(MControlVisibilityTest, TheEnabledChainStopsAtAParentWhoseSubControlsAreDisabled)
{
    // The two flags are tried separately, as each of them alone lets a child stay enabled below a
    // parent with EnabledSubControls off. Only the child with neither flag is cut off.
    struct Case
    {
        const char* Name;
        bool FollowParentEnable;
        bool FillRemainder;
        bool Enabled;
    };
    const Case cases[] = {
        {"a plain child", false, false, false},
        {"a child that follows its parent's enabling", true, false, true},
        {"a child that fills the remainder", false, true, true},
    };
    for (const Case& test : cases)
    {
        MTestGUI gui;
        MControl& window = gui.MakeWindow("w", MVector2DT<int>(200, 100));
        MControl& parent = MTestGUI::Place(window, "parent", {0, 0, 99, 99});
        MControl& child = MTestGUI::Place(parent, "child", {0, 0, 49, 49});
        parent.WindowFlags.EnabledSubControls = false;
        child.WindowFlags.FollowParentEnable = test.FollowParentEnable;
        child.Flags.FillRemainder = test.FillRemainder;
        EXPECT_EQ(child.IsEnabled(), test.Enabled) << test.Name;
        // The state bits must agree with IsEnabled, so that a control is not reported with a
        // different state from the one it answers to.
        EXPECT_EQ((child.GetControlState().GetBits() & MControlState::StateEnabled) != 0, test.Enabled) << test.Name;
        // EnabledSubControls concerns only the children, and the two flags can get round it. A
        // parent that is disabled itself overrules both, so the expected value is false in each of
        // the cases.
        parent.Flags.Enabled = false;
        EXPECT_FALSE(child.IsEnabled()) << test.Name << ", under a disabled parent";
    }
}

TEST(MControlVisibilityTest, DisablingAControlDisablesItsLabelAndMovesTheFocusOn)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(200, 100));
    window.Flags.TabStop = false;
    MControl& control = MTestGUI::Place(window, "c", {0, 0, 49, 49});
    MControl& label = MTestGUI::Place(window, "label", {50, 0, 99, 19});
    // The label lies between the two controls, so it is taken out of the tab order. When control
    // is disabled the focus then has one place to go, which is other.
    label.Flags.TabStop = false;
    MControl& other = MTestGUI::Place(window, "other", {100, 0, 149, 49});
    control.LabelControl = &label;
    gui.Show(window);
    ASSERT_EQ(window.FocusedControl, &control);

    control.SetEnabled(false);
    EXPECT_FALSE(label.Flags.Enabled);
    EXPECT_EQ(window.FocusedControl, &other);
    control.SetEnabled(true);
    EXPECT_TRUE(label.Flags.Enabled);

    // The list passes the call on to its members. Here that leaves no enabled tab stop in the
    // window, and the call has to cope with that too.
    MControlList both;
    both.Add(&control);
    both.Add(&other);
    both.SetEnabled(false);
    EXPECT_FALSE(control.Flags.Enabled || other.Flags.Enabled);
}

//==============================================================================
// Collapsing

TEST(MControlVisibilityTest, CollapsingGivesBackWhatTheWindowGrewBy)
{
    MTestGUI gui;
    gui.Style.CollapsedWidth = 100;
    gui.Style.CollapsedHeight = 20;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(500, 200));
    MControl& control = MTestGUI::Place(window, "c", {0, 0, 299, 149});
    control.Flags.Collapsable = true;
    // This flag says that the window gives width back on a collapse. CollapsedShrinkY is not set
    // here, so the window height stays at 200 although the control itself becomes lower.
    control.Flags.CollapsedShrinkX = true;
    control.CollapsedSize = MVector2DT<int>(100, 20);
    gui.Show(window);

    control.SetCollapsed(MTypeStorage<char, char>(1));
    EXPECT_EQ(window.Size, MVector2DT<int>(300, 200)) << "500 less 300 - 100";
    // The control reports its full width of 300 with the collapsed height of 20. Its collapsed
    // width of 100 only enters the sum for the window: 500 - (300 - 100) = 300.
    EXPECT_EQ(control.GetCurrentSize(), MVector2DT<int>(300, 20));
    EXPECT_TRUE(control.Collapsed.Changed);
}

TEST(MControlVisibilityTest, ExpandingRemembersInWhichDirectionTheWindowGrew)
{
    MTestGUI gui;
    gui.Style.CollapsedWidth = 100;
    gui.Style.CollapsedHeight = 20;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(300, 40), true);
    window.WindowFlags.AutoDetectResizability = false;
    MControl& control = MTestGUI::Place(window, "c", {0, 0, 299, 149});
    control.Flags.Collapsable = true;
    // The state is written straight into the storage before the window is shown, so the first
    // layout already sees a collapsed control and the window can stay 40 high instead of 150.
    control.Collapsed.Set(1);
    gui.Show(window);
    ASSERT_EQ(window.Size, MVector2DT<int>(300, 40));

    control.SetCollapsed(MTypeStorage<char, char>(0));
    EXPECT_EQ(window.Size, MVector2DT<int>(300, 150)) << "the window grew to hold the control";
    // Expanding records the direction of growth in these two flags. The width was 300 before and
    // after, so X is off; the height went from 40 to 150, so Y is on, and the next collapse
    // shrinks only the height.
    EXPECT_FALSE(control.Flags.CollapsedShrinkX);
    EXPECT_TRUE(control.Flags.CollapsedShrinkY);

    control.SetCollapsed(MTypeStorage<char, char>(1));
    // The collapse does not return to the height of 40 from the start. It subtracts what the
    // control loses, 150 - 20 = 130, and 150 - 130 leaves 20.
    EXPECT_EQ(window.Size, MVector2DT<int>(300, 20)) << "the collapse takes 150 - 20 off the height";
}

TEST(MControlVisibilityTest, ACollapseGroupSharesOneStateAndCanBeBoundToAVariable)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(300, 200));
    MControl& a = MTestGUI::Place(window, "a", {0, 0, 99, 49});
    MControl& b = MTestGUI::Place(window, "b", {0, 50, 99, 99});
    // The group is a closed ring, a to b and back to a, so a change made through either member
    // reaches the other one.
    a.CollapseGroupNext = &b;
    b.CollapseGroupNext = &a;

    a.SetCollapsed(MTypeStorage<char, char>(1));
    EXPECT_EQ(b.Collapsed.Get(), 1) << "the ring follows";

    char setting = 0;
    // Binding takes over the value of the variable and does not write the old state into it:
    // setting is 0, so both controls go from 1 to 0.
    a.SetCollapsed(MTypeStorage<char, char>::Bind(setting));
    EXPECT_EQ(a.Collapsed.Get(), 0);
    EXPECT_EQ(b.Collapsed.Get(), 0);
    setting = 1;
    EXPECT_EQ(a.Collapsed.Get(), 1) << "bound to the variable";
    b.SetCollapsed(MTypeStorage<char, char>(0));
    EXPECT_EQ(setting, 0) << "a value is written through the binding";

    // The own byte of a was last written by the first SetCollapsed(1). Later writes went to
    // setting, so the 1 is still there when the binding ends, and assigning setting no longer
    // affects a.
    a.SetCollapsed(MTypeStorage<char, char>());
    setting = 0;
    EXPECT_EQ(a.Collapsed.Get(), 1) << "an empty storage binds the own byte again, which kept its value";
    EXPECT_FALSE(a.IsShowCollapseButton());
    a.Flags.Collapsable = true;
    EXPECT_TRUE(a.IsShowCollapseButton());
    // The complement is computed as an int, hence the cast back to the eight bits of
    // CaptionButtons. The button needs both the Collapsable flag and this bit; removing either one
    // hides it.
    a.CaptionButtons &= static_cast<std::uint8_t>(~MCaptionButtonBits::Collapse);
    EXPECT_FALSE(a.IsShowCollapseButton());
}

//==============================================================================
// Captions

TEST(MControlVisibilityTest, ACaptionChangeReachesTheNativeTitleAndLaysTheWindowOutAgain)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(200, 100));
    gui.Show(window);
    const std::size_t before = Initializations(gui);

    // Passing the window its own text and type also checks that SetCaption copes with an argument
    // that refers to the member it is about to assign.
    window.SetCaption(window.CaptionText, window.CaptionType);
    EXPECT_EQ(Initializations(gui), before) << "the same text and type change nothing";

    window.SetCaption("Settings", MCaptionType::Small);
    EXPECT_EQ(window.GetCaptionText().GetSTDString(), "Settings");
    EXPECT_EQ(gui.System->Find(window)->Caption.GetSTDString(), "Settings");
    EXPECT_EQ(Initializations(gui), before + 1);

    // The text stays as it is; a change of the type alone is enough for one more layout.
    window.SetCaptionType(MCaptionType::Large);
    EXPECT_EQ(window.CaptionType, MCaptionType::Large);
    EXPECT_EQ(Initializations(gui), before + 2);
}

TEST(MControlVisibilityTest, WithoutCaptionContentTheCaptionShowsItsTextOnOneCentredLine)
{
    // No gui is made here: the caption content is built from the control's text alone, without a
    // window or a window system.
    MControl control;
    control.CaptionText = "Settings";
    EXPECT_FALSE(control.HasCaptionContent());
    const MContent shown = control.GetCaptionContent();
    EXPECT_EQ(shown.GetText().GetSTDString(), "Settings");
    EXPECT_EQ(shown.Data().TextAlignment.GetBits(), 0x18) << "vertically centred, single line";
    // A count of 1 means that shown is the only holder, so the control keeps no reference to the
    // content it builds from its text.
    EXPECT_EQ(shown.GetReferenceCount(), 1) << "a content of its own each time";
}

TEST(MControlVisibilityTest, CaptionContentSharesTheGivenRecordAndMarksItSingleLine)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(200, 100));
    gui.Show(window);
    const std::size_t before = Initializations(gui);

    const MStringT<60> title = window.GetCaptionText();
    MContent content("Presets", MStdIcon::Presets, MSide::Right);
    // The single-line bit 0x10 must be absent at first, otherwise finding it later would not prove
    // that SetCaptionContent put it there.
    ASSERT_EQ(content.Data().TextAlignment.GetBits() & 0x10, 0);
    window.SetCaptionContent(content);
    EXPECT_TRUE(window.HasCaptionContent());
    EXPECT_EQ(Initializations(gui), before) << "nothing is laid out again";
    // The caller's handle sees the single-line flag: the caption holds the same record, no copy.
    EXPECT_EQ(content.Data().TextAlignment.GetBits(), 0x18);
    // The two holders are content and the caption of the window. The handle fetched next, shown,
    // becomes a third.
    EXPECT_EQ(content.GetReferenceCount(), 2);
    const MContent shown = window.GetCaptionContent();
    EXPECT_EQ(shown.Get(), content.Get());
    EXPECT_EQ(shown.GetText().GetSTDString(), "Presets");
    EXPECT_EQ(window.GetCaptionText(), title) << "the text stays as it was";

    // A null handle gets a record of its own to carry the flag.
    MControl plain;
    plain.SetCaptionContent(MContent());
    ASSERT_TRUE(plain.HasCaptionContent());
    EXPECT_EQ(plain.GetCaptionContent().Data().TextAlignment.GetBits() & 0x10, 0x10);

    // A second content replaces the first, which the caption lets go of.
    window.SetCaptionContent(MContent("Other"));
    // From the three holders the caption drops out when "Other" replaces the record, which leaves
    // content and shown.
    EXPECT_EQ(content.GetReferenceCount(), 2) << "the copy of shown still holds it";
}

TEST(MControlVisibilityTest, SetCaptionDropsTheCaptionContentEvenWhenNothingElseChanges)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(200, 100));
    window.SetCaption("Settings", MCaptionType::Small);
    gui.Show(window);
    const std::size_t before = Initializations(gui);
    MContent content("Presets");

    window.SetCaptionContent(content);
    // This call matches the present text and type, so an early return for unchanged values must
    // still come after the content has been dropped.
    window.SetCaption("Settings", MCaptionType::Small);
    EXPECT_FALSE(window.HasCaptionContent());
    EXPECT_EQ(content.GetReferenceCount(), 1) << "the caption let go of the record";
    EXPECT_EQ(Initializations(gui), before) << "same text and type: no new layout";
    EXPECT_EQ(window.GetCaptionContent().GetText().GetSTDString(), "Settings");

    window.SetCaptionContent(content);
    window.SetCaption("Other", MCaptionType::Small);
    EXPECT_FALSE(window.HasCaptionContent());
    EXPECT_EQ(Initializations(gui), before + 1);
}

TEST(MControlVisibilityTest, ADestroyedControlLetsGoOfItsCaptionContent)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(200, 100));
    // The handle lives outside the inner block, so the count can still be read once the child is
    // destroyed: 2 while the child holds the record, 1 afterwards.
    MContent content("Presets");
    {
        MControl child(window, "child");
        child.SetCaptionContent(content);
        EXPECT_EQ(content.GetReferenceCount(), 2);
    }
    EXPECT_EQ(content.GetReferenceCount(), 1);
    // A caption content that nobody else holds is freed with its control (the leak checker watches).
    auto* owner = new MControl(window, "owner");
    owner->SetCaptionContent(MContent("Only here"));
    delete owner;
}

//==============================================================================
// Standard buttons

TEST(MControlVisibilityTest, OkAndCancelButtonsFormABottomRowBeforeTheOtherLayouts)
{
    MTestGUI gui;
    MControl& dialog = gui.MakeWindow("dialog", MVector2DT<int>(300, 200));
    // The left layout is made first on purpose. The button row created later must still end up at
    // index 0, ahead of it.
    auto* left = new MLayoutLeft(dialog);
    left->Add(MTestGUI::Place(dialog, "list", {0, 0, 99, 99}));

    MControl* ok = nullptr;
    // The two buttons come back by different ways: Cancel as the return value, Ok through the
    // pointer argument. With 1 as the first argument Cancel becomes the default button, and that
    // is also why it has the bold font.
    MControl* cancel = dialog.CreateOkCancelButtons(1, &ok);
    ASSERT_NE(ok, nullptr);
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(gui.Services.Calls, (std::vector<std::string>{"CreateModalButton dialog \"Ok\" icon 45 modal 1",
                                                           "CreateModalButton dialog \"Cancel\" icon 46 modal 2",
                                                           "SetDefaultButton Cancel"}));
    ASSERT_EQ(dialog.Layouts.Count, 2);
    EXPECT_NE(dynamic_cast<MLayoutBottom*>(dialog.Layouts[0]), nullptr) << "the button row comes first";
    EXPECT_EQ(dialog.Layouts[0]->Controls.Count, 2);
    EXPECT_EQ(dialog.Layouts[0]->Controls[0], ok) << "Ok, then Cancel";
    EXPECT_EQ(dialog.Layouts[0]->Controls[1], cancel);
    EXPECT_EQ(dialog.DefaultButtons.Count, 1);
    EXPECT_EQ(dialog.DefaultButtons[0], cancel);
    EXPECT_EQ(cancel->Font, MStdFont::Bold);
    EXPECT_EQ(ok->MinimalClientSize.Y, 24);
    EXPECT_TRUE(ok->ID.IsEmpty());
}

TEST(MControlVisibilityTest, OkAndCloseButtonsAreAlwaysTheDefault)
{
    MTestGUI gui;
    MControl& dialog = gui.MakeWindow("dialog", MVector2DT<int>(300, 200));
    MControl* ok = dialog.CreateOkButton();
    MControl* close = dialog.CreateCloseButton();
    EXPECT_EQ(gui.Services.Calls, (std::vector<std::string>{"CreateModalButton dialog \"Ok\" icon 45 modal 1",
                                                           "SetDefaultButton Ok",
                                                           "CreateModalButton dialog \"Close\" icon 26 modal 1",
                                                           "SetDefaultButton Close"}));
    // The second call adds to the default buttons and does not replace the first one, so Ok and
    // Close are both in the list.
    EXPECT_EQ(dialog.DefaultButtons.Count, 2);
    EXPECT_EQ(dialog.Layouts[0]->Controls[0], close) << "the newest row moved to the front";
    EXPECT_EQ(dialog.Layouts[1]->Controls[0], ok);

    MControl* modal = dialog.CreateModalButton(nullptr, MModalValue::Yes, false);
    EXPECT_EQ(gui.Services.Calls.back(), "CreateModalButton dialog \"\" icon -1 modal 3");
    // The last layout is the row of Ok, as the row of Close was put in front of it. The new button
    // therefore lands next to Ok and not in the newest row.
    EXPECT_EQ(dialog.Layouts[1]->Controls.Count, 2) << "added to the last layout";
    EXPECT_EQ(dialog.Layouts[1]->Controls[1], modal);

    MControlServices::Set(nullptr);
    EXPECT_EQ(dialog.CreateOkButton(), nullptr) << "no buttons without the services";
    // The services are reached through one pointer for the whole program, so it is set back before
    // the test ends.
    MControlServices::Set(&gui.Services);
}
