/*
 * Checks how an MTabSet places, selects, paints and reorders its tabs, and how a selection shows
 * pages and resizes the window around them. The MTabSetTest fixtures share a set of three tabs:
 * MTabFaceStyle logs the painted faces, and MTabEventLog collects notifications, with Take running
 * the event queue first. MTabSetWindow instead puts pages of very different sizes into the
 * window's layout to watch sizing and initialisation. Several tests write ClientRect and tab
 * widths directly, after any call to Show, to get a geometry that can be worked out by hand.
 */
#include "mwindows/controls/MTabSet.h"

#include "kernel/MVariant.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/layouts/MLayoutSide.h"

#include "../../common/MRecordingDrawer.h"
#include "MControlFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
/** The font style that also logs the tab faces it paints ("face <left> selected|plain"). */
class MTabFaceStyle : public MFontTestStyle
{
public:
    // Logs instead of drawing, so a recording drawer receives nothing from the faces. The left
    // edge identifies the tab, and the order of the entries is the painting order.
    void PaintTabSetButton(MControl&, MDrawer&, MRectT<int> rect, bool selected) override
    {
        Faces.push_back("face " + std::to_string(rect.Left) + (selected ? " selected" : " plain"));
    }
    std::vector<std::string> Faces;
};

/** Records the tab set's events in the order their handlers run. */
class MTabEventLog : public MEventTarget
{
public:
    // Adds the three events of the whole tab set. OnNotify belongs to a single tab and is added by
    // the test that needs it.
    explicit MTabEventLog(MTabSet& tabs)
    {
        tabs.OnChange.Add(this, &MTabEventLog::OnChange);
        tabs.OnEnableChanged.Add(this, &MTabEventLog::OnEnableChanged);
        tabs.OnTabMoved.Add(this, &MTabEventLog::OnTabMoved);
    }
    void OnChange(MOnNotifyParams&) { Log.push_back("change"); }
    void OnEnableChanged(MOnItemParams<int>& params) { Log.push_back("enable " + std::to_string(params.Item)); }
    void OnTabMoved(MOnItemParams<MVector2DT<int>>& params)
    {
        Log.push_back("moved " + std::to_string(params.Item.X) + "," + std::to_string(params.Item.Y));
    }
    void OnNotify(MOnNotifyParams& params) { Log.push_back("notify " + std::to_string(params.Value)); }

    /** Runs the queued events and returns what was logged since the last call. */
    std::vector<std::string> Take()
    {
        // Queued handlers must run before the log is taken, or their entries would turn up in the
        // next call. Entries already logged by handlers that ran at once are returned too, ahead
        // of these.
        MEventProcessor::Global.ExecuteEvents();
        std::vector<std::string> taken;
        // Swapping with an empty vector hands over the entries and clears the log in one step.
        taken.swap(Log);
        return taken;
    }

    // Read directly where a test must see what was logged before the queue runs.
    std::vector<std::string> Log;
};

using Log = std::vector<std::string>;

/** Three tabs "One", "Two", "Three" with pages, over a window of 300 x 200 pixels. */
class MTabSetTest : public ::testing::Test
{
protected:
    // Members are initialised in the order of their declaration: Tabs needs the window in Fixture,
    // and Events needs Tabs.
    explicit MTabSetTest(int fitAll = 1)
        : Tabs(*new MTabSet(Fixture.Window, "Tabs", fitAll)), Events(Tabs)
    {
        // The style is installed before the tabs are added, so it is in force from the first
        // measuring.
        Fixture.Gui.Module.CurrentStyle = &Style;
        (new MLayoutTop(Fixture.Window))->Add(Tabs);
        for (const char* name : {"One", "Two", "Three"})
        {
            // The pages are children of the window but are not added to a layout here, so they do
            // not influence where the tab set goes.
            auto* page = new MControl(Fixture.Window, name);
            page->Flags.AutoSize = false;
            Pages.push_back(page);
            Tabs.AddButton(MContent(name, MSet<char>(0x18)), page);
        }
    }

    MSystemEventParams At(int type, int position, std::uint8_t flags = 0)
    {
        // The button rectangle is relative to the tab set, so its window position is added to
        // reach the middle of the tab. The rectangle is read at the time of the call: lay out or
        // scroll first, then build the event.
        const MRectT<int> rect = Tabs.GetButtonRect(position);
        return MakeSystemEvent(type,
                               MVector2DT<int>(Tabs.WindowPosition.X + (rect.Left + rect.Right) / 2,
                                               Tabs.WindowPosition.Y + (rect.Top + rect.Bottom) / 2),
                               flags);
    }

    // Declared first and therefore destroyed last: the module inside Fixture points to this style.
    MTabFaceStyle Style;
    MControlFixture Fixture;
    MTabSet& Tabs;
    MTabEventLog Events;
    // In the order in which the tabs were added; dragging a tab does not change it.
    std::vector<MControl*> Pages;
};

class MScrollingTabSetTest : public MTabSetTest
{
protected:
    // Passing 0 gives a tab set that scrolls instead of fitting all its tabs. A class of its own
    // is needed because TEST_F constructs the fixture without arguments.
    MScrollingTabSetTest() : MTabSetTest(0) {}
};

// Works through the tab geometry by hand. The window is not shown, so the widths and the client
// rectangle set here stay as they are.
TEST_F(MTabSetTest, NaturalWidthsShareNegativeSpareSpaceFromTheLeft)
{
    // A tab adds its margins 2 + 3 to its width, and the next one starts 1 pixel earlier for the
    // overlap, which gives the advance of 4.
    Style.Metrics[MStyleMetrics::TabSetLeftSize] = 2;
    Style.Metrics[MStyleMetrics::TabSetRightSize] = 3;
    Style.Metrics[MStyleMetrics::TabSetOverlapSize] = 1;
    const int widths[] = {10, 20, 30};
    for (int position = 0; position < 3; ++position)
        Tabs.GetTab(position).Width = widths[position];
    // Advance 4 per tab: 72 pixels of tabs in a client area 5 pixels narrower.
    Tabs.ClientRect = MRectT<int>(0, 0, 67, 9);
    // The missing 5 pixels are shared by running totals: -5/3, -10/3 and -15/3 cut to -1, -3 and
    // -5, so the shares are -1, -2 and -2 and no pixel is lost. The tabs then span 0 to 14, 13 to
    // 36 and 35 to 68.
    const MRectT<int> first = Tabs.GetButtonRect(0);
    const MRectT<int> second = Tabs.GetButtonRect(1);
    const MRectT<int> third = Tabs.GetButtonRect(2);
    // A tab spans its margins, its width and its share.
    EXPECT_EQ(first.Right - first.Left - 5, 10 - 1) << "shares -1, -2, -2";
    EXPECT_EQ(second.Right - second.Left - 5, 20 - 2);
    EXPECT_EQ(third.Right - third.Left - 5, 30 - 2);
    EXPECT_EQ(first.Left, 0);
    EXPECT_EQ(first.Right - second.Left + 1, 2) << "neighbours overlap by the overlap + 1";
    EXPECT_EQ(third.Right, 67 + 1) << "the last tab ends at the client's right edge + the overlap";

    // x = 14 lies in the first tab (0 to 14) and in the second (13 to 36); the lower position is
    // returned. A point on no tab gives -1.
    EXPECT_EQ(Tabs.GetButtonAtPos(MVector2DT<int>(first.Right, 5)), 0) << "the first holding the point wins";
    EXPECT_EQ(Tabs.GetButtonAtPos(MVector2DT<int>(200, 5)), -1);

    Tabs.Options |= MTabSet::EqualWidths;
    // E = 67 - 5 - 2 * 4 = 54, a third each.
    EXPECT_EQ(Tabs.GetButtonRect(0), MRectT<int>(0, 0, 5 + 18, 9));
    // Two tabs of 4 + 18 come before it, so it starts at 44 and ends at 67, the client's right
    // edge.
    EXPECT_EQ(Tabs.GetButtonRect(2), MRectT<int>(8 + 36, 0, 5 + 8 + 54, 9));
    // Vertical tabs take the full client width, and the height of 9 gives 3 to each, so the second
    // spans 3 to 6.
    Tabs.Options |= MTabSet::VerticalTabs;
    EXPECT_EQ(Tabs.GetButtonRect(1), MRectT<int>(0, 3, 67, 6)) << "vertical tabs split the height";
}

TEST_F(MTabSetTest, SavedSelectionIsClampedAndLoadedSilently)
{
    Fixture.Show();
    MXmlItem state;
    // With three tabs the highest position is 2, so the stored 7 is brought down to 2. The pages
    // still switch, although no change is announced.
    state.SetAttribute("selected", MVariant(static_cast<std::int32_t>(7)));
    Tabs.LoadState(state);
    EXPECT_EQ(Tabs.GetSelected(), 2);
    EXPECT_TRUE(Events.Take().empty()) << "no change event";
    EXPECT_TRUE(Pages[2]->Flags.Visible);
    EXPECT_FALSE(Pages[0]->Flags.Visible);

    MXmlItem saved;
    Tabs.SaveState(saved);
    EXPECT_EQ(saved.GetAttribute("selected", MStringT<60>()).GetSTDString(), "2");
}

TEST_F(MTabSetTest, SelectionShowsItsPageAndQueuesOneChange)
{
    Fixture.Show();
    EXPECT_TRUE(Pages[0]->Flags.Visible) << "the first tab's page shows from the start";
    EXPECT_FALSE(Pages[1]->Flags.Visible);
    Tabs.SetSelected(MTypeStorage<int, int>(1), 1);
    EXPECT_TRUE(Pages[1]->Flags.Visible);
    EXPECT_FALSE(Pages[0]->Flags.Visible);
    // The second call finds tab 1 already selected, so the two calls together leave one change in
    // the queue.
    Tabs.SetSelected(MTypeStorage<int, int>(1), 1);
    EXPECT_EQ(Events.Take(), Log({"change"})) << "reselecting changes nothing";

    int owned = 2;
    // After binding, the selection lives in the owner's variable: writing to owned moves the
    // selection without a call to the tab set. Passing a plain value later keeps the binding and
    // writes through it.
    Tabs.SetSelected(MTypeStorage<int, int>::Bind(owned), 0);
    EXPECT_EQ(Tabs.GetSelected(), 2) << "bound to the owner's int";
    owned = 0;
    EXPECT_EQ(Tabs.GetSelected(), 0);
    Tabs.SetSelected(MTypeStorage<int, int>(1), 0);
    EXPECT_EQ(owned, 1) << "a value is written into the bound int";
}

// The result 1 means the key was taken, even where the selection cannot move. Three presses of
// Right go 0, 1, 2, 2, so only two changes are logged.
TEST_F(MTabSetTest, ArrowKeysStopAtTheEndsButAreConsumed)
{
    Fixture.Show();
    EXPECT_EQ(Tabs.Event(MakeKey(MSystemEventType::KeyDown, MKeyCode::Left)), 1);
    EXPECT_EQ(Tabs.GetSelected(), 0);
    EXPECT_EQ(Tabs.Event(MakeKey(MSystemEventType::KeyDown, MKeyCode::Right)), 1);
    EXPECT_EQ(Tabs.Event(MakeKey(MSystemEventType::KeyDown, MKeyCode::Right)), 1);
    EXPECT_EQ(Tabs.Event(MakeKey(MSystemEventType::KeyDown, MKeyCode::Right)), 1);
    EXPECT_EQ(Tabs.GetSelected(), 2);
    EXPECT_EQ(Tabs.Event(MakeKey(MSystemEventType::KeyUp, MKeyCode::Right)), 1);
    EXPECT_EQ(Events.Take(), Log({"change", "change"}));
}

TEST_F(MTabSetTest, ClicksSelectAndCommandClickOpensAPopupOnlyWhenAllowed)
{
    Fixture.Show();
    // The press selects, not the release. PressedIndex holds the tab while the button is down and
    // returns to -1 on release.
    EXPECT_EQ(Tabs.Event(At(MSystemEventType::LeftButtonDown, 1)), 1);
    EXPECT_EQ(Tabs.GetSelected(), 1);
    EXPECT_EQ(Tabs.PressedIndex, 1);
    Tabs.Event(At(MSystemEventType::LeftButtonUp, 1));
    EXPECT_EQ(Tabs.PressedIndex, -1);
    EXPECT_EQ(Events.Take(), Log({"change"}));

    // The event still counts as taken, but the selection, the tab's pop-up and the log stay
    // untouched.
    EXPECT_EQ(Tabs.Event(At(MSystemEventType::LeftButtonDown, 2, MSystemEventFlags::Command)), 1);
    EXPECT_EQ(Tabs.GetSelected(), 1) << "without pop-ups nothing at all happens";
    EXPECT_EQ(Tabs.GetTab(2).Popup.Control, nullptr);
    EXPECT_TRUE(Events.Take().empty());

    Tabs.Event(At(MSystemEventType::LeftDoubleClick, 2));
    EXPECT_EQ(Tabs.GetSelected(), 2) << "a double click without an enable flag selects";
}

// Selecting, keys, measuring and painting must all cope with a set that has no tabs. The right
// arrow key is still taken, and both scroll buttons exist but stay hidden.
TEST_F(MTabSetTest, TabsWithoutTabsDoNothing)
{
    auto& empty = *new MTabSet(Fixture.Window, "Empty", 0);
    (new MLayoutBottom(Fixture.Window))->Add(empty);
    Fixture.Show();
    empty.SetSelected(MTypeStorage<int, int>(1), 1);
    EXPECT_EQ(empty.Event(MakeKey(MSystemEventType::KeyDown, MKeyCode::Right)), 1);
    // Starting from -1 shows that the measuring really writes 0 to both results.
    int width = -1, height = -1;
    empty.GetMinimalClientAreaSize(width, height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    EXPECT_FALSE(empty.LeftButton->Flags.Visible);
    EXPECT_FALSE(empty.RightButton->Flags.Visible);
    MRecordingDrawer drawer;
    empty.Paint(drawer);
    EXPECT_TRUE(drawer.Calls.empty());
    MTabEventLog log(empty);
    EXPECT_TRUE(log.Take().empty());
}

TEST_F(MTabSetTest, SelectedTabIsPaintedLastInItsFaceColour)
{
    Fixture.Show();
    Tabs.SetSelected(MTypeStorage<int, int>(1), 0);
    // Drops faces logged before this point, so that the count of three belongs to the Paint call
    // below.
    Style.Faces.clear();
    MRecordingDrawer drawer;
    drawer.Font = Style.Font.get();
    Tabs.Paint(drawer);
    ASSERT_EQ(Style.Faces.size(), 3u);
    // Neighbouring tabs overlap, so the selected one has to come last to lie on top. Tab 1 is
    // therefore the third entry, not the second.
    EXPECT_NE(Style.Faces[2].find("selected"), std::string::npos) << "over its neighbours";
    EXPECT_EQ(Style.Faces[2], "face " + std::to_string(Tabs.GetButtonRect(1).Left) + " selected");
    EXPECT_EQ(drawer.CallsOf("AlignedTextOutCore").size(), 3u);
}

TEST_F(MTabSetTest, EnableFlagGetsASwitchButtonAndADimmedFace)
{
    char enabled = 1;
    MTabSet::Button& tab = Tabs.GetTab(1);
    // Set before the window is shown; afterwards the tab has its switch button and the container
    // around it. The flag stays the caller's byte, which the button reads and the double click
    // writes.
    tab.EnableFlag = &enabled;
    tab.OnNotify.Add(&Events, &MTabEventLog::OnNotify);
    Fixture.Show();
    ASSERT_NE(tab.EnableButton, nullptr);
    ASSERT_NE(tab.Container, nullptr);
    EXPECT_TRUE(tab.EnableButton->Flags.Visible);
    EXPECT_EQ(tab.EnableButton->Content.Data().Alpha, 60) << "the unswitched icon is faint";
    EXPECT_TRUE(tab.EnableButton->IsSwitched()) << "bound to the owner's byte";
    // Position plus size minus 1 is the container's last pixel; the right margin follows it up to
    // the tab's edge.
    EXPECT_EQ(tab.Container->Position.X + tab.Container->Size.X - 1 + Style.Metrics[MStyleMetrics::TabSetRightSize],
              Tabs.GetButtonRect(1).Right) << "the container sits at the tab's right end";

    // On a tab with an enable flag a double click switches the flag from 1 to 0 instead of
    // selecting. The 1 in "enable 1" is the tab's position, not the new state. The tab set's own
    // event arrives before the tab's.
    Tabs.Event(At(MSystemEventType::LeftDoubleClick, 1));
    EXPECT_EQ(enabled, 0);
    EXPECT_FALSE(tab.EnableButton->IsSwitched());
    EXPECT_EQ(Events.Take(), Log({"enable 1", "notify 1"}));
    EXPECT_EQ(Tabs.GetTab(1).DimmedContent.Data().Alpha, 80);

    Style.Faces.clear();
    MRecordingDrawer drawer;
    drawer.Font = Style.Font.get();
    Tabs.Paint(drawer);
    bool dimmed = false;
    // A single text call must hold both the tab's name and the 50, so a match spread over two
    // calls does not count.
    for (const std::string& text : drawer.CallsOf("AlignedTextOutCore"))
        dimmed |= text.find("\"Two\"") != std::string::npos && text.find("50") != std::string::npos;
    EXPECT_TRUE(dimmed) << drawer.Joined();
}

// Tab 0 is selected from the start, yet choosing it from the menu logs a change. This differs from
// SetSelected, where selecting the same tab again is silent.
TEST_F(MScrollingTabSetTest, ContextMenuChoiceNotifiesEvenForTheSelectedTab)
{
    Fixture.Show();
    EXPECT_EQ(Tabs.Event(At(MSystemEventType::RightButtonUp, 0)), 1);
    const std::vector<std::string> menus = Fixture.Gui.Services.CallsOf("ShowControlMenu");
    ASSERT_EQ(menus.size(), 1u);
    // The last field of each menu entry is the tab's position, the number the choices below refer
    // to.
    EXPECT_EQ(menus[0], "ShowControlMenu Tabs Menu [One||-1|0] [Two||-1|1] [Three||-1|2]");
    Fixture.Gui.Services.ChooseMenuItem(0);
    EXPECT_EQ(Events.Take(), Log({"change"}));
    Fixture.Gui.Services.ChooseMenuItem(2);
    EXPECT_EQ(Tabs.GetSelected(), 2);
    EXPECT_EQ(Events.Take(), Log({"change"}));
}

TEST_F(MScrollingTabSetTest, ScrollsToKeepTheSelectedTabInViewAndClosesTheGapAtTheEnd)
{
    Fixture.Show();
    // Leaves 60 pixels for three tabs of at least 40, so they cannot all be in view. The left edge
    // at 20 is where tab 0 must start when nothing is scrolled.
    Tabs.ClientRect = MRectT<int>(20, 0, 79, 9);
    for (int position = 0; position < 3; ++position)
        Tabs.GetTab(position).Width = 40;
    EXPECT_EQ(Tabs.DetectResizability(), 3);
    Tabs.EnsureVisible(2);
    EXPECT_EQ(Tabs.GetButtonRect(2).Right, 79) << "the last tab ends at the right edge";
    // Kept as the offset that puts the last tab against the right edge; the overshoot below must
    // come back to exactly this number.
    const int scrolled = Tabs.TabScrollOffset;
    EXPECT_GT(scrolled, 0);
    Tabs.EnsureVisible(0);
    EXPECT_EQ(Tabs.TabScrollOffset, 0);
    EXPECT_EQ(Tabs.GetButtonRect(0).Left, 20);
    // Far beyond the end, which would leave empty space to the right of the last tab.
    Tabs.TabScrollOffset = 500;
    Tabs.EnsureVisible(2);
    EXPECT_EQ(Tabs.TabScrollOffset, scrolled) << "a gap at the right end is closed";
    // Brings the scroll buttons up to date with the offset: the left one is enabled because tabs
    // are hidden on that side.
    Tabs.ActualiseSubControls();
    EXPECT_TRUE(Tabs.LeftButton->Flags.Visible);
    EXPECT_TRUE(Tabs.LeftButton->Flags.Enabled);
    EXPECT_FALSE(Tabs.RightButton->Flags.Enabled) << "the last tab is in view";
}

TEST_F(MScrollingTabSetTest, DraggingReordersTheDisplayOrder)
{
    std::vector<int> order{0, 1, 2};
    // The vector stays the caller's, and the tab set rearranges it in place. Each entry names a
    // tab by the order in which it was added, and its index is the position shown.
    Tabs.DisplayOrder = &order;
    Fixture.Show();
    // Wide enough for all three tabs, so the move can aim at the last one without scrolling.
    Tabs.ClientRect = MRectT<int>(0, 0, 299, Tabs.ClientRect.Bottom);
    Tabs.Event(At(MSystemEventType::LeftButtonDown, 0));
    // Discards whatever the press logged, so that the checks below see the drag alone.
    Events.Take();
    Tabs.Event(At(MSystemEventType::MouseMove, 2));
    // Tab 0 goes to position 2 and the other two move up by one.
    EXPECT_EQ(order, std::vector<int>({1, 2, 0}));
    EXPECT_EQ(Events.Log, Log({"moved 0,2"})) << "at once";
    // The move is the entry already seen above, since reading Log does not clear it. The change
    // was queued and arrives now.
    EXPECT_EQ(Events.Take(), Log({"moved 0,2", "change"}));
    // The selection follows the dragged tab from position 0 to 2. GetTab counts in display order
    // as well, so position 2 now holds the first page.
    EXPECT_EQ(Tabs.GetSelected(), 2);
    EXPECT_EQ(Tabs.GetTab(2).Page, Pages[0]);
}

/** A page that counts how often the window initialises it. */
class MCountingPage : public MControl
{
public:
    MCountingPage(MControl& parent, const char* id, MVector2DT<int> minimalClientSize) : MControl(parent, id)
    {
        MinimalClientSize = minimalClientSize;
    }
    // Counts the call and leaves the real work to MControl.
    void InitializeControl() override
    {
        ++Initializations;
        MControl::InitializeControl();
    }
    // Set back to 0 by the test that reads it, so that initialising done while the window is shown
    // does not count.
    int Initializations = 0;
};

/** A 300 x 200 window holding a tab set over a narrow page and a page wider and taller than the window. */
struct MTabSetWindow
{
    MTabSetWindow() : Tabs(*new MTabSet(Fixture.Window, "Tabs", 1))
    {
        auto* layout = new MLayoutVertical(Fixture.Window);
        layout->Add(Tabs);
        Narrow = new MCountingPage(Fixture.Window, "Narrow", MVector2DT<int>(50, 20));
        Wide = new MCountingPage(Fixture.Window, "Wide", MVector2DT<int>(400, 260));
        for (MCountingPage* page : {Narrow, Wide})
        {
            // Being in the layout lets the visible page decide the window's minimal size. Each
            // page adds 11 to its height, 20 to 31 and 260 to 271. The wide page gives a width of
            // 401; the narrow one, only 50 wide, leaves 101 to the tabs.
            layout->Add(*page);
            Tabs.AddButton(MContent(page->ID), page);
        }
    }

    void Select(int position) { Tabs.SetSelected(MTypeStorage<int, int>(position), 0); }

    MControlFixture Fixture;
    MTabSet& Tabs;
    MCountingPage* Narrow = nullptr;
    MCountingPage* Wide = nullptr;
};

// Each case starts at 300 x 200, selects the wide page and then goes back. Growing for
// AdaptWindowSize is not undone, while an exact minimal width or height lets the window shrink
// again, in both directions even if one flag is set. Without AutoSize the minimum is detected but
// the size stays.
TEST(MTabSetWindowTest, SelectingSizesTheWindowAsItsFlagsAsk)
{
    struct Case
    {
        const char* Name;
        bool ExactWidth;
        bool ExactHeight;
        bool AutoSize;
        bool AdaptWindowSize;
        /** Whether the window's minimal size is detected again for the new page. */
        bool Redetects;
        /** Window size after selecting the wide page, then after going back to the narrow one. */
        MVector2DT<int> AfterWide;
        MVector2DT<int> AfterNarrow;
    };
    const Case cases[] = {
        {"keeps its size", false, false, true, false, false, {300, 200}, {300, 200}},
        {"adapts by growing only", false, false, true, true, true, {401, 271}, {401, 271}},
        {"follows its minimal width", true, false, true, false, true, {401, 271}, {101, 31}},
        {"follows its minimal height", false, true, true, false, true, {401, 271}, {101, 31}},
        {"follows without growing to the minimum", true, true, false, false, true, {300, 200}, {300, 200}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.Name);
        MTabSetWindow fixture;
        MControl& window = fixture.Fixture.Window;
        // All flags are set before the window is shown, so the first detection already follows
        // them.
        window.Flags.ExactMinimalWidth = test.ExactWidth;
        window.Flags.ExactMinimalHeight = test.ExactHeight;
        window.Flags.AutoSize = test.AutoSize;
        // A window the user may resize: only its flags decide its size.
        window.Flags.IgnoreResizability = true;
        if (test.AdaptWindowSize)
            fixture.Tabs.Options |= MTabSet::AdaptWindowSize;
        fixture.Fixture.Show();
        // Showing may have fitted the window to its minimum, so every case is put back to the same
        // starting size.
        window.SetSize(MVector2DT<int>(300, 200));

        fixture.Select(1);
        EXPECT_EQ(window.Size, test.AfterWide);
        // Without a new detection the minimum of the narrow page, 101 x 31, remains although the
        // wide page is showing.
        EXPECT_EQ(window.MinimalSize, test.Redetects ? MVector2DT<int>(401, 271) : MVector2DT<int>(101, 31));
        EXPECT_TRUE(window.Flags.Initialized);
        EXPECT_TRUE(window.Flags.SizeDetected);
        fixture.Select(0);
        EXPECT_EQ(window.Size, test.AfterNarrow);
        EXPECT_TRUE(fixture.Narrow->Flags.Visible);
        EXPECT_FALSE(fixture.Wide->Flags.Visible);
    }
}

TEST(MTabSetWindowTest, WindowThatDoesNotDetectItsSizeIsInitialisedTwice)
{
    struct Case
    {
        const char* Name;
        bool DetectsSize;
        bool Shown;
        int Initializations;
    };
    const Case cases[] = {
        {"a window that sizes itself, once", true, true, 1},
        {"a window that does not, a second time", false, true, 2},
        {"a window not yet shown, never", false, false, 0},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.Name);
        MTabSetWindow fixture;
        MControl& window = fixture.Fixture.Window;
        // Both directions are switched together, so a window here either detects its whole size or
        // none of it.
        window.Flags.AutoDetectMinimalWidth = test.DetectsSize;
        window.Flags.AutoDetectMinimalHeight = test.DetectsSize;
        if (test.Shown)
            fixture.Fixture.Show();
        // Showing the window may already have initialised the page; from here on the calls made by
        // the selection are counted.
        fixture.Wide->Initializations = 0;
        fixture.Select(1);
        EXPECT_EQ(fixture.Wide->Initializations, test.Initializations);
        // Holds for the window not yet shown as well: the page is made visible even though nothing
        // is initialised.
        EXPECT_TRUE(fixture.Wide->Flags.Visible);
    }
}

// Ignores its argument. The content that uses it has empty text, so any measured width must come
// from here.
MStringT<60> WrappingText(const MContent&)
{
    return "aaa bbb";
}

// The seven characters of "aaa bbb" take 70 x 10 on one line, or 30 x 20 broken at the space.
// Breaking needs a given height of 20; with 15 the text stays on one line and the height remains
// 15.
TEST(MTabSetMeasuringTest, WrappableTabsTakeTheGivenHeightWhenThatMakesThemNarrower)
{
    struct Case
    {
        const char* Name;
        MContent Content;
        int GivenHeight;
        MVector2DT<int> Minimal;
    };
    MContent markup{MStringT<60>()};
    markup.Change().SetSTML("aaa bbb");
    MContent callback{MStringT<60>()};
    callback.Change().TextCallback = &WrappingText;
    // Characters advance 10 pixels; a line is 10 high.
    const Case cases[] = {
        {"text on two lines", MContent("aaa bbb"), 20, {30, 20}},
        {"text without a height given", MContent("aaa bbb"), 0, {70, 10}},
        {"text that already fills the height", MContent("aaa bbb"), 10, {70, 10}},
        {"text with too little height for two lines", MContent("aaa bbb"), 15, {70, 15}},
        {"single-line text", MContent("aaa bbb", MSet<char>(0x18)), 20, {70, 20}},
        {"markup", markup, 20, {31, 20}},
        {"a text callback", callback, 20, {30, 20}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.Name);
        MControlFixture fixture;
        auto& tabs = *new MTabSet(fixture.Window, "Tabs", 1);
        tabs.AddButton(test.Content, nullptr);
        // The height goes in as the space available, with 0 for none given, and comes back as the
        // height needed: 0 becomes 10, while 15 and 20 are kept.
        int width = 0, height = test.GivenHeight;
        tabs.GetMinimalClientAreaSize(width, height);
        EXPECT_EQ(MVector2DT<int>(width, height), test.Minimal);
        // The narrower result affects the minimal size of the set, not the stored width that
        // places the tab.
        EXPECT_EQ(tabs.GetTab(0).Width, 70) << "the tab keeps its one-line width for its place";
    }
}

TEST(MTabSetDefinitionTest, ElementFitsAllUnlessToldOtherwise)
{
    MControlFixture fixture;
    // The first set leaves out fitallbuttons and the second sets it to 0. The result shows in
    // DetectResizability, 0 for the fitting set and 3 for the scrolling one.
    auto element = ValueTestSupport::ParseElement("<window><tabset><items><item text=\"A\"/><item text=\"B\"/></items>"
                                                  "</tabset><tabset fitallbuttons=\"0\"/></window>");
    fixture.Window.LoadDefinition(*element);
    ASSERT_EQ(fixture.Window.SubControls.Count, 2);
    auto* fitting = dynamic_cast<MTabSet*>(fixture.Window.SubControls[0]);
    auto* scrolling = dynamic_cast<MTabSet*>(fixture.Window.SubControls[1]);
    ASSERT_NE(fitting, nullptr);
    ASSERT_NE(scrolling, nullptr);
    EXPECT_EQ(fitting->GetCount(), 2);
    EXPECT_EQ(fitting->GetTab(1).Content.GetText().GetSTDString(), "B");
    EXPECT_EQ(fitting->DetectResizability(), 0);
    // Updates the scroll buttons before their visibility is read.
    fitting->ActualiseSubControls();
    EXPECT_FALSE(fitting->LeftButton->Flags.Visible) << "a fit-all tab set never shows its scroll buttons";
    EXPECT_EQ(scrolling->DetectResizability(), 3);
    EXPECT_EQ(scrolling->ControlType, MControlType::TabSet);
}

TEST(MTabSetHelpTest, HelpListsTheFourGestures)
{
    MControlFixture fixture;
    auto& tabs = *new MTabSet(fixture.Window, "Tabs", 1);
    MXmlItem help;
    tabs.GetHelpInfo(help);
    EXPECT_EQ(help.GetAttribute("controlname", MStringT<60>()).GetSTDString(), "Tab-set");
    EXPECT_EQ(help.GetChildCount(), 4);
}
} // namespace
