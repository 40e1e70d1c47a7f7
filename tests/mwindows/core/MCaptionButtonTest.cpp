/*
 * Drives caption buttons, a popup menu and a control shown as a window against the GUI from
 * MTestGUI, whose system and services record calls and hold the pointer, screens, answers and
 * switch states that a test sets. The button tests call the owner window's handlers directly,
 * mostly through ClickSwitchedOn, while the menu test sends a scripted press and release through
 * the event queue. The last two tests take a control out of its window with Show and check that
 * Hide restores its former layout role. State has to be set before the call that reads it, since
 * the handlers look at it as they run.
 */
#include "mwindows/core/MCaptionButton.h"

#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "mwindows/core/MShowControlAsWindow.h"
#include "mwindows/core/MWindowMenu.h"
#include "mwindows/layouts/MLayoutSide.h"
#include "mwindows/styles/MWindows.h"

#include "../support/MTestGUI.h"
#include "../support/MTestPrinters.h"
#include "MInteractionTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

//==============================================================================
// Caption buttons and their handlers, the menu window and a control shown as a window.
//==============================================================================

namespace
{
/** Records the caption buttons whose click event ran. */
class ClickedButtons : public MEventTarget
{
public:
    // Keeps the ID as text, so a test can compare the whole list with plain names and also sees a
    // button that ran twice.
    void OnClicked(MOnItemParams<MCaptionButton*>& params) { Clicked.push_back(params.Item->ID.GetSTDString()); }
    std::vector<std::string> Clicked;
};

/** Records the items a menu reported. */
class MenuItems : public MEventTarget
{
public:
    // The value has the integer type that the item ID tag is made from, so a reported ID compares
    // directly with the tagged one.
    void OnItem(MOnNotifyParams& params) { Items.push_back(params.Value); }
    std::vector<std::intptr_t> Items;
};

/**
 * A menu item that takes the left press as a button does; a press nobody takes would start
 * moving the menu (a menu window is movable by any point, as it has no caption).
 */
class PressTakingItem : public MControl
{
public:
    using MControl::MControl;
    int Event(const MSystemEventParams& event) override
    {
        // Returning 1 reports the press as handled, so the release that follows can become a
        // click. Every other event keeps the base control's treatment.
        return event.Type == MSystemEventType::LeftButtonDown ? 1 : MControl::Event(event);
    }
};

// Sets the sender and leaves the other fields at their defaults. The sender may be null for
// handlers that act on the window they are called on.
MOnNotifyParams From(MControl* sender)
{
    MOnNotifyParams params;
    params.Sender = sender;
    return params;
}

/**
 * Makes the button control the style would make for the caption button (at the rectangle) and
 * lets the owner's handler see a click that left it switched on.
 */
void ClickSwitchedOn(MTestGUI& gui, MControl& owner, MCaptionButton& button, MRectT<int> rect)
{
    MControl& buttonControl = MTestGUI::Place(owner, "button", rect);
    // The tag is the link from the clicked control to its caption button. Without it the owner's
    // handler runs no click event, as the stray control in a later test shows.
    buttonControl.Tags.SetPointer(MCaptionButton::CaptionButtonTag, &button);
    // The switch state has to be in place before the handler runs, because the handler copies it
    // into the button's Value: a button at 0 ends at 1.
    gui.Services.Switched[&buttonControl] = true;
    MOnNotifyParams params = From(&buttonControl);
    owner.OnCaptionButtonClickHandler(params);
}
} // namespace

//==============================================================================
// Caption buttons

TEST(MCaptionButtonTest, OnlyASwitchableButtonSavesItsStateUnderItsID)
{
    // Both buttons save into this one element, so the attribute count of 0 after the plain button
    // proves that it wrote nothing before the switchable one adds its attribute.
    MXmlItem state("ControlState");
    MCaptionButton plain("Plain", false, MTypeStorage<char, char>(1));
    EXPECT_FALSE(plain.SaveState(state));
    EXPECT_EQ(state.GetAttributeCount(), 0);
    EXPECT_EQ(plain.ButtonFlags, MCaptionButtonFlags::Default);

    MCaptionButton pin("Pin", true, MTypeStorage<char, char>(1));
    EXPECT_TRUE(pin.SaveState(state));
    EXPECT_EQ(state.GetAttribute("Pin", "").GetSTDString(), "1");

    state.SetAttribute("Pin", MVariant(static_cast<std::int32_t>(0)));
    pin.LoadState(state);
    EXPECT_EQ(pin.Value.Get(), 0);

    MXmlItem empty("ControlState");
    // Default storage holds no value, yet Get gives 0 after loading from an element without the
    // attribute. HasValue turns true all the same, so it can't tell whether a saved state was
    // found.
    MCaptionButton kept("Kept", true, MTypeStorage<char, char>());
    EXPECT_FALSE(kept.Value.HasValue());
    kept.LoadState(empty);
    EXPECT_EQ(kept.Value.Get(), 0) << "without the attribute the value stays";
    EXPECT_TRUE(kept.Value.HasValue()) << "but counts as changed";

    char setting = 1;
    // The storage refers to the local variable, which therefore has to live as long as the button.
    // It starts at 1 and the attribute is 0, so the check passes only if loading reaches the
    // variable itself.
    MCaptionButton bound("Bound", true, MTypeStorage<char, char>::Bind(setting));
    state.SetAttribute("Bound", MVariant(static_cast<std::int32_t>(0)));
    bound.LoadState(state);
    EXPECT_EQ(setting, 0) << "a bound button writes the application's variable";
}

TEST(MCaptionButtonTest, AnAddedButtonTakesTheOwnersColourUnlessItHasItsOwn)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(100, 100));
    window.Colorize = MColor(10, 20, 30, 200);
    auto* plain = new MCaptionButton("Plain", false, MTypeStorage<char, char>());
    auto* coloured = new MCaptionButton("Coloured", false, MTypeStorage<char, char>());
    // Set before the button is added, because adding is the step that fills in the owner's colour
    // where the button has none.
    coloured->Colorize = MColor(1, 2, 3, 4);
    window.AddUserCaptionButton(plain);
    window.AddUserCaptionButton(coloured);
    EXPECT_EQ(plain->Owner, &window);
    EXPECT_EQ(plain->Colorize, MColor(10, 20, 30, 200));
    EXPECT_EQ(coloured->Colorize, MColor(1, 2, 3, 4));
    EXPECT_EQ(window.UserCaptionButtons.Count, 2);
}

TEST(MCaptionButtonTest, TheEnableButtonSwitchesItsTargetsEnabling)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(200, 100));
    MControl& target = MTestGUI::Place(window, "target", {0, 0, 49, 49});
    MControl& group = MTestGUI::Place(window, "group", {50, 0, 99, 49});
    // The last argument chooses what is switched. With false it is the target's own Enabled flag;
    // with true it is EnabledSubControls, and the group itself stays enabled. Both values start at
    // 0, so the constructor switches both off before the buttons belong to a window.
    auto* enable = new MCaptionButtonEnable(MTypeStorage<char, char>(0), &target, false);
    auto* children = new MCaptionButtonEnable(MTypeStorage<char, char>(0), &group, true);
    EXPECT_EQ(enable->ID.GetSTDString(), "Enable");
    EXPECT_EQ(enable->Order, 10);
    EXPECT_TRUE(enable->IsSwitchable());
    EXPECT_EQ(enable->ButtonFlags & MCaptionButtonFlags::FollowOwnerEnable, 0);
    EXPECT_NE(enable->ButtonFlags & MCaptionButtonFlags::EnableButton, 0);
    EXPECT_FALSE(target.Flags.Enabled) << "applied at once";
    EXPECT_FALSE(group.WindowFlags.EnabledSubControls);
    EXPECT_TRUE(group.Flags.Enabled);
    window.AddUserCaptionButton(enable);
    window.AddUserCaptionButton(children);

    ClickSwitchedOn(gui, window, *enable, {150, 0, 169, 19});
    EXPECT_EQ(enable->Value.Get(), 1);
    EXPECT_TRUE(target.Flags.Enabled);

    // Setting the value directly goes past the click handler, so the Show on the next line, which
    // initialises the owner, is what has to carry the 1 over to the group.
    children->Value.Set(1);
    gui.Show(window);
    EXPECT_TRUE(group.WindowFlags.EnabledSubControls) << "applied again when the owner initialises";
}

TEST(MCaptionButtonTest, AClickCopiesTheSwitchStateAndRunsTheButtonsClickEventAtOnce)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(200, 100));
    auto* pin = new MCaptionButton("Pin", true, MTypeStorage<char, char>());
    window.AddUserCaptionButton(pin);
    ClickedButtons clicked;
    // Connected before the click, since the event runs inside the handler call and no queue is
    // processed before the check.
    pin->OnClick.Add(&clicked, &ClickedButtons::OnClicked);
    ClickSwitchedOn(gui, window, *pin, {0, 0, 19, 19});
    EXPECT_EQ(pin->Value.Get(), 1);
    EXPECT_EQ(clicked.Clicked, std::vector<std::string>{"Pin"});

    MControl& other = MTestGUI::Place(window, "other", {20, 0, 39, 19});
    MOnNotifyParams stray = From(&other);
    window.OnCaptionButtonClickHandler(stray);
    EXPECT_EQ(clicked.Clicked.size(), 1u) << "a control without a caption button";
}

TEST(MCaptionButtonTest, TheStandardButtonHandlers)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(300, 200));
    window.Flags.Collapsable = true;
    gui.Show(window);
    MOnNotifyParams params = From(nullptr);

    window.OnControlHelpHandler(params);
    // The handlers read the held buttons at the moment of the call, so this state is set anew
    // before the calls that depend on it. The records are compared in order at the end.
    gui.System->Buttons = 0x50;
    window.OnControlHelpRHandler(params);
    gui.System->Buttons = 0x70;
    window.OnControlCaptionRHandler(params);
    window.OnControlHelpHandler(params);
    MWindows::EnableDocumentation = 1;
    window.OnControlHelpHandler(params);
    // This is static state shared with every other test in the process, so it goes back to 0
    // straight after the one call that needs it.
    MWindows::EnableDocumentation = 0;
    gui.System->Buttons = 0x10;
    window.OnControlHelpRHandler(params);
    EXPECT_EQ(gui.Services.Calls,
              (std::vector<std::string>{"ShowDetails w \"Help\" generate 1 \"Sorry, no help is defined for this control.\"",
                                        "GenerateScreenshot w", "GenerateControlStructure w",
                                        "ShowDetails w \"Help\" generate 1 \"Sorry, no help is defined for this control.\"",
                                        "GenerateDocPDF w"}));

    window.OnCollapseHandler(params);
    EXPECT_EQ(window.Collapsed.Get(), 1);
    window.OnCollapseHandler(params);
    EXPECT_EQ(window.Collapsed.Get(), 0);

    window.WindowFlags.ConfirmClose = true;
    // Holds a single answer, which the first close uses up. The second close finds no refusal
    // waiting and hides the window.
    gui.Services.YesNoAnswers = {false};
    window.OnCloseHandler(params);
    EXPECT_TRUE(window.IsWindowVisible()) << "the user said no";
    window.OnCloseHandler(params);
    EXPECT_FALSE(window.IsWindowVisible());
}

//==============================================================================
// The menu window

TEST(MWindowMenuTest, AMenuOpenedNearTheBottomRightCornerLiesOnTheScreen)
{
    MTestGUI gui;
    gui.System->Screens = {MRectT<int>(0, 0, 999, 799)};
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(300, 200));
    gui.Show(window);
    auto* menu = new MWindowMenu(window, "menu");
    EXPECT_EQ(menu->OwnerWindow, &window);
    EXPECT_EQ(menu->ControlType, MControlType::Menu);
    EXPECT_EQ(menu->CaptionType, MCaptionType::None);
    EXPECT_FALSE(menu->WindowFlags.AutoSaveState || menu->WindowFlags.MoveByCaption);
    EXPECT_TRUE(menu->WindowFlags.CloseModalWindowsOnDeactivation);
    menu->MinimalClientSize = MVector2DT<int>(150, 120);
    menu->Flags.AutoSize = true;

    // Rectangles include their last pixel, so the screen is 1000 by 800. A 150 by 120 menu
    // starting at (950, 780) would end at (1099, 899). It is moved back until it ends at (999,
    // 799), which puts its corner at (850, 680).
    gui.System->Pointer = MVector2DT<int>(950, 780);
    menu->ShowMenu();
    EXPECT_EQ(gui.System->Find(*menu)->Rect, MRectT<int>(850, 680, 999, 799));
    EXPECT_TRUE(menu->Flags.Modal && menu->WindowFlags.Modeless);
    EXPECT_EQ(window.GetTopLevelModalChild(), menu);
}

TEST(MWindowMenuTest, ClickingAnItemClosesTheMenuWithTheItemsID)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(300, 200));
    gui.Show(window);
    auto* menu = new MWindowMenu(window, "menu");
    MControl& item = PlaceControl<PressTakingItem>(*menu, {0, 0, 99, 19}, "item");
    // The ID is stored as the pointer value itself, not as an address, so it must never be
    // dereferenced. The same 7 comes back as the reported item and as the modal result.
    item.Tags.SetPointer(MWindowMenu::ItemIDTag, reinterpret_cast<void*>(std::intptr_t{7}));
    item.OnClick.Add(menu, &MWindowMenu::OnItemClick);
    MenuItems reported;
    menu->OnMenuItem.Add(&reported, &MenuItems::OnItem);
    menu->ShowMenu();

    // The point lies inside the item's rectangle, 0 to 99 across and 0 to 19 down, so the item
    // takes the press and the menu does not start to move.
    gui.System->PostScript(*menu, "press 10 10\nrelease 10 10");
    gui.System->RunQueue();
    // The frame pass after the release runs the queued click, which chooses the item; the menu
    // then queues its own event for the next pass.
    EXPECT_TRUE(reported.Items.empty());
    gui.Windows.ProcessEvents();
    EXPECT_EQ(reported.Items, std::vector<std::intptr_t>{7});
    EXPECT_EQ(menu->ModalResult, 7) << "the item, not the cancel of a closing popup";
    EXPECT_FALSE(menu->IsWindowVisible());
}

//==============================================================================
// A control shown as a window

TEST(MShowControlAsWindowTest, TheControlGoesBackToItsPlaceInItsLayoutAndKeepsItsWindowRectangle)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(400, 200));
    auto* row = new MLayoutLeft(window);
    MControl* controls[3];
    const char* ids[] = {"first", "second", "third"};
    for (int i = 0; i < 3; ++i)
    {
        controls[i] = new MControl(window, ids[i]);
        controls[i]->MinimalClientSize = MVector2DT<int>(50, 50);
        // Three equal controls with the middle one taken out later: only then does its index after
        // Hide tell the old place (1) from the end (2).
        row->Add(*controls[i]);
    }
    // As a window of its own the control may take any size.
    controls[1]->WindowFlags.AutoDetectResizability = false;
    gui.Show(window);

    // Remembers the window rectangle after Hide, so the second showing has to use this same object
    // to open where the first one ended.
    MShowControlAsWindow shown;
    shown.Show(*controls[1], window, "Second");
    EXPECT_EQ(shown.Control, controls[1]);
    EXPECT_TRUE(controls[1]->IsTopLevel());
    EXPECT_TRUE(controls[1]->IsWindowVisible());
    EXPECT_EQ(controls[1]->OwnerWindow, &window);
    EXPECT_EQ(controls[1]->CaptionText.GetSTDString(), "Second");
    EXPECT_TRUE(controls[1]->WindowFlags.ShownAsWindow);
    EXPECT_EQ(row->Controls.Count, 2);
    // Stands for the user moving and sizing the window. From 300 to 449 and from 200 to 299
    // inclusive gives the size of 150 by 100 expected at the second showing.
    controls[1]->SetWindowPositionAndSize(MRectT<int>(300, 200, 449, 299));

    shown.Hide();
    EXPECT_EQ(shown.Control, nullptr);
    EXPECT_EQ(controls[1]->Parent, &window);
    EXPECT_EQ(controls[1]->ControlType, MControlType::Control);
    ASSERT_EQ(row->Controls.Count, 3);
    EXPECT_EQ(row->Controls[1], controls[1]) << "back at its old place, not at the end";
    EXPECT_EQ(shown.WindowRect, MRectT<int>(300, 200, 449, 299));

    shown.Show(*controls[1], window, "");
    EXPECT_EQ(controls[1]->CaptionText.GetSTDString(), "Second") << "an empty caption keeps the control's";
    EXPECT_EQ(controls[1]->Position, MVector2DT<int>(300, 200)) << "the rectangle of the last showing";
    EXPECT_EQ(controls[1]->Size, MVector2DT<int>(150, 100));
    shown.Hide();
}

TEST(MShowControlAsWindowTest, AClientLayoutControlBecomesItAgain)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(400, 200));
    MControl& client = *new MControl(window, "client");
    // The client control has its own slot in the window instead of a place in a row. Show has to
    // empty that slot and Hide has to fill it again, not merely restore the parent.
    window.SetClientLayout(&client);
    gui.Show(window);

    MShowControlAsWindow shown;
    shown.Show(client, gui.Root(), "Client");
    EXPECT_EQ(window.ClientLayoutControl, nullptr);
    EXPECT_EQ(client.OwnerWindow, nullptr) << "owned by nobody when the owner is the root";
    shown.Hide();
    EXPECT_EQ(window.ClientLayoutControl, &client);
    EXPECT_TRUE(client.Flags.InLayout);
}
