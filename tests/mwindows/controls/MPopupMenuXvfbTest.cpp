// Popup menus end to end on a real X server (Xvfb, no window manager unless a test starts the
// small one of tests/common), under the software and the OpenGL drawer at factors 1 and 2: a
// click on a button opens a popup through MShowPopupMenu whose "More" opens a sub-menu, made
// either by the root menu (as menu definitions make them) or by the button before the root menu.
// The keys go into the sub-menu, move in it, come back and choose; the pointer follows into the
// sub-menu and chooses by a click and by press, drag and release; a menu bar's menu chooses the
// item the button is let go over; a sub-menu that the screen's edge pushes over its menu shows
// above it; a sectioned menu shows its current item from the first key on; a click on the
// desktop or another program taking the focus closes an open popup without a choice; a press on
// the window below an open popup closes it and goes no further, with or without a click-to-focus
// window manager; and a help box opened from a tile's menu closes with the menu. After every way
// a popup closes, with the button held from before or not, the next press on the window reaches
// it; another program asking for the pointer in a loop gets it only once the chain has closed,
// and a chain that cannot have the pointer closes; iconifying the window closes a tile's menu and
// its help box, and the left, middle or right button held meanwhile is let go for the window. No test leaves an X error on the standard error stream. Each step waits for the
// window or the event it needs, with a deadline; none sleeps for a fixed time.

#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MMenu.h"
#include "mwindows/controls/MMenuBar.h"
#include "mwindows/controls/MMenuWithSections.h"
#include "mwindows/core/MControlServices.h"
#include "mwindows/styles/MTexturedStyle.h"

#include "../presets/PresetTestSupport.h"
#include "../styles/StylePackageSupport.h"
#include "../values/ValueTestSupport.h"
#include "../../common/MBackgroundXdotool.h"
#include "../../common/MFocusWindowManager.h"
#include "../../common/MOtherXClient.h"
#include "../../common/MPressProbe.h"
#include "../support/MXvfbHand.h"
#include "ControlsTestSupport.h"
#include "MenuXvfbSupport.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{
/** Who makes the sub-menu: the root menu after itself, or the opening button before the root menu. */
enum class SubMenuMaker
{
    RootMenu,
    Button,
};

const char* Name(SubMenuMaker maker)
{
    return maker == SubMenuMaker::RootMenu ? "made by the root menu" : "made by the button";
}

/**
 * Opens, when its button is clicked, a popup through MShowPopupMenu: "Install" 1, "More" (a
 * sub-menu of "First" 21 and "Second" 22), "Hide" 3; it logs the item and menu events as their
 * handlers run.
 */
class PopupOpener : public MEventTarget
{
public:
    void Open(MOnClickParams&)
    {
        MMenu* sub = Maker == SubMenuMaker::Button ? new MMenu(*Button, "More") : nullptr;
        Menu = new MMenu(*Button, "Popup");
        if (sub == nullptr)
            sub = new MMenu(*Menu, "More");
        Menu->AddItem(new MMenuItem("Install", MStdIcon::Enum(-1), 1, 0));
        MMenuItem& more = Menu->AddItem(new MMenuItem("More", MStdIcon::Enum(-1), 2, 0));
        Menu->AddItem(new MMenuItem("Hide", MStdIcon::Enum(-1), 3, 0));
        sub->AddItem(new MMenuItem("First", MStdIcon::Enum(-1), 21, 0)).OnItem.Add(this, &PopupOpener::OnItem);
        sub->AddItem(new MMenuItem("Second", MStdIcon::Enum(-1), 22, 0)).OnItem.Add(this, &PopupOpener::OnItem);
        more.SubMenu = sub;
        more.OwnsSubMenu = 1;
        SubMenu = sub;
        Menu->OnMenu.Add(this, &PopupOpener::OnMenu);
        // The module keeps one popup menu and deletes the one before, with its sub-menu.
        MShowPopupMenu(*Button, Menu);
        ++Opened;
    }

    void OnItem(MOnNotifyParams& params)
    {
        Lines.push_back("item " + std::to_string(static_cast<MMenuItem*>(params.Sender)->ID));
    }
    void OnMenu(MOnNotifyParams& params) { Lines.push_back("menu " + std::to_string(params.Value)); }

    MButton* Button = nullptr;
    SubMenuMaker Maker = SubMenuMaker::RootMenu;
    MMenu* Menu = nullptr;
    MMenu* SubMenu = nullptr;
    int Opened = 0;
    std::vector<std::string> Lines;
};

/** Opens the preset manager's root menu at the pointer when its button is clicked, as a preset button does. */
class PresetMenuOpener : public MEventTarget
{
public:
    void Open(MOnClickParams&) { Manager->ShowRootMenu(*Button, false); }

    MPresetManager* Manager = nullptr;
    MButton* Button = nullptr;
};

/** A plugin tile: a right click opens the installer's sectioned menu of the plugin at the pointer. */
class SectionedTile : public MControl
{
public:
    explicit SectionedTile(MControl& parent) : MControl(parent, "Tile") { OnRightClick.Add(this, &SectionedTile::Open); }

    void Open(MOnClickParams&)
    {
        Menu = new MMenuWithSections(*this, "Reverbix");
        Module->SetPopupMenu(Menu);
        Menu->AddSection(MContent("Version"));
        Latest = &Menu->AddItem("Latest (2.1)", "The plugin is updated whenever a newer version is released.",
                                MStdIcon::Ok, 2);
        Older = &Menu->AddItem("Version 2.0", "The plugin stays fixed to this version until you change it again.",
                               MStdIcon::Clock, 4);
        Menu->AddSection(MContent("Plugin"));
        Reinstall = &Menu->AddItem("Reinstall plugin", "Installs the current version again.", MStdIcon::Repeat, 1);
        Menu->AddItem("Help", "Shows information about this plugin item.", MStdIcon::Help, 3);
        Menu->OnMenuItem.Add(this, &SectionedTile::OnChosen);
        Menu->ShowMenu();
        ++Opened;
    }

    void OnChosen(MOnNotifyParams& params) { Chosen.push_back(static_cast<int>(params.Value)); }

    MMenuWithSections* Menu = nullptr;
    int Opened = 0;
    std::vector<int> Chosen;
    MButton* Latest = nullptr;
    MButton* Older = nullptr;
    MButton* Reinstall = nullptr;
};

/** A place on the window that counts the presses reaching it, as a tab that switches on the press would take them. */
class PressCounter : public MControl
{
public:
    explicit PressCounter(MControl& parent) : MControl(parent, "Counter") {}

    int Event(const MSystemEventParams& event) override
    {
        if (event.Type == MSystemEventType::LeftButtonDown)
            ++Presses;
        else if (event.Type == MSystemEventType::OtherButtonDown)
            ++MiddlePresses;
        else if (event.Type == MSystemEventType::RightButtonDown)
            ++RightPresses;
        else if (event.Type == MSystemEventType::MouseMove)
        {
            ++Moves;
            MoveButtons = event.Flags & (MSystemEventFlags::LeftButton | MSystemEventFlags::MiddleButton | MSystemEventFlags::RightButton);
        }
        return MControl::Event(event);
    }

    int Presses = 0;
    /** The presses of the middle and the right button. */
    int MiddlePresses = 0;
    int RightPresses = 0;
    /** The presses of the button `button` (1 left, 2 middle, 3 right). */
    int PressesOf(int button) const { return button == 1 ? Presses : button == 2 ? MiddlePresses : RightPresses; }
    /** The moves over the place so far, and the buttons the last one said were held. */
    int Moves = 0;
    int MoveButtons = 0;
};

/** The help button ("?") in the caption of the window; null when it shows none. */
MControl* FindCaptionHelpButton(MControl& control)
{
    if (control.ControlType == MControlType::CaptionButton && control.ID.GetSTDString() == "Help")
        return &control;
    for (MControl* child : control.SubControls)
        if (MControl* found = FindCaptionHelpButton(*child))
            return found;
    return nullptr;
}
/** Puts the window system's toolkit services in place for the scope, and the previous ones back after it. */
class ToolkitServicesInUse
{
public:
    explicit ToolkitServicesInUse(MControlServices* services)
        : Previous(MControlServices::Set(services))
    {
    }
    ToolkitServicesInUse(const ToolkitServicesInUse&) = delete;
    ToolkitServicesInUse& operator=(const ToolkitServicesInUse&) = delete;
    ~ToolkitServicesInUse() { MControlServices::Set(Previous); }

private:
    MControlServices* Previous;
};
} // namespace

class MPopupMenuXvfbTest : public MMenuXvfbFixture, public ::testing::WithParamInterface<MSDLDrawing>
{
protected:
    void SetUp() override
    {
        MMenuXvfbFixture::SetUp();
        if (IsSkipped())
            return;
        stylepackage::InitializeBuiltIn(Charcoal, Module, "1");
        ::testing::internal::CaptureStderr();
        CapturingErrors = true;
    }

    void TearDown() override
    {
        MMenuXvfbFixture::TearDown();
        if (!CapturingErrors)
            return;
        // No request went to a window that no longer exists: the display has answered every
        // request sent before it answers this one.
        System().GetMouseCursorPos();
        System().FlushMessages(*Module.GetRootControl());
        const std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(errors.find("X error"), std::string::npos) << errors;
    }

    /**
     * Shows the 480 x 360 window "Kestowe popups" at the screen position with the button that
     * opens the popup (its client rectangle), and whatever `more` adds before it is shown.
     */
    void ShowWindow(MVector2DT<int> position, MRectT<int> button, const std::function<void()>& more = nullptr)
    {
        MakeMainWindow("Kestowe popups", position, MVector2DT<int>(480, 360));
        Main->Style = &Charcoal;
        Main->WindowFlags.MoveToScreenCenter = false;
        Opener.Button = &PlaceControl<MButton>(*Main, button, "Open", MContent("Open"));
        Opener.Button->OnClick.Add(&Opener, &PopupOpener::Open);
        if (more)
            more();
        ShowMain();
    }

    /** Clicks the button; the popup opens at the pointer: its X window. */
    std::string OpenPopup()
    {
        const int opened = Opener.Opened;
        const MVector2DT<int> size = Opener.Button->GetCurrentSize();
        PointerAt(*Main, Opener.Button->WindowPosition + MVector2DT<int>(size.X / 2, size.Y / 2), "click 1");
        std::string shown;
        EXPECT_TRUE(PumpUntil([&] {
            if (Opener.Opened != opened + 1 || !Opener.Menu->IsWindowVisible())
                return false;
            shown = ServerWindowAt(ToolkitRect(*Opener.Menu));
            return !shown.empty();
        })) << "the click opens the popup on the server";
        return shown;
    }

    /** Rests on "More": its sub-menu opens as an X window of its own, which it returns. */
    std::string RestOnMore()
    {
        MMenu& menu = *Opener.Menu;
        MMenu& sub = *Opener.SubMenu;
        PointerAt(menu, MenuMiddle(menu.GetItemRect(1)), "");
        std::string shown;
        EXPECT_TRUE(PumpUntil([&] {
            if (menu.GetCurrent() != 1 || !sub.IsWindowVisible())
                return false;
            shown = ServerWindowAt(ToolkitRect(sub));
            return !shown.empty();
        })) << "resting on More opens its sub-menu on the server";
        return shown;
    }

    /** The pointer goes over to the sub-menu along the row of "More", then onto the sub-menu's item, and does `then` there. */
    void OntoSubMenuItem(int index, const std::string& then)
    {
        MMenu& sub = *Opener.SubMenu;
        PointerAt(sub, MVector2DT<int>(8, sub.GetItemRect(0).Top + 2), "");
        PointerAt(sub, MenuMiddle(sub.GetItemRect(index)), then);
    }

    /** The popup and its sub-menu have left the toolkit and the server. */
    bool Closed(const std::string& menu, const std::string& sub)
    {
        return PumpUntil([&] {
            return !Opener.Menu->IsWindowVisible() && !Opener.SubMenu->IsWindowVisible() && !IsMapped(menu) &&
                   !IsMapped(sub);
        });
    }

    /** Right click on the tile: its sectioned menu opens at the pointer; its X window. */
    std::string OpenTileMenu(SectionedTile& tile)
    {
        const int opened = tile.Opened;
        PointerAt(*Main, tile.WindowPosition + MVector2DT<int>(20, 20), "click 3");
        std::string shown;
        EXPECT_TRUE(PumpUntil([&] {
            if (tile.Opened != opened + 1 || !tile.Menu->IsWindowVisible())
                return false;
            shown = ServerWindowAt(ToolkitRect(*tile.Menu));
            return !shown.empty();
        })) << "the right click opens the tile's menu on the server";
        return shown;
    }

    /** A point of the window (client pixels) outside both menus: where the pointer waits while the keys work. */
    MVector2DT<int> AwayFromTheMenus()
    {
        const MVector2DT<int> away(Main->GetCurrentSize().X - 12, Main->GetCurrentSize().Y - 12);
        EXPECT_FALSE(Contains(ToolkitRect(*Opener.Menu), Main->Position + away));
        return away;
    }

    /** What the X server shows of the window: 8-bit RGB rows. */
    static std::string ServerPixels(const std::string& id)
    {
        return RunCommand("import -window " + id + " -depth 8 rgb:- 2>/dev/null");
    }

    /** The two pictures of a window `width` pixels wide differ inside the rectangle. */
    static bool DifferWithin(const std::string& before, const std::string& after, int width, MRectT<int> rect)
    {
        for (int y = rect.Top; y <= rect.Bottom; ++y)
            for (int x = rect.Left; x <= rect.Right; ++x)
            {
                const size_t at = 3 * (static_cast<size_t>(y) * width + x);
                if (at + 3 <= before.size() && at + 3 <= after.size() && before.compare(at, 3, after, at, 3) != 0)
                    return true;
            }
        return false;
    }

    MSDLDrawingScope Drawing{GetParam()};
    MTexturedStyle Charcoal;
    PopupOpener Opener;
    bool CapturingErrors = false;
};

TEST_P(MPopupMenuXvfbTest, TheKeysGoIntoAPopupsSubMenuMoveThereComeBackAndChoose)
{
    ASSERT_NO_FATAL_FAILURE(ShowWindow({100, 100}, {20, 20, 159, 51}));
    for (const SubMenuMaker maker : {SubMenuMaker::RootMenu, SubMenuMaker::Button})
    {
        SCOPED_TRACE(Name(maker));
        Opener.Maker = maker;
        Opener.Lines.clear();
        const std::string shown = OpenPopup();
        ASSERT_FALSE(shown.empty());
        MMenu& menu = *Opener.Menu;
        MMenu& sub = *Opener.SubMenu;
        PointerAt(*Main, AwayFromTheMenus(), "");
        ASSERT_NO_FATAL_FAILURE(Keys({{"Home", [&] { return menu.GetCurrent() == 0; }},
                                      {"Down", [&] { return menu.GetCurrent() == 1 && sub.IsWindowVisible(); }},
                                      {"Right", [&] { return System().GetActiveWindow() == &sub; }},
                                      {"Home", [&] { return sub.GetCurrent() == 0; }},
                                      {"Down", [&] { return sub.GetCurrent() == 1; }}}));
        EXPECT_EQ(menu.GetCurrent(), 1) << "More stays current while the keys move in the sub-menu";
        EXPECT_TRUE(sub.IsWindowVisible());
        const std::string subShown = ServerWindowAt(ToolkitRect(sub));
        ASSERT_FALSE(subShown.empty());

        ASSERT_NO_FATAL_FAILURE(Keys({{"Left", [&] { return !sub.IsWindowVisible() && System().GetActiveWindow() == &menu; }}}));
        EXPECT_TRUE(PumpUntil([&] { return !IsMapped(subShown) && IsMapped(shown); })) << "Left hides the sub-menu only";
        EXPECT_EQ(menu.GetCurrent(), 1);
        ASSERT_NO_FATAL_FAILURE(Keys({{"Right", [&] { return System().GetActiveWindow() == &sub && sub.IsWindowVisible(); }},
                                      {"End", [&] { return sub.GetCurrent() == 1; }},
                                      {"Return", [&] { return !Opener.Lines.empty(); }}}));
        EXPECT_TRUE(PumpUntil([&] { return !menu.IsWindowVisible() && !sub.IsWindowVisible() && !IsMapped(shown); }))
            << "choosing closes the whole chain";
        EXPECT_FALSE(IsMapped(ServerWindowAt(ToolkitRect(sub))));
        EXPECT_EQ(Opener.Lines, (std::vector<std::string>{"item 22", "menu 22"})) << "Return chose Second once";
        EXPECT_EQ(menu.ChosenID, 22);
    }
}

TEST_P(MPopupMenuXvfbTest, ThePointerChoosesInAPopupsSubMenuByAClickAndByPressDragAndRelease)
{
    ASSERT_NO_FATAL_FAILURE(ShowWindow({100, 100}, {20, 20, 159, 51}));
    for (const SubMenuMaker maker : {SubMenuMaker::RootMenu, SubMenuMaker::Button})
    {
        SCOPED_TRACE(Name(maker));
        Opener.Maker = maker;

        // Resting on More, over to the sub-menu, onto Second (the highlight follows), a click.
        Opener.Lines.clear();
        std::string shown = OpenPopup();
        std::string subShown = RestOnMore();
        ASSERT_FALSE(subShown.empty());
        OntoSubMenuItem(1, "");
        EXPECT_TRUE(PumpUntil([&] { return Opener.SubMenu->GetCurrent() == 1 && WindowUnderPointer() == subShown; }))
            << "the sub-menu's highlight follows the pointer";
        RunCommand("xdotool click 1 2>&1");
        EXPECT_TRUE(PumpUntil([&] { return !Opener.Lines.empty(); })) << "the click chooses Second";
        EXPECT_TRUE(Closed(shown, subShown)) << "choosing closes the whole chain";
        PointerAt(*Main, AwayFromTheMenus(), "click 1");
        EXPECT_TRUE(PumpUntil([&] { return System().GetActiveWindow() == Main; }));
        EXPECT_FALSE(IsMapped(subShown)) << "also after a click into the window";
        EXPECT_EQ(Opener.Lines, (std::vector<std::string>{"item 22", "menu 22"})) << "once";

        // Pressed on More (its sub-menu open already), or on Install and dragged down over More
        // (its sub-menu opening under the drag); dragged onto Second, let go.
        for (const bool pressOnMore : {true, false})
        {
            SCOPED_TRACE(pressOnMore ? "pressed on More" : "pressed on Install");
            Opener.Lines.clear();
            shown = OpenPopup();
            MMenu& menu = *Opener.Menu;
            if (pressOnMore)
            {
                subShown = RestOnMore();
                RunCommand("xdotool mousedown 1 2>&1");
            }
            else
            {
                PointerAt(menu, MenuMiddle(menu.GetItemRect(0)), "mousedown 1");
                EXPECT_TRUE(PumpUntil([&] { return menu.GetCurrent() == 0; }));
                subShown = RestOnMore();
            }
            ASSERT_FALSE(subShown.empty());
            OntoSubMenuItem(1, "");
            EXPECT_TRUE(PumpUntil([&] { return Opener.SubMenu->GetCurrent() == 1; })) << "the highlight follows the drag";
            RunCommand("xdotool mouseup 1 2>&1");
            EXPECT_TRUE(PumpUntil([&] { return !Opener.Lines.empty(); })) << "letting go over Second chooses it";
            EXPECT_TRUE(Closed(shown, subShown));
            EXPECT_EQ(Opener.Lines, (std::vector<std::string>{"item 22", "menu 22"}));
            EXPECT_EQ(menu.ChosenID, 22);
        }
    }
}

TEST_P(MPopupMenuXvfbTest, AMenuBarsMenuChoosesTheItemTheButtonIsLetGoOver)
{
    MMenuBar* made = nullptr;
    ASSERT_NO_FATAL_FAILURE(ShowWindow({100, 100}, {20, 20, 159, 51}, [&] {
        made = &PlaceControl<MMenuBar>(*Main, {10, 70, 469, 93}, "Bar");
        made->LoadDefinition(*ValueTestSupport::ParseElement(
            R"(<menubar><item text="File"><item text="Open" id="1"/><item text="Recent" id="2">)"
            R"(<item text="alpha" id="21"/><item text="beta" id="22"/></item><item text="Save" id="3"/></item>)"
            R"(<item text="Edit"><item text="Undo" id="11"/></item></menubar>)"));
    }));
    MMenuBar& bar = *made;
    BarLog log;
    bar.OnMenu.Add(&log, &BarLog::OnBar);
    MMenu& file = *bar.Items[0]->ItemMenu;
    MMenu& recent = *static_cast<MMenu*>(file.GetItems()[1]->SubMenu);
    const MVector2DT<int> onFile = bar.WindowPosition + MVector2DT<int>(bar.GetItemStart(0) + 8, bar.Size.Y / 2);

    // Pressed on File, dragged down to Save (which the highlight follows), let go.
    PointerAt(*Main, onFile, "mousedown 1");
    ASSERT_TRUE(PumpUntil([&] { return file.IsWindowVisible(); })) << "the press drops the menu down";
    const std::string shown = ServerWindowAt(ToolkitRect(file));
    PointerAt(file, MenuMiddle(file.GetItemRect(0)), "");
    PointerAt(file, MenuMiddle(file.GetItemRect(2)), "");
    EXPECT_TRUE(PumpUntil([&] { return file.GetCurrent() == 2; })) << "Save highlights";
    RunCommand("xdotool mouseup 1 2>&1");
    EXPECT_TRUE(PumpUntil([&] { return !log.Lines.empty(); })) << "letting go over Save chooses it";
    EXPECT_TRUE(PumpUntil([&] { return !file.IsWindowVisible() && !IsMapped(shown); }));
    EXPECT_EQ(log.Lines, std::vector<std::string>{"bar 3"});
    log.Lines.clear();

    // The same through Recent, whose sub-menu opens under the drag, to beta.
    PointerAt(*Main, onFile, "mousedown 1");
    ASSERT_TRUE(PumpUntil([&] { return file.IsWindowVisible(); }));
    PointerAt(file, MenuMiddle(file.GetItemRect(0)), "");
    PointerAt(file, MenuMiddle(file.GetItemRect(1)), "");
    ASSERT_TRUE(PumpUntil([&] { return recent.IsWindowVisible(); })) << "Recent's sub-menu opens under the drag";
    PointerAt(recent, MVector2DT<int>(8, recent.GetItemRect(0).Top + 2), "");
    PointerAt(recent, MenuMiddle(recent.GetItemRect(1)), "");
    EXPECT_TRUE(PumpUntil([&] { return recent.GetCurrent() == 1; })) << "beta highlights";
    RunCommand("xdotool mouseup 1 2>&1");
    EXPECT_TRUE(PumpUntil([&] { return !log.Lines.empty(); })) << "letting go over beta chooses it";
    EXPECT_TRUE(PumpUntil([&] { return !file.IsWindowVisible() && !recent.IsWindowVisible(); }));
    EXPECT_EQ(log.Lines, std::vector<std::string>{"bar 22"});
}

TEST_P(MPopupMenuXvfbTest, ASubMenuThatTheScreensEdgePushesOverItsMenuShowsAboveIt)
{
    // The window ends at the screen's right edge and its button lies at its right end: the popup
    // opens against the edge, and its sub-menu, pushed left by the whole overflow, over it.
    const MRectT<int> screen = System().GetScreenRect(nullptr);
    ASSERT_NO_FATAL_FAILURE(ShowWindow({screen.Right + 1 - 480, 100}, {300, 20, 459, 51}));
    for (const SubMenuMaker maker : {SubMenuMaker::RootMenu, SubMenuMaker::Button})
    {
        SCOPED_TRACE(Name(maker));
        Opener.Maker = maker;
        const std::string shown = OpenPopup();
        const std::string subShown = RestOnMore();
        ASSERT_FALSE(subShown.empty());
        MMenu& sub = *Opener.SubMenu;
        const MRectT<int> menuRect = ToolkitRect(*Opener.Menu);
        const MRectT<int> subRect = ToolkitRect(sub);
        EXPECT_EQ(subRect.Right, screen.Right) << "the edge pushed the sub-menu left";
        const MRectT<int> overlap(std::max(menuRect.Left, subRect.Left), std::max(menuRect.Top, subRect.Top),
                                  std::min(menuRect.Right, subRect.Right), std::min(menuRect.Bottom, subRect.Bottom));
        ASSERT_LT(subRect.Left, menuRect.Right) << "the sub-menu lies over its menu";

        // Onto First where both windows are: the server shows the sub-menu there, and it takes the pointer.
        const MRectT<int> first = sub.GetItemRect(0);
        const MVector2DT<int> point((overlap.Left + overlap.Right) / 2, sub.Position.Y + (first.Top + first.Bottom) / 2);
        ASSERT_TRUE(Contains(overlap, point));
        XdotoolWithPointerAt(point.X, point.Y);
        EXPECT_TRUE(PumpUntil([&] { return WindowUnderPointer() == subShown && sub.GetCurrent() == 0; }))
            << "the sub-menu is above its menu";
        EXPECT_TRUE(sub.IsWindowVisible());
        RunCommand("xdotool key Escape 2>&1");
        EXPECT_TRUE(Closed(shown, subShown));
    }
}

TEST_P(MPopupMenuXvfbTest, EveryKeyInASectionedMenuShowsItsCurrentItem)
{
    SectionedTile* tile = nullptr;
    ASSERT_NO_FATAL_FAILURE(ShowWindow({100, 100}, {20, 20, 159, 51}, [&] {
        tile = &PlaceControl<SectionedTile>(*Main, {20, 70, 459, 329});
    }));
    PointerAt(*Main, tile->WindowPosition + MVector2DT<int>(20, 20), "click 3");
    std::string shown;
    ASSERT_TRUE(PumpUntil([&] {
        if (tile->Menu == nullptr || !tile->Menu->IsWindowVisible())
            return false;
        shown = ServerWindowAt(ToolkitRect(*tile->Menu));
        return !shown.empty();
    })) << "the right click opens the menu";
    MMenuWithSections& menu = *tile->Menu;
    PointerAt(*Main, {Main->GetCurrentSize().X - 12, Main->GetCurrentSize().Y - 12}, "");
    const int width = menu.GetCurrentSize().X;
    const auto itemRect = [](MButton& item) {
        const MVector2DT<int> size = item.GetCurrentSize();
        return MRectT<int>(item.WindowPosition.X, item.WindowPosition.Y, item.WindowPosition.X + size.X - 1,
                           item.WindowPosition.Y + size.Y - 1);
    };

    for (MButton* item : {tile->Latest, tile->Older})
    {
        SCOPED_TRACE(item->ID.GetSTDString());
        const std::string before = ServerPixels(shown);
        ASSERT_NO_FATAL_FAILURE(Keys({{"Down", [&] { return menu.FocusedControl == item; }}}));
        EXPECT_TRUE(PumpUntil([&] { return DifferWithin(before, ServerPixels(shown), width, itemRect(*item)); }))
            << "the screen shows where the keys are";
    }
    RunCommand("xdotool key Escape 2>&1");
    EXPECT_TRUE(PumpUntil([&] { return !menu.IsWindowVisible() && !IsMapped(shown); }));
}

TEST_P(MPopupMenuXvfbTest, ThePresetRootMenuLoadsThePresetChosenByTheKeysAndByThePointer)
{
    MScratchFolder::Write(Scratch.Home("Library/Application Support/Brenmoor/Demo.presets"),
                          R"(<D><preset name="Alpha"><state value="a"/></preset>)"
                          R"(<preset name="Beta"><state value="b"/></preset></D>)");
    PresetTest::FakePresetObject object;
    auto manager = std::make_unique<MPresetManager>();
    manager->Initialize(object, "Demo", nullptr, MStringT<60>());
    PresetMenuOpener opener;
    opener.Manager = manager.get();
    ASSERT_NO_FATAL_FAILURE(ShowWindow({100, 100}, {20, 20, 159, 51}, [&] {
        opener.Button = &PlaceControl<MButton>(*Main, {200, 20, 339, 51}, "Presets", MContent("Presets"));
        opener.Button->OnClick.Add(&opener, &PresetMenuOpener::Open);
    }));
    // The root menu lists the presets first, then its commands.
    const auto openMenu = [&] {
        const MVector2DT<int> size = opener.Button->GetCurrentSize();
        PointerAt(*Main, opener.Button->WindowPosition + MVector2DT<int>(size.X / 2, size.Y / 2), "click 1");
        MMenu* menu = nullptr;
        EXPECT_TRUE(PumpUntil([&] {
            menu = dynamic_cast<MMenu*>(Module.GetPopupMenu());
            return menu != nullptr && menu->IsWindowVisible() && !ServerWindowAt(ToolkitRect(*menu)).empty() &&
                   System().GetActiveWindow() == menu;
        })) << "the click opens the root menu";
        return menu;
    };

    MMenu* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_NO_FATAL_FAILURE(Keys({{"Home", [&] { return menu->GetCurrent() == 0; }},
                                  {"Down", [&] { return menu->GetCurrent() == 1; }},
                                  {"Return", [&] { return !object.Loaded.empty(); }}}));
    EXPECT_EQ(object.LastName(), "Beta");
    EXPECT_EQ(object.LastValue(), "b");
    EXPECT_TRUE(PumpUntil([&] { return !menu->IsWindowVisible(); }));

    menu = openMenu();
    ASSERT_NE(menu, nullptr);
    PointerAt(*menu, MenuMiddle(menu->GetItemRect(0)), "click 1");
    EXPECT_TRUE(PumpUntil([&] { return object.Loaded.size() == 2 && !menu->IsWindowVisible(); }))
        << "the click loads Alpha and closes the menu";
    EXPECT_EQ(object.LastName(), "Alpha");
    manager.reset();
}

TEST_P(MPopupMenuXvfbTest, AClickOnTheDesktopOrAnotherProgramTakingTheFocusClosesAnOpenPopupWithoutAChoice)
{
    // The popups the program opens modeless: a menu through MShowPopupMenu, alone or with its
    // sub-menu open, and a tile's sectioned menu. The other program's window lies below the window.
    const MOtherXClient other("Kestowe other program", 20, 900);
    ASSERT_FALSE(other.Id.empty()) << "xmessage shows its window";
    SectionedTile* tile = nullptr;
    ASSERT_NO_FATAL_FAILURE(ShowWindow({100, 100}, {20, 20, 159, 51}, [&] {
        tile = &PlaceControl<SectionedTile>(*Main, {20, 70, 459, 329});
    }));
    const std::string rootInfo = RunCommand("xwininfo -root 2>/dev/null");
    const size_t idAt = rootInfo.find("Window id: ");
    ASSERT_NE(idAt, std::string::npos);
    const std::string root = std::to_string(std::stoul(rootInfo.substr(idAt + 11), nullptr, 16));
    const auto leave = [&](bool desktop) {
        if (!desktop)
        {
            other.TakeFocus();
            return;
        }
        XdotoolWithPointerAt(1200, 60);
        EXPECT_EQ(WindowUnderPointer(), root) << "the pointer is on the desktop, outside every window";
        RunCommand("xdotool click 1 2>&1");
    };
    // The program stays inactive: the window the closing popup gives the activation back to takes
    // no focus, least of all from the other program.
    const auto expectInactive = [&](bool desktop) {
        EXPECT_EQ(System().GetActiveWindow(), nullptr);
        EXPECT_FALSE(Main->Flags.Active);
        if (!desktop)
        {
            EXPECT_EQ(RunCommand("xdotool getwindowfocus"), other.Id + "\n") << "the other program keeps the focus";
        }
    };

    enum class Popup
    {
        Alone,
        WithSubMenu,
        TileMenu,
    };
    for (const bool desktop : {true, false})
        for (const Popup popup : {Popup::Alone, Popup::WithSubMenu, Popup::TileMenu})
        {
            SCOPED_TRACE(std::string(desktop ? "a click on the desktop, " : "another program takes the focus, ") +
                         (popup == Popup::Alone         ? "the popup alone"
                          : popup == Popup::WithSubMenu ? "the popup with its sub-menu"
                                                        : "the tile's menu"));
            // Each round starts with the pointer resting on the window, away from what it opens.
            PointerAt(*Main, {Main->GetCurrentSize().X - 12, Main->GetCurrentSize().Y - 12}, "");
            if (popup == Popup::TileMenu)
            {
                const std::string tileShown = OpenTileMenu(*tile);
                ASSERT_FALSE(tileShown.empty());
                leave(desktop);
                ASSERT_TRUE(PumpUntil([&] { return !tile->Menu->IsWindowVisible() && !IsMapped(tileShown); }))
                    << "the tile's menu closes";
                EXPECT_EQ(tile->Menu->ModalResult, MModalValue::Cancel);
                EXPECT_TRUE(tile->Chosen.empty()) << "no item is chosen";
                expectInactive(desktop);
                continue;
            }
            Opener.Lines.clear();
            const std::string shown = OpenPopup();
            ASSERT_FALSE(shown.empty());
            const std::string subShown = popup == Popup::WithSubMenu ? RestOnMore() : std::string();
            ASSERT_EQ(subShown.empty(), popup == Popup::Alone);
            leave(desktop);
            ASSERT_TRUE(Closed(shown, subShown)) << "the popup and any sub-menu close";
            EXPECT_EQ(Opener.Menu->ChosenID, -1);
            EXPECT_TRUE(Opener.Lines.empty()) << "no item is chosen";
            expectInactive(desktop);
        }

    // The window goes on working: the popup opens again and a click chooses Install; the tile's
    // menu opens again and a click chooses "Reinstall plugin".
    Opener.Lines.clear();
    const std::string shown = OpenPopup();
    ASSERT_FALSE(shown.empty());
    PointerAt(*Opener.Menu, MenuMiddle(Opener.Menu->GetItemRect(0)), "click 1");
    EXPECT_TRUE(PumpUntil([&] { return !Opener.Lines.empty() && !IsMapped(shown); })) << "the click chooses Install";
    EXPECT_EQ(Opener.Lines, std::vector<std::string>{"menu 1"});

    const std::string tileShown = OpenTileMenu(*tile);
    ASSERT_FALSE(tileShown.empty());
    const MVector2DT<int> size = tile->Reinstall->GetCurrentSize();
    PointerAt(*tile->Menu, tile->Reinstall->WindowPosition + MVector2DT<int>(size.X / 2, size.Y / 2), "click 1");
    EXPECT_TRUE(PumpUntil([&] { return !tile->Chosen.empty() && !IsMapped(tileShown); })) << "the click chooses the item";
    EXPECT_EQ(tile->Chosen, std::vector<int>{1});
}

TEST_P(MPopupMenuXvfbTest, APressOnTheWindowOutsideAnOpenPopupClosesItAndGoesNoFurtherWithOrWithoutAWindowManager)
{
    // The usual menu convention: the press that closes a popup does nothing else, whether the
    // window system sees it first (no window manager) or a click-to-focus window manager moves the
    // focus to the window with it first.
    PressCounter* counter = nullptr;
    ASSERT_NO_FATAL_FAILURE(ShowWindow({100, 100}, {20, 20, 159, 51}, [&] {
        counter = &PlaceControl<PressCounter>(*Main, {20, 200, 459, 339});
    }));
    const MVector2DT<int> onCounter = counter->WindowPosition + MVector2DT<int>(40, 40);
    for (const bool managed : {false, true})
    {
        SCOPED_TRACE(managed ? "under a click-to-focus window manager" : "without a window manager");
        const std::unique_ptr<MFocusWindowManager> manager = StartFocusWindowManager(managed);
        ASSERT_TRUE(!manager || manager->Ready) << "the window manager runs";
        for (int round = 0; round < 3; ++round)
        {
            SCOPED_TRACE("round " + std::to_string(round));
            Opener.Lines.clear();
            const std::string shown = OpenPopup();
            ASSERT_FALSE(shown.empty());
            ASSERT_TRUE(PumpUntil([&] { return System().GetActiveWindow() == Opener.Menu; }));
            // The pointer comes to rest on the window before the press, as a hand's does: the
            // program has read the pointer's crossing (asking the display where the pointer is
            // brings every event sent before) when the button goes down.
            PointerAt(*Main, onCounter, "");
            System().GetMouseCursorPos();
            System().FlushMessages(*Main);
            RunCommand("xdotool click 1 2>&1");
            ASSERT_TRUE(PumpUntil([&] { return !Opener.Menu->IsWindowVisible() && !IsMapped(shown); })) << "the press closes the popup";
            EXPECT_EQ(Opener.Menu->ChosenID, -1);
            EXPECT_TRUE(Opener.Lines.empty()) << "nothing is chosen";
            // The next click on the place reaches it: then the one before would have been counted.
            // It lands far enough from the first for no double click.
            PointerAt(*Main, onCounter + MVector2DT<int>(200, 60), "click 1");
            ASSERT_TRUE(PumpUntil([&] { return counter->Presses > 0; })) << "the next click reaches the window";
            EXPECT_EQ(counter->Presses, 1) << "the press that closed the popup went no further";
            counter->Presses = 0;
        }
    }
}

TEST_P(MPopupMenuXvfbTest, AHelpBoxOpenedFromATileMenuClosesWithTheMenuWhenTheUserTurnsAway)
{
    // "?" in the caption of a tile's menu opens a help box beside the menu, with a modal loop of
    // its own. The help box belongs to the menu's chain: a click on the desktop, another program
    // taking the focus and a press on the window outside them close both, with nothing chosen,
    // and the press goes no further.
    const MOtherXClient other("Kestowe other program", 20, 900);
    ASSERT_FALSE(other.Id.empty()) << "xmessage shows its window";
    const ToolkitServicesInUse services(Windows->GetToolkitServices());
    SectionedTile* tile = nullptr;
    PressCounter* counter = nullptr;
    ASSERT_NO_FATAL_FAILURE(ShowWindow({100, 100}, {20, 20, 159, 51}, [&] {
        tile = &PlaceControl<SectionedTile>(*Main, {20, 70, 459, 199});
        counter = &PlaceControl<PressCounter>(*Main, {20, 210, 459, 339});
    }));
    enum class Away
    {
        Desktop,
        OtherProgram,
        Window,
    };
    for (const Away away : {Away::Desktop, Away::OtherProgram, Away::Window})
    {
        SCOPED_TRACE(away == Away::Desktop ? "a click on the desktop" : away == Away::OtherProgram ? "another program takes the focus"
                                                                                                    : "a press on the window");
        PointerAt(*Main, {Main->GetCurrentSize().X - 12, Main->GetCurrentSize().Y - 12}, "");
        const std::string menuShown = OpenTileMenu(*tile);
        ASSERT_FALSE(menuShown.empty());
        MControl* help = FindCaptionHelpButton(*tile->Menu);
        ASSERT_NE(help, nullptr) << "the menu's caption shows \"?\"";
        std::string helpShown;
        MXvfbHand hand("Help", {{[&](MControl& box) {
                                     helpShown = ServerWindowAt(ToolkitRect(box));
                                     return !helpShown.empty();
                                 },
                                 [&](MControl& box) {
                                     if (away == Away::Desktop)
                                         XdotoolWithPointerAt(1200, 60, "click 1");
                                     else if (away == Away::OtherProgram)
                                         other.TakeFocus();
                                     else
                                     {
                                         // A point of the counting place that neither the menu nor the help box covers.
                                         const MRectT<int> place = ToolkitRect(*Main);
                                         for (int y = counter->WindowPosition.Y + 5; y < counter->WindowPosition.Y + counter->Size.Y; y += 10)
                                             for (int x = counter->WindowPosition.X + 5; x < counter->WindowPosition.X + counter->Size.X; x += 10)
                                             {
                                                 const MVector2DT<int> point(place.Left + x, place.Top + y);
                                                 if (!Contains(ToolkitRect(*tile->Menu), point) && !Contains(ToolkitRect(box), point))
                                                 {
                                                     XdotoolWithPointerAt(point.X, point.Y, "click 1");
                                                     return;
                                                 }
                                             }
                                         ADD_FAILURE() << "the menu and the help box cover the counting place";
                                     }
                                 }}});
        const MVector2DT<int> size = help->GetCurrentSize();
        counter->Presses = 0;
        // The help box's loop runs inside the click's handling; the hand acts from within it.
        PointerAt(*tile->Menu, help->WindowPosition + MVector2DT<int>(size.X / 2, size.Y / 2), "click 1");
        ASSERT_TRUE(PumpUntil([&] { return hand.Done == 1 || hand.TimedOut; }));
        EXPECT_FALSE(hand.TimedOut) << "the help box closed with the menu";
        ASSERT_FALSE(helpShown.empty()) << "the help box opened";
        EXPECT_TRUE(PumpUntil([&] { return !tile->Menu->IsWindowVisible() && !IsMapped(menuShown) && !IsMapped(helpShown); }))
            << "the menu and the help box are gone";
        EXPECT_TRUE(tile->Chosen.empty()) << "nothing is chosen";
        EXPECT_EQ(counter->Presses, 0) << "the press went no further";
        if (away != Away::Window)
        {
            EXPECT_EQ(System().GetActiveWindow(), nullptr) << "the program stays inactive";
        }
    }
}

TEST_P(MPopupMenuXvfbTest, APopupChainHoldsThePointerWhileAnyOfItsWindowsIsOpenAndGivesItBackWhenItCloses)
{
    // A tile's menu alone, then with its help box open while the pointer goes over the help box
    // and back over the menu, with and without a click-to-focus window manager: the pointer stays
    // grabbed, asked at every turn of the program's loop, so a click on another program's window
    // does not reach that program. The click closes the chain; after that the pointer is free and
    // the next click there reaches the other program.
    const ToolkitServicesInUse services(Windows->GetToolkitServices());
    MPressProbe other(900, 820, 300, 160);
    ASSERT_FALSE(other.Id.empty()) << "the other program's window shows";
    const MVector2DT<int> onOther(1050, 900);
    SectionedTile* tile = nullptr;
    ASSERT_NO_FATAL_FAILURE(ShowWindow({100, 100}, {20, 20, 159, 51}, [&] { tile = &PlaceControl<SectionedTile>(*Main, {20, 70, 459, 329}); }));
    for (const bool managed : {false, true})
    {
        SCOPED_TRACE(managed ? "under a click-to-focus window manager" : "without a window manager");
        const std::unique_ptr<MFocusWindowManager> manager = StartFocusWindowManager(managed);
        ASSERT_TRUE(!manager || manager->Ready) << "the window manager runs";
        const int presses = other.CountPresses();
        PointerAt(*Main, {Main->GetCurrentSize().X - 12, Main->GetCurrentSize().Y - 12}, "");
        const std::string menuShown = OpenTileMenu(*tile);
        ASSERT_FALSE(menuShown.empty());
        EXPECT_TRUE(other.IsPointerGrabbedElsewhere()) << "the menu alone holds the pointer";
        MControl* help = FindCaptionHelpButton(*tile->Menu);
        ASSERT_NE(help, nullptr) << "the menu's caption shows \"?\"";
        // Eight turns of the loop at each place of the pointer, asking each time.
        constexpr int Turns = 8;
        int samples = 0;
        int grabbed = 0;
        const auto sampled = [&](MControl&) {
            grabbed += other.IsPointerGrabbedElsewhere() ? 1 : 0;
            return ++samples % Turns == 0;
        };
        std::string helpShown;
        MXvfbHand hand("Help", {{[&](MControl& box) { return !(helpShown = ServerWindowAt(ToolkitRect(box))).empty() && sampled(box); },
                                 [](MControl& box) { PointerAt(box, MVector2DT<int>(box.GetCurrentSize().X / 2, box.GetCurrentSize().Y / 2), ""); }},
                                {sampled, [&](MControl&) { PointerAt(*tile->Menu, tile->Latest->WindowPosition + MVector2DT<int>(8, 8), ""); }},
                                {sampled, [&](MControl&) { XdotoolWithPointerAt(onOther.X, onOther.Y, "click 1"); }}});
        const MVector2DT<int> size = help->GetCurrentSize();
        PointerAt(*tile->Menu, help->WindowPosition + MVector2DT<int>(size.X / 2, size.Y / 2), "click 1");
        ASSERT_TRUE(PumpUntil([&] { return hand.Done == 3 || hand.TimedOut; }));
        ASSERT_FALSE(hand.TimedOut) << "the help box opened";
        EXPECT_EQ(grabbed, 3 * Turns) << "the menu with its help box holds the pointer";
        EXPECT_TRUE(PumpUntil([&] { return !tile->Menu->IsWindowVisible() && !IsMapped(menuShown) && !IsMapped(helpShown); }))
            << "the click outside closes the menu and the help box";
        EXPECT_EQ(other.CountPresses(), presses) << "the click closing the chain did not reach the other program";
        EXPECT_FALSE(other.IsPointerGrabbedElsewhere()) << "the closed chain gave the pointer back";
        XdotoolWithPointerAt(onOther.X + 40, onOther.Y, "click 1");
        EXPECT_TRUE(PumpUntil([&] { return other.CountPresses() == presses + 1; })) << "the next click reaches the other program";
        // Back to the program for the next round.
        PointerAt(*Main, {Main->GetCurrentSize().X - 12, Main->GetCurrentSize().Y - 12}, "click 1");
        EXPECT_TRUE(PumpUntil([&] { return System().GetActiveWindow() == Main; }));
    }
}

TEST_P(MPopupMenuXvfbTest, AfterEveryWayAPopupChainClosesWithTheButtonHeldOrNotTheNextPressActs)
{
    // The popup (with its sub-menu open or not) closes in every way it can, with the left button
    // held from before it closed and let go on the desktop after, or not held; then the pointer
    // moves over a place of the window, which hears no button held, and the next press there
    // reaches it, with and without a click-to-focus window manager.
    const MOtherXClient other("Kestowe other program", 20, 900);
    ASSERT_FALSE(other.Id.empty()) << "xmessage shows its window";
    MPressProbe grabber(900, 820, 300, 160);
    ASSERT_FALSE(grabber.Id.empty()) << "the other program's window shows";
    PressCounter* counter = nullptr;
    ASSERT_NO_FATAL_FAILURE(ShowWindow({100, 100}, {20, 20, 159, 51}, [&] {
        counter = &PlaceControl<PressCounter>(*Main, {20, 200, 459, 339});
    }));
    const MVector2DT<int> onCounter = counter->WindowPosition + MVector2DT<int>(40, 40);
    const MVector2DT<int> desktop(1200, 60);
    enum class Way
    {
        Escape,
        Return,
        ClickOnAnItem,
        PressOnTheDesktop,
        PressOnTheWindow,
        AnotherProgramTakesTheFocus,
        AnotherProgramTakesTheKeyboard,
    };
    const auto name = [](Way way) {
        switch (way)
        {
            case Way::Escape: return "Escape";
            case Way::Return: return "Return";
            case Way::ClickOnAnItem: return "a click on an item";
            case Way::PressOnTheDesktop: return "a press on the desktop";
            case Way::PressOnTheWindow: return "a press on the window outside the popup";
            case Way::AnotherProgramTakesTheFocus: return "another program takes the focus";
            case Way::AnotherProgramTakesTheKeyboard: return "another program grabs the keyboard";
        }
        return "";
    };
    for (const bool managed : {false, true})
    {
        const std::unique_ptr<MFocusWindowManager> manager = StartFocusWindowManager(managed);
        ASSERT_TRUE(!manager || manager->Ready) << "the window manager runs";
        for (const Way way : {Way::Escape, Way::Return, Way::ClickOnAnItem, Way::PressOnTheDesktop, Way::PressOnTheWindow,
                              Way::AnotherProgramTakesTheFocus, Way::AnotherProgramTakesTheKeyboard})
            for (const bool held : {false, true})
            {
                // A click on an item chooses it as the button comes up: it is never held then.
                if (way == Way::ClickOnAnItem && held)
                    continue;
                SCOPED_TRACE(std::string(managed ? "under a window manager, " : "without a window manager, ") + name(way) +
                             (held ? ", the button held" : ", no button held"));
                PointerAt(*Main, {Main->GetCurrentSize().X - 12, Main->GetCurrentSize().Y - 12}, "");
                const std::string shown = OpenPopup();
                ASSERT_FALSE(shown.empty());
                const bool withSubMenu = way == Way::Escape || way == Way::AnotherProgramTakesTheFocus;
                const std::string subShown = withSubMenu ? RestOnMore() : std::string();
                MMenu& menu = *Opener.Menu;
                ASSERT_TRUE(PumpUntil([&] { return System().GetActiveWindow() == &menu; }));
                if (held && way != Way::PressOnTheDesktop && way != Way::PressOnTheWindow)
                {
                    // Pressed on the first item and held there, which chooses nothing yet.
                    PointerAt(menu, MenuMiddle(menu.GetItemRect(0)), "mousedown 1");
                    ASSERT_TRUE(PumpUntil([&] { return menu.GetCurrent() == 0; }));
                }
                const std::string press = held ? "mousedown 1" : "click 1";
                switch (way)
                {
                    case Way::Escape: RunCommand("xdotool key Escape 2>&1"); break;
                    case Way::Return:
                        if (!held)
                        {
                            ASSERT_NO_FATAL_FAILURE(Keys({{"Home", [&] { return menu.GetCurrent() == 0; }}}));
                        }
                        RunCommand("xdotool key Return 2>&1");
                        break;
                    case Way::ClickOnAnItem: PointerAt(menu, MenuMiddle(menu.GetItemRect(0)), "click 1"); break;
                    case Way::PressOnTheDesktop: XdotoolWithPointerAt(desktop.X, desktop.Y, press); break;
                    case Way::PressOnTheWindow: PointerAt(*Main, onCounter, press); break;
                    case Way::AnotherProgramTakesTheFocus: other.TakeFocus(); break;
                    case Way::AnotherProgramTakesTheKeyboard: grabber.TakeTheKeyboard(); break;
                }
                ASSERT_TRUE(Closed(shown, subShown)) << "the popup closes";
                if (held)
                    XdotoolWithPointerAt(desktop.X + 20, desktop.Y + 20, "mouseup 1");
                grabber.LetGo();
                // The next press, far enough from any before for no double click. The pointer comes
                // onto the window and moves on it, as a hand's does: SDL learns where it is from a
                // move within a window, not from its entering one.
                const int presses = counter->Presses;
                const int moves = counter->Moves;
                PointerAt(*Main, onCounter + MVector2DT<int>(190, 50), "");
                PointerAt(*Main, onCounter + MVector2DT<int>(200, 60), "");
                ASSERT_TRUE(PumpUntil([&] { return counter->Moves > moves; })) << "the pointer moves over the place";
                EXPECT_EQ(counter->MoveButtons, 0) << "the window hears no button held";
                RunCommand("xdotool click 1 2>&1");
                EXPECT_TRUE(PumpUntil([&] { return counter->Presses > presses; })) << "the next press reaches the window";
                EXPECT_EQ(counter->Presses, presses + 1);
                EXPECT_FALSE(grabber.IsPointerGrabbedElsewhere()) << "nothing holds the pointer";
            }
    }
}

TEST_P(MPopupMenuXvfbTest, AnotherProgramAskingForThePointerInALoopGetsItOnlyOnceThePopupChainHasClosed)
{
    // A tile's menu with its help box open while the pointer goes to and fro over the help box,
    // the menu, the window and the desktop at a hand's pace, a hundred and fifty times, and another
    // program asks for the pointer every 5 ms: it never gets it while the chain is open, with and
    // without a click-to-focus window manager. A click on the desktop closes the chain; then the
    // other program gets the pointer, and once it lets go nothing holds it. A chain that opens
    // while the other program holds the pointer closes at once.
    const ToolkitServicesInUse services(Windows->GetToolkitServices());
    MPressProbe other(900, 820, 300, 160);
    ASSERT_FALSE(other.Id.empty()) << "the other program's window shows";
    SectionedTile* tile = nullptr;
    ASSERT_NO_FATAL_FAILURE(ShowWindow({100, 100}, {20, 20, 159, 51}, [&] { tile = &PlaceControl<SectionedTile>(*Main, {20, 70, 459, 329}); }));
    const MVector2DT<int> desktop(1200, 60);
    for (const bool managed : {false, true})
    {
        SCOPED_TRACE(managed ? "under a click-to-focus window manager" : "without a window manager");
        const std::unique_ptr<MFocusWindowManager> manager = StartFocusWindowManager(managed);
        ASSERT_TRUE(!manager || manager->Ready) << "the window manager runs";
        PointerAt(*Main, {Main->GetCurrentSize().X - 12, Main->GetCurrentSize().Y - 12}, "");
        const std::string menuShown = OpenTileMenu(*tile);
        ASSERT_FALSE(menuShown.empty());
        MControl* help = FindCaptionHelpButton(*tile->Menu);
        ASSERT_NE(help, nullptr) << "the menu's caption shows \"?\"";
        MBackgroundXdotool hand;
        std::string helpShown;
        bool heldThroughout = false;
        MXvfbHand script("Help", {{[&](MControl& box) { return !(helpShown = ServerWindowAt(ToolkitRect(box))).empty(); },
                                   [&](MControl& box) {
                                       other.GrabThePointerInALoop();
                                       const auto middle = [](MRectT<int> rect) { return MenuMiddle(rect); };
                                       const MRectT<int> window = ToolkitRect(*Main);
                                       const MVector2DT<int> places[] = {middle(ToolkitRect(box)), middle(ToolkitRect(*tile->Menu)),
                                                                         MVector2DT<int>(window.Right - 12, window.Bottom - 12), desktop};
                                       std::string moves;
                                       for (int move = 0; move < 150; ++move)
                                       {
                                           const MVector2DT<int> place = places[move % 4] + MVector2DT<int>(move % 7, move % 5);
                                           moves += " mousemove " + std::to_string(place.X) + " " + std::to_string(place.Y) + " sleep 0.01";
                                       }
                                       hand.Start(moves);
                                   }},
                                  {[&](MControl&) { return hand.Finished() || other.HasThePointer(); },
                                   [&](MControl&) {
                                       heldThroughout = !other.HasThePointer() && tile->Menu->IsWindowVisible();
                                       XdotoolWithPointerAt(desktop.X, desktop.Y, "click 1");
                                   }}});
        const MVector2DT<int> size = help->GetCurrentSize();
        PointerAt(*tile->Menu, help->WindowPosition + MVector2DT<int>(size.X / 2, size.Y / 2), "click 1");
        ASSERT_TRUE(PumpUntil([&] { return script.Done == 2 || script.TimedOut; }));
        EXPECT_TRUE(heldThroughout) << "the chain held the pointer without a gap";
        ASSERT_FALSE(script.TimedOut) << "the help box opened and closed";
        EXPECT_TRUE(PumpUntil([&] { return !tile->Menu->IsWindowVisible() && !IsMapped(menuShown) && !IsMapped(helpShown); }))
            << "the click on the desktop closes the chain";
        EXPECT_TRUE(PumpUntil([&] { return other.HasThePointer(); })) << "the other program gets the pointer once the chain has closed";
        other.LetGo();
        EXPECT_FALSE(other.IsPointerGrabbedElsewhere()) << "nothing holds the pointer";
    }

    // The other program holds the pointer as the tile's menu opens.
    other.GrabThePointerInALoop();
    ASSERT_TRUE(PumpUntil([&] { return other.HasThePointer(); }));
    MOnClickParams click;
    tile->Open(click);
    EXPECT_TRUE(PumpUntil([&] { return !tile->Menu->IsWindowVisible(); })) << "a chain that cannot have the pointer closes";
    EXPECT_EQ(tile->Menu->ModalResult, MModalValue::Cancel);
    EXPECT_TRUE(tile->Chosen.empty());
    other.LetGo();
    EXPECT_FALSE(other.IsPointerGrabbedElsewhere()) << "nothing holds the pointer";
}

TEST_P(MPopupMenuXvfbTest, ATileMenuAndItsHelpBoxCloseAsTheWindowIsIconifiedAndTheNextPressesAct)
{
    // Under a window manager that iconifies windows, the main window is iconified while a tile's
    // menu and its help box are open, with the left, the middle or the right button held on the
    // menu (and let go on another program while no window of ours is shown) or none: both close,
    // nothing holds the pointer, a click on another program reaches it, and once the window is
    // back it hears no button held and the next press of that button on it reaches it.
    const ToolkitServicesInUse services(Windows->GetToolkitServices());
    MFocusWindowManager manager;
    ASSERT_TRUE(manager.Ready) << "the window manager runs";
    MPressProbe other(900, 820, 300, 160);
    ASSERT_FALSE(other.Id.empty()) << "the other program's window shows";
    SectionedTile* tile = nullptr;
    PressCounter* counter = nullptr;
    ASSERT_NO_FATAL_FAILURE(ShowWindow({100, 100}, {20, 20, 159, 51}, [&] {
        tile = &PlaceControl<SectionedTile>(*Main, {20, 70, 459, 199});
        counter = &PlaceControl<PressCounter>(*Main, {20, 210, 459, 339});
    }));
    const MVector2DT<int> onOther(1050, 900);
    for (const int button : {0, 1, 2, 3})
    {
        const bool held = button != 0;
        // The button pressed on the window once it is back: the one held, else the left one.
        const int next = held ? button : 1;
        const std::string pressed = std::to_string(next);
        SCOPED_TRACE(held ? "button " + pressed + " held on the menu" : "no button held");
        PointerAt(*Main, {Main->GetCurrentSize().X - 12, Main->GetCurrentSize().Y - 12}, "");
        const std::string menuShown = OpenTileMenu(*tile);
        ASSERT_FALSE(menuShown.empty());
        MControl* help = FindCaptionHelpButton(*tile->Menu);
        ASSERT_NE(help, nullptr) << "the menu's caption shows \"?\"";
        std::string helpShown;
        MXvfbHand hand("Help", {{[&](MControl& box) { return !(helpShown = ServerWindowAt(ToolkitRect(box))).empty(); },
                                 [&](MControl&) {
                                     if (held)
                                         PointerAt(*tile->Menu, tile->Latest->WindowPosition + MVector2DT<int>(8, 8), "mousedown " + pressed);
                                     RunCommand("xdotool windowminimize --sync " + MainId + " 2>&1");
                                 }}});
        const MVector2DT<int> size = help->GetCurrentSize();
        PointerAt(*tile->Menu, help->WindowPosition + MVector2DT<int>(size.X / 2, size.Y / 2), "click 1");
        ASSERT_TRUE(PumpUntil([&] { return (hand.Done == 1 && FindShownWindow("Help") == nullptr) || hand.TimedOut; }));
        EXPECT_FALSE(hand.TimedOut) << "the help box closed";
        EXPECT_TRUE(PumpUntil([&] { return !tile->Menu->IsWindowVisible() && !IsMapped(menuShown) && !IsMapped(helpShown) && !IsMapped(MainId); }))
            << "the window is iconified, its menu and help box are gone";
        EXPECT_TRUE(tile->Chosen.empty()) << "nothing is chosen";
        if (held)
            XdotoolWithPointerAt(onOther.X + 60, onOther.Y + 40, "mouseup " + pressed);
        EXPECT_FALSE(other.IsPointerGrabbedElsewhere()) << "nothing holds the pointer";
        const int otherPresses = other.CountPresses();
        XdotoolWithPointerAt(onOther.X, onOther.Y, "click 1");
        EXPECT_TRUE(PumpUntil([&] { return other.CountPresses() == otherPresses + 1; })) << "a click on another program reaches it";

        RunCommand("xdotool windowmap --sync " + MainId + " 2>&1");
        ASSERT_TRUE(PumpUntil([&] { return IsMapped(MainId); })) << "the window is back";
        const int presses = counter->PressesOf(next);
        const int moves = counter->Moves;
        PointerAt(*Main, counter->WindowPosition + MVector2DT<int>(30, 30), "");
        PointerAt(*Main, counter->WindowPosition + MVector2DT<int>(40, 40), "");
        ASSERT_TRUE(PumpUntil([&] { return counter->Moves > moves; })) << "the pointer moves over the place";
        EXPECT_EQ(counter->MoveButtons, 0) << "the window hears no button held";
        RunCommand("xdotool click " + pressed + " 2>&1");
        EXPECT_TRUE(PumpUntil([&] { return counter->PressesOf(next) == presses + 1; })) << "the next press on the window reaches it";
    }
}

INSTANTIATE_TEST_SUITE_P(Drawers, MPopupMenuXvfbTest, AllSDLDrawings(), SDLDrawingName);

