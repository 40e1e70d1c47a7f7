// Menus end to end on a real X server (Xvfb, no window manager): real SDL windows through the
// GUI singleton, xdotool's pointer and keys as the user's hand. A right click on a tile opens its
// context menu at the pointer; resting on an item with a sub-menu opens the sub-menu as an X
// window of its own, which stays open when the pointer goes over to it; a click on the
// desktop or on the tile's window closes both without a choice, and a click on an item of the
// reopened menu reports that item once. The keys move through both menus and choose from the
// moment the menu opens. A menu bar defined in XML drops its menus down below its items, switches
// them under the pointer and lets the mouse and the keys choose, also from a sub-menu. Each step
// waits for the window or the event it needs, with a deadline; none sleeps for a fixed time.

#include "mwindows/controls/MMenu.h"
#include "mwindows/controls/MMenuBar.h"
#include "mwindows/styles/MTexturedStyle.h"

#include "../styles/StylePackageSupport.h"
#include "../values/ValueTestSupport.h"
#include "ControlsTestSupport.h"
#include "MenuXvfbSupport.h"

#include <string>
#include <vector>

namespace
{
/**
 * A tile that opens its context menu on a right click: "Install" 1, "More" (a sub-menu of
 * "Repair" 21 and "Remove" 22), "Hide" 3; it logs the item and menu events as their handlers run.
 */
class Tile : public MControl
{
public:
    explicit Tile(MControl& parent) : MControl(parent, "Tile") { OnRightClick.Add(this, &Tile::OpenMenu); }

    void OpenMenu(MOnClickParams&)
    {
        Menu = new MMenu(*this, "Context");
        Menu->AddItem(new MMenuItem("Install", MStdIcon::Enum(-1), 1, 0));
        MMenuItem& more = Menu->AddItem(new MMenuItem("More", MStdIcon::Enum(-1), 2, 0));
        Menu->AddItem(new MMenuItem("Hide", MStdIcon::Enum(-1), 3, 0));
        SubMenu = new MMenu(*Menu, "More");
        SubMenu->AddItem(new MMenuItem("Repair", MStdIcon::Enum(-1), 21, 0)).OnItem.Add(this, &Tile::OnItem);
        SubMenu->AddItem(new MMenuItem("Remove", MStdIcon::Enum(-1), 22, 0)).OnItem.Add(this, &Tile::OnItem);
        more.SubMenu = SubMenu;
        more.OwnsSubMenu = 1;
        Menu->OnMenu.Add(this, &Tile::OnMenu);
        // The module keeps one popup menu and deletes the one before.
        Module->SetPopupMenu(Menu);
        Menu->PrepareForDisplay(this);
        Menu->ShowModal();
        ++Opened;
    }

    void OnItem(MOnNotifyParams& params)
    {
        Lines.push_back("item " + std::to_string(static_cast<MMenuItem*>(params.Sender)->ID));
    }
    void OnMenu(MOnNotifyParams& params) { Lines.push_back("menu " + std::to_string(params.Value)); }

    MMenu* Menu = nullptr;
    MMenu* SubMenu = nullptr;
    int Opened = 0;
    std::vector<std::string> Lines;
};
} // namespace

class MMenuXvfbTest : public MMenuXvfbFixture
{
protected:
    /** X windows of an open context menu and its sub-menu. */
    struct OpenChain
    {
        std::string Menu;
        std::string SubMenu;
    };

    /** Right click on the tile at a window point, then rest on "More": both menus open on the server. */
    OpenChain OpenMenus(MVector2DT<int> at)
    {
        OpenChain chain;
        const int opened = TheTile->Opened;
        PointerAt(*Main, at, "click 3");
        EXPECT_TRUE(PumpUntil([&] { return TheTile->Opened == opened + 1 && TheTile->Menu->IsWindowVisible(); }))
            << "the right click opens the menu";
        if (TheTile->Opened != opened + 1)
            return chain;
        MMenu& menu = *TheTile->Menu;
        // The menu opens at the pointer, so its window comes under the pointer once the server shows it.
        EXPECT_TRUE(PumpUntil([&] {
            chain.Menu = WindowUnderPointer();
            return !chain.Menu.empty() && chain.Menu != MainId && IsMapped(chain.Menu);
        })) << "the menu is a window on the server";
        EXPECT_EQ(ServerRect(chain.Menu), ToolkitRect(menu));
        EXPECT_FALSE(TheTile->SubMenu->IsWindowVisible());

        PointerAt(menu, MenuMiddle(menu.GetItemRect(1)), "");
        EXPECT_TRUE(PumpUntil([&] { return TheTile->SubMenu->IsWindowVisible(); })) << "resting on More opens its sub-menu";
        MMenu& sub = *TheTile->SubMenu;
        EXPECT_TRUE(PumpUntil([&] {
            chain.SubMenu = ServerWindowAt(ToolkitRect(sub));
            return !chain.SubMenu.empty() && chain.SubMenu != chain.Menu;
        })) << "the sub-menu is an X window of its own";
        // Straight onto the sub-menu's last item, which the sub-menu's own window must be under.
        PointerAt(sub, MenuMiddle(sub.GetItemRect(1)), "");
        EXPECT_TRUE(PumpUntil([&] { return WindowUnderPointer() == chain.SubMenu && sub.GetCurrent() == 1; }));
        EXPECT_EQ(menu.GetCurrent(), 1) << "More stays current";
        EXPECT_TRUE(menu.IsWindowVisible()) << "the menu stays open beside its sub-menu";
        EXPECT_TRUE(IsMapped(chain.Menu));
        return chain;
    }

    /** Both windows leave the server and the toolkit; the events queued so far have run. */
    bool Closed(const OpenChain& chain)
    {
        return PumpUntil([&] {
            return !TheTile->Menu->IsWindowVisible() && !TheTile->SubMenu->IsWindowVisible() && !IsMapped(chain.Menu) &&
                   !IsMapped(chain.SubMenu);
        });
    }

    /** A 400 x 300 window "Kestowe menus" in the middle of the screen, with the tile unless tile is false. */
    void MakeMain(bool tile = true)
    {
        MakeMainWindow("Kestowe menus", MVector2DT<int>(0, 0), MVector2DT<int>(400, 300));
        if (tile)
            TheTile = &PlaceControl<Tile>(*Main, {20, 20, 379, 259});
    }

    Tile* TheTile = nullptr;
};

TEST_F(MMenuXvfbTest, AContextMenuAndItsSubMenuCloseOnOutsideClicksAndReportAChosenItemOnce)
{
    MakeMain();
    ASSERT_NO_FATAL_FAILURE(ShowMain());

    // A click on the desktop, outside every window of the program, closes both without a choice.
    OpenChain chain = OpenMenus({40, 40});
    ASSERT_FALSE(chain.SubMenu.empty());
    XdotoolWithPointerAt(900, 700, "click 1");
    ASSERT_TRUE(Closed(chain)) << "a click on the desktop closes the menu and its sub-menu";
    EXPECT_EQ(TheTile->Menu->ChosenID, -1);
    EXPECT_TRUE(TheTile->Lines.empty());

    // So does a click on the window the menu was opened from (away from both menus).
    chain = OpenMenus({40, 100});
    ASSERT_FALSE(chain.SubMenu.empty());
    const MVector2DT<int> owner(390, 290);
    ASSERT_FALSE(Contains(ToolkitRect(*TheTile->Menu), Main->Position + owner));
    ASSERT_FALSE(Contains(ToolkitRect(*TheTile->SubMenu), Main->Position + owner));
    PointerAt(*Main, owner, "click 1");
    ASSERT_TRUE(Closed(chain)) << "a click on the owner window closes the menu and its sub-menu";
    EXPECT_EQ(TheTile->Menu->ChosenID, -1);
    EXPECT_TRUE(TheTile->Lines.empty());

    // Reopened, a click on the sub-menu's "Remove" reports it once: the item's event, then the menu's.
    chain = OpenMenus({40, 40});
    ASSERT_FALSE(chain.SubMenu.empty());
    RunCommand("xdotool click 1 2>&1");
    ASSERT_TRUE(PumpUntil([&] { return !TheTile->Lines.empty(); })) << "the click chooses the item";
    ASSERT_TRUE(Closed(chain));
    EXPECT_EQ(TheTile->Lines, (std::vector<std::string>{"item 22", "menu 22"}));
    EXPECT_EQ(TheTile->Menu->ChosenID, 22);
}

TEST_F(MMenuXvfbTest, TheKeysWorkAContextMenuAndItsSubMenuFromTheMomentTheyOpen)
{
    MakeMain();
    ASSERT_NO_FATAL_FAILURE(ShowMain());
    OpenChain chain;
    PointerAt(*Main, {40, 40}, "click 3");
    ASSERT_TRUE(PumpUntil([&] { return TheTile->Opened == 1 && TheTile->Menu->IsWindowVisible(); }));
    ASSERT_TRUE(PumpUntil([&] {
        chain.Menu = WindowUnderPointer();
        return !chain.Menu.empty() && chain.Menu != MainId && IsMapped(chain.Menu);
    })) << "the menu is a window on the server";
    MMenu& menu = *TheTile->Menu;
    MMenu& sub = *TheTile->SubMenu;
    // The pointer goes out of the way (over the window below the menu, which takes no input now).
    PointerAt(*Main, {390, 290}, "");

    ASSERT_NO_FATAL_FAILURE(Keys({{"Home", [&] { return menu.GetCurrent() == 0; }},
                                  {"Down", [&] { return menu.GetCurrent() == 1 && sub.IsWindowVisible(); }},
                                  {"Right", [&] { return System().GetActiveWindow() == &sub; }},
                                  {"End", [&] { return sub.GetCurrent() == 1; }},
                                  {"Return", [&] { return !TheTile->Lines.empty(); }}}));
    ASSERT_TRUE(PumpUntil([&] { return !menu.IsWindowVisible() && !sub.IsWindowVisible() && !IsMapped(chain.Menu); }));
    EXPECT_EQ(TheTile->Lines, (std::vector<std::string>{"item 22", "menu 22"})) << "Return chose Remove";
    EXPECT_EQ(menu.ChosenID, 22);
}

namespace
{
/** The menu tests with the built-in style package, whose fonts give the bar's items their widths. */
class MCharcoalMenuXvfbTest : public MMenuXvfbTest
{
protected:
    void SetUp() override
    {
        MMenuXvfbTest::SetUp();
        if (IsSkipped())
            return;
        stylepackage::InitializeBuiltIn(Charcoal, Module, "1");
    }

    MTexturedStyle Charcoal;
};
} // namespace

TEST_F(MCharcoalMenuXvfbTest, AMenuBarDropsItsMenusBelowItsItemsForTheMouseAndTheKeys)
{
    MakeMain(false);
    Main->Style = &Charcoal;
    auto& bar = PlaceControl<MMenuBar>(*Main, {10, 10, 389, 33}, "Bar");
    bar.LoadDefinition(*ValueTestSupport::ParseElement(
        R"(<menubar><item text="File"><item text="Open" id="1"/><item text="Recent" id="2">)"
        R"(<item text="alpha" id="21"/><item text="beta" id="22"/></item><item text="Quit" id="3"/></item>)"
        R"(<item text="Edit"><item text="Undo" id="11"/></item></menubar>)"));
    BarLog log;
    bar.OnMenu.Add(&log, &BarLog::OnBar);
    ASSERT_NO_FATAL_FAILURE(ShowMain());
    MMenu& file = *bar.Items[0]->ItemMenu;
    MMenu& edit = *bar.Items[1]->ItemMenu;
    MMenu& recent = *static_cast<MMenu*>(file.GetItems()[1]->SubMenu);
    const auto onItem = [&](int index) {
        return bar.WindowPosition + MVector2DT<int>(bar.GetItemStart(index) + 8, bar.Size.Y / 2);
    };

    // A click on File drops its menu down below the item, and the item stays highlighted.
    PointerAt(*Main, onItem(0), "click 1");
    ASSERT_TRUE(PumpUntil([&] { return file.IsWindowVisible(); })) << "the click opens the menu";
    std::string shown;
    PointerAt(file, MenuMiddle(file.GetItemRect(0)), "");
    ASSERT_TRUE(PumpUntil([&] {
        shown = WindowUnderPointer();
        return !shown.empty() && shown != MainId && IsMapped(shown);
    })) << "the menu is a window on the server";
    const MRectT<int> place = ServerRect(shown);
    EXPECT_EQ(place, ToolkitRect(file));
    EXPECT_EQ(place.Left, Main->Position.X + bar.WindowPosition.X + bar.GetItemStart(0));
    EXPECT_EQ(place.Top, Main->Position.Y + bar.WindowPosition.Y + bar.Size.Y) << "just below the bar";
    EXPECT_EQ(bar.Selected, 0);

    // Over Edit the open menu switches, and back over File.
    PointerAt(*Main, onItem(1), "");
    ASSERT_TRUE(PumpUntil([&] { return edit.IsWindowVisible() && !file.IsWindowVisible() && !IsMapped(shown); }));
    PointerAt(*Main, onItem(0), "");
    ASSERT_TRUE(PumpUntil([&] { return file.IsWindowVisible() && !edit.IsWindowVisible(); }));

    // The mouse chooses Recent's alpha: resting on Recent opens the sub-menu, the pointer goes
    // over to it along Recent's row, then down to alpha.
    PointerAt(file, MenuMiddle(file.GetItemRect(1)), "");
    ASSERT_TRUE(PumpUntil([&] { return recent.IsWindowVisible(); })) << "resting on Recent opens its sub-menu";
    PointerAt(recent, MVector2DT<int>(8, recent.GetItemRect(0).Top + 2), "");
    PointerAt(recent, MenuMiddle(recent.GetItemRect(0)), "click 1");
    ASSERT_TRUE(PumpUntil([&] { return !log.Lines.empty(); })) << "the click chooses alpha";
    ASSERT_TRUE(PumpUntil([&] { return !file.IsWindowVisible() && !recent.IsWindowVisible() && !IsMapped(shown); }));
    EXPECT_EQ(log.Lines, std::vector<std::string>{"bar 21"});
    EXPECT_EQ(bar.Selected, -1);
    log.Lines.clear();

    // The keys: the bar keeps the focus; Right selects File, Return drops its menu down (without
    // the sub-menu chosen from before), Down rests on Recent, whose sub-menu Right opens, End goes
    // to beta and Return chooses it.
    PointerAt(*Main, {390, 290}, "");
    ASSERT_EQ(Main->FocusedControl, &bar);
    ASSERT_NO_FATAL_FAILURE(Keys({{"Right", [&] { return bar.Selected == 0; }},
                                  {"Return", [&] { return file.IsWindowVisible() && !recent.IsWindowVisible(); }},
                                  {"Home", [&] { return file.GetCurrent() == 0; }},
                                  {"Down", [&] { return file.GetCurrent() == 1 && recent.IsWindowVisible(); }},
                                  {"Right", [&] { return System().GetActiveWindow() == &recent; }},
                                  {"End", [&] { return recent.GetCurrent() == 1; }},
                                  {"Return", [&] { return !log.Lines.empty(); }}}));
    ASSERT_TRUE(PumpUntil([&] { return !file.IsWindowVisible() && !recent.IsWindowVisible(); }));
    EXPECT_EQ(log.Lines, std::vector<std::string>{"bar 22"});
    log.Lines.clear();

    // A click on the item whose menu is open closes the menu and keeps the item highlighted. (The
    // menu opens from the keys: a second click at once would be a double click.)
    ASSERT_NO_FATAL_FAILURE(Keys({{"Right", [&] { return bar.Selected == 0; }},
                                  {"Return", [&] { return file.IsWindowVisible() && !recent.IsWindowVisible(); }}}));
    PointerAt(*Main, onItem(0), "click 1");
    ASSERT_TRUE(PumpUntil([&] { return !file.IsWindowVisible() && bar.MenusOpen == 0; }));
    EXPECT_EQ(bar.Selected, 0);

    // A click on the desktop closes an open menu, also with the keys in its sub-menu, opened while
    // the pointer rests on File (the sub-menu closed the time before when the keys chose from
    // it); the next click on File opens it again.
    ASSERT_NO_FATAL_FAILURE(Keys({{"Return", [&] { return file.IsWindowVisible() && !recent.IsWindowVisible(); }},
                                  {"Home", [&] { return file.GetCurrent() == 0; }},
                                  {"Down", [&] { return file.GetCurrent() == 1 && recent.IsWindowVisible(); }},
                                  {"Right", [&] { return System().GetActiveWindow() == &recent; }}}));
    XdotoolWithPointerAt(900, 700, "click 1");
    ASSERT_TRUE(PumpUntil([&] {
        return !file.IsWindowVisible() && !recent.IsWindowVisible() && bar.MenusOpen == 0 && bar.Selected == -1;
    })) << "a click outside the program closes the menus";
    PointerAt(*Main, onItem(0), "click 1");
    EXPECT_TRUE(PumpUntil([&] { return file.IsWindowVisible(); })) << "the next click opens it again";
    EXPECT_TRUE(log.Lines.empty());
}
