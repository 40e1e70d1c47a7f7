/*
 * Drives a bar graph of harmonics with synthetic mouse events and checks the float array it edits.
 * The fixture puts a graph editor in a test window and gives the graph pointers to its own values
 * and bar count, so a test can change either directly and the graph sees it. At turns a bar and a
 * value fraction into a point, and Send passes an event at that point straight to the graph.
 * Painting goes to a recording drawer whose calls are counted.
 */
#include "instruments/MBarGraph.h"

#include "instruments/MGraphEditor.h"
#include "mwindows/styles/MWindows.h"

#include "../common/MRecordingDrawer.h"
#include "../graphics/FixedAdvanceFont.h"
#include "../mwindows/support/MTestGUI.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

//==============================================================================
// The bar graph of harmonics on a graph editor: painting and labels, drawing and fine drags,
// levels, the right button, and contact numbers.
//==============================================================================

namespace
{
class MBarGraphTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Window = &Gui.MakeWindow("w", MVector2DT<int>(400, 300));
        Editor = new MGraphEditor(*Window, "Graph");
        Window->SetClientLayout(Editor);
        Gui.Show(*Window);
        Editor->ActualiseState();
        // The graph writes through this pointer, so the vector must not be resized while it is
        // attached.
        Bars.Values = Values.data();
        Bars.ItemCount = &Count;
        Editor->AddGraph(Bars, 0);
    }

    int Send(int type, MVector2DT<int> local, std::uint8_t flags = 0, std::uint8_t contact = 0)
    {
        MSystemEventParams event;
        event.Control = Editor;
        event.Type = type;
        // Events carry window coordinates while tests think in editor coordinates, so the editor's
        // position is added. The return value is the graph's own answer, 1 for an event it took
        // and 0 for one it ignored.
        event.Position = Editor->WindowPosition + local;
        event.Flags = flags;
        event.Contact = contact;
        return Bars.Event(*Editor, event);
    }

    /** A point over bar index at the value fraction. */
    MVector2DT<int> At(int index, double fraction) const
    {
        // Aims at the middle of the bar, so rounding cannot reach a neighbour: with 16 bars over
        // 160 pixels, bar 2 is at 25. Y grows downwards, hence the subtraction from the bottom.
        const MRectT<int>& g = Editor->GraphRect;
        return MVector2DT<int>(g.Left + int((index + 0.5) * (g.Right - g.Left) / Count),
                               g.Bottom - int(std::lround(fraction * (g.Bottom - g.Top))));
    }

    MTestGUI Gui;
    MControl* Window = nullptr;
    MGraphEditor* Editor = nullptr;
    MHarmonicsBarGraph Bars;
    // Holds more entries than the 16 bars in use, all starting at 0.5, so an untouched bar is easy
    // to recognise.
    std::vector<float> Values = std::vector<float>(256, 0.5f);
    std::int32_t Count = 16;
};
} // namespace

TEST_F(MBarGraphTest, NoBarsPaintNothingAndTakeNoEvent)
{
    Count = 0;
    MRecordingDrawer drawer;
    Bars.Paint(*Editor, drawer);
    EXPECT_TRUE(drawer.Calls.empty());
    EXPECT_EQ(Send(MSystemEventType::LeftButtonDown, At(0, 0.5)), 0);
}

TEST_F(MBarGraphTest, OctavesAreHighlightedAndLabelledOnce)
{
    std::vector<int> highlighted;
    for (int index = 0; index < 16; ++index)
        if (MHarmonicsBarGraph::IsHighlighted(index))
            highlighted.push_back(index);
    // A bar is highlighted when its harmonic number, index + 1, is a power of two. Index 15 is
    // harmonic 16, four octaves up; index 2 is harmonic 3 and gets no label.
    EXPECT_EQ(highlighted, (std::vector<int>{0, 1, 3, 7, 15}));
    EXPECT_EQ(MHarmonicsBarGraph::GetLabel(0).GetSTDString(), "Fundamental");
    EXPECT_EQ(MHarmonicsBarGraph::GetLabel(1).GetSTDString(), "+1 oct");
    EXPECT_EQ(MHarmonicsBarGraph::GetLabel(15).GetSTDString(), "+4 oct");
    EXPECT_EQ(MHarmonicsBarGraph::GetLabel(2).GetSTDString(), "");

    FixedAdvanceFont font(6, 8, 10);
    MRecordingDrawer drawer;
    drawer.Font = &font;
    drawer.StyleColor = MColor(20, 20, 20, 255);
    Bars.Paint(*Editor, drawer);
    // The second paint must reuse the label images of the first: ten copies are drawn from five
    // renders.
    Bars.Paint(*Editor, drawer);
    EXPECT_EQ(Bars.LabelRenders, 5) << "each label is rendered once";
    EXPECT_EQ(drawer.CallsOf("BitBltImage").size() + drawer.CallsOf("StretchBlt").size(), 10u)
        << "five labels in each of two paints";
}

TEST_F(MBarGraphTest, DrawingSetsTheBarUnderThePointerSnappedToLevels)
{
    Bars.MinValue = -1;
    Bars.MaxValue = 1;
    Bars.Levels = 3;
    // Three levels over -1 to 1 leave -1, 0 and 1, with the switch halfway between them. Fraction
    // 0.74 means 0.48 and snaps to 0, while 0.76 means 0.52 and snaps to 1.
    const std::pair<double, float> cases[] = {{0.9, 1.0f}, {0.6, 0.0f}, {0.2, -1.0f}, {0.74, 0.0f}, {0.76, 1.0f}};
    for (const auto& [fraction, expected] : cases)
    {
        Send(MSystemEventType::LeftButtonDown, At(2, fraction));
        Send(MSystemEventType::LeftButtonUp, At(2, fraction));
        EXPECT_EQ(Values[2], expected) << fraction;
    }
    EXPECT_EQ(Values[1], 0.5f) << "other bars keep their values";
}

TEST_F(MBarGraphTest, EmptyRangeDoesNotDivide)
{
    // Turning a value into a height would divide by a range of zero. A press must give the one
    // possible value, and the paint at the end only has to get through.
    Bars.MinValue = Bars.MaxValue = 0.25;
    Bars.Levels = 3;
    Send(MSystemEventType::LeftButtonDown, At(4, 0.9));
    EXPECT_EQ(Values[4], 0.25f);
    MRecordingDrawer drawer;
    Bars.Paint(*Editor, drawer);
}

TEST_F(MBarGraphTest, CommandDragMovesTheFirstBarHitFinely)
{
    Gui.System->WarpAnswers = {true, true};
    const MVector2DT<int> start = At(3, 0.5);
    // With Command held, the press picks the bar and later moves change it relative to its value,
    // not to the pointer's height.
    Send(MSystemEventType::LeftButtonDown, start, MSystemEventFlags::Command);
    const float before = Values[3];
    // Up by 100 pixels, over another bar: only the locked one changes.
    Send(MSystemEventType::MouseMove, At(5, 0.5) + MVector2DT<int>(0, -100), MSystemEventFlags::Command);
    // A hundred pixels are worth 0.1, so the 1000 pixels of the next move would go past 1.0 and
    // have to be clamped.
    EXPECT_NEAR(Values[3], before + 0.1f, 1e-6);
    EXPECT_EQ(Values[5], 0.5f);
    Send(MSystemEventType::MouseMove, start + MVector2DT<int>(0, -1000), MSystemEventFlags::Command);
    EXPECT_EQ(Values[3], 1.0f) << "stops at the range end";
}

TEST_F(MBarGraphTest, RightButtonResetsOrOpensTheMenu)
{
    for (const bool rightClickDefault : {false, true})
    {
        // This setting swaps the two gestures: when false, Command with the right button resets
        // the bar to 0 and a plain click opens the menu; when true, it is the other way round. It
        // is shared by the whole program, so the test puts it back after the loop.
        MWindows::RightClickDefault = rightClickDefault;
        Values[6] = 0.75f;
        Send(MSystemEventType::RightButtonDown, At(6, 0.5), MSystemEventFlags::Command);
        // Released without Command in both cases, so the gesture is decided by the flags at the
        // press.
        Send(MSystemEventType::RightButtonUp, At(6, 0.5));
        EXPECT_EQ(Values[6], rightClickDefault ? 0.75f : 0.0f) << rightClickDefault;
        Values[6] = 0.75f;
        Send(MSystemEventType::RightButtonDown, At(6, 0.5));
        Send(MSystemEventType::RightButtonUp, At(6, 0.5));
        EXPECT_EQ(Values[6], rightClickDefault ? 0.0f : 0.75f) << rightClickDefault;
    }
    MWindows::RightClickDefault = false;
    EXPECT_NE(Editor->Module->GetPopupMenu(), nullptr) << "the plain click opened the menu";
    MOnNotifyParams chosen;
    chosen.Value = 1;
    Bars.OnRightClickMenuHandler(chosen);
    EXPECT_EQ(Values[6], 0.0f) << "the menu's default value";
}

TEST_F(MBarGraphTest, ContactsOutsideTheRecordsAreIgnored)
{
    // Contacts 0 to 15 have a record. Number 16 is the first without one and must be turned away
    // before any value changes.
    EXPECT_EQ(Send(MSystemEventType::LeftButtonDown, At(2, 0.9), 0, 16), 0);
    EXPECT_EQ(Values[2], 0.5f);
    EXPECT_EQ(Send(MSystemEventType::LeftButtonDown, At(2, 0.9), 0, 15), 1);
    EXPECT_NE(Values[2], 0.5f);
}
