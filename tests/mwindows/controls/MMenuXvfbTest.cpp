// A context menu and its sub-menu end to end on a real X server (Xvfb, no window manager): real
// SDL windows through the GUI singleton, xdotool's pointer as the user's hand. A right click on a
// tile opens its context menu at the pointer; resting on an item with a sub-menu opens the
// sub-menu as an X window of its own; a click on the desktop or on the tile's window closes both
// without a choice, and a click on an item of the reopened menu reports that item once. Each step
// waits for the window or the event it needs, with a deadline; none sleeps for a fixed time.

#include "mwindows/controls/MMenu.h"

#include "../../common/MDisplayCommands.h"
#include "../support/MSDLTestFixture.h"
#include "ControlsTestSupport.h"

#include <string>
#include <vector>

namespace
{
/** The X window under the pointer as the server has it (decimal id; the root window's too). */
std::string WindowUnderPointer()
{
    const std::string shell = RunCommand("xdotool getmouselocation --shell 2>/dev/null");
    const size_t at = shell.find("WINDOW=");
    if (at == std::string::npos)
        return std::string();
    const size_t from = at + 7;
    return shell.substr(from, shell.find('\n', from) - from);
}

/** The X server's description of the window (decimal id). */
std::string WindowInfo(const std::string& id)
{
    return RunCommand("xwininfo -id " + id + " 2>/dev/null");
}

/** The server shows the window. */
bool IsMapped(const std::string& id)
{
    return WindowInfo(id).find("Map State: IsViewable") != std::string::npos;
}

/** The window's rectangle on the screen as the X server has it. */
MRectT<int> ServerRect(const std::string& id)
{
    const std::string info = WindowInfo(id);
    const int x = NumberAfter(info, "Absolute upper-left X:");
    const int y = NumberAfter(info, "Absolute upper-left Y:");
    return MRectT<int>(x, y, x + NumberAfter(info, "Width:") - 1, y + NumberAfter(info, "Height:") - 1);
}

/** The control's window rectangle on the screen as the toolkit has it. */
MRectT<int> ToolkitRect(MControl& window)
{
    const MVector2DT<int> size = window.GetCurrentSize();
    return MRectT<int>(window.Position.X, window.Position.Y, window.Position.X + size.X - 1,
                       window.Position.Y + size.Y - 1);
}

MVector2DT<int> Middle(MRectT<int> rect)
{
    return MVector2DT<int>((rect.Left + rect.Right) / 2, (rect.Top + rect.Bottom) / 2);
}

bool Contains(MRectT<int> rect, MVector2DT<int> point)
{
    return point.X >= rect.Left && point.X <= rect.Right && point.Y >= rect.Top && point.Y <= rect.Bottom;
}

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

class MMenuXvfbTest : public MSDLTestFixture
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

        PointerAt(menu, Middle(menu.GetItemRect(1)), "");
        EXPECT_TRUE(PumpUntil([&] { return TheTile->SubMenu->IsWindowVisible(); })) << "resting on More opens its sub-menu";
        MMenu& sub = *TheTile->SubMenu;
        // Onto the sub-menu's last item, which the sub-menu's own window must be under.
        PointerAt(sub, Middle(sub.GetItemRect(1)), "");
        EXPECT_TRUE(PumpUntil([&] {
            chain.SubMenu = WindowUnderPointer();
            return !chain.SubMenu.empty() && chain.SubMenu != chain.Menu && chain.SubMenu != MainId &&
                   IsMapped(chain.SubMenu);
        })) << "the sub-menu is an X window of its own";
        EXPECT_EQ(ServerRect(chain.SubMenu), ToolkitRect(sub));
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

    MControl* Main = nullptr;
    Tile* TheTile = nullptr;
    std::string MainId;
};

TEST_F(MMenuXvfbTest, AContextMenuAndItsSubMenuCloseOnOutsideClicksAndReportAChosenItemOnce)
{
    Main = new MWindow(*Module.GetRootControl(), "Main");
    Main->Flags.AutoSize = false;
    Main->WindowFlags.AutoSaveState = false;
    Main->Size = MVector2DT<int>(400, 300);
    Main->MakeWindow(nullptr, "Kestowe menus", false, MVector2DT<int>(0, 0), Main->Size, false, false);
    TheTile = &PlaceControl<Tile>(*Main, {20, 20, 379, 259});
    Main->Show();
    System().FlushMessages(*Main);
    const std::string found = RunCommand("timeout 10 xdotool search --sync --onlyvisible --name '^Kestowe menus$'");
    MainId = found.substr(0, found.find('\n'));
    ASSERT_FALSE(MainId.empty()) << "the window appears";

    // A click on the desktop, outside every window of the program, closes both without a choice.
    OpenChain chain = OpenMenus({40, 40});
    ASSERT_FALSE(chain.SubMenu.empty());
    RunCommand("xdotool mousemove --sync 900 700 click 1 2>&1");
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
