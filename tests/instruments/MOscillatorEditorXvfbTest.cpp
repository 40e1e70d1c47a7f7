// The signal generator editor end to end on a real X server (Xvfb, no window manager): a real
// SDL window through the GUI singleton, xdotool's pointer as the user's hand. A drag on the
// viewer moves the phase by the dragged fraction of its width while the pointer is held in
// place; a drag on the Shape knob changes the shape and renders the wavetable, and a knob let go
// of above the window stays where it was let go. A right click on the viewer opens the shape
// menu, whose keys and pointer choose a shape, under both drawers at factors 1 and 2. Each step
// waits for the window or the state it needs, with a deadline; none sleeps for a fixed time.

#include "instruments/MOscillatorEditor.h"

#include "instruments/MOscillatorViewer.h"
#include "mwindows/controls/MKnob.h"
#include "mwindows/controls/MMenu.h"

#include "../mwindows/support/MSDLTestFixture.h"

#include <cmath>
#include <string>

namespace
{
class MOscillatorEditorXvfbTest : public MSDLTestFixture
{
protected:
    /** Once the editor is drawn, presses the left button on the middle of its Shape knob (centre, window pixels). */
    void PressShapeKnob(MOscillatorEditor& editor, MVector2DT<int>& centre)
    {
        MKnob& knob = *editor.ShapeKnob;
        MControl& window = *knob.Window;
        ASSERT_TRUE(PumpUntil([&] { return !window.WindowInvalidPending && editor.Viewer->Points.Count > 0; }));
        const MVector2DT<int> size = knob.GetCurrentSize();
        centre = knob.WindowPosition + MVector2DT<int>(size.Y / 2, size.Y / 2);
        PointerAt(window, centre, "mousedown 1");
        ASSERT_TRUE(PumpUntil([&] { return knob.Flags.LeftButtonDown; }))
            << "the knob is pressed at " << centre.X << "," << centre.Y << " of a knob " << size.X << " x " << size.Y;
    }
};

/** The same editor under the software and the OpenGL drawer at factors 1 and 2. */
class MOscillatorShapeMenuXvfbTest : public MOscillatorEditorXvfbTest, public ::testing::WithParamInterface<MSDLDrawing>
{
protected:
    /** A right click on the viewer's middle: the shape menu opens there and takes the keys. */
    MMenu* OpenShapeMenu(MOscillatorViewer& viewer)
    {
        MControl& window = *viewer.Window;
        PointerAt(window, viewer.WindowPosition + MVector2DT<int>(viewer.Size.X / 2, viewer.Size.Y / 2), "click 3");
        MMenu* menu = nullptr;
        EXPECT_TRUE(PumpUntil([&] {
            for (int i = MWindows::Instance->Windows.Count; i-- > 0 && menu == nullptr;)
                if (auto* shown = dynamic_cast<MMenu*>(MWindows::Instance->Windows[i]); shown != nullptr && shown->IsWindowVisible())
                    menu = shown;
            return menu != nullptr && System().GetActiveWindow() == menu;
        })) << "the right click opens the shape menu";
        return menu;
    }

    MSDLDrawingScope Drawing{GetParam()};
};

/** A shown window titled "Kestowe generator" whose client area is a signal generator editor. */
MOscillatorEditor& ShowOscillatorEditor(MWindowsModule& module, MWindowSystem& system, std::string& windowID)
{
    auto* main = new MWindow(*module.GetRootControl(), "Main");
    main->Flags.AutoSize = false;
    main->WindowFlags.AutoSaveState = false;
    main->Size = MVector2DT<int>(640, 360);
    main->MakeWindow(nullptr, "Kestowe generator", false, MVector2DT<int>(0, 0), main->Size, false, false);
    auto* editor = new MOscillatorEditor(*main, "Generator");
    main->SetClientLayout(editor);
    editor->LayoutPlacement = MAlignment::Fill;
    // The test style gives knobs no size of their own.
    editor->ShapeKnob->MinimalClientSize = MVector2DT<int>(48, 48);
    main->Show();
    system.FlushMessages(*main);
    windowID = RunCommand("timeout 10 xdotool search --sync --onlyvisible --name '^Kestowe generator$'");
    while (!windowID.empty() && (windowID.back() == '\n' || windowID.back() == '\r'))
        windowID.pop_back();
    return *editor;
}
} // namespace

TEST_F(MOscillatorEditorXvfbTest, AViewerDragMovesThePhaseByTheDraggedFraction)
{
    std::string windowID;
    MOscillatorEditor& editor = ShowOscillatorEditor(Module, System(), windowID);
    ASSERT_FALSE(windowID.empty()) << "the window appears";
    MOscillatorViewer& viewer = *editor.Viewer;
    MControl& window = *viewer.Window;
    ASSERT_TRUE(PumpUntil([&] { return !window.WindowInvalidPending && viewer.Points.Count > 0; }));
    const int width = viewer.ClientRect.Right - viewer.ClientRect.Left + 1;
    const MVector2DT<int> start = viewer.WindowPosition + MVector2DT<int>(width / 4, viewer.Size.Y / 2);
    const int dragged = width / 4;
    PointerAt(window, start, "mousedown 1");
    ASSERT_TRUE(PumpUntil([&] { return viewer.Dragging; }));
    PointerAt(window, start + MVector2DT<int>(dragged, 0), "");
    const double expected = static_cast<double>(dragged) / width;
    ASSERT_TRUE(PumpUntil([&] { return std::fabs(editor.Oscillator->EditedNormal.Phase - expected) < 2.0 / width; }))
        << editor.Oscillator->EditedNormal.Phase << " against " << expected;
    RunCommand("xdotool mouseup 1 2>&1");
    ASSERT_TRUE(PumpUntil([&] { return !viewer.Dragging; }));
    EXPECT_NEAR(editor.Oscillator->EditedNormal.Phase, expected, 2.0 / width);
    EXPECT_EQ(editor.Oscillator->RenderedNormal.Phase, editor.Oscillator->EditedNormal.Phase)
        << "the drag renders what it shows";
}

TEST_F(MOscillatorEditorXvfbTest, AShapeKnobDragRendersTheNewShape)
{
    std::string windowID;
    MOscillatorEditor& editor = ShowOscillatorEditor(Module, System(), windowID);
    ASSERT_FALSE(windowID.empty()) << "the window appears";
    MKnob& knob = *editor.ShapeKnob;
    MControl& window = *knob.Window;
    MVector2DT<int> centre;
    ASSERT_NO_FATAL_FAILURE(PressShapeKnob(editor, centre));
    for (int step = 1; step <= 4; ++step)
        PointerAt(window, centre - MVector2DT<int>(0, 10 * step), "");
    ASSERT_TRUE(PumpUntil([&] { return editor.Oscillator->EditedNormal.Shape != 5.0; })) << "the knob moved the shape";
    RunCommand("xdotool mouseup 1 2>&1");
    ASSERT_TRUE(PumpUntil([&] { return editor.Oscillator->RenderedNormal.Shape == editor.Oscillator->EditedNormal.Shape; }))
        << "the knob's change rendered the wavetable";
}

TEST_F(MOscillatorEditorXvfbTest, AKnobLetGoOfAboveTheWindowStopsFollowingThePointer)
{
    std::string windowID;
    MOscillatorEditor& editor = ShowOscillatorEditor(Module, System(), windowID);
    ASSERT_FALSE(windowID.empty()) << "the window appears";
    MKnob& knob = *editor.ShapeKnob;
    MControl& window = *knob.Window;
    MVector2DT<int> centre;
    ASSERT_NO_FATAL_FAILURE(PressShapeKnob(editor, centre));
    // Up and out over the window's top edge (the window stands in the middle of the screen, far
    // from the screen's edges, where a held knob would bring the pointer back).
    for (int step = 1; step <= 3; ++step)
        PointerAt(window, centre - MVector2DT<int>(0, 10 * step), "");
    ASSERT_GT(window.Position.Y, 100);
    PointerAt(window, MVector2DT<int>(centre.X, -30), "");
    ASSERT_TRUE(PumpUntil([&] { return editor.Oscillator->EditedNormal.Shape != 5.0; })) << "the knob turns";
    RunCommand("xdotool mouseup 1 2>&1");
    EXPECT_TRUE(PumpUntil([&] { return !knob.Flags.LeftButtonDown && window.CaptureChild == nullptr; }))
        << "the release above the window lets go of the knob";
    const double shape = editor.Oscillator->EditedNormal.Shape;
    // Back into the window with no button held: over the knob, then onto the viewer.
    PointerAt(window, centre + MVector2DT<int>(0, 20), "");
    MOscillatorViewer& viewer = *editor.Viewer;
    PointerAt(window, viewer.WindowPosition + MVector2DT<int>(10, viewer.Size.Y / 2), "");
    ASSERT_TRUE(PumpUntil([&] { return viewer.WindowFlags.MouseInside; })) << "the moves reach the viewer";
    EXPECT_EQ(editor.Oscillator->EditedNormal.Shape, shape) << "the knob no longer follows the pointer";
}

TEST_P(MOscillatorShapeMenuXvfbTest, TheShapeMenuChoosesAShapeByTheKeysAndByThePointer)
{
    std::string windowID;
    MOscillatorEditor& editor = ShowOscillatorEditor(Module, System(), windowID);
    ASSERT_FALSE(windowID.empty()) << "the window appears";
    MOscillatorViewer& viewer = *editor.Viewer;
    ASSERT_TRUE(PumpUntil([&] { return !viewer.Window->WindowInvalidPending && viewer.Points.Count > 0; }));

    MMenu* menu = OpenShapeMenu(viewer);
    ASSERT_NE(menu, nullptr);
    RunCommand("xdotool key End 2>&1");
    ASSERT_TRUE(PumpUntil([&] { return menu->GetCurrent() == MOscillator::ShapeCount - 1; })) << "End goes to the last shape";
    RunCommand("xdotool key Return 2>&1");
    EXPECT_TRUE(PumpUntil([&] { return editor.Oscillator->EditedNormal.Shape == MOscillator::ShapeCount - 1 && !menu->IsWindowVisible(); }))
        << "Return chooses it and closes the menu";

    menu = OpenShapeMenu(viewer);
    ASSERT_NE(menu, nullptr);
    const MRectT<int> item = menu->GetItemRect(2);
    PointerAt(*menu, MVector2DT<int>((item.Left + item.Right) / 2, (item.Top + item.Bottom) / 2), "click 1");
    EXPECT_TRUE(PumpUntil([&] { return editor.Oscillator->EditedNormal.Shape == 2.0 && !menu->IsWindowVisible(); }))
        << "a click on the third shape chooses it and closes the menu";
}

INSTANTIATE_TEST_SUITE_P(Drawers, MOscillatorShapeMenuXvfbTest, AllSDLDrawings(), SDLDrawingName);
