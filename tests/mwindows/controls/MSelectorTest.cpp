/*
 * Follows a selector from the layout of its items through painting and input to its bound value,
 * saved state and XML definition. The fixture places selectors in a test window whose style has a
 * fixed selection colour, so that painting can be compared as text recorded by a drawer. Input
 * goes either through the window's dispatcher, which finds the target, or straight to the selector
 * when its return value matters. Change events are queued, so the counter is read after the global
 * event processor has run, except where the delay itself is checked.
 */
#include "mwindows/controls/MSelector.h"

#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "mwindows/core/MControlXmlLoader.h"
#include "mwindows/core/MStyleDrawer.h"

#include "../../common/MRecordingDrawer.h"
#include "../core/MInteractionTestSupport.h"
#include "../core/ValueControlTestSupport.h"
#include "../values/ValueTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

//==============================================================================
// The selector: how its items share the client rectangle, its minimal size, what it paints for
// the selected and the hovered item, the mouse and the keys, the bound value and index, its
// definition and saved state.
//==============================================================================

namespace
{
using ValueTestSupport::ParseElement;

/** The value test style with a selector colour and gradient of the test's choosing. */
class SelectorStyle : public MValueTestStyle
{
public:
    // Ignores the selector's own colour settings, so paint expectations depend on Selection alone.
    // The last test calls the base version explicitly to get round this.
    MColor GetSelectorColor(MSelector&) override { return Selection; }
    int GetMetrics(MStyleMetrics::Enum metric) override
    {
        // Replaces the gradient metric only; all others keep the values of the base style.
        return metric == MStyleMetrics::SelectorGradient ? Gradient : MValueTestStyle::GetMetrics(metric);
    }

    MColor Selection{200, 100, 50, 255};
    int Gradient = 0;
};

/** An integer value whose ratio is fixed (a value between its available values). */
class FixedRatioValue : public MIntValue
{
public:
    // The range 0 to upper gives upper + 1 available values, so 4 makes five items. The stored
    // value stays at 0 and plays no part in the ratio.
    FixedRatioValue(int upper, double ratio) : MIntValue(StorageType(0), 0, upper), Ratio(ratio) {}
    double GetRatio() const override { return Ratio; }
    double Ratio;
};

// Writes each item's rectangle as (left,top,right,bottom) in item order, so a whole layout is
// compared as one string. The edges are inclusive and relative to the selector, not the window.
std::string Cells(const MSelector& selector)
{
    std::string text;
    for (const MSelector::Item* item : selector.Items)
        text += "(" + std::to_string(item->Rect.Left) + "," + std::to_string(item->Rect.Top) + "," +
                std::to_string(item->Rect.Right) + "," + std::to_string(item->Rect.Bottom) + ")";
    return text;
}

class MSelectorTest : public ::testing::Test
{
protected:
    MSelectorTest() : Window(Gui.MakeWindow("w", MVector2DT<int>(300, 200))) { Window.Style = &Style; }

    /** A selector of the texts at the rectangle (window coordinates), its change events counted. */
    MSelector& Make(std::initializer_list<const char*> texts, MRectT<int> rect)
    {
        auto& selector = PlaceControl<MSelector>(Window, rect, "s");
        for (const char* text : texts)
            selector.AddItem(MContent(text));
        // Watched once the items are in, so the counter is attached to a selector that is already
        // filled.
        Counter.Watch(selector);
        return selector;
    }

    /** Delivers the event to the window and runs the queued events. */
    void Send(const MSystemEventParams& event)
    {
        // Enters at the window rather than the selector, so the pointer position or the focus
        // decides who receives the event. The queue is run straight after, which makes this
        // unsuitable for checking that a change is still pending.
        Window.EventDispatcher(event);
        MEventProcessor::Global.ExecuteEvents();
    }

    MSystemEventParams Mouse(int type, int x, int y, std::uint8_t flags = 0)
    {
        MSystemEventParams event;
        event.Type = type;
        event.Position = MVector2DT<int>(x, y);
        event.Flags = flags;
        return event;
    }

    MSystemEventParams Key(int type, int key)
    {
        MSystemEventParams event;
        event.Type = type;
        event.KeyCode = key;
        return event;
    }

    // The window keeps a pointer to the style. Members are destroyed in reverse order, so the
    // style declared before the GUI outlives it.
    SelectorStyle Style;
    MTestClock Clock;
    MTestGUI Gui;
    MControl& Window;
    MValueChangeCounter Counter;
};
} // namespace

TEST_F(MSelectorTest, ItemsShareTheClientRectangleInEqualCells)
{
    MSelector& row = Make({"a", "b", "c"}, {0, 0, 99, 19});
    MSelector& grid = Make({"1", "2", "3", "4", "5"}, {0, 30, 99, 89});
    // Set before the window is shown, so the first layout already uses the grid.
    grid.Settings |= MSelector::GridArrangement;
    grid.Columns = 2;
    MTestGUI::Show(Window);
    // The cell borders lie at i x 100 / 3 in whole numbers: 0, 33, 66 and 100. The last cell
    // therefore gets the spare pixel.
    EXPECT_EQ(Cells(row), "(0,0,32,19)(33,0,65,19)(66,0,99,19)") << "33, 33 and 34 pixels";
    // Five items in two columns need three rows of 60 / 3 = 20 pixels. Tops start at 0 although
    // the grid is placed at y 30.
    EXPECT_EQ(Cells(grid), "(0,0,49,19)(50,0,99,19)(0,20,49,39)(50,20,99,39)(0,40,49,59)")
        << "three rows, the fifth item starting the third";
    EXPECT_EQ(grid.DetectResizability(), 3);
}

TEST_F(MSelectorTest, MinimalSizeIsTheLargestItemPlusSpacingPerCell)
{
    MSelector& row = Make({"a", "bbb", "cc"}, {0, 0, 99, 19});
    // The arguments are the first and the last item, both included: (0, 2) measures all three and
    // (1, 1) only "bbb".
    const MVector2DT<int> item = row.GetMinimalItemsSize(0, 2);
    EXPECT_EQ(item.X, row.GetMinimalItemsSize(1, 1).X) << "the widest item";
    int width = 0, height = 0;
    row.GetMinimalClientAreaSize(width, height);
    // Every cell is as wide as the widest item plus 2 pixels, so the narrow items count in full as
    // well.
    EXPECT_EQ(width, 3 * (item.X + 2));
    EXPECT_EQ(height, item.Y + 2);

    row.Settings |= MSelector::GridArrangement;
    row.Columns = 2;
    row.GetMinimalClientAreaSize(width, height);
    EXPECT_EQ(width, 2 * (item.X + 2));
    // Three items in two columns fill two rows, the second one only partly.
    EXPECT_EQ(height, 2 * (item.Y + 2));

    // Without items: 16 by 16 standard units.
    Style.ResizeFactor = 1.5;
    MSelector& empty = Make({}, {0, 30, 9, 39});
    empty.GetMinimalClientAreaSize(width, height);
    // 16 x 1.5 = 24; the 10 x 10 rectangle it was placed at does not limit the answer.
    EXPECT_EQ(width, 24);
    EXPECT_EQ(height, 24);
}

TEST_F(MSelectorTest, TheValuesRatioNamesTheSelectedItem)
{
    // The ratio is scaled by the last index, not by the number of items: 0.5 x 4 = 2 and 0.6 x 4 =
    // 2.4 both give item 2, whereas 0.6 x 5 would give 3.
    for (const double ratio : {0.5, 0.6})
    {
        auto* value = new FixedRatioValue(4, ratio);
        // No item is added by hand: the selector fills itself from the value's available values.
        // Being a local, it is gone before the next ratio's selector is made.
        MSelector selector(Window, "s", value, true);
        ASSERT_EQ(selector.Items.Count, 5);
        EXPECT_EQ(selector.Items[4]->Content.GetText().GetSTDString(), "4");
        EXPECT_EQ(selector.GetSelected(), 2) << "ratio " << ratio;
    }

    // A choice goes back into the value.
    auto* value = NewInt(1, 0, 3);
    auto& selector = PlaceControl<MSelector>(Window, {0, 0, 99, 19}, "s", value, true);
    MTestGUI::Show(Window);
    // The value starts at 0 with steps of one, so index and value are the same number here.
    selector.SetSelected(MTypeStorage<int, int>(3), true);
    EXPECT_EQ(value->GetText().GetSTDString(), "3");
    // A value changed elsewhere shows at the next Actualise.
    value->SetAvailableValue(0);
    selector.Actualise();
    EXPECT_EQ(selector.GetSelected(), 0);
}

TEST_F(MSelectorTest, KeysStepThroughTheItemsAndQueueTheChange)
{
    MSelector& selector = Make({"a", "b", "c"}, {0, 0, 99, 19});
    MTestGUI::Show(Window);
    // Keys sent to the window go to the focused control, so without this the first key would not
    // reach the selector.
    selector.SetFocus();
    // Dispatched directly because Send would also run the queue and hide the delay.
    Window.EventDispatcher(Key(MSystemEventType::KeyDown, MKeyCode::Right));
    EXPECT_EQ(selector.GetSelected(), 1);
    EXPECT_EQ(Counter.Changes, 0) << "queued for the next pass";
    MEventProcessor::Global.ExecuteEvents();
    EXPECT_EQ(Counter.Changes, 1);

    Send(Key(MSystemEventType::KeyDown, MKeyCode::Right));
    EXPECT_EQ(selector.Event(Key(MSystemEventType::KeyDown, MKeyCode::Right)), 1) << "at the last item: still consumed";
    MEventProcessor::Global.ExecuteEvents();
    EXPECT_EQ(selector.GetSelected(), 2);
    EXPECT_EQ(Counter.Changes, 2);
    EXPECT_EQ(selector.Event(Key(MSystemEventType::KeyUp, MKeyCode::Right)), 1);

    // From item 2 only the first two presses move, to 1 and then 0. The other two are consumed
    // without a change, so the count goes from 2 to 4.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(selector.Event(Key(MSystemEventType::KeyDown, MKeyCode::Left)), 1);
    MEventProcessor::Global.ExecuteEvents();
    EXPECT_EQ(selector.GetSelected(), 0);
    EXPECT_EQ(Counter.Changes, 4);
}

TEST_F(MSelectorTest, APressSelectsTheItemUnderThePointerAndMovesHover)
{
    MSelector& selector = Make({"a", "b", "c"}, {10, 10, 109, 29});
    MTestGUI::Show(Window);
    // The selector starts at x 10, so window x 50 is 40 inside it, in the cell 33 to 65. The press
    // at 90 is 80 inside, in the cell 66 to 99.
    Send(Mouse(MSystemEventType::MouseMove, 50, 15));
    EXPECT_EQ(selector.Hovered, 1);
    Send(Mouse(MSystemEventType::LeftButtonDown, 90, 15, MSystemEventFlags::LeftButton));
    EXPECT_EQ(selector.GetSelected(), 2);
    EXPECT_EQ(selector.Hovered, 2);
    EXPECT_EQ(Counter.Changes, 1);
    Send(Mouse(MSystemEventType::LeftButtonUp, 90, 15));
    Send(Mouse(MSystemEventType::LeftButtonDown, 90, 15, MSystemEventFlags::LeftButton));
    EXPECT_EQ(Counter.Changes, 1) << "the selected item again changes nothing";
    // Given straight to the selector, as the return value is checked too. -1 stands for no hovered
    // item.
    EXPECT_EQ(selector.Event(Mouse(MSystemEventType::MouseLeave, 0, 0)), 1);
    EXPECT_EQ(selector.Hovered, -1);
}

TEST_F(MSelectorTest, FreeSelectionKeepsAnIndexBeyondTheItems)
{
    MSelector& selector = Make({"a", "b", "c", "d"}, {0, 0, 99, 19});
    MTestGUI::Show(Window);
    // With four items, 10 is cut to the last index, 3. The same call keeps 10 once FreeSelection
    // is set below, so code that uses the index must then allow for one without an item.
    selector.SetSelected(MTypeStorage<int, int>(10), false);
    EXPECT_EQ(selector.GetSelected(), 3) << "kept to the items";

    selector.Settings |= MSelector::FreeSelection;
    selector.SetSelected(MTypeStorage<int, int>(10), false);
    EXPECT_EQ(selector.GetSelected(), 10);
    MDrawerUsingStyle<MRecordingDrawer> drawer;
    MSetupStyleDrawer(drawer, selector);
    selector.Paint(drawer);
    EXPECT_EQ(drawer.CallsOf("FillRectangle").size(), 0u) << "no item is painted as selected";

    // An outside index is adopted and written through.
    int outside = 1;
    // Binding makes the test's variable the place where the index is kept: 1 is read from it at
    // once, and the key below writes 2 back. The variable must exist for as long as the selector
    // may use it.
    selector.SetSelected(MTypeStorage<int, int>::Bind(outside), false);
    EXPECT_EQ(selector.GetSelected(), 1);
    selector.Event(Key(MSystemEventType::KeyDown, MKeyCode::Right));
    EXPECT_EQ(outside, 2);
}

TEST_F(MSelectorTest, TheSelectedItemIsFilledAndTheHoveredOneFaintly)
{
    MSelector& selector = Make({"a", "b", "c"}, {0, 0, 99, 19});
    MTestGUI::Show(Window);
    selector.SetSelected(MTypeStorage<int, int>(1), false);
    selector.Hovered = 2;
    Style.Selection = MColor(200, 100, 50, 200);
    MDrawerUsingStyle<MRecordingDrawer> drawer;
    MSetupStyleDrawer(drawer, selector);
    selector.Paint(drawer);
    // Colours are recorded as red, green, blue and alpha in hexadecimal: 200, 100, 50 is C86432.
    // The hovered item differs from the selected one in its alpha alone, 17 being 23.
    EXPECT_EQ(drawer.CallsOf("FillRectangle"),
              (std::vector<std::string>{"FillRectangle (33,0,65,19) #C86432C8 AlphaBlend",
                                        "FillRectangle (66,0,99,19) #C8643217 AlphaBlend"}))
        << "the hovered alpha is (200 x 30 + 30) / 256 = 23";

    // A gradient moves the brightest channel 40 down from 200, the others in proportion; a frame
    // outlines the item.
    Style.Gradient = 40;
    selector.SelectionFrameAlpha = 90;
    // With the hover cleared, the selected item is the only one left to fill.
    selector.Hovered = -1;
    drawer.Reset();
    selector.Paint(drawer);
    const std::string calls = drawer.Joined();
    // The brightest channel falls from 200 to 160 (A0). The others keep their share of it: 100 x
    // 160 / 200 = 80 (50) and 50 x 160 / 200 = 40 (28). Alpha stays at C8.
    EXPECT_NE(calls.find("#C86432C8 #A05028C8"), std::string::npos) << calls;
    EXPECT_NE(calls.find("#C864325A"), std::string::npos) << "the frame in the selector colour at its alpha\n" << calls;
}

TEST_F(MSelectorTest, TheInvertedSelectedItemIsPaintedInvertedAlone)
{
    // Each item records whether the selector asked for the inverted look while it was painted.
    static std::vector<bool> inverted;
    // The list is static so that the callback can reach it without a capture; it therefore has to
    // be emptied in case the test is run again in the same process.
    inverted.clear();
    MSelector& selector = Make({}, {0, 0, 99, 19});
    for (int i = 0; i < 3; ++i)
    {
        MContent content;
        MContentData& data = content.Change();
        // Marks the content as custom painted, to go with the callback set next.
        data.Flags |= MContentData::HasCustom;
        data.PaintCallback = [](const MContent&, MDrawer& drawer, const MRectT<int>&, unsigned char) {
            // The cast relies on the drawer being of the type handed to Paint below. Highlight is
            // read from the drawer's control, which is the selector, so it must be toggled around
            // each item and not once for the whole paint.
            inverted.push_back(static_cast<MDrawerUsingStyle<MRecordingDrawer>&>(drawer).Control->Flags.Highlight);
        };
        selector.AddItem(content);
    }
    MTestGUI::Show(Window);
    selector.SetSelected(MTypeStorage<int, int>(1), false);
    selector.Settings |= MSelector::InvertSelectedItem;
    MDrawerUsingStyle<MRecordingDrawer> drawer;
    MSetupStyleDrawer(drawer, selector);
    selector.Paint(drawer);
    EXPECT_EQ(inverted, (std::vector<bool>{false, true, false}));
    EXPECT_FALSE(selector.Flags.Highlight) << "the toggle is undone after the item";
}

TEST_F(MSelectorTest, StateSavesTheIndexAndLoadsItKeptToTheItems)
{
    MSelector& selector = Make({"a", "b", "c"}, {0, 0, 99, 19});
    MTestGUI::Show(Window);
    selector.SetSelected(MTypeStorage<int, int>(2), false);
    MXmlItem saved("s");
    EXPECT_TRUE(selector.SaveState(saved));
    ASSERT_TRUE(saved.HasAttribute("selected"));
    EXPECT_EQ(saved.GetAttribute().GetInt32(), 2);

    MSelector& other = Make({"a", "b", "c"}, {0, 30, 99, 49});
    other.LoadState(saved);
    EXPECT_EQ(other.GetSelected(), 2);

    // An index below the items loads as 0, and 7 loads as 2, the last of three.
    for (const auto& [stored, expected] : {std::pair{-3, 0}, {7, 2}})
    {
        MXmlItem item("s");
        item.SetAttribute("selected", MVariant(stored));
        other.LoadState(item);
        EXPECT_EQ(other.GetSelected(), expected) << stored;
    }
    // Run first, so that a notification still waiting in the queue would be counted.
    MEventProcessor::Global.ExecuteEvents();
    EXPECT_EQ(Counter.Changes, 0) << "loading state does not notify";
}

TEST_F(MSelectorTest, ARightClickWithCommandResetsTheValueAndSelectsItsItem)
{
    auto& selector = PlaceControl<MSelector>(Window, {0, 0, 99, 19}, "s", NewInt(3, 0, 4), true);
    Counter.Watch(selector);
    MTestGUI::Show(Window);
    // Moves the value off its default of 3, so the reset can be seen. The value is written
    // although the second argument is false.
    selector.SetSelected(MTypeStorage<int, int>(1), false);
    EXPECT_EQ(selector.Value->GetText().GetSTDString(), "1");
    // The press carries the flag of the held button and the release does not; Command is held for
    // both.
    Send(Mouse(MSystemEventType::RightButtonDown, 10, 10, MSystemEventFlags::RightButton | MSystemEventFlags::Command));
    Send(Mouse(MSystemEventType::RightButtonUp, 10, 10, MSystemEventFlags::Command));
    EXPECT_EQ(selector.Value->GetText().GetSTDString(), "3") << "the value's default";
    EXPECT_EQ(selector.GetSelected(), 3);
}

TEST_F(MSelectorTest, DefinitionsListTheirItems)
{
    // The unknown element between the items is skipped and leaves no gap, so "Auto" becomes index
    // 2.
    auto element = ParseElement(R"(<control><selector id="mode"><item>Off</item><item>On</item><other/>)"
                                R"(<item>Auto</item></selector></control>)");
    // Reads the children of the outer element, so the selector lands directly in the window.
    MControlXmlLoader::CreateChildren(Window, *element, 0);
    ASSERT_EQ(Window.SubControls.Count, 1);
    auto* selector = dynamic_cast<MSelector*>(Window.SubControls[0]);
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->ControlType, MControlType::Selector);
    ASSERT_EQ(selector->Items.Count, 3);
    EXPECT_EQ(selector->Items[2]->Content.GetText().GetSTDString(), "Auto");
    EXPECT_EQ(selector->Items[0]->Content.Data().TextAlignment.GetBits(), 0x18);
    EXPECT_EQ(selector->Items[0]->Content.Data().Alignment, MAlignment::CenterCenter);
    EXPECT_EQ(selector->GetCursor(MVector2DT<int>(0, 0), nullptr), MStdCursor::Link);
}

TEST_F(MSelectorTest, TheBaseStyleColoursTheSelectionByTheSelectorsOwnSettings)
{
    MSelector& selector = Make({"a"}, {0, 0, 99, 19});
    selector.SelectionColorize = 0;
    for (const auto& [alpha, expected] : {std::pair{0, 0}, {64, 64}, {255, 255}})
    {
        selector.SelectionAlpha = static_cast<std::int16_t>(alpha);
        // The qualified call bypasses the override in SelectorStyle, which would return its fixed
        // colour.
        const MColor colour = Style.MBaseStyle::GetSelectorColor(selector);
        // The selector's alpha passes through unchanged, 0 included, while the grey stays the
        // same.
        EXPECT_EQ(colour, MColor(0x40, 0x40, 0x40, static_cast<unsigned char>(expected)))
            << "alpha " << alpha << ": a selector's 0 is transparent";
    }
}
