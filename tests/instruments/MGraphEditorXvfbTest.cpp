// The graph editor end to end on a real X server (Xvfb, no window manager): a real SDL window,
// xdotool's pointer and keys as the user's hand. A Ctrl-drag on a marker line moves it finely
// and the server's pointer ends where it was held, and an Alt-drag rectangle zooms both axes. Each step
// waits for the window or the state it needs, with a deadline; none sleeps for a fixed time.

#include "instruments/MGraphEditor.h"
#include "instruments/MLineGraph.h"

#include "../mwindows/support/MSDLTestFixture.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace
{
using MGraphEditorXvfbTest = MSDLTestFixture;

/** The pointer on the screen as the server has it. */
MVector2DT<int> GraphServerPointer()
{
    const std::string shell = RunCommand("xdotool getmouselocation --shell 2>/dev/null");
    const auto number = [&](const char* key)
    {
        const size_t at = shell.find(key);
        return at == std::string::npos ? -1 : std::atoi(shell.c_str() + at + std::string(key).size());
    };
    return MVector2DT<int>(number("X="), number("Y="));
}

/** A shown window titled "Kestowe graph" whose client area is a graph editor. */
MGraphEditor& ShowGraphEditor(MWindowsModule& module, MWindowSystem& system, std::string& windowID)
{
    auto* main = new MWindow(*module.GetRootControl(), "Main");
    main->Flags.AutoSize = false;
    main->WindowFlags.AutoSaveState = false;
    main->Size = MVector2DT<int>(500, 300);
    main->MakeWindow(nullptr, "Kestowe graph", false, MVector2DT<int>(0, 0), main->Size, false, false);
    auto* editor = new MGraphEditor(*main, "Graph");
    main->SetClientLayout(editor);
    editor->LayoutPlacement = MAlignment::Fill;
    main->Show();
    system.FlushMessages(*main);
    windowID = RunCommand("timeout 10 xdotool search --sync --onlyvisible --name '^Kestowe graph$'");
    while (!windowID.empty() && (windowID.back() == '\n' || windowID.back() == '\r'))
        windowID.pop_back();
    return *editor;
}
} // namespace

TEST_F(MGraphEditorXvfbTest, ACtrlDragMovesTheMarkerFinelyWhileThePointerIsHeld)
{
    std::string windowID;
    MGraphEditor& editor = ShowGraphEditor(Module, System(), windowID);
    ASSERT_FALSE(windowID.empty()) << "the window appears";
    double value = 0.5;
    MLineGraphVertical line;
    line.BoundValue = &value;
    editor.AddGraph(line, 0);
    ASSERT_TRUE(PumpUntil([&] { return !editor.Window->WindowInvalidPending && editor.GraphRect.Right > 100; }));

    const MVector2DT<int> grab(int(std::lround(line.LineX())), (editor.GraphRect.Top + editor.GraphRect.Bottom) / 2);
    PointerAt(*editor.Window, editor.WindowPosition + grab, "mousedown 1");
    ASSERT_TRUE(PumpUntil([&] { return line.DragPointer == 0; })) << "the press grabs the line";
    // The first fine step holds the pointer where it is; the window system hides it during the
    // drag and puts it back there when the button is let go.
    RunCommand("xdotool keydown ctrl mousemove_relative -- 1 0 2>&1");
    ASSERT_TRUE(PumpUntil([&] { return value > 0.50015; })) << value;
    const MVector2DT<int> held = GraphServerPointer();
    RunCommand("xdotool mousemove_relative -- 99 0 2>&1");
    ASSERT_TRUE(PumpUntil([&] { return value > 0.51995; })) << value;
    EXPECT_NEAR(value, 0.52, 1e-9) << "0.0002 a pixel";
    RunCommand("xdotool mouseup 1 keyup ctrl 2>&1");
    EXPECT_TRUE(PumpUntil([&] { return GraphServerPointer() == held; })) << "the pointer is back where it was held";
    ASSERT_TRUE(PumpUntil([&] { return line.DragPointer == -1; }));
}

TEST_F(MGraphEditorXvfbTest, AnAltDragRectangleZoomsBothAxes)
{
    std::string windowID;
    MGraphEditor& editor = ShowGraphEditor(Module, System(), windowID);
    ASSERT_FALSE(windowID.empty()) << "the window appears";
    ASSERT_TRUE(PumpUntil([&] { return !editor.Window->WindowInvalidPending && editor.GraphRect.Right > 100; }));
    const MRectT<int>& g = editor.GraphRect;
    const MVector2DT<int> from(g.Left + (g.Right - g.Left) / 4, g.Top + (g.Bottom - g.Top) / 4);
    const MVector2DT<int> to(g.Left + (g.Right - g.Left) * 3 / 4, g.Top + (g.Bottom - g.Top) / 2);
    RunCommand("xdotool keydown alt 2>&1");
    PointerAt(*editor.Window, editor.WindowPosition + from, "mousedown 1");
    ASSERT_TRUE(PumpUntil([&] { return editor.HasFlag(MGraphEditor::RectZooming); })) << "Alt and the left button start it";
    PointerAt(*editor.Window, editor.WindowPosition + to, "mouseup 1 keyup alt");
    ASSERT_TRUE(PumpUntil([&] { return !editor.HasFlag(MGraphEditor::RectZooming); }));
    EXPECT_NEAR(editor.GetZoomMinX(), 0.25, 0.01);
    EXPECT_NEAR(editor.GetZoomMaxX(), 0.75, 0.01);
    EXPECT_NEAR(editor.GetZoomMinY(), 0.5, 0.01);
    EXPECT_NEAR(editor.GetZoomMaxY(), 0.75, 0.01);
}
