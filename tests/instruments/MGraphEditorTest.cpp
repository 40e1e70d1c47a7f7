/*
 * Drives the graph editor through its public methods and through hand-made system events, and
 * checks geometry, unit texts, snapping, layers, saved state and zoom. Make builds a shown window
 * with an editor, InGraph turns fractions of the graph into pixels, Send passes an event straight
 * to the editor, and Zoom gives the visible window as text for comparison. ProbeGraph stands in
 * for a layer and records what the editor asks of it. Tests that call Make repeatedly delete the
 * old window first.
 */
#include "instruments/MGraphEditor.h"

#include "kernel/MXmlItem.h"
#include "instruments/MGraph.h"
#include "mwindows/controls/MZoomer.h"
#include "platform/MWindowSystem.h"
#include "raster/MGraphColors.h"

#include "../common/MRecordingDrawer.h"
#include "../mwindows/support/MTestGUI.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

//==============================================================================
// The graph editor on the fixed-metric test style: geometry, texts, snapping, layers, saved
// state, and the zoom gestures as scripted events.
//==============================================================================

namespace
{
// GCC takes the global new that made the object for a mismatch with MEventTarget's destroying
// operator delete, which frees through the global delete itself, and warns wherever it inlines a
// deletion of this class.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
/** A layer that counts what reaches it and may swallow events. */
class ProbeGraph : public MGraphWithRanges<MGraphWithRangesBase>
{
public:
    int Event(MGraphEditor&, const MSystemEventParams& event) override
    {
        // Counted before the decision, so events the probe lets through are counted too. Returning
        // 1 tells the editor that the event is taken.
        ++Events;
        return Consumes == event.Type ? 1 : 0;
    }
    void Paint(MGraphEditor&, MDrawer& drawer) override
    {
        // The tag serves as the x position, so a recorded call shows which layer has painted.
        drawer.FillRectangle(MRectT<int>(Tag, 0, Tag, 0), MColor(0, 0, 0), MColorOp::AlphaBlend);
    }
    void GetRange(double& minX, double& maxX, double& minY, double& maxY) override
    {
        minX = 10;
        maxX = 20;
        minY = -1;
        maxY = 1;
    }
    bool SaveState(MXmlItem& item) override
    {
        // Returning false says there is nothing to save, and the editor then writes no element for
        // this layer.
        if (Saved.empty())
            return false;
        item.SetAttribute(MStringAndHashT<24>(MStringT<60>("v")), MVariant(MStringT<60>(Saved.c_str())));
        return true;
    }
    void LoadState(MXmlItem& item) override { Loaded = item.GetAttribute(MStringT<60>("v"), "").GetSTDString(); }

    int Events = 0;
    // With -1 the probe takes no event and just counts.
    int Consumes = -1;
    int Tag = 0;
    std::string Saved;
    std::string Loaded;
};
#pragma GCC diagnostic pop

class MGraphEditorTest : public ::testing::Test
{
protected:
    /** A shown 400 x 300 window whose client area is a graph editor. */
    MGraphEditor& Make(double scale = 1.0)
    {
        // Set before the window is made, because the layout depends on the factor.
        Gui.Style.ResizeFactor = scale;
        Window = &Gui.MakeWindow("w", MVector2DT<int>(400, 300));
        Editor = new MGraphEditor(*Window, "Graph");
        Window->SetClientLayout(Editor);
        Gui.Show(*Window);
        // Settles the graph area and the zoomers, which the tests read right after this call.
        Editor->ActualiseState();
        return *Editor;
    }

    /** An event at the editor's local position. */
    int Send(int type, MVector2DT<int> local, std::uint8_t flags = 0, int wheel = 0)
    {
        MSystemEventParams event;
        event.Control = Editor;
        event.Type = type;
        // Events carry positions that include the editor's window position, while GetCursor is
        // called with local ones.
        event.Position = MVector2DT<int>(Editor->WindowPosition.X + local.X, Editor->WindowPosition.Y + local.Y);
        event.Flags = flags;
        event.WheelDelta = wheel;
        return Editor->Event(event);
    }

    /** The zoom window as text. */
    std::string Zoom() const
    {
        char text[160];
        // Four decimals hide tiny rounding differences, so equal windows give equal text.
        std::snprintf(text, sizeof text, "x %.4f..%.4f y %.4f..%.4f", Editor->GetZoomMinX(), Editor->GetZoomMaxX(),
                      Editor->GetZoomMinY(), Editor->GetZoomMaxY());
        return text;
    }

    MVector2DT<int> InGraph(double fx, double fy) const
    {
        const MRectT<int>& r = Editor->GraphRect;
        // Fractions start at the lower left corner, so fy grows upwards while pixel rows grow
        // downwards. The result is cut to whole pixels.
        return MVector2DT<int>(r.Left + int(fx * (r.Right - r.Left)), r.Bottom - int(fy * (r.Bottom - r.Top)));
    }

    MTestGUI Gui;
    MControl* Window = nullptr;
    MGraphEditor* Editor = nullptr;
};
} // namespace

//==============================================================================
// Geometry

TEST_F(MGraphEditorTest, SpacesFollowTheScale)
{
    for (const auto& [scale, left, bottom] : {std::tuple{1.0, 41, 17}, std::tuple{1.5, 59, 23}})
    {
        // Each scale gets a GUI of its own instead of the fixture's, so nothing laid out at the
        // other scale is left over.
        MTestGUI gui;
        gui.Style.ResizeFactor = scale;
        MControl& window = gui.MakeWindow("w", MVector2DT<int>(400, 300));
        auto* editor = new MGraphEditor(window, "Graph");
        window.SetClientLayout(editor);
        gui.Show(window);
        const MGraphEditor::Spaces spaces = editor->CalculateSpaces();
        EXPECT_EQ(spaces.Left, left) << scale;
        EXPECT_EQ(spaces.Top, 5);
        EXPECT_EQ(spaces.Right, 5);
        EXPECT_EQ(spaces.Bottom, bottom) << scale;
        const MRectT<int> client = editor->LayoutRect;
        // The graph area is the layout area less the four spaces. Left and bottom, which hold the
        // labels, grow with the scale; top and right stay at 5.
        EXPECT_EQ(editor->GraphRect, MRectT<int>(client.Left + left, client.Top + 5, client.Right - 5, client.Bottom - bottom));
        EXPECT_EQ(editor->FrameRect.Left, editor->GraphRect.Left - 2);
        EXPECT_TRUE(editor->ZoomerX->Flags.Visible);
        EXPECT_TRUE(editor->ZoomerY->Flags.Visible);
    }
}

TEST_F(MGraphEditorTest, WithoutAxesTheGraphIsTheClientArea)
{
    MGraphEditor& editor = Make();
    editor.SetFlag(MGraphEditor::AxisX | MGraphEditor::AxisY | MGraphEditor::AxisY2 | MGraphEditor::AxisLines, false);
    // The new flags take effect on the geometry when the state is brought up to date.
    editor.ActualiseState();
    EXPECT_EQ(editor.GraphRect, editor.LayoutRect);
}

TEST_F(MGraphEditorTest, AnUnzoomableAxisHidesItsZoomer)
{
    MGraphEditor& editor = Make();
    editor.ZoomerY->SetAll(0, 1, 0.25, 0.5, false);
    editor.SetFlag(MGraphEditor::ZoomableY, false);
    // The wish to show the zoomer is still set, so it must be the missing zoomability that hides
    // it.
    ASSERT_TRUE(editor.HasFlag(MGraphEditor::ShowZoomerY));
    editor.ActualiseState();
    EXPECT_FALSE(editor.ZoomerY->Flags.Visible);
    EXPECT_EQ(editor.ZoomerY->GetPosition(), 0.25) << "left untouched";
    EXPECT_TRUE(editor.ZoomerX->Flags.Visible);
}

//==============================================================================
// Texts and snapping

TEST_F(MGraphEditorTest, YUnitTextNamesBothAxes)
{
    MGraphEditor& editor = Make();
    editor.Y2UnitNameCallback = MGraphEditor::NumberUnitNameCallback;
    editor.SetFlag(MGraphEditor::AxisY2 | MGraphEditor::UnitsY2, true);
    // With both axes on, the second axis' text follows in parentheses; with one axis on, its text
    // stands alone.
    EXPECT_EQ(editor.GetYUnitText(0.5).GetSTDString(), "50.0% (0.50)");
    editor.SetFlag(MGraphEditor::AxisY, false);
    EXPECT_EQ(editor.GetYUnitText(0.5).GetSTDString(), "0.50");
    editor.SetFlag(MGraphEditor::AxisY, true);
    // Without units on the second axis the parentheses go away, so the position text has one
    // percentage for X and one for Y, on separate lines.
    editor.SetFlag(MGraphEditor::UnitsY2, false);
    EXPECT_EQ(MGraphEditor::DefaultPositionNameCallback(&editor, MVector2DT<double>(0.25, 0.005)).GetSTDString(),
              "25.0%\n0.50%");
}

TEST_F(MGraphEditorTest, SnapToTheLastPaintedGrid)
{
    MGraphEditor& editor = Make();
    EXPECT_EQ(editor.SnapToGridX(0.3), 0.3) << "nothing painted yet";
    // Stands in for a painted grid, and is unsorted on purpose, as major lines come before minor
    // ones.
    editor.GridPositionsX = {0.5, 0.25};
    // The candidates are 0, 0.25, 0.5 and 1, and the nearest wins. A tie goes to the higher one:
    // 0.375 lies midway between 0.25 and 0.5 and gives 0.5. Values outside the range land on the
    // nearer end.
    const std::pair<double, double> cases[] = {{0.3, 0.25}, {0.375, 0.5}, {0.9, 1.0}, {-2.0, 0.0},
                                               {0.1, 0.0},  {0.125, 0.25}, {0.75, 1.0}, {0.7, 0.5}};
    for (const auto& [value, snapped] : cases)
        EXPECT_EQ(editor.SnapToGridX(value), snapped) << value;
    EXPECT_EQ(editor.GridPositionsX.size(), 4u) << "the ends are added once";
}

//==============================================================================
// Layers

TEST(MGraphLayerTest, ColourValueFromOwnAndStyleColours)
{
    struct Case
    {
        MColor Own;
        float Opacity;
        MColor Style;
        MColor Expected;
    };
    // An own colour with alpha 0 means the style's colour is used. Otherwise the own colour counts
    // and its alpha scales the result: 100 / 255 * 2.0 * 255 = 200 in the last case. The first
    // case shows that the alpha does not fall below 1, even at opacity 0.
    const Case cases[] = {
        {{255, 255, 255, 0}, 0.0f, {10, 20, 30, 200}, {10, 20, 30, 1}},
        {{1, 2, 3, 255}, 1.0f, {10, 20, 30, 128}, {1, 2, 3, 128}},
        {{1, 2, 3, 0}, 0.5f, {10, 20, 30, 200}, {10, 20, 30, 100}},
        {{1, 2, 3, 100}, 2.0f, {10, 20, 30, 255}, {1, 2, 3, 200}},
    };
    for (const Case& test : cases)
    {
        MGraph graph;
        graph.Color = test.Own;
        graph.Opacity = test.Opacity;
        MRecordingDrawer drawer;
        drawer.StyleColor = test.Style;
        MTestGUI gui;
        MControl& window = gui.MakeWindow("w", MVector2DT<int>(100, 100));
        MGraphEditor editor(window, "Graph");
        EXPECT_EQ(graph.GetColorValue(editor, drawer), test.Expected);
    }
    MGraphColorsConstant colours(MColor(1, 2, 3, 200), MColor(1, 2, 3, 200));
    // Results outside 0..255 are held at the limits: -1 gives 0 and 10 gives 255.
    colours.SetAlpha(-1);
    EXPECT_EQ(colours.Color.A, 0);
    // Made anew, because the first call has already changed the alpha.
    colours = MGraphColorsConstant(MColor(1, 2, 3, 200), MColor(1, 2, 3, 200));
    colours.SetAlpha(10);
    EXPECT_EQ(colours.ColorBase.A, 255);
}

TEST_F(MGraphEditorTest, LayersTakeTheRangeAndMapThroughTheZoom)
{
    MGraphEditor& editor = Make();
    ProbeGraph first, second;
    first.RangeX = second.RangeX = {10, 20};
    first.RangeY = {-1, 1};
    editor.AddGraph(first, 1);
    EXPECT_EQ(editor.RangeMinX, 10);
    EXPECT_EQ(editor.RangeMaxY, 1);
    // Changed by hand, so that a second layer overwriting the range with its 10 would show up.
    editor.RangeMinX = 0;
    editor.AddGraph(second, 1);
    EXPECT_EQ(editor.RangeMinX, 0) << "only the first layer gives its range";

    second.LayerFlags.FollowZoomX = false;
    const MRectT<int> r = editor.GraphRect;
    EXPECT_DOUBLE_EQ(first.ToPixelX(10), r.Left);
    EXPECT_DOUBLE_EQ(first.ToPixelX(20), r.Right);
    // Shows the upper half of the range, 15 to 20, over the full width of the graph.
    editor.ZoomerX->SetAll(0, 1, 0.5, 0.5, true);
    EXPECT_DOUBLE_EQ(first.ToPixelX(15), r.Left) << "the window starts half-way";
    EXPECT_DOUBLE_EQ(first.ToPixelX(20), r.Right);
    EXPECT_DOUBLE_EQ(second.ToPixelX(10), r.Left) << "a layer that does not follow the zoom keeps its mapping";
    // 0 is the middle of -1..1, and Y is not zoomed, so it falls on the middle row.
    EXPECT_DOUBLE_EQ(first.ToPixelY(0), (r.Top + r.Bottom) / 2.0);
    EXPECT_DOUBLE_EQ(first.FromPixelX(first.ToPixelX(17.5)), 17.5);
    EXPECT_DOUBLE_EQ(first.FromPixelY(first.ToPixelY(0.25)), 0.25);
}

TEST_F(MGraphEditorTest, LayersAndEditorUnlinkInEitherOrder)
{
    MGraphEditor& editor = Make();
    {
        ProbeGraph layer;
        editor.AddGraph(layer, 0);
        ASSERT_EQ(editor.Graphs.size(), 1u);
    }
    EXPECT_TRUE(editor.Graphs.empty()) << "a destroyed layer leaves the editor";

    auto layer = std::make_unique<ProbeGraph>();
    editor.AddGraph(*layer, 0);
    delete Editor;
    // Cleared so that the fixture does not keep a pointer to the deleted editor.
    Editor = nullptr;
    EXPECT_EQ(layer->Editor, nullptr) << "a destroyed editor leaves the layer";
    // The layer is destroyed after its editor, which works because its link was cleared above.
    layer.reset();

    ProbeGraph never;
    EXPECT_EQ(never.Editor, nullptr);
}

TEST_F(MGraphEditorTest, LayersPaintLastFirstAndOnTopAfterwards)
{
    MGraphEditor& editor = Make();
    ProbeGraph a, b, c;
    a.Tag = 1;
    b.Tag = 2;
    c.Tag = 3;
    b.LayerFlags.PaintOnTop = true;
    // Grid lines are filled rectangles too and would get into the order read below.
    editor.SetFlag(MGraphEditor::GridX | MGraphEditor::GridY, false);
    for (ProbeGraph* graph : {&a, &b, &c})
        editor.AddGraph(*graph, 0);
    MRecordingDrawer drawer;
    editor.Paint(drawer);
    std::string order;
    for (const std::string& call : drawer.CallsOf("FillRectangle"))
        order += call.substr(15, 1);
    // The layer added last paints first: c, then a. b is held back and paints after them.
    EXPECT_EQ(order, "312");
}

//==============================================================================
// Saved state

TEST_F(MGraphEditorTest, StateRoundTripsWithLayersAndZoom)
{
    MGraphEditor& editor = Make();
    ProbeGraph layer;
    layer.Saved = "kept";
    ProbeGraph silent;
    editor.AddGraph(layer, 0);
    editor.AddGraph(silent, 0);
    editor.ZoomIn(InGraph(0.5, 0.5), 3);
    const std::string zoomed = Zoom();
    MXmlItem state("state");
    EXPECT_TRUE(editor.SaveState(state));
    EXPECT_NE(state.GetExistingSubItem("graph0"), nullptr);
    EXPECT_EQ(state.GetExistingSubItem("graph1"), nullptr) << "a layer that saves nothing leaves no element";

    MGraphEditor other(*Window, "Other");
    ProbeGraph loaded;
    // The layer has to be there before loading, since its state is handed out by its place in the
    // list, here graph0.
    other.AddGraph(loaded, 0);
    other.LoadState(state);
    EXPECT_EQ(loaded.Loaded, "kept");
    // Zoom reads through the fixture's pointer, so it is turned to the other editor for one
    // comparison and then back.
    Editor = &other;
    EXPECT_EQ(Zoom(), zoomed) << "the zoom equals the restored zoomers";
    Editor = &editor;
}

//==============================================================================
// Zoom gestures

TEST_F(MGraphEditorTest, OptionClickWithoutMovingKeepsTheZoom)
{
    Make();
    const std::string before = Zoom();
    EXPECT_EQ(Send(MSystemEventType::LeftButtonDown, InGraph(0.5, 0.5), MSystemEventFlags::Option), 1);
    EXPECT_TRUE(Editor->HasFlag(MGraphEditor::RectZooming));
    // The release ends the gesture, but a rectangle without size must not become a zoom window.
    EXPECT_EQ(Send(MSystemEventType::LeftButtonUp, InGraph(0.5, 0.5)), 1);
    EXPECT_FALSE(Editor->HasFlag(MGraphEditor::RectZooming));
    EXPECT_EQ(Zoom(), before);
}

TEST_F(MGraphEditorTest, RectangleZoomsAlikeEitherWay)
{
    std::string zooms[2];
    for (int way = 0; way < 2; ++way)
    {
        Make();
        // Taken after Make, because the pixels depend on the graph area of the current editor.
        const MVector2DT<int> a = InGraph(0.25, 0.25), b = InGraph(0.75, 0.5);
        Send(MSystemEventType::LeftButtonDown, way == 0 ? a : b, MSystemEventFlags::Option);
        Send(MSystemEventType::MouseMove, way == 0 ? b : a, MSystemEventFlags::Option | MSystemEventFlags::LeftButton);
        Send(MSystemEventType::LeftButtonUp, way == 0 ? b : a);
        zooms[way] = Zoom();
        delete Window;
    }
    EXPECT_EQ(zooms[0], zooms[1]);
    // Whichever corner the drag starts from, the smaller value becomes the minimum. Y is counted
    // from the bottom of the graph.
    EXPECT_EQ(zooms[0], "x 0.2500..0.7500 y 0.2500..0.5000");
}

TEST_F(MGraphEditorTest, DragScrollMovesTheWindow)
{
    Make();
    // Starts with the window 0.25 to 0.75, which leaves room to scroll both ways.
    Editor->ZoomerX->SetAll(0, 1, 0.25, 0.5, true);
    // Option together with Command scrolls, where Option alone would start a zoom rectangle.
    Send(MSystemEventType::LeftButtonDown, InGraph(0.5, 0.5), MSystemEventFlags::Option | MSystemEventFlags::Command);
    EXPECT_EQ(Editor->GetCursor(InGraph(0.5, 0.5), nullptr), MStdCursor::Move);
    // Half the graph's width is a quarter of the range in a window of 0.5.
    Send(MSystemEventType::MouseMove, InGraph(0.0, 0.5), MSystemEventFlags::Option | MSystemEventFlags::Command);
    // The content follows the pointer: dragging left by half the width moves the window right by
    // 0.5 * 0.5 = 0.25, and its size stays 0.5.
    EXPECT_EQ(Zoom(), "x 0.5000..1.0000 y 0.0000..1.0000");
    Send(MSystemEventType::LeftButtonUp, InGraph(0.0, 0.5));
    EXPECT_FALSE(Editor->HasFlag(MGraphEditor::DragScrolling));
}

TEST_F(MGraphEditorTest, WheelZoomsByZone)
{
    struct Case
    {
        const char* Name;
        bool ZoomableX, ZoomableY;
        bool BelowGraph;
        bool XChanges, YChanges;
    };
    const Case cases[] = {
        {"left zone: Y only", true, true, false, false, true},
        {"below the graph: X only", true, true, true, true, false},
        {"left zone of an unzoomable Y", true, false, false, false, false},
        {"below the graph of an unzoomable X", false, true, true, false, false},
    };
    for (const Case& test : cases)
    {
        Make();
        Editor->SetFlag(MGraphEditor::ZoomableX, test.ZoomableX);
        Editor->SetFlag(MGraphEditor::ZoomableY, test.ZoomableY);
        // The locks hold the gestures inside the graph, not the label zones.
        Editor->ZoomerX->SetLocked(MTypeStorage<char, char>(1), false);
        Editor->ZoomerY->SetLocked(MTypeStorage<char, char>(1), false);
        const MRectT<int> r = Editor->GraphRect;
        // Both points lie 5 pixels outside the graph, in the label zone of one axis.
        const MVector2DT<int> point = test.BelowGraph ? MVector2DT<int>((r.Left + r.Right) / 2, r.Bottom + 5)
                                                      : MVector2DT<int>(r.Left - 5, (r.Top + r.Bottom) / 2);
        // The wheel counts as taken even where the axis of that zone cannot be zoomed.
        EXPECT_EQ(Send(MSystemEventType::Wheel, point, 0, 120), 1) << test.Name;
        // The zoom starts at the full range, so a width below 1 means the axis was zoomed.
        EXPECT_EQ(Editor->GetZoomMaxX() - Editor->GetZoomMinX() < 1.0, test.XChanges) << test.Name;
        EXPECT_EQ(Editor->GetZoomMaxY() - Editor->GetZoomMinY() < 1.0, test.YChanges) << test.Name;
        delete Window;
    }
}

TEST_F(MGraphEditorTest, ALayerThatTakesTheWheelStopsTheZoom)
{
    Make();
    ProbeGraph layer;
    layer.Consumes = MSystemEventType::Wheel;
    Editor->AddGraph(layer, 0);
    const std::string before = Zoom();
    EXPECT_EQ(Send(MSystemEventType::Wheel, InGraph(0.5, 0.5), 0, 120), 1);
    EXPECT_EQ(Zoom(), before);
    layer.Consumes = -1;
    Send(MSystemEventType::Wheel, InGraph(0.5, 0.5), 0, 120);
    EXPECT_NE(Zoom(), before);
    // The layer sees the wheel both times, including the time it lets the editor zoom.
    EXPECT_EQ(layer.Events, 2);
}

TEST_F(MGraphEditorTest, CursorsByZoneAndModifier)
{
    Make();
    const MRectT<int> r = Editor->GraphRect;
    EXPECT_EQ(Editor->GetCursor(MVector2DT<int>(r.Left - 3, r.Top + 3), nullptr), MStdCursor::ArrowUD);
    EXPECT_EQ(Editor->GetCursor(MVector2DT<int>(r.Left + 3, r.Bottom + 3), nullptr), MStdCursor::ArrowLR);
    // The move tells the editor that Option is held, which the cursor depends on.
    Send(MSystemEventType::MouseMove, InGraph(0.5, 0.5), MSystemEventFlags::Option);
    EXPECT_EQ(Editor->GetCursor(InGraph(0.5, 0.5), nullptr), MStdCursor::Cross);
    Editor->SetFlag(MGraphEditor::ZoomableY, false);
    EXPECT_NE(Editor->GetCursor(InGraph(0.5, 0.5), nullptr), MStdCursor::Cross) << "cross only with both axes";
}

TEST_F(MGraphEditorTest, OverlayPaintersOnlyWithoutTheGPU)
{
    MGraphEditor& editor = Make();
    // This switch is global, so the old value is put back at the end for the tests that follow.
    const int saved = MWindows::EnableGPU;
    MWindows::EnableGPU = 1;
    ProbeGraph withGPU;
    // Set before AddGraph, which is where the overlay painter is made.
    withGPU.LayerFlags.NeedsOverlayPainter = true;
    editor.AddGraph(withGPU, 0);
    EXPECT_EQ(withGPU.OverlayPainter, nullptr);

    MWindows::EnableGPU = 0;
    {
        ProbeGraph overlaid;
        overlaid.LayerFlags.NeedsOverlayPainter = true;
        overlaid.Tag = 7;
        editor.AddGraph(overlaid, 0);
        ASSERT_NE(overlaid.OverlayPainter, nullptr);
        editor.ActualiseState();
        EXPECT_EQ(overlaid.OverlayPainter->Position, MVector2DT<int>(editor.OverlayRect.Left, editor.OverlayRect.Top));
        // The rectangle includes its right edge, so the width is one more than the difference.
        EXPECT_EQ(overlaid.OverlayPainter->Size.X, editor.OverlayRect.Right - editor.OverlayRect.Left + 1);
        MRecordingDrawer drawer;
        editor.Paint(drawer);
        EXPECT_TRUE(drawer.CallsOf("FillRectangle (7,0,7,0)").empty()) << "the overlay painter paints it, not the editor";
    }
    // The overlaid layer has gone out of scope and taken itself off the list, so just withGPU is
    // left.
    EXPECT_EQ(editor.Graphs.size(), 1u) << "the layer left, its painter with it";
    MWindows::EnableGPU = saved;
}
