/*
 * Checks how a check box's state moves between 0, 1 and 2 through clicks, keys, direct calls,
 * groups, the right-click menu and loaded definitions, and which of these raise a change event or
 * a repaint. Most tests use a fixture with three boxes in one window: scripted input goes to the
 * window, the boxes' change events land in a shared log, and repaint requests are counted at the
 * recorded window system. The log and the count build up over a test, so a step is judged by
 * emptying the log or by comparing with an earlier count. Tests that need no input events build
 * single boxes in a plain test window.
 */
#include "mwindows/controls/MCheckBox.h"

#include "kernel/MException.h"
#include "kernel/MXmlItem.h"
#include "mwindows/styles/MWindows.h"

#include "../values/ValueTestSupport.h"
#include "ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

//==============================================================================
// The check box: the click cycles, Return, the group's radio behaviour, the right-click menu
// (through the control services' recording menu) against the reset, definitions and saved
// state. The real popup menu replaces the recorded one when popup menus exist; what the menu
// does with its choice is tested here through the recorded menu's item event.
//==============================================================================

namespace
{
using ValueTestSupport::ParseElement;

/** A shown window with boxes "a", "b", "c" in a row, each logging its change event. */
struct BoxFixture : MControlsFixture
{
    // The window is not shown yet, so a test can set flags, states or groups first and then call
    // Show().
    BoxFixture()
    {
        const char* names[] = {"a", "b", "c"};
        for (int i = 0; i < 3; ++i)
        {
            // The boxes span x 10-59, 70-119 and 130-179, which is why the scripts press at x 20,
            // 80 and 140 to reach a, b and c.
            Boxes[i] = &PlaceControl<MCheckBox>(Window, {10 + 60 * i, 10, 59 + 60 * i, 29}, names[i], MContent(names[i]));
            Log.WatchChange(*Boxes[i]);
        }
    }

    /** The number of repaint requests the window has handed to the window system so far. */
    std::size_t Repaints()
    {
        // Pending invalidations have to be handed over first, or a repaint just asked for would be
        // missing from the count. The result is a running total, so compare it with an earlier
        // one.
        Window.PerformInvalidate();
        return Gui.System->CallsOf("Invalidate").size();
    }

    std::vector<int> Checks() const
    {
        return {Boxes[0]->GetCheck(), Boxes[1]->GetCheck(), Boxes[2]->GetCheck()};
    }

    MCheckBox* Boxes[3] = {};
};

/** Restores the "RightClickDefault" switch. */
struct RightClickDefaultScope
{
    // Previous is initialised before the body runs, so it holds the old value. The switch is
    // static and would otherwise carry over into later tests.
    explicit RightClickDefaultScope(bool on) : Previous(MWindows::RightClickDefault) { MWindows::RightClickDefault = on; }
    ~RightClickDefaultScope() { MWindows::RightClickDefault = Previous; }
    bool Previous;
};
} // namespace

//==============================================================================
// Clicks

TEST(MCheckBoxTest, ClicksCycleTwoOrThreeStatesAndNotifyAtOnce)
{
    BoxFixture fixture;
    MCheckBox& box = *fixture.Boxes[0];
    box.BoxFlags |= MCheckBox::ThreeState;
    fixture.Show();
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i)
    {
        // The queue is run directly, with no call to MEventProcessor here, so the log shows
        // whether the change event came during the input handling itself.
        fixture.Gui.System->PostScript(fixture.Window, "press 20 20\nrelease 20 20");
        fixture.Gui.System->RunQueue();
        EXPECT_EQ(fixture.Log.Lines, std::vector<std::string>{"change a"}) << "the change event runs at once";
        fixture.Log.Take();
        seen.push_back(box.GetCheck());
    }
    // Starting from 0, the three-state cycle is 0, 1, 2 and back to 0, so the fourth click gives 1
    // again.
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 0, 1}));

    MCheckBox& two = *fixture.Boxes[1];
    // A caller can store 2 even in a box without the ThreeState flag; the next click then goes to
    // 0, not on to another state.
    two.SetCheck(MTypeStorage<char, char>(2));
    // There is no release in this script: the box changes on the press. The press also gives it
    // the focus that the Return key below needs.
    fixture.Run("press 80 20");
    EXPECT_EQ(two.GetCheck(), 0) << "a two-state box that a caller set grayed unchecks";
    fixture.Run("key 13\nkeyup 13");
    EXPECT_EQ(two.GetCheck(), 1) << "Return clicks the focused box on the press";
}

TEST(MCheckBoxTest, TheBoxFollowsACallersCharAndNormalisesIt)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(100, 100));
    char setting = -3;
    // The constructor writes the normalised value back through the binding, so the caller's -3
    // becomes 1, and that same 1 is taken as the default state.
    MCheckBox& bound = *new MCheckBox(window, "bound", MContent("x"), MTypeStorage<char, char>::Bind(setting));
    EXPECT_EQ(setting, 1) << "a negative value reads as on";
    EXPECT_EQ(bound.DefaultState, 1);
    bound.Click(MVector2DT<int>(0, 0));
    EXPECT_EQ(setting, 0) << "clicks write through the binding";
    // Values above 2 are held to 2, so 7 becomes 2, and a click on this two-state box then gives
    // 0.
    MCheckBox& copied = *new MCheckBox(window, "copied", MContent("x"), MTypeStorage<char, char>(7));
    EXPECT_EQ(copied.GetCheck(), 2);
    copied.Click(MVector2DT<int>(0, 0));
    EXPECT_EQ(copied.GetCheck(), 0);
}

TEST(MCheckBoxTest, SetCheckRepaintsOnlyWhenBindingOrValueChange)
{
    BoxFixture fixture;
    fixture.Show();
    MCheckBox& box = *fixture.Boxes[0];
    char outside = 0;
    const std::size_t start = fixture.Repaints();
    box.SetCheck(MTypeStorage<char, char>(0));
    EXPECT_EQ(fixture.Repaints(), start) << "the same value";
    // The value is 0 before and after, so the repaint comes from the change of binding alone.
    box.SetCheck(MTypeStorage<char, char>::Bind(outside));
    EXPECT_GT(fixture.Repaints(), start) << "a new binding repaints";
    const std::size_t bound = fixture.Repaints();
    box.SetCheck(MTypeStorage<char, char>::Bind(outside));
    EXPECT_EQ(fixture.Repaints(), bound) << "the char the box is bound to already";
    outside = 1;
    // Empty storage ends the binding but keeps the value shown, here 1. From now on the box no
    // longer refers to the local char, which is destroyed before the fixture.
    box.SetCheck(MTypeStorage<char, char>());
    EXPECT_EQ(box.GetCheck(), 1) << "back to the own char with the value shown";
    outside = 0;
    EXPECT_EQ(box.GetCheck(), 1);
    EXPECT_EQ(fixture.Log.Take(), std::vector<std::string>()) << "SetCheck raises no event";
}

//==============================================================================
// Groups

TEST(MCheckBoxTest, AGroupKeepsExactlyTheSelectedMemberChecked)
{
    BoxFixture fixture;
    MCheckBoxGroup group;
    // The box is checked before it joins, so the group adopts it as its selection when it is
    // added.
    fixture.Boxes[1]->SetCheck(MTypeStorage<char, char>(1));
    for (MCheckBox* box : fixture.Boxes)
        group.Add(*box);
    EXPECT_EQ(group.GetSelection(), fixture.Boxes[1]);
    fixture.Show();

    // Box b is unchecked by this click, yet only c reports a change: members switched off by the
    // group raise no event.
    EXPECT_EQ(fixture.Run("press 140 20"), std::vector<std::string>{"change c"});
    EXPECT_EQ(fixture.Checks(), (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(group.GetSelection(), fixture.Boxes[2]);
    EXPECT_EQ(fixture.Run("press 140 20"), std::vector<std::string>{"change c"})
        << "clicking the checked member leaves it checked and still notifies";
    EXPECT_EQ(fixture.Checks(), (std::vector<int>{0, 0, 1}));

    fixture.Boxes[2]->SetCheck(MTypeStorage<char, char>(0));
    EXPECT_EQ(fixture.Checks(), (std::vector<int>{0, 0, 1})) << "SetCheck cannot uncheck a member";
    // Checking another member is the way to move the selection; the former one is unchecked with
    // it, as the next line's {1, 0, 0} shows.
    fixture.Boxes[0]->SetCheck(MTypeStorage<char, char>(1));
    EXPECT_EQ(fixture.Checks(), (std::vector<int>{1, 0, 0}));

    // The count is taken before the box is made, so neither its creation nor its joining the group
    // may ask for a repaint.
    const std::size_t before = fixture.Repaints();
    MCheckBox& late = *new MCheckBox(fixture.Window, "late", MContent("late"), MTypeStorage<char, char>(1));
    group.Add(late);
    EXPECT_EQ(late.GetCheck(), 0) << "a checked box joining a group with a selection is unchecked";
    EXPECT_EQ(fixture.Repaints(), before) << "without repaint";
}

TEST(MCheckBoxTest, MembersAndGroupsLetGoOfEachOther)
{
    BoxFixture fixture;
    {
        // The inner scope makes the group end while box b still lives, so both orders of
        // destruction are covered: a member before its group, and a group before its member.
        MCheckBoxGroup group;
        group.Add(*fixture.Boxes[0]);
        group.Add(*fixture.Boxes[1]);
        fixture.Boxes[0]->SetCheck(MTypeStorage<char, char>(1));
        // The deleted box is the selected one, so the group must drop it from its members and
        // clear the selection. Boxes[0] dangles from here on; Checks() reads all three boxes and
        // must not be called in this test.
        delete fixture.Boxes[0];
        EXPECT_EQ(group.GetMembers().size(), 1u);
        EXPECT_EQ(group.GetSelection(), nullptr);
        fixture.Boxes[1]->SetCheck(MTypeStorage<char, char>(1));
        EXPECT_EQ(group.GetSelection(), fixture.Boxes[1]);
    }
    EXPECT_EQ(fixture.Boxes[1]->Group, nullptr) << "a destroyed group lets go of its members";
    // While in the group, a checked member could not be unchecked this way; that it works now
    // shows that the group's rule is gone.
    fixture.Boxes[1]->SetCheck(MTypeStorage<char, char>(0));
    EXPECT_EQ(fixture.Boxes[1]->GetCheck(), 0);
}

//==============================================================================
// Right click: menu or reset

TEST(MCheckBoxTest, RightClickOpensTheMenuOrResetsAsTheSettingSays)
{
    struct Case
    {
        const char* Name;
        bool RightClickDefault;
        std::uint8_t Flags;
        bool Menu;
    };
    // In these cases the menu opens when "Command and nothing else is held" equals the switch:
    // both false or both true. Command with Shift therefore counts as a plain right click.
    const Case cases[] = {
        {"plain right click: menu", false, 0, true},
        {"Command+right click: reset", false, MSystemEventFlags::Command, false},
        {"Command+Shift is not Command alone: menu", false, MSystemEventFlags::Command | MSystemEventFlags::Shift, true},
        {"switch on: plain right click resets", true, 0, false},
        {"switch on: Command+right click opens the menu", true, MSystemEventFlags::Command, true},
    };
    for (const Case& c : cases)
    {
        RightClickDefaultScope scope(c.RightClickDefault);
        BoxFixture fixture;
        MCheckBox& box = *fixture.Boxes[0];
        fixture.Show();
        // The default state is 0, so the box is set to 1 to make a reset visible both as a new
        // value and as a change event.
        box.SetCheck(MTypeStorage<char, char>(1));
        fixture.Log.Take();
        EXPECT_EQ(fixture.Run("flags " + std::to_string(c.Flags) + "\npress 20 20 right\nrelease 20 20 right"),
                  c.Menu ? std::vector<std::string>() : std::vector<std::string>{"change a"})
            << c.Name;
        EXPECT_EQ(fixture.Gui.Services.CallsOf("ShowControlMenu").size(), c.Menu ? 1u : 0u) << c.Name;
        EXPECT_EQ(box.GetCheck(), c.Menu ? 1 : 0) << c.Name << ": the menu changes nothing by itself";
    }
}

TEST(MCheckBoxTest, TheMenuResetsOrOpensHelp)
{
    BoxFixture fixture;
    MCheckBox& box = *fixture.Boxes[0];
    fixture.Show();
    box.SetCheck(MTypeStorage<char, char>(1));
    box.DefaultMenu();
    // The last number in each bracket is the item's id, the value passed to ChooseMenuItem below:
    // 1 resets, 2 opens the help.
    EXPECT_EQ(fixture.Gui.Services.CallsOf("ShowControlMenu"),
              std::vector<std::string>{
                  "ShowControlMenu a Menu [Default value|Resets the parameter to its default value.|116|1]"});
    fixture.Gui.Services.ChooseMenuItem(1);
    EXPECT_EQ(box.GetCheck(), 0);
    EXPECT_EQ(fixture.Log.Take(), std::vector<std::string>{"change a"});
    fixture.Gui.Services.ChooseMenuItem(1);
    EXPECT_EQ(fixture.Log.Take(), std::vector<std::string>()) << "at the default already: no event";

    // The help item depends on this text: without it, the menu above had the reset item alone.
    box.HelpText = "Switches the plugin format.";
    box.DefaultMenu();
    EXPECT_EQ(fixture.Gui.Services.CallsOf("ShowControlMenu").back(),
              "ShowControlMenu a Menu [Default value|Resets the parameter to its default value.|116|1]"
              " [Help|Displays information about the parameter.|30|2]");
    fixture.Gui.Services.ChooseMenuItem(2);
    EXPECT_EQ(fixture.Gui.Services.CallsOf("ShowDetails").size(), 1u) << "the help window opens";
}

//==============================================================================
// Images, definitions and saved state

TEST(MCheckBoxTest, OwnMarksAreGivenOnlyWhenSet)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(100, 100));
    MCheckBox& box = *new MCheckBox(window, "x", MContent("x"));
    EXPECT_EQ(box.GetImage(0), nullptr);
    // The flag alone decides whether state 2 has an image of its own; the pointer returned is to
    // the box's member, not to a copy. State 1 has a separate mark and still gives null.
    box.HasGrayedImage = 1;
    EXPECT_EQ(box.GetImage(2), &box.GrayedImage);
    EXPECT_EQ(box.GetImage(1), nullptr);
    try
    {
        // States run from 0 to 2. The failure line below is reached only if the call returns, and
        // the exception is caught by hand so that its message can be compared.
        box.GetImage(3);
        ADD_FAILURE() << "state 3 gave an image";
    }
    catch (const MException& error)
    {
        EXPECT_EQ(error.GetMessage().GetSTDString(), "Invalid checkbox state to get image to.");
    }
}

TEST(MCheckBoxTest, DefinitionsAndSavedState)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(100, 100));
    // Both check and default are given, with different values, to show that check sets the current
    // state while default is only kept for later resets.
    window.LoadDefinition(*ParseElement(
        R"(<window><checkbox id="c" text="VST3" threestate="1" default="2" check="1" radiobutton="1"/></window>)"));
    auto* box = dynamic_cast<MCheckBox*>(window.SubControls[0]);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Content.GetText().GetSTDString(), "VST3");
    EXPECT_EQ(box->BoxFlags, MCheckBox::ThreeState | MCheckBox::Radio);
    EXPECT_EQ(box->DefaultState, 2);
    EXPECT_EQ(box->GetCheck(), 1);
    EXPECT_EQ(box->ControlType, MControlType::CheckBox);
    EXPECT_EQ(box->LayoutRatio.Y, 0);
    EXPECT_EQ(box->ContentAlpha, 180);
    EXPECT_EQ(box->GetCursor(MVector2DT<int>(0, 0), nullptr), MStdCursor::Link);

    MXmlItem saved;
    EXPECT_TRUE(box->SaveState(saved));
    EXPECT_EQ(saved.GetAttribute("check", MStringT<60>()).GetSTDString(), "1");

    struct Case
    {
        const char* Attribute;
        int Check;
    };
    // Each expected state differs from the one before it, starting from 1: 2, 0, 2, 1. A LoadState
    // that left the box alone would therefore fail in every case.
    const Case cases[] = {
        {"", 2},               // absent: the default state
        {R"(check="0")", 0},
        {R"(check="300")", 2}, // a damaged file's number is held to the three states
        {R"(check="-1")", 1},
    };
    for (const Case& c : cases)
    {
        auto state = ParseElement(std::string("<state ") + c.Attribute + "/>");
        box->LoadState(*state);
        EXPECT_EQ(box->GetCheck(), c.Check) << c.Attribute;
    }
    // The box is moved away from 2 first, so that SetDefaultState has something to change.
    box->SetCheck(MTypeStorage<char, char>(0));
    box->SetDefaultState();
    EXPECT_EQ(box->GetCheck(), 2);
}
