/*
 * Sends events straight to a marker line and paints lines into a recording drawer, then checks the
 * bound value, the drag state and the recorded calls. The fixture shows a 400 x 300 window with a
 * graph editor and adds one vertical line bound to Value at 0.5. Send builds an event relative to
 * the editor and returns what the line answers, 1 when it takes the event and 0 when it does not.
 * A drag has to begin with a press close to the line, which OnLine finds from the line's current
 * position.
 */
#include "instruments/MLineGraph.h"

#include "instruments/MGraphEditor.h"
#include "platform/MWindowSystem.h"

#include "../common/MRecordingDrawer.h"
#include "../graphics/FixedAdvanceFont.h"
#include "../mwindows/support/MTestGUI.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

//==============================================================================
// Marker lines and indicators on a graph editor: the name tag, coarse and fine drags with the
// held pointer, contacts, and the faded indicator lines.
//==============================================================================

namespace
{
class MLineGraphTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Window = &Gui.MakeWindow("w", MVector2DT<int>(400, 300));
        Editor = new MGraphEditor(*Window, "Graph");
        Window->SetClientLayout(Editor);
        Gui.Show(*Window);
        Editor->ActualiseState();
        Line.BoundValue = &Value;
        Editor->AddGraph(Line, 0);
    }

    int Send(int type, MVector2DT<int> local, std::uint8_t flags = 0, std::uint8_t contact = 0)
    {
        MSystemEventParams event;
        event.Control = Editor;
        event.Type = type;
        event.Position = Editor->WindowPosition + local;
        event.Flags = flags;
        event.Contact = contact;
        return Line.Event(*Editor, event);
    }

    // Follows the line as its value changes, so a test that needs the place where a drag began has
    // to store it before moving.
    MVector2DT<int> OnLine(int dy = 0)
    {
        return MVector2DT<int>(int(std::lround(Line.LineX())), (Editor->GraphRect.Top + Editor->GraphRect.Bottom) / 2 + dy);
    }

    MTestGUI Gui;
    MControl* Window = nullptr;
    MGraphEditor* Editor = nullptr;
    MLineGraphVertical Line;
    double Value = 0.5;
};
} // namespace

TEST_F(MLineGraphTest, NameTagSitsAlongTheLine)
{
    FixedAdvanceFont font(10, 9, 12);
    MRecordingDrawer drawer;
    drawer.Font = &font;
    drawer.StyleColor = MColor(250, 250, 250, 255);
    Line.Name = "Start";
    struct Case
    {
        double Position;
        std::uint8_t Side;
        MRectT<int> Expected;
    };
    // A line at x 100 from 50 to 249 (200 pixels), text 50 x 12.
    const Case cases[] = {
        {0.5, 0, {74, 140, 125, 159}},
        {0.0, 255, {48, 50, 100, 69}},
        {1.0, 1, {100, 230, 152, 249}},
    };
    for (const Case& test : cases)
    {
        Line.NamePosition = test.Position;
        Line.NameSide = test.Side;
        drawer.Reset();
        Line.PaintName(*Editor, drawer, MRectT<int>(100, 50, 100, 249), 1);
        EXPECT_EQ(Line.NameRect, test.Expected) << test.Position;
        ASSERT_EQ(drawer.CallsOf("AlignedTextOutCore").size(), 1u);
        EXPECT_NE(drawer.CallsOf("AlignedTextOutCore")[0].find("#000000"), std::string::npos) << "dark text on light";
    }
    Line.LayerFlags.ShowName = false;
    Line.PaintName(*Editor, drawer, MRectT<int>(100, 50, 100, 249), 1);
    // With inclusive edges a right of -1 against a left of 0 is an empty rectangle, so a hidden
    // name leaves no area behind from the last paint.
    EXPECT_EQ(Line.NameRect, MRectT<int>(0, 0, -1, -1));
}

TEST_F(MLineGraphTest, CoarseDragFollowsThePointerWithinTheRange)
{
    EXPECT_EQ(Send(MSystemEventType::LeftButtonDown, OnLine() + MVector2DT<int>(40, 0)), 0) << "too far from the line";
    ASSERT_EQ(Send(MSystemEventType::LeftButtonDown, OnLine() + MVector2DT<int>(3, 0)), 1);
    const MRectT<int>& graph = Editor->GraphRect;
    // The press was 3 pixels to the right of the line, so the pointer goes 3 pixels past the
    // quarter mark to bring the line itself to 0.25.
    Send(MSystemEventType::MouseMove, MVector2DT<int>(graph.Left + 3 + (graph.Right - graph.Left) / 4, 100));
    EXPECT_NEAR(Value, 0.25, 1e-9) << "the grab offset is kept";
    Send(MSystemEventType::MouseMove, MVector2DT<int>(graph.Right + 500, 100));
    EXPECT_EQ(Value, 1.0);
    EXPECT_EQ(Send(MSystemEventType::LeftButtonUp, OnLine()), 1);
    EXPECT_EQ(Line.DragPointer, -1);
}

TEST_F(MLineGraphTest, FineDragHoldsThePointer)
{
    // One answer only: the first warp succeeds, and the later one, with no answer left, counts as
    // failed.
    Gui.System->WarpAnswers = {true};
    ASSERT_EQ(Send(MSystemEventType::LeftButtonDown, OnLine()), 1);
    const MVector2DT<int> start = OnLine();
    // Drops the calls made up to the press, so the count below covers the fine step alone.
    Gui.System->Calls.clear();
    Send(MSystemEventType::MouseMove, start + MVector2DT<int>(100, 0), MSystemEventFlags::Command);
    // 100 pixels at 0.0002 each add 0.02 to 0.5.
    EXPECT_NEAR(Value, 0.52, 1e-12);
    EXPECT_EQ(Gui.System->CallsOf("SetWindowMouseCursorPos").size(), 1u) << "the pointer is put back";
    EXPECT_EQ(Line.LastMousePos, start);
    // Where the pointer cannot be warped, the next step counts from where it went.
    Send(MSystemEventType::MouseMove, start + MVector2DT<int>(150, 0), MSystemEventFlags::Command);
    // The pointer was put back to the start, so this step is 150 pixels and adds 0.03. Counted
    // from the earlier position at 100 it would add only 0.01 and end at 0.53.
    EXPECT_NEAR(Value, 0.55, 1e-12);
    EXPECT_EQ(Line.LastMousePos, start + MVector2DT<int>(150, 0));
}

TEST_F(MLineGraphTest, ContactsOutsideTheRecordsAreIgnored)
{
    // Contacts 0 to 15 have a record; 16 is the first one past the end and 255 the largest the
    // byte can hold.
    EXPECT_EQ(Send(MSystemEventType::LeftButtonDown, OnLine(), 0, 16), 0);
    EXPECT_EQ(Send(MSystemEventType::LeftButtonDown, OnLine(), 0, 255), 0);
    EXPECT_EQ(Line.DragPointer, -1);
    ASSERT_EQ(Send(MSystemEventType::LeftButtonDown, OnLine(), 0, 15), 1);
    EXPECT_EQ(Send(MSystemEventType::MouseMove, OnLine() + MVector2DT<int>(10, 0), 0, 0), 0) << "another contact";
    EXPECT_EQ(Send(MSystemEventType::LeftButtonUp, OnLine(), 0, 15), 1);
}

TEST_F(MLineGraphTest, IndicatorFadesItsEdges)
{
    MLineGraphIndicatorVertical<1> indicator;
    indicator.Color = MColor(10, 20, 30, 240);
    indicator.Opacity = 1.0f;
    indicator.SlotCount = 1;
    indicator.Positions[0] = 0.5;
    indicator.FadeLeft[0] = 3;
    indicator.PixelAligned = true;
    MRecordingDrawer drawer;
    drawer.StyleColor = MColor(0, 0, 0, 255);
    indicator.Paint(*Editor, drawer);
    const auto lines = drawer.CallsOf("Line");
    ASSERT_EQ(lines.size(), 3u) << drawer.Joined();
    // (241 * 255) >> 8 is 240, so the three lines carry the alphas 240, 120 and 80, written F0, 78
    // and 50 in the recorded calls.
    const int a = ((240 + 1) * 255) >> 8;
    for (int k = 1; k <= 3; ++k)
    {
        char alpha[8];
        std::snprintf(alpha, sizeof alpha, "%02X ", a / k);
        EXPECT_NE(lines[k - 1].find(alpha), std::string::npos) << lines[k - 1];
    }
    indicator.Positions[0] = 1.0;
    drawer.Reset();
    indicator.Paint(*Editor, drawer);
    EXPECT_EQ(drawer.CallsOf("Line").size(), 3u) << "a position on the edge is still drawn";
    // Just past the upper end the indicator is left out altogether, not moved to the edge.
    indicator.Positions[0] = 1.0001;
    drawer.Reset();
    indicator.Paint(*Editor, drawer);
    EXPECT_TRUE(drawer.CallsOf("Line").empty());
}
