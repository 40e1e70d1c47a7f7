/*
 * Drives the toolkit's menus against a simulated window system and checks what they show, report
 * and leave behind. Fixtures build on each other: one shows a window and keeps the menus made for
 * it, and from it derive one with an open root menu and a linked sub-menu, and one with a menu
 * bar. Tests send keys, presses or activation changes to a control, then read its state and the
 * lines a recorder collected. Handlers may wait in the global event processor, so the recorder
 * runs that queue before it hands out its lines.
 */
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MCheckBox.h"
#include "mwindows/controls/MListSelectionWindow.h"
#include "mwindows/controls/MMenu.h"
#include "mwindows/controls/MMenuBar.h"
#include "mwindows/controls/MMenuWithSections.h"
#include "mwindows/controls/MTabSet.h"
#include "mwindows/core/MControlXmlLoader.h"
#include "mwindows/core/MValueSetMenu.h"

#include "ListTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

//==============================================================================
// Popup menus, menus from XML, sectioned menus, the menu bar, the list selection window, and
// the control menus that the toolkit's services show.
//==============================================================================

using ValueTestSupport::ParseElement;

namespace
{
/** Records the item, bar and menu events in the order their handlers run. */
class MMenuEvents : public MEventTarget
{
public:
    void WatchMenu(MPopupMenuLinks& menu) { menu.OnMenu.Add(this, &MMenuEvents::OnMenu); }
    void WatchItem(MMenuItem& item) { item.OnItem.Add(this, &MMenuEvents::OnItem); }
    void WatchBar(MMenuBar& bar) { bar.OnMenu.Add(this, &MMenuEvents::OnBar); }

    // Runs the queue, then empties the record by swapping it with a fresh vector. Each call
    // therefore returns what was recorded since the one before, and a test can check several steps
    // in turn with one recorder.
    std::vector<std::string> Take()
    {
        // This has to come before the swap: a handler still waiting in the queue would otherwise
        // add its line after the record was taken, and the line would turn up in the next step's
        // result.
        MEventProcessor::Global.ExecuteEvents();
        std::vector<std::string> taken;
        taken.swap(Lines);
        return taken;
    }

    void OnMenu(MOnNotifyParams& params) { Lines.push_back("menu " + std::to_string(params.Value)); }
    void OnItem(MOnNotifyParams& params)
    {
        // The cast is unchecked, so this handler may be attached to the OnItem event of menu items
        // alone, as WatchItem does.
        Lines.push_back("item " + std::to_string(static_cast<MMenuItem*>(params.Sender)->ID));
    }
    void OnBar(MOnMenuParams& params)
    {
        // The cast gives null both for a null ChosenItem and for one that is not an MMenuItem, and
        // either is written as "-". A bar item that has no menu is thus recorded as "bar command
        // -", while choosing ID 2 from a bar's menu gives "bar menu 2".
        const auto* item = dynamic_cast<MMenuItem*>(params.ChosenItem);
        Lines.push_back(std::string("bar ") + (params.Menu != nullptr ? "menu " : "command ") +
                        (item != nullptr ? std::to_string(item->ID) : "-"));
    }

    std::vector<std::string> Lines;
};

/** A fixture with a shown window and menus opened from it. */
struct MenuFixture : MListFixture
{
    MenuFixture() { Show(); }

    /** A root menu of one-line items "0", "1", … with IDs 100, 101, …, prepared at the pointer and shown. */
    MMenu& MakeMenu(int count)
    {
        // The fixture keeps the pointer in Menus, so a test must not delete the menu itself. A
        // count of 0 gives an empty menu to fill by hand. The menu comes back unopened: items and
        // handlers are added first, then the test calls Open.
        auto* menu = new MMenu(Window, "Menu");
        Menus.emplace_back(menu);
        for (int i = 0; i < count; ++i)
            menu->AddItem(new MMenuItem(MStringT<60>(std::to_string(i).c_str()), MStdIcon::Enum(-1), 100 + i, 0));
        return *menu;
    }
    static void Open(MMenu& menu)
    {
        // Preparation comes before showing; the tests read ColumnCount, ItemHeight and Position
        // once both calls are done. ShowModal returns here while the menu is still visible, which
        // is what lets a test go on and send it events.
        menu.PrepareForDisplay(nullptr);
        menu.ShowModal();
    }
    /** An activation event for the window: lost (active 0) to `other`, or gained. */
    static MSystemEventParams Activation(MControl& window, int active, MControl* other)
    {
        MSystemEventParams event;
        event.Control = &window;
        event.Type = MSystemEventType::Activate;
        event.Active = static_cast<std::uint8_t>(active);
        event.Activated = other;
        return event;
    }

    // Owns the menus from MakeMenu. As a member of the derived struct it is destroyed before the
    // base part that holds Window, so these menus go before the window they were made for.
    std::vector<std::unique_ptr<MMenu>> Menus;
};

/** A menu "0" … "2" whose item 1 opens a sub-menu of "a", "b". */
struct ChainFixture : MenuFixture
{
    // The base part is complete before this initializer runs, so MakeMenu can already use the
    // window and Menus. Root is then a reference to a menu that Menus owns.
    ChainFixture() : Root(MakeMenu(3))
    {
        Sub = new MMenu(Root, MStringT<60>());
        Sub->AddItem(new MMenuItem("a", MStdIcon::Enum(-1), 7, 0));
        Sub->AddItem(new MMenuItem("b", MStdIcon::Enum(-1), 8, 0));
        MMenuItem& opener = *Root.GetItems()[1];
        // The link is made before Open so that the root already has its sub-menu when it is
        // measured. With OwnsSubMenu set, the item deletes Sub; putting Sub into Menus as well
        // would delete it twice.
        opener.SubMenu = Sub;
        opener.OwnsSubMenu = 1;
        Events.WatchMenu(Root);
        Open(Root);
        // Tests start with the opener as the selected item, so Return or ExecuteSelected acts on
        // the sub-menu without any further move.
        Root.SetSelected(MTypeStorage<int, int>(1), 0);
    }

    MMenu& Root;
    MMenu* Sub = nullptr;
    MMenuEvents Events;
};
} // namespace

//==============================================================================
// Size and placement

TEST(MMenuTest, ItemsBeyondTheScreensHeightGoIntoColumnsThatNeverShrink)
{
    MenuFixture fixture;
    MMenu& menu = fixture.MakeMenu(300);
    fixture.Open(menu);
    const int row = menu.ItemHeight;
    ASSERT_GT(row, 0);
    // Whole rows per column on a screen 1080 high; the next line rounds the number of columns up.
    // With rows 20 high, 54 fit, and (300 + 53) / 54 gives 6 columns, since 5 would hold just 270
    // items.
    const int perColumn = 1080 / row;
    EXPECT_EQ(menu.ColumnCount, (300 + perColumn - 1) / perColumn);
    EXPECT_LE(menu.GetCurrentSize().Y, 1080 + 40) << "the rows fit the screen (the close button below them)";
    const int columns = menu.ColumnCount;
    // One column more than needed is set by hand. If measuring worked the count out afresh, it
    // would drop back to the smaller number.
    menu.ColumnCount = columns + 1;
    menu.DetectMinimalSize();
    EXPECT_EQ(menu.ColumnCount, columns + 1) << "measured again, a menu keeps its columns";
}

TEST(MMenuTest, ARowTallerThanTheScreenStillGetsAColumn)
{
    MenuFixture fixture;
    // Both corners belong to the rectangle, so this screen is 5 pixels high. Dividing 5 by a
    // taller row gives 0 rows per column, and a column count worked out from that would divide by
    // zero; the menu must still end up with at least one column.
    fixture.Gui.System->Screens = {MRectT<int>(0, 0, 1919, 4)};
    MMenu& menu = fixture.MakeMenu(3);
    fixture.Open(menu);
    EXPECT_GE(menu.ColumnCount, 1);
    EXPECT_GT(menu.ItemHeight, 5);
}

TEST(MMenuTest, AMenuNearTheEdgeEndsThereAndOneBiggerThanTheScreenStartsAtItsCorner)
{
    MenuFixture fixture;
    fixture.Gui.System->Pointer = MVector2DT<int>(1910, 1075);
    MMenu& menu = fixture.MakeMenu(4);
    fixture.Open(menu);
    // A menu starting at the pointer (1910, 1075) would run off the screen, so it is moved back
    // until its last pixel is the screen's last pixel. Position plus size is one past the end,
    // hence the - 1.
    EXPECT_EQ(menu.Position.X + menu.GetCurrentSize().X - 1, 1919);
    EXPECT_EQ(menu.Position.Y + menu.GetCurrentSize().Y - 1, 1079);

    // This screen is 60 by 30 pixels, too small for 40 items. Aligning the menu's end with the
    // screen's end would put its start at negative coordinates, so the top left corner takes
    // precedence.
    fixture.Gui.System->Screens = {MRectT<int>(0, 0, 59, 29)};
    fixture.Gui.System->Pointer = MVector2DT<int>(40, 20);
    MMenu& big = fixture.MakeMenu(40);
    fixture.Open(big);
    EXPECT_EQ(big.Position, MVector2DT<int>(0, 0));
}

TEST(MMenuTest, OnlyMenusWithSubMenusReserveTheArrowColumn)
{
    ChainFixture chain;
    // This menu has the same three texts as the root, "0" to "2". The widths compared below can
    // therefore differ only through the sub-menu of the root's middle item.
    MMenu& plain = chain.MakeMenu(3);
    chain.Open(plain);
    EXPECT_EQ(plain.HasSubMenus, 0);
    EXPECT_EQ(chain.Root.HasSubMenus, 1);
    int plainWidth = 0;
    int plainHeight = 0;
    plain.GetMinimalClientAreaSize(plainWidth, plainHeight);
    int width = 0;
    int height = 0;
    chain.Root.GetMinimalClientAreaSize(width, height);
    EXPECT_GT(width, plainWidth) << "the arrow column widens every item";
}

TEST(MMenuTest, TextsShowAsTheyAre)
{
    MenuFixture fixture;
    MMenu& menu = fixture.MakeMenu(0);
    MMenuItem& tagged = menu.AddItem(new MMenuItem("<b>x", "<i>y</i>", MStdIcon::Enum(-1), 1));
    MMenuItem& plain = menu.AddItem(new MMenuItem("x", "y", MStdIcon::Enum(-1), 2));
    MControlMeasuringDrawer drawer(menu);
    const int advance = 10;
    // The wider of the two texts decides the width. Shown literally, "<i>y</i>" has 8 characters
    // against 1 for "y", so the difference is 7 advances, or 70. The first text, 3 characters
    // longer than its counterpart, does not add to that. Read as markup, the tags would take no
    // width.
    EXPECT_EQ(tagged.Content.GetWidth(drawer.Get(), 1000) - plain.Content.GetWidth(drawer.Get(), 1000), 7 * advance)
        << "\"<b>\" and \"<i></i>\" are text, not markup";
}

//==============================================================================
// Choosing, sub-menus and closing

TEST(MMenuTest, ReturnOnASubMenuItemOpensItAndChoosingClosesTheChainInOrder)
{
    ChainFixture chain;
    chain.Events.WatchItem(*chain.Sub->GetItems()[1]);
    EXPECT_EQ(chain.Root.Event(MakeKey(MSystemEventType::KeyDown, MKeyCode::Return)), 1);
    EXPECT_EQ(chain.Root.OpenSubMenu, chain.Sub);
    EXPECT_TRUE(chain.Sub->IsWindowVisible());
    EXPECT_TRUE(chain.Events.Take().empty()) << "an item with a sub-menu is never chosen";

    chain.Sub->SetSelected(MTypeStorage<int, int>(1), 0);
    chain.Sub->Event(MakeKey(MSystemEventType::KeyDown, MKeyCode::Space));
    // The item reports before the menu. The recorder watches the root's OnMenu and not the
    // sub-menu's, so "menu 8" shows that a choice made in the sub-menu is reported by the root,
    // which also takes over its ID and item.
    EXPECT_EQ(chain.Events.Take(), (std::vector<std::string>{"item 8", "menu 8"}));
    EXPECT_EQ(chain.Root.ChosenID, 8);
    EXPECT_EQ(chain.Root.ChosenItem, chain.Sub->GetItems()[1]);
    EXPECT_FALSE(chain.Sub->IsWindowVisible());
    EXPECT_FALSE(chain.Root.IsWindowVisible());
    EXPECT_EQ(chain.Root.ModalResult, MModalValue::Ok);
}

TEST(MMenuTest, KeysReachAMenuAndItsSubMenuAsSoonAsTheyOpen)
{
    ChainFixture chain;
    // The window system hands the keys to the window with the activation; the window's focus
    // decides where they go from there.
    const auto press = [](MControl& window, int key) {
        window.EventDispatcher(MakeKey(MSystemEventType::KeyDown, key));
        window.EventDispatcher(MakeKey(MSystemEventType::KeyUp, key));
        // Running the queue after each press lets queued effects take hold before the next key is
        // sent or the state is checked.
        MEventProcessor::Global.ExecuteEvents();
    };
    // The fixture starts on item 1, so Home has to move to 0 first; only then does Down show a
    // real move. Down ends on item 1 again, the one with the sub-menu, which is what Right needs.
    press(chain.Root, MKeyCode::Home);
    EXPECT_EQ(chain.Root.GetCurrent(), 0);
    press(chain.Root, MKeyCode::Down);
    EXPECT_EQ(chain.Root.GetCurrent(), 1);
    press(chain.Root, MKeyCode::Right);
    ASSERT_TRUE(chain.Sub->IsWindowVisible()) << "Right opens the sub-menu";
    press(*chain.Sub, MKeyCode::End);
    EXPECT_EQ(chain.Sub->GetCurrent(), 1);
    press(*chain.Sub, MKeyCode::Return);
    EXPECT_EQ(chain.Events.Take(), std::vector<std::string>{"menu 8"});
    EXPECT_FALSE(chain.Sub->IsWindowVisible());
    EXPECT_FALSE(chain.Root.IsWindowVisible());
}

TEST(MMenuTest, EscapeInASubMenuClosesTheChainWithoutAChoice)
{
    ChainFixture chain;
    chain.Root.ExecuteSelected();
    ASSERT_TRUE(chain.Sub->IsWindowVisible());
    chain.Sub->Event(MakeKey(MSystemEventType::KeyDown, MKeyCode::Escape));
    EXPECT_FALSE(chain.Sub->IsWindowVisible());
    EXPECT_FALSE(chain.Root.IsWindowVisible());
    // No choice leaves the ID at -1 and the result at Cancel, so a caller can tell this ending
    // from a choice, which gives Ok and the item's ID.
    EXPECT_EQ(chain.Root.ChosenID, -1);
    EXPECT_EQ(chain.Root.ModalResult, MModalValue::Cancel);
    EXPECT_TRUE(chain.Events.Take().empty());
}

TEST(MMenuTest, LosingTheActivationClosesUnlessItStaysInTheChain)
{
    struct Case
    {
        const char* Name;
        int Other; // 0 none, 1 the sub-menu, 2 the root, 3 the owner window
        bool StaysOpen;
    } cases[] = {{"to the sub-menu", 1, true}, {"to the parent", 2, true}, {"to another window", 3, false},
                 {"to no window of ours", 0, false}};
    for (const Case& c : cases)
    {
        ChainFixture chain;
        chain.Root.ExecuteSelected();
        ASSERT_TRUE(chain.Sub->IsWindowVisible()) << c.Name;
        // Indexed by Case::Other, so the order here must match the numbers given there.
        MControl* others[] = {nullptr, chain.Sub, &chain.Root, &chain.Window};
        // The root loses the activation, or (to the parent) the sub-menu does.
        MMenu& losing = c.Other == 2 ? *chain.Sub : chain.Root;
        // A leftover ID is planted in the sub-menu. In the cases that close, the root is the one
        // losing the activation, and its ChosenID must still be -1 afterwards: the 5 must not
        // travel up the chain as if it had been chosen.
        chain.Sub->ChosenID = 5;
        // Long after the activation: a deactivation at once is taken for the window system's echo.
        chain.Clock.Advance(10000);
        losing.EventDispatcher(MenuFixture::Activation(losing, 0, others[c.Other]));
        EXPECT_EQ(chain.Root.IsWindowVisible(), c.StaysOpen) << c.Name;
        EXPECT_EQ(chain.Sub->IsWindowVisible(), c.StaysOpen) << c.Name;
        if (!c.StaysOpen)
        {
            EXPECT_EQ(chain.Root.ChosenID, -1) << c.Name;
            EXPECT_EQ(losing.ChosenID, -1) << c.Name;
        }
        EXPECT_TRUE(chain.Events.Take().empty()) << c.Name;
    }
}

TEST(MMenuTest, ASubMenuClosedBeforeItsMenuStaysClosedWhenTheMenuOpensAgain)
{
    struct Case
    {
        const char* Name;
        bool ByChoice; // else the pointer goes to another item, then Escape closes the menu
    } cases[] = {{"closed by a choice", true}, {"closed for another item", false}};
    for (const Case& c : cases)
    {
        ChainFixture chain;
        chain.Root.ExecuteSelected();
        ASSERT_TRUE(chain.Sub->IsWindowVisible()) << c.Name;
        if (c.ByChoice)
            chain.Sub->Event(MakeKey(MSystemEventType::KeyDown, MKeyCode::Return));
        else
        {
            chain.Root.SetSelected(MTypeStorage<int, int>(0), 1);
            // The queue is run before the check, so anything the change of selection has queued,
            // such as the closing of the sub-menu, is done by then.
            MEventProcessor::Global.ExecuteEvents();
            ASSERT_FALSE(chain.Sub->IsWindowVisible()) << c.Name;
            chain.Root.Event(MakeKey(MSystemEventType::KeyDown, MKeyCode::Escape));
        }
        ASSERT_FALSE(chain.Root.IsWindowVisible()) << c.Name;

        // Long after: the sub-menu would take the activation from its menu for good.
        chain.Clock.Advance(10000);
        MenuFixture::Open(chain.Root);
        EXPECT_TRUE(chain.Root.IsWindowVisible()) << c.Name;
        EXPECT_FALSE(chain.Sub->IsWindowVisible()) << c.Name << ": it opens only from its item";
        // The sub-menu staying hidden is not enough: the reopened root must also hold the
        // activation, or keys would go elsewhere.
        EXPECT_EQ(chain.Gui.System->GetActiveWindow(), &chain.Root) << c.Name;
    }
}

TEST(MMenuTest, ADisabledItemIsNeitherChosenNorOpened)
{
    ChainFixture chain;
    // Two separate refusals are checked. Item 1 has a sub-menu, which must not open; item 2 has
    // none, and running it must neither report a choice nor close the menu.
    chain.Root.GetItems()[1]->SetEnabled(0);
    chain.Root.ExecuteSelected();
    EXPECT_EQ(chain.Root.OpenSubMenu, nullptr);
    chain.Root.GetItems()[2]->SetEnabled(0);
    chain.Root.SetSelected(MTypeStorage<int, int>(2), 0);
    chain.Root.ExecuteSelected();
    EXPECT_TRUE(chain.Root.IsWindowVisible());
    EXPECT_TRUE(chain.Events.Take().empty());
}

TEST(MMenuTest, ReleasingTheButtonOverAnItemChoosesIt)
{
    MenuFixture fixture;
    MMenu& menu = fixture.MakeMenu(3);
    MMenuEvents events;
    events.WatchMenu(menu);
    fixture.Open(menu);
    const MRectT<int> item = menu.GetItemRect(2);
    // A point 5 pixels in from the item's left edge and halfway down its height, well away from
    // the neighbouring rows. Move, press and release all use it, so the press and the release fall
    // on the same item. Index 2 has the ID 100 + 2.
    const std::string at = std::to_string(item.Left + 5) + " " + std::to_string((item.Top + item.Bottom) / 2);
    fixture.Gui.System->PostScript(menu, "move " + at + "\npress " + at + "\nrelease " + at);
    fixture.Gui.System->RunQueue();
    EXPECT_EQ(events.Take(), std::vector<std::string>{"menu 102"});
}

//==============================================================================
// Menus from XML, separators and sectioned menus

TEST(MMenuTest, XMLItemsWithItemsOpenSubMenusAndIconsFallBackToLeft)
{
    MenuFixture fixture;
    auto element = ParseElement("<menu><item text=\"Open\" id=\"3\" icon=\"save\"/><item text=\"Odd\" icon=\"nonsense\"/>"
                                "<item text=\"More\" id=\"4\"><item text=\"Deep\" id=\"5\"/></item>"
                                "<item text=\"Plain\"/></menu>");
    MMenu& menu = fixture.MakeMenu(0);
    menu.LoadDefinition(*element);
    ASSERT_EQ(menu.GetCount(), 4);
    EXPECT_EQ(menu.GetItems()[0]->ID, 3);
    const auto markupOf = [](MMenuItem& item) { return item.Content.Data().STML != nullptr; };
    EXPECT_TRUE(markupOf(*menu.GetItems()[0]));
    // The loader turns nested item elements into a sub-menu of the enclosing item. The cast also
    // checks that it is a full MMenu; the item "Plain", which has no children, must have no
    // sub-menu at all.
    MMenu* sub = dynamic_cast<MMenu*>(menu.GetItems()[2]->SubMenu);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->GetCount(), 1);
    EXPECT_EQ(sub->GetItems()[0]->ID, 5);
    EXPECT_EQ(menu.GetItems()[3]->SubMenu, nullptr);
}

TEST(MMenuTest, ASubMenuDeletedBeforeItsMenuIsNotDeletedAgain)
{
    // The module deletes its windows newest first: a sub-menu loaded from XML goes before the
    // menu whose item owns it.
    {
        MenuFixture fixture;
        auto element = ParseElement("<menu><item text=\"More\"><item text=\"Deep\" id=\"5\"/></item></menu>");
        // Held by a plain pointer on purpose and not added to Menus: CloseMWindows deletes this
        // menu, and a second owner would delete it again.
        auto* menu = new MMenu(fixture.Window, "Loaded");
        menu->LoadDefinition(*element);
        ASSERT_NE(menu->GetItems()[0]->SubMenu, nullptr);
        fixture.Gui.Module.CloseMWindows();
        EXPECT_EQ(fixture.Gui.Windows.Windows.Count, 0);
    }
    // A sub-menu linked by hand is watched once its menu has measured its items.
    ChainFixture fixture;
    MMenuItem& opener = *fixture.Root.GetItems()[1];
    delete fixture.Sub;
    // Both fields must be reset. The root is destroyed with the fixture later, and an item still
    // pointing to the sub-menu and marked as its owner would then delete it a second time.
    EXPECT_EQ(opener.SubMenu, nullptr);
    EXPECT_EQ(opener.OwnsSubMenu, 0);
}

TEST(MMenuTest, NestingBeyondTheBoundIsRefused)
{
    MenuFixture fixture;
    std::string definition = "<menu>";
    // Each element lies inside the one before, which makes 40 levels of sub-menus below the root.
    // The text is well formed and is parsed outside the EXPECT_THROW, so the exception must come
    // from LoadDefinition and its limit on depth.
    for (int i = 0; i < 40; ++i)
        definition += "<item text=\"x\">";
    definition += "<item text=\"leaf\"/>";
    for (int i = 0; i < 40; ++i)
        definition += "</item>";
    definition += "</menu>";
    auto element = ParseElement(definition);
    MMenu& menu = fixture.MakeMenu(0);
    EXPECT_THROW(menu.LoadDefinition(*element), MException);
}

TEST(MMenuTest, SeparatorsNeverComeFirstAndAreNeverChosen)
{
    MenuFixture fixture;
    MMenu& menu = fixture.MakeMenu(0);
    // With no item before it the separator is dropped, so the count stays 0. The same call after
    // "a" adds one, as a disabled item.
    menu.AddSeparator();
    EXPECT_EQ(menu.GetCount(), 0);
    menu.AddItem(new MMenuItem("a", MStdIcon::Enum(-1), 1, 0));
    menu.AddSeparator();
    ASSERT_EQ(menu.GetCount(), 2);
    EXPECT_FALSE(menu.GetItems()[1]->IsEnabled());
    MMenuEvents events;
    events.WatchMenu(menu);
    fixture.Open(menu);
    // Writes the current index directly, which puts it on the separator whether or not SetSelected
    // would allow that. Return must then neither report a choice nor close the menu.
    menu.Current.Write(1);
    menu.Event(MakeKey(MSystemEventType::KeyDown, MKeyCode::Return));
    EXPECT_TRUE(events.Take().empty());
    EXPECT_TRUE(menu.IsWindowVisible());
}

TEST(MMenuTest, ASectionedMenuReportsTheClickedItemsIDAndCloses)
{
    MenuFixture fixture;
    auto* menu = new MMenuWithSections(fixture.Window, MStringT<60>());
    std::unique_ptr<MControl> owned(menu);
    MControl& first = menu->AddSection(MContent("Plugin"));
    menu->AddItem("Repair", "Repairs the plugin.", MStdIcon::Enum(-1), 11);
    MControl& second = menu->AddSection(MContent("Folder"));
    MButton& open = menu->AddItem("Open <folder>", "Opens its folder.", MStdIcon::Enum(-1), 12);
    // AddItem takes no section argument; the button goes into the section added last.
    EXPECT_EQ(open.Parent, &second);
    EXPECT_NE(&first, &second);
    MMenuEvents events;
    menu->OnMenuItem.Add(&events, &MMenuEvents::OnMenu);
    menu->ShowMenu();
    ASSERT_TRUE(menu->IsWindowVisible());
    MOnClickParams click;
    // The click is made by hand, so the sender has to be filled in as well: it names the button
    // that was clicked, and the menu is expected to report that button's ID, 12, and not 11.
    click.Sender = &open;
    open.OnClick.ExecuteImmediately(click);
    EXPECT_EQ(events.Take(), std::vector<std::string>{"menu 12"});
    EXPECT_FALSE(menu->IsWindowVisible());
}

//==============================================================================
// The menu bar

namespace
{
// A bar of 200 by 20 pixels at the window's top left corner, with two items that open menus and a
// third, "z", that has none and acts as a command. The metrics are set before the definition is
// loaded and the window initialized, so the slot sizes come from these values.
struct BarFixture : MenuFixture
{
    BarFixture() : Bar(PlaceControl<MMenuBar>(Window, MRectT<int>(0, 0, 199, 19), "bar"))
    {
        Style.Metrics[MStyleMetrics::MenuBarLeftSize] = 4;
        Style.Metrics[MStyleMetrics::MenuBarRightSize] = 4;
        Style.Metrics[MStyleMetrics::MenuBarOverlapSize] = 2;
        auto element = ParseElement("<menubar><item text=\"xxx\"><item text=\"a\" id=\"1\"/><item text=\"b\" id=\"2\"/>"
                                    "</item><item text=\"yyyy\"><item text=\"c\" id=\"3\"/></item>"
                                    "<item text=\"z\"/></menubar>");
        Bar.LoadDefinition(*element);
        for (auto* item : Bar.Items)
            item->Content.Change().TextAlignment = MSet<char>(0x18);
        Window.Initialize();
        Events.WatchBar(Bar);
    }
    // The x counts from the bar's left edge, and y = 10 is halfway down its 20 rows. The press
    // alone opens a menu; no release is sent. With these metrics 5 falls on the first item and 40
    // on the second.
    void Click(int x) { Bar.EventDispatcher(MakeSystemEvent(MSystemEventType::LeftButtonDown, {x, 10})); }
    /** Gives item "a" of the first menu a sub-menu of "c" (ID 5). */
    MMenu& AddSubMenu()
    {
        MMenu& menu = *Bar.Items[0]->ItemMenu;
        auto* sub = new MMenu(menu, MStringT<60>());
        sub->AddItem(new MMenuItem("c", MStdIcon::Enum(-1), 5, 0));
        MMenuItem& opener = *menu.GetItems()[0];
        opener.SubMenu = sub;
        opener.OwnsSubMenu = 1;
        // The link is made by hand, so the watch is started here explicitly instead of waiting
        // until the menu measures its items.
        opener.WatchSubMenu();
        return *sub;
    }

    MMenuBar& Bar;
    MMenuEvents Events;
};
} // namespace

TEST(MMenuTest, EveryWayAMenuOpensLeavesItAnOpenPopupOfTheWindowSystem)
{
    // Only a window that the window system knows to be an open popup sees presses outside the
    // program and the program losing the focus: every way the toolkit opens a menu must leave it
    // one, the sub-menu of an open chain with its menu.
    struct Case
    {
        const char* Name;
        // Opens a menu in one particular way and returns the menus that must be open afterwards.
        // For a chain that means the menu and its sub-menu, since both have to be popups.
        std::function<std::vector<MControl*>(BarFixture&)> Open;
    } cases[] = {
        {"MShowPopupMenu",
         [](BarFixture& fixture) {
             auto* menu = new MMenu(fixture.Window, "Popup");
             menu->AddItem(new MMenuItem("a", MStdIcon::Enum(-1), 1, 0));
             MShowPopupMenu(fixture.Window, menu);
             return std::vector<MControl*>{menu};
         }},
        {"prepared and shown modeless",
         [](BarFixture& fixture) {
             MMenu& menu = fixture.MakeMenu(2);
             MenuFixture::Open(menu);
             return std::vector<MControl*>{&menu};
         }},
        {"a sectioned menu",
         [](BarFixture& fixture) {
             auto* menu = new MMenuWithSections(fixture.Window, "Plugin");
             fixture.Window.Module->SetPopupMenu(menu);
             menu->AddSection(MContent("Version"));
             menu->AddItem("Latest", "Updates the plugin.", MStdIcon::Enum(-1), 2);
             menu->ShowMenu();
             return std::vector<MControl*>{menu};
         }},
        {"a sub-menu opened from its menu",
         [](BarFixture& fixture) {
             MMenu& menu = fixture.MakeMenu(2);
             auto* sub = new MMenu(menu, MStringT<60>());
             sub->AddItem(new MMenuItem("a", MStdIcon::Enum(-1), 7, 0));
             MMenuItem& opener = *menu.GetItems()[1];
             opener.SubMenu = sub;
             opener.OwnsSubMenu = 1;
             MenuFixture::Open(menu);
             menu.ShowSubMenuByIndex(1);
             return std::vector<MControl*>{&menu, sub};
         }},
        {"a menu bar's menu",
         [](BarFixture& fixture) {
             fixture.Click(5);
             return std::vector<MControl*>{fixture.Bar.Items[0]->ItemMenu};
         }},
    };
    for (const Case& c : cases)
    {
        // A new fixture for each case, so a popup left open by one way of opening cannot affect
        // the next.
        BarFixture fixture;
        for (MControl* menu : c.Open(fixture))
        {
            ASSERT_TRUE(menu->IsWindowVisible()) << c.Name;
            EXPECT_TRUE(fixture.Gui.System->Find(*menu)->Popup) << c.Name;
        }
    }
}

TEST(MMenuBarTest, SlotsOverlapAndTheFirstWinsTheOverlap)
{
    BarFixture fixture;
    fixture.Bar.ComputeItemSizes(0);
    ASSERT_EQ(fixture.Bar.Items[0]->Width, 30);
    ASSERT_EQ(fixture.Bar.Items[1]->Width, 40);
    // A slot is left part + text + right part: 4 + 30 + 4 = 38, so the first covers 0 to 37. The
    // second starts 2 pixels earlier than 38, at 36, and with 4 + 40 + 4 = 48 runs to 83. Pixels
    // 36 and 37 belong to both and go to the first item; 38 is the first that hits the second.
    EXPECT_EQ(fixture.Bar.GetItemStart(0), 0);
    EXPECT_EQ(fixture.Bar.GetItemStart(1), 36);
    EXPECT_EQ(fixture.Bar.GetItemAtPos(37, 10), 0);
    EXPECT_EQ(fixture.Bar.GetItemAtPos(36, 10), 0);
    EXPECT_EQ(fixture.Bar.GetItemAtPos(38, 10), 1);
    EXPECT_EQ(fixture.Bar.GetItemAtPos(83, 10), 1);
    EXPECT_EQ(fixture.Bar.GetItemAtPos(5, 40), -1) << "below the bar";
}

TEST(MMenuBarTest, ChoosingReportsItemThenBarThenMenuAndEscapeKeepsTheHighlight)
{
    BarFixture fixture;
    MMenu& menu = *fixture.Bar.Items[0]->ItemMenu;
    fixture.Events.WatchMenu(menu);
    fixture.Events.WatchItem(*menu.GetItems()[1]);
    fixture.Click(5);
    ASSERT_TRUE(menu.IsWindowVisible());
    EXPECT_EQ(menu.Position.Y, fixture.Window.Position.Y + 20) << "just below the bar";
    menu.SetSelected(MTypeStorage<int, int>(1), 0);
    menu.Event(MakeKey(MSystemEventType::KeyDown, MKeyCode::Return));
    // One recorder watches the item, the bar and the menu, so this checks the order of the three
    // reports as well as their content.
    EXPECT_EQ(fixture.Events.Take(), (std::vector<std::string>{"item 2", "bar menu 2", "menu 2"}));
    EXPECT_EQ(fixture.Bar.Selected, -1);
    EXPECT_FALSE(menu.IsWindowVisible());

    fixture.Click(40);
    MMenu& second = *fixture.Bar.Items[1]->ItemMenu;
    ASSERT_TRUE(second.IsWindowVisible());
    second.Event(MakeKey(MSystemEventType::KeyDown, MKeyCode::Escape));
    EXPECT_FALSE(second.IsWindowVisible());
    // Escape ends menu mode without a choice but keeps the selection, so the arrow keys can go on
    // from this item. A choice, as above, resets it to -1.
    EXPECT_EQ(fixture.Bar.Selected, 1) << "the item stays highlighted";
    EXPECT_EQ(fixture.Bar.MenusOpen, 0);
    EXPECT_TRUE(fixture.Events.Take().empty());
}

TEST(MMenuBarTest, ADroppedDownMenuKeepsTheActivationUntilItGoesElsewhere)
{
    struct Case
    {
        const char* Name;
        bool ToBarWindow; // else to no window of ours
        bool PointerOnBar;
        bool StaysOpen;
    } cases[] = {{"to another program", false, false, false},
                 {"to the bar's window, pressed on the bar", true, true, true},
                 {"to the bar's window, pressed elsewhere", true, false, false}};
    for (const Case& c : cases)
    {
        BarFixture fixture;
        // Long after the window was shown: a deactivation at once is taken for the window system's echo.
        fixture.Clock.Advance(10000);
        fixture.Click(5);
        MMenu& menu = *fixture.Bar.Items[0]->ItemMenu;
        ASSERT_TRUE(menu.IsWindowVisible()) << "the menu took the activation, and the focus, from the bar's window";
        EXPECT_EQ(fixture.Bar.Selected, 0) << c.Name;

        const MVector2DT<int> pointer = c.PointerOnBar ? MVector2DT<int>(5, 10) : MVector2DT<int>(150, 150);
        // The pointer is kept in screen coordinates, so the window's position is added. (5, 10)
        // lies on the first bar item; (150, 150) is in the same window but far below the bar,
        // which ends at y = 19.
        fixture.Gui.System->Pointer = fixture.Window.Position + pointer;
        fixture.Clock.Advance(10000);
        menu.EventDispatcher(MenuFixture::Activation(menu, 0, c.ToBarWindow ? &fixture.Window : nullptr));
        EXPECT_EQ(menu.IsWindowVisible(), c.StaysOpen) << c.Name;
        // Losing the activation for good clears the highlight too, unlike Escape, which leaves it.
        // A press on the bar itself must change nothing here, because the menu stays open.
        EXPECT_EQ(fixture.Bar.Selected, c.StaysOpen ? 0 : -1) << c.Name;
        EXPECT_EQ(fixture.Bar.MenusOpen, c.StaysOpen ? 1 : 0) << c.Name;
        EXPECT_TRUE(fixture.Events.Take().empty()) << c.Name;
    }
}

TEST(MMenuBarTest, AMenuOpenedAgainBringsBackNoneOfItsSubMenusAndKeepsTheActivation)
{
    BarFixture fixture;
    MMenu& menu = *fixture.Bar.Items[0]->ItemMenu;
    MMenu& sub = fixture.AddSubMenu();

    // A click opens the menu; its sub-menu opens from "a", and Return chooses from it.
    fixture.Clock.Advance(10000);
    fixture.Click(5);
    ASSERT_TRUE(menu.IsWindowVisible());
    menu.SetSelected(MTypeStorage<int, int>(0), 0);
    menu.ExecuteSelected();
    ASSERT_TRUE(sub.IsWindowVisible());
    sub.Event(MakeKey(MSystemEventType::KeyDown, MKeyCode::Return));
    EXPECT_EQ(fixture.Events.Take(), std::vector<std::string>{"bar menu 5"});
    ASSERT_FALSE(menu.IsWindowVisible());
    ASSERT_FALSE(sub.IsWindowVisible());

    // The keys open the menu again, long after: it alone opens, and it keeps the activation.
    fixture.Clock.Advance(10000);
    // The earlier choice reset the selection to -1, so Right moves to item 0, and Return then
    // opens that item's menu.
    fixture.Bar.EventDispatcher(MakeKey(MSystemEventType::KeyDown, MKeyCode::Right));
    fixture.Bar.EventDispatcher(MakeKey(MSystemEventType::KeyDown, MKeyCode::Return));
    fixture.Clock.Advance(10000);
    MEventProcessor::Global.ExecuteEvents();
    EXPECT_TRUE(menu.IsWindowVisible());
    EXPECT_FALSE(sub.IsWindowVisible()) << "the sub-menu opens only from its item";
    EXPECT_EQ(fixture.Gui.System->GetActiveWindow(), &menu);
    EXPECT_EQ(fixture.Bar.MenusOpen, 1);
    EXPECT_EQ(fixture.Bar.Selected, 0);
}

TEST(MMenuBarTest, ASubMenuTheKeysChoseFromBeforeClosesWithTheBarsMenuOnAClickOutside)
{
    BarFixture fixture;
    MMenu& menu = *fixture.Bar.Items[0]->ItemMenu;
    MMenu& sub = fixture.AddSubMenu();
    // Right on "a" opens the sub-menu and gives it the keys.
    const auto openSub = [&] {
        fixture.Clock.Advance(10000);
        fixture.Click(5);
        menu.SetSelected(MTypeStorage<int, int>(0), 0);
        menu.Event(MakeKey(MSystemEventType::KeyDown, MKeyCode::Right));
        fixture.Clock.Advance(10000);
    };
    openSub();
    ASSERT_EQ(fixture.Gui.System->GetActiveWindow(), &sub);
    // Return chooses "c"; the sub-menu, hidden with the chain, loses the activation to no window.
    sub.Event(MakeKey(MSystemEventType::KeyDown, MKeyCode::Return));
    // This late event reaches a sub-menu that is already hidden. It must not add a second report,
    // and it must leave nothing behind that would make the sub-menu ignore the next loss of
    // activation, which the second round checks.
    sub.EventDispatcher(MenuFixture::Activation(sub, 0, nullptr));
    EXPECT_EQ(fixture.Events.Take(), std::vector<std::string>{"bar menu 5"});
    ASSERT_FALSE(menu.IsWindowVisible());

    // The same again, then a click on another program takes the activation from the sub-menu.
    openSub();
    ASSERT_TRUE(sub.IsWindowVisible());
    ASSERT_EQ(fixture.Gui.System->GetActiveWindow(), &sub);
    sub.EventDispatcher(MenuFixture::Activation(sub, 0, nullptr));
    EXPECT_FALSE(sub.IsWindowVisible());
    EXPECT_FALSE(menu.IsWindowVisible());
    EXPECT_EQ(fixture.Bar.MenusOpen, 0);
    EXPECT_EQ(fixture.Bar.Selected, -1);
    EXPECT_TRUE(fixture.Events.Take().empty());
}

TEST(MMenuBarTest, ThePointerRestingOnTheItemOfTheOpenMenuLeavesTheMenusAndTheKeysAlone)
{
    BarFixture fixture;
    MMenu& menu = *fixture.Bar.Items[0]->ItemMenu;
    MMenu& sub = fixture.AddSubMenu();
    fixture.Click(5);
    menu.SetSelected(MTypeStorage<int, int>(0), 0);
    menu.Event(MakeKey(MSystemEventType::KeyDown, MKeyCode::Right));
    ASSERT_TRUE(sub.IsWindowVisible());
    ASSERT_EQ(fixture.Gui.System->GetActiveWindow(), &sub);
    const auto shownOrActivated = [&] {
        return fixture.Gui.System->CallsOf("Show").size() + fixture.Gui.System->CallsOf("Activate").size();
    };
    // Taken after both menus are open, so the calls that opened them are part of the count and any
    // increase comes from the mouse move alone.
    const std::size_t before = shownOrActivated();

    // The window system reports the pointer on the bar again (as it does after each change of
    // the activation): the menus stay as they are and the sub-menu keeps the keys.
    fixture.Bar.EventDispatcher(MakeSystemEvent(MSystemEventType::MouseMove, {5, 10}));
    EXPECT_TRUE(menu.IsWindowVisible());
    EXPECT_TRUE(sub.IsWindowVisible());
    EXPECT_EQ(fixture.Gui.System->GetActiveWindow(), &sub);
    EXPECT_EQ(shownOrActivated(), before) << "nothing shown or activated again";
}

TEST(MMenuBarTest, AMenuClosedEventNamingNoMenuOnlyLeavesMenuMode)
{
    BarFixture fixture;
    fixture.Click(5);
    ASSERT_EQ(fixture.Bar.MenusOpen, 1);
    MSystemEventParams closed = MakeSystemEvent(MSystemEventType::PopupClosed);
    // The event names the bar's window where a closed menu would be expected. Its result is Ok,
    // yet without a menu there is no chosen item, so the bar must leave menu mode, keep its
    // highlight and report nothing.
    closed.Control = &fixture.Window;
    closed.Parameter = MModalValue::Ok;
    fixture.Bar.EventDispatcher(closed);
    EXPECT_EQ(fixture.Bar.MenusOpen, 0);
    EXPECT_EQ(fixture.Bar.Selected, 0);
    EXPECT_TRUE(fixture.Events.Take().empty());
}

TEST(MMenuBarTest, ACommandItemReportsItselfAndADestroyedMenuIsForgotten)
{
    BarFixture fixture;
    // The third slot starts at 36 + 48 - 2 = 82 and shares 82 and 83 with the second, which wins
    // them. Adding 3 gives 85, which is clear of the overlap.
    fixture.Click(fixture.Bar.GetItemStart(2) + 3);
    EXPECT_EQ(fixture.Events.Take(), std::vector<std::string>{"bar command -"});
    EXPECT_EQ(fixture.Bar.Selected, -1);
    EXPECT_EQ(fixture.Bar.MenusOpen, 0);

    // The bar must drop its pointer when the menu is destroyed from outside. The item then has no
    // menu, and the next click on it is reported as a command, just like one on "z".
    delete fixture.Bar.Items[1]->ItemMenu;
    EXPECT_EQ(fixture.Bar.Items[1]->ItemMenu, nullptr);
    fixture.Click(40);
    EXPECT_EQ(fixture.Events.Take(), std::vector<std::string>{"bar command -"}) << "nothing left to open";
}

//==============================================================================
// The list selection window

TEST(MListSelectionWindowTest, SelectAllAndNoneCheckEveryItemWithoutEvents)
{
    MenuFixture fixture;
    MListSelectionWindow window(fixture.Window, "Offline", "Plugins");
    for (int i = 0; i < 40; ++i)
        window.List->GetList().Add(new MListBoxStringItem(MStringT<60>(std::to_string(i).c_str())));
    window.List->ItemChecks = true;
    // Attached after the items are added, so filling the list cannot show up in the record;
    // whatever it holds at the end would come from the two handlers.
    MListEvents events(*window.List);
    MOnClickParams click;
    window.OnSelectNone(click);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(window.List->GetItem(i)->GetCheck(), 0);
    window.OnSelectAll(click);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(window.List->GetItem(i)->GetCheck(), 1) << i;
    EXPECT_TRUE(events.Take().empty());

    // An empty list must pass through both handlers without an item being touched.
    MListSelectionWindow empty(fixture.Window, "Empty", "Nothing");
    empty.OnSelectAll(click);
    empty.OnSelectNone(click);
    EXPECT_EQ(empty.List->GetCount(), 0);
    EXPECT_EQ(window.List->MinVisibleRows, 16);
}
