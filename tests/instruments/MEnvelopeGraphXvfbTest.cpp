// The envelope layer end to end on a real X server (Xvfb, no window manager): a real SDL window
// with a graph editor, xdotool's pointer and keys as the user's hand. A drag moves a point to the
// value under the pointer, and a Shift drag moves it finely while the pointer is held, ending where
// it was held; a point let go of above the window stays where it was let go. Each step waits for
// the window or the state it needs, with a deadline; none sleeps for a fixed time.

#include "instruments/MEnvelopeGraph.h"
#include "instruments/MGraphEditor.h"

#include "../mwindows/support/MSDLTestFixture.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace
{
using MEnvelopeGraphXvfbTest = MSDLTestFixture;

/** The pointer on the screen as the server has it. */
MVector2DT<int> ServerPointer()
{
    const std::string shell = RunCommand("xdotool getmouselocation --shell 2>/dev/null");
    const auto number = [&](const char* key)
    {
        const size_t at = shell.find(key);
        return at == std::string::npos ? -1 : std::atoi(shell.c_str() + at + std::string(key).size());
    };
    return MVector2DT<int>(number("X="), number("Y="));
}

/** A shown window titled "Kestowe envelope" with a graph editor showing the layer. */
MGraphEditor& ShowEditor(MWindowsModule& module, MWindowSystem& system, MEnvelopeGraph& graph)
{
    auto* main = new MWindow(*module.GetRootControl(), "Main");
    main->Flags.AutoSize = false;
    main->WindowFlags.AutoSaveState = false;
    main->Size = MVector2DT<int>(500, 300);
    main->MakeWindow(nullptr, "Kestowe envelope", false, MVector2DT<int>(0, 0), main->Size, false, false);
    auto* editor = new MGraphEditor(*main, "Graph");
    main->SetClientLayout(editor);
    editor->LayoutPlacement = MAlignment::Fill;
    editor->AddGraph(graph, 1);
    main->Show();
    system.FlushMessages(*main);
    RunCommand("timeout 10 xdotool search --sync --onlyvisible --name '^Kestowe envelope$'");
    return *editor;
}

void ThreePoints(MEnvelope& envelope)
{
    for (const auto& [x, y] : {std::pair{0.2, 0.2}, std::pair{0.5, 0.5}, std::pair{0.8, 0.3}})
        envelope.Points.Add(new MEnvelopeItem(x, y));
    envelope.CountChange();
}
} // namespace

TEST_F(MEnvelopeGraphXvfbTest, ADragPutsThePointAtTheValueUnderThePointer)
{
    MEnvelopeGraph graph;
    ThreePoints(*graph.Envelope);
    MGraphEditor& editor = ShowEditor(Module, System(), graph);
    ASSERT_TRUE(PumpUntil([&] { return !editor.Window->WindowInvalidPending && editor.GraphRect.Right > 100; }));

    const MVector2DT<int> grab(graph.PixelX(0.5), graph.PixelY(0.5));
    PointerAt(*editor.Window, editor.WindowPosition + grab, "mousedown 1");
    ASSERT_TRUE(PumpUntil([&] { return graph.Contacts[0].Index == 1; })) << "the press grabs the point";
    const MVector2DT<int> target = grab + MVector2DT<int>(40, -30);
    PointerAt(*editor.Window, editor.WindowPosition + target, "mouseup 1");
    ASSERT_TRUE(PumpUntil([&] { return graph.Contacts[0].Index == -1; }));
    const MEnvelopeItem& point = graph.Envelope->GetPoint(1);
    // value = (pixel - OriginX) * InvScaleX - OffsetX, and the same for y.
    EXPECT_DOUBLE_EQ(point.x, (target.X - graph.OriginX) * graph.InvScaleX - graph.OffsetX);
    EXPECT_DOUBLE_EQ(point.y, (target.Y - graph.OriginY) * graph.InvScaleY - graph.OffsetY);
}

TEST_F(MEnvelopeGraphXvfbTest, AShiftDragMovesFinelyAndHoldsThePointer)
{
    MEnvelopeGraph graph;
    ThreePoints(*graph.Envelope);
    MGraphEditor& editor = ShowEditor(Module, System(), graph);
    ASSERT_TRUE(PumpUntil([&] { return !editor.Window->WindowInvalidPending && editor.GraphRect.Right > 100; }));
    const MEnvelopeItem& point = graph.Envelope->GetPoint(1);

    const MVector2DT<int> grab(graph.PixelX(0.5), graph.PixelY(0.5));
    PointerAt(*editor.Window, editor.WindowPosition + grab, "mousedown 1");
    ASSERT_TRUE(PumpUntil([&] { return graph.Contacts[0].Index == 1; }));
    RunCommand("xdotool keydown shift mousemove_relative -- 1 0 2>&1");
    ASSERT_TRUE(PumpUntil([&] { return point.x > 0.50005; })) << point.x;
    const MVector2DT<int> held = ServerPointer();
    RunCommand("xdotool mousemove_relative -- 99 0 2>&1");
    ASSERT_TRUE(PumpUntil([&] { return point.x > 0.50995; })) << point.x;
    EXPECT_NEAR(point.x, 0.51, 1e-9) << "0.0001 of the visible span a pixel";
    // The window system hides the held pointer during the drag and puts it back where it was
    // held when the button is let go.
    RunCommand("xdotool mouseup 1 keyup shift 2>&1");
    ASSERT_TRUE(PumpUntil([&] { return graph.Contacts[0].Index == -1; }));
    EXPECT_TRUE(PumpUntil([&] { return ServerPointer() == held; })) << "the pointer is back where it was held";
}

TEST_F(MEnvelopeGraphXvfbTest, APointLetGoOfAboveTheWindowStopsFollowingThePointer)
{
    MEnvelopeGraph graph;
    ThreePoints(*graph.Envelope);
    MGraphEditor& editor = ShowEditor(Module, System(), graph);
    MControl& window = *editor.Window;
    ASSERT_TRUE(PumpUntil([&] { return !window.WindowInvalidPending && editor.GraphRect.Right > 100; }));
    // The window stands in the middle of the screen: there is room above it.
    ASSERT_GT(window.Position.Y, 100);

    const MVector2DT<int> grab(graph.PixelX(0.5), graph.PixelY(0.5));
    PointerAt(window, editor.WindowPosition + grab, "mousedown 1");
    ASSERT_TRUE(PumpUntil([&] { return graph.Contacts[0].Index == 1; })) << "the press grabs the point";
    PointerAt(window, editor.WindowPosition + grab + MVector2DT<int>(10, -20), "");
    PointerAt(window, MVector2DT<int>(editor.WindowPosition.X + grab.X + 20, -40), "mouseup 1");
    EXPECT_TRUE(PumpUntil([&] { return graph.Contacts[0].Index == -1 && window.CaptureChild == nullptr; }))
        << "the release above the window ends the drag";
    const MEnvelopeItem& point = graph.Envelope->GetPoint(1);
    const double x = point.x, y = point.y;

    // Back into the window with no button held, across the graph, then a click on empty space:
    // once the click arrives, so have the moves before it.
    PointerAt(window, editor.WindowPosition + MVector2DT<int>(graph.PixelX(0.7), graph.PixelY(0.2)), "");
    const MVector2DT<int> empty(graph.PixelX(0.65), graph.PixelY(0.95));
    PointerAt(window, editor.WindowPosition + empty, "click 1");
    ASSERT_TRUE(PumpUntil([&] { return graph.Contacts[0].LastPos == empty && !editor.Flags.LeftButtonDown; }));
    EXPECT_EQ(point.x, x) << "the point no longer follows the pointer";
    EXPECT_EQ(point.y, y);
}
