/*
 * Exercises list boxes from single items up to whole controls built from XML. The first tests call
 * providers and items directly, with no window. The later ones place a list in a window; where a
 * laid-out list is needed they call Show, then feed it key events or scripted pointer steps.
 * Notifications are gathered as lines of text by a recorder attached to the list, so a test can
 * compare both their content and their order. The pointer scripts count on rows 10 pixels high: y
 * 5, 15 and 25 hit rows 0, 1 and 2.
 */
#include "mwindows/controls/MListBox.h"
#include "mwindows/controls/MListBoxContent.h"
#include "mwindows/controls/MMenu.h"
#include "mwindows/controls/MScrollBar.h"
#include "kernel/MXmlItem.h"
#include "mwindows/core/MControlXmlLoader.h"

#include "ListTestSupport.h"

#include <gtest/gtest.h>

//==============================================================================
// List-box items, providers and the list box: selection, keys, geometry, item moving by
// dragging, saved state and the XML form.
//==============================================================================

using ValueTestSupport::ParseElement;

namespace
{
// GCC takes the global new that made the object for a mismatch with MEventTarget's destroying
// operator delete, which frees through the global delete itself, and warns wherever it inlines a
// deletion of this class.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
/** An item type whose list-box part is a second base, as the combo edit's menu items are. */
struct TextMenuItem : MMenuItem
{
    // The text is kept a second time as a plain string, so a test can read an item's identity
    // without going through its content.
    explicit TextMenuItem(const char* text) : MMenuItem(MContent(text), 0), Text(text) {}
    std::string Text;
};
#pragma GCC diagnostic pop

// Joins the item texts in list order, so one string comparison checks a whole ordering. The
// downcast holds because the tests here put nothing but TextMenuItem objects into these lists.
template <class Provider>
std::string Texts(Provider& provider)
{
    std::string texts;
    for (int i = 0; i < provider.GetCount(); ++i)
        texts += static_cast<TextMenuItem*>(provider.List->Items[i])->Text;
    return texts;
}
} // namespace

//==============================================================================
// Items and providers

TEST(MListBoxItemTest, MoveTakesOutAndReinsertsAndReturnsTheTargetAsAsked)
{
    // The target index counts in the list after the item has been taken out: moving 0 to 2 takes A
    // from ABCD, leaves BCD and inserts at 2, giving BCAD. Indices out of range still move
    // something: 9 puts the item at the end, and -4 takes the first item. Result is the target as
    // passed in, so the move to 9 returns 9 although the item lands at 3.
    struct Case
    {
        int From, To;
        const char* Order;
        int Result;
    } cases[] = {
        {2, 0, "CABD", 0}, {0, 2, "BCAD", 2}, {1, 9, "ACDB", 9}, {1, 1, "ABCD", 1}, {-4, 3, "BCDA", 3},
    };
    for (const Case& c : cases)
    {
        // A fresh provider for each case keeps one reordering from changing the start of the next.
        MListBoxItemProvider_FromList<MList<TextMenuItem>> provider(new MList<TextMenuItem>(), true);
        for (const char* text : {"A", "B", "C", "D"})
            provider.List->Add(new TextMenuItem(text));
        EXPECT_EQ(provider.Move(c.From, c.To), c.Result) << c.From << "->" << c.To;
        EXPECT_EQ(Texts(provider), c.Order) << c.From << "->" << c.To;
    }
    // The drop-down list of a combo edit: three items, the first moved past the end.
    MListBoxItemProvider_FromList<MList<TextMenuItem>> combo(new MList<TextMenuItem>(), true);
    for (const char* text : {"x", "y", "z"})
        combo.List->Add(new TextMenuItem(text));
    EXPECT_EQ(combo.Move(0, 5), 5);
    EXPECT_EQ(Texts(combo), "yzx");
    // After the move the order is y, z, x, so index 1 is z. The reference points at the second
    // base inside the item, whose address differs from that of the whole object. The lookup has to
    // convert between the two before comparing pointers, or it would not find the item.
    MListBoxItem& second = *combo.GetItem(1);
    EXPECT_EQ(combo.GetIndexOf(second), 1) << "found through the list-box base of the item";
}

TEST(MListBoxItemTest, ACheckBoundToAnOwnersCharWritesOneForBothCheckedStates)
{
    char owner = 0;
    MListBoxStringItem item("VST3");
    // From here on the check lives in two places: the item's own state and the bound char.
    // SetCheck updates both.
    item.CheckStorage = MTypeStorage<char, char>::Bind(owner);
    item.SetCheck(1);
    EXPECT_EQ(owner, 1);
    item.SetCheck(0);
    EXPECT_EQ(owner, 0);
    // The third check state, 2, reaches the owner as 1, since the owner only learns checked or
    // unchecked. The item's own state bits still hold 2, so the distinction is not lost for the
    // list.
    item.SetCheck(2);
    EXPECT_EQ(owner, 1);
    EXPECT_EQ(item.GetState().GetBits() & MListItemState::CheckMask, 2);

    // The two texts differ only in the case of their letters, and a result of 0 means they rank as
    // equal.
    MListBoxStringItem upper("Drums");
    MListBoxStringItem lower("dRUMS");
    EXPECT_EQ(upper.Compare(lower), 0);
    MListBoxContentItem icon;
    icon.Content = MContent(MStdIcon::Save);
    EXPECT_TRUE(icon.GetItemID().IsEmpty()) << "an icon without text gives no ID";
}

//==============================================================================
// Keys and geometry

TEST(MListBoxTest, OneColumnConsumesLeftAndRightWithoutMoving)
{
    // Left and Right have no neighbouring column to go to, yet Event must return 1 for them, which
    // marks the key as consumed.
    MListFixture fixture;
    MStringListBox& list = fixture.MakeList({"A", "B", "C"});
    fixture.Show();
    // Selected before the recorder is attached, so this selection cannot show up among the
    // recorded events. Starting in the middle leaves room to move either way, so a wrong step in
    // either direction would be seen.
    list.SetSelected(MTypeStorage<int, int>(1), 0);
    MListEvents events(list);
    for (int key : {MKeyCode::Left, MKeyCode::Right})
    {
        EXPECT_EQ(list.Event(MakeKey(MSystemEventType::KeyDown, key)), 1);
        EXPECT_EQ(list.GetCurrent(), 1);
    }
    // Down proves that the list does react to keys. The single "select" expected below belongs to
    // this step, which shows that Left and Right notified nothing.
    EXPECT_EQ(list.Event(MakeKey(MSystemEventType::KeyDown, MKeyCode::Down)), 1);
    EXPECT_EQ(list.GetCurrent(), 2);
    EXPECT_EQ(events.Take(), std::vector<std::string>{"select"});
}

TEST(MListBoxTest, PageDownBeforeTheFirstMeasureMovesOneRow)
{
    MListFixture fixture;
    MStringListBox& list = fixture.MakeList({"A", "B", "C", "D"});
    // The list has not been shown, so no row has been measured. A page is worked out from the row
    // height, and with a height of 0 there is no usable row count; the key must still move by one
    // row instead of standing still or dividing by zero.
    ASSERT_EQ(list.ItemHeight, 0);
    EXPECT_EQ(list.Event(MakeKey(MSystemEventType::KeyDown, MKeyCode::PageDown)), 1);
    EXPECT_EQ(list.GetCurrent(), 1);
    EXPECT_EQ(list.Event(MakeKey(MSystemEventType::KeyDown, MKeyCode::PageUp)), 1);
    EXPECT_EQ(list.GetCurrent(), 0);
}

TEST(MListBoxTest, ThreeColumnsLaySevenItemsInThreeRows)
{
    MListFixture fixture;
    // The rectangle includes its last pixel, so the client area is 120 by 20 and shows two of the
    // three rows.
    MStringListBox& list = fixture.MakeList({"1", "2", "3", "4", "5", "6", "7"}, MRectT<int>(0, 0, 119, 19));
    list.ColumnCount = 3;
    fixture.Show();
    ASSERT_EQ(list.ItemHeight, 10);
    EXPECT_EQ(list.ScrollBar->Maximum, 3 * 10 - 1) << "three rows of 10 pixels";
    // Index 4 sits in the second column of the second row, hence one column width to the right and
    // 10 pixels down.
    const MRectT<int> fifth = list.GetItemRect(4);
    EXPECT_EQ(fifth.Left, list.ClientRect.Left + list.ColumnWidth);
    EXPECT_EQ(fifth.Top, list.ClientRect.Top + 10);
    // Hit testing must be the inverse of GetItemRect: a point just inside the rectangle leads back
    // to the same index.
    EXPECT_EQ(list.GetItemAtPos(MVector2DT<int>(fifth.Left + 1, fifth.Top + 1)), 4);
    // Seven items end at index 6. Index 7 is one past them and yields the empty rectangle, whose
    // right and bottom edges lie before its left and top.
    EXPECT_EQ(list.GetItemRect(7), MRectT<int>(0, 0, -1, -1));
}

TEST(MListBoxTest, MinimalWidthIsTheCheckBoxRoomPerColumn)
{
    // The width is 20 per column whether check boxes are on or off, and the long text does not
    // widen it. Three columns give 3 * 20 = 60.
    for (bool checks : {false, true})
    {
        MListFixture fixture;
        MStringListBox& list = fixture.MakeList({"A rather long text", "B"});
        list.ItemChecks = checks;
        int width = 0;
        int height = 0;
        list.GetMinimalClientAreaSize(width, height);
        EXPECT_EQ(width, 20) << "check boxes " << checks;
        EXPECT_EQ(height, 2 * 10);
        list.ColumnCount = 3;
        list.GetMinimalClientAreaSize(width, height);
        EXPECT_EQ(width, 60) << "check boxes " << checks;
    }
}

TEST(MListBoxTest, EnsureVisibleBeforeTheFirstActualiseIsCarriedOutLater)
{
    MListFixture fixture;
    std::vector<std::string> texts;
    for (int i = 0; i < 20; ++i)
        texts.push_back(std::to_string(i));
    MStringListBox& list = fixture.MakeList(texts, MRectT<int>(0, 0, 119, 39));
    // Without a layout there is no row height to turn index 15 into a scroll position, so the
    // index is stored. Show then scrolls and resets the field to -1, which stands for no request
    // waiting.
    list.EnsureVisible(15);
    EXPECT_EQ(list.DeferredMakeVisible, 15);
    fixture.Show();
    EXPECT_EQ(list.DeferredMakeVisible, -1);
    EXPECT_EQ(list.ScrollBar->ScrollPosition, 15 * 10 + 9 - 40) << "the item's last row at the bottom";
}

TEST(MListBoxTest, ClickingTheCurrentItemOfASingleSelectionListNotifiesNothing)
{
    MListFixture fixture;
    MStringListBox& list = fixture.MakeList({"A", "B", "C"});
    fixture.Show();
    MListEvents events(list);
    // Row 0 is already current, so the click changes nothing and must stay silent. The second
    // click at y 25 reaches row 2 and is a real change.
    fixture.Run("press 5 5\nrelease 5 5");
    EXPECT_TRUE(events.Take().empty());
    fixture.Run("press 5 25\nrelease 5 25");
    EXPECT_EQ(list.GetCurrent(), 2);
    EXPECT_EQ(events.Take(), std::vector<std::string>{"select"});
}

TEST(MListBoxTest, APressOnACheckBoxTogglesWithoutSelecting)
{
    MListFixture fixture;
    MStringListBox& list = fixture.MakeList({"A", "B"});
    list.ItemChecks = true;
    fixture.Show();
    MListEvents events(list);
    // Read after Show, because the rectangle depends on the layout. The two pixels added below put
    // the pointer inside the box and not on its edge.
    const MRectT<int> check = list.GetCheckRect(1);
    ASSERT_FALSE(check.IsEmpty());
    const std::string at = std::to_string(check.Left + 2) + " " + std::to_string(check.Top + 2);
    fixture.Run("press " + at + "\nrelease " + at);
    EXPECT_EQ(list.GetItem(1)->GetCheck(), 1);
    // The box belongs to row 1 while row 0 stays current, so the press went to the box alone. That
    // is also why "check" is recorded without a "select".
    EXPECT_EQ(list.GetCurrent(), 0);
    EXPECT_EQ(events.Take(), std::vector<std::string>{"check"});
    fixture.Run("double " + at + "\nrelease " + at);
    EXPECT_EQ(list.GetItem(1)->GetCheck(), 1) << "a double click does not toggle";
}

//==============================================================================
// Moving items by dragging

TEST(MListBoxTest, DraggingAOverBAndCMovesItBehindThem)
{
    MListFixture fixture;
    MStringListBox& list = fixture.MakeList({"A", "B", "C", "D"});
    // Dragging items is a switch of the list and has to be on before the press.
    list.SetSwitch(MListBox::ItemMovable, true);
    fixture.Show();
    MListEvents events(list);
    // Each step onto another row reorders the list at once, without waiting for the release. The
    // current index follows the dragged item: A goes from 0 to 1 and then to 2.
    fixture.Run("press 5 5\nmove 5 15");
    EXPECT_EQ(Order(list), "BACD");
    EXPECT_EQ(list.GetCurrent(), 1);
    fixture.Run("move 5 25");
    EXPECT_EQ(Order(list), "BCAD");
    EXPECT_EQ(list.GetCurrent(), 2);
    fixture.Run("release 5 25");
    // The first number stays at 0, the row where the drag began, while the second follows the
    // pointer. One "moved" line sums up the drag at the release, and "select" comes after it.
    EXPECT_EQ(events.Take(), (std::vector<std::string>{"moving 0,1", "moving 0,2", "moved 0,2", "select"}));
    fixture.Run("move 5 35");
    EXPECT_EQ(Order(list), "BCAD") << "nothing moves once released";
}

TEST(MListBoxTest, NoMoveAfterADoubleClickNorBelowTheLastItem)
{
    MListFixture fixture;
    // The area is 80 pixels high and three rows fill 30 of them, so y 65 is inside the list but on
    // no item.
    MStringListBox& list = fixture.MakeList({"A", "B", "C"}, MRectT<int>(0, 0, 119, 79));
    list.SetSwitch(MListBox::ItemMovable, true);
    fixture.Show();
    MListEvents events(list);
    fixture.Run("double 5 5\nmove 5 15\nmove 5 25\nrelease 5 25");
    EXPECT_EQ(Order(list), "ABC");
    fixture.Run("press 5 5\nmove 5 65\nrelease 5 65");
    EXPECT_EQ(Order(list), "ABC") << "below the last item lies no item to move to";
    // Other notifications, such as a selection, are allowed here. The search for "mov" rules out
    // both "moving" and "moved".
    for (const std::string& line : events.Take())
        EXPECT_EQ(line.find("mov"), std::string::npos) << line;
}

TEST(MListBoxTest, SelectedItemsMoveTogetherKeepingTheirOrder)
{
    MListFixture fixture;
    MStringListBox& list = fixture.MakeList({"a", "b", "c", "d", "e", "f"}, MRectT<int>(0, 0, 119, 79));
    list.SetSwitch(MListBox::ItemMovable, true);
    list.SetSwitch(MListBox::MultiSelect, true);
    fixture.Show();
    list.SetSelected(MTypeStorage<int, int>(1), 0);
    // Clears the selection, so that exactly b and d are selected by the two calls that follow.
    list.SelectAll(0, 0);
    list.SetSelected(1, 1, 0);
    list.SetSelected(3, 1, 0);
    // A press on the current, selected item keeps the selection; the drag moves both by one.
    fixture.Run("press 5 15\nmove 5 25\nrelease 5 25");
    // From abcdef, b goes from 1 to 2 and d from 3 to 4. The gap between them stays the same,
    // although only b was under the pointer.
    EXPECT_EQ(Order(list), "acbedf");
}

//==============================================================================
// Saved state and the XML form

TEST(MListBoxTest, SavedStateFindsItemsByTheirIDsAfterAReorder)
{
    MListFixture fixture;
    auto& list = PlaceControl<MListBoxT<MList<MListBoxContentItem>>>(fixture.Window, MRectT<int>(0, 0, 119, 59), "l");
    for (const char* text : {"Bass", "Drums", "Keys"})
    {
        auto* item = new MListBoxContentItem();
        item->Content.Change().Set(MStringT<60>(text));
        list.GetList().Add(item);
    }
    list.ItemChecks = true;
    fixture.Show();
    // The state to be saved is Drums as the current item and a check on Keys at index 2.
    list.SetSelected(MTypeStorage<int, int>(1), 0);
    list.SetItemCheck(2, 1, 0);
    MXmlItem saved("state");
    EXPECT_TRUE(list.SaveState(saved));
    EXPECT_EQ(saved.GetAttribute("selected", ""), MStringT<60>("Drums"));

    // The first move gives Drums, Keys, Bass and the second Keys, Drums, Bass. Index 2 now holds
    // Bass, so a check restored by position would land on the wrong item.
    list.Provider->Move(0, 2);
    list.Provider->Move(0, 1);
    list.LoadState(saved);
    // The lower-case ID must find "Drums", as the lookup ignores case.
    const int drums = list.GetItemByID("drums");
    EXPECT_EQ(list.GetCurrent(), drums);
    EXPECT_EQ(list.GetItem(list.GetItemByID("Keys"))->GetCheck(), 1);
    EXPECT_EQ(list.GetItem(list.GetItemByID("Bass"))->GetCheck(), 0);
}

TEST(MListBoxTest, AListBoxFromXMLStartsAtItsSelectedItemWithoutNotifying)
{
    // With three items, 1 is a valid index and is taken over. Both 5, past the end, and -1, before
    // the start, fall back to item 0.
    struct Case
    {
        const char* Selected;
        int Current;
    } cases[] = {{"1", 1}, {"5", 0}, {"-1", 0}};
    for (const Case& c : cases)
    {
        MListFixture fixture;
        const std::string definition = std::string("<listbox id=\"presets\" checkboxes=\"1\" selected=\"") + c.Selected +
                                       "\"><item text=\"One\"/><item text=\"Two\" hascheckbox=\"0\"/>"
                                       "<item text=\"Three\" check=\"1\"/></listbox>";
        auto element = ParseElement(definition);
        // The loader picks the creator that fits the element, and the creator adds the new control
        // to the window. It is therefore the last entry among the window's sub-controls.
        MControlXmlLoader::Instance().GetCreator(*element)->Create(fixture.Window, *element, 0);
        auto* list = dynamic_cast<MListBoxContent*>(fixture.Window.SubControls[fixture.Window.SubControls.Count - 1]);
        ASSERT_NE(list, nullptr);
        MListEvents events(*list);
        EXPECT_EQ(list->ID, MStringT<60>("presets"));
        EXPECT_EQ(list->GetCount(), 3);
        EXPECT_EQ(list->GetCurrent(), c.Current) << c.Selected;
        EXPECT_TRUE(list->ItemChecks);
        EXPECT_FALSE(list->GetItem(1)->HasCheckBox());
        EXPECT_EQ(list->GetItem(2)->GetCheck(), 1);
        EXPECT_TRUE(events.Take().empty()) << c.Selected;
    }
}

TEST(MListBoxTest, RowNumbersFromXMLAreBoundedBeforeTheMinimalSizeMultipliesThem)
{
    // The item height does not fit a 32-bit int, and the other two numbers are the largest such
    // int. Multiplied as they stand they would overflow, which is undefined for signed integers,
    // so they have to be limited first.
    MListFixture fixture;
    auto element = ParseElement(R"(<listbox itemheight="6148914691236517196" minvisiblerows="2147483647"
                                             columncount="2147483647"><item text="One"/></listbox>)");
    MControlXmlLoader::Instance().GetCreator(*element)->Create(fixture.Window, *element, 0);
    auto* list = dynamic_cast<MListBoxContent*>(fixture.Window.SubControls[fixture.Window.SubControls.Count - 1]);
    ASSERT_NE(list, nullptr);
    int width = 0, height = 0;
    list->GetMinimalClientAreaSize(width, height);
    // A wrapped product could come out negative or zero, so both sizes must be positive. The upper
    // limit of 10,000,000 for the height fits an int with room to spare.
    EXPECT_GT(height, 0);
    EXPECT_LE(height, 1000 * 10'000);
    EXPECT_GT(width, 0);
}
