/*
 * Checks the envelope layer of a graph editor by handing it events and reading back the envelope,
 * the contact records, the change reports and the recorded drawing calls. SetPoints fills the
 * envelope and paints once, so that curve values can be asked for; values are then turned into
 * pixels and sent straight to the graph. Pixels are whole numbers, so expected values are mostly
 * computed back from the pixel with FromPixelX and FromPixelY. OnChange waits in a global queue
 * and reaches the recorder only when that queue is executed.
 */
#include "instruments/MEnvelopeGraph.h"

#include "instruments/MGraphEditor.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "mwindows/styles/MWindows.h"

#include "../common/MRecordingDrawer.h"
#include "../mwindows/support/MTestGUI.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

//==============================================================================
// The envelope layer on a graph editor: hit tests, axis overrides, smoothing extents, painting
// safety of loaded points, state, and the pointer scripts of every drag kind with their change
// reports.
//==============================================================================

namespace
{
// GoogleTest builds a new fixture object for each test, so settings such as MinPoints, Mode or a
// zoom end with the test that made them. The event queue and MEnvelopeGraph::ShowMenu are shared
// by the whole process and have to be put back by hand.
class MEnvelopeGraphTest : public ::testing::Test
{
protected:
    // The order matters: the graph gets its envelope before it joins the editor, and Actualise
    // comes last, once the shown window has given the editor its size, because the pixel mapping
    // the tests rely on follows from that size.
    void SetUp() override
    {
        Window = &Gui.MakeWindow("w", MVector2DT<int>(400, 300));
        Editor = new MGraphEditor(*Window, "Graph");
        Window->SetClientLayout(Editor);
        Gui.Show(*Window);
        Graph.SetEnvelope(Envelope, 0);
        Editor->AddGraph(Graph, 1);
        Editor->ActualiseState();
        Graph.Actualise(*Editor);
        Envelope.OnItemChange.Add(&Reports, &Recorder::OnItem);
        Envelope.OnChangeImmediate.Add(&Reports, &Recorder::OnImmediate);
        Envelope.OnChange.Add(&Reports, &Recorder::OnQueued);
    }

    // The queue is global and outlives the test. Running it here, while Envelope and Reports still
    // exist, keeps a queued OnChange from being delivered after its receiver is gone.
    void TearDown() override { MEventProcessor::Global.ExecuteEvents(); }

    /** Points (x, y) with the given type, as the only content. */
    void SetPoints(std::initializer_list<std::pair<double, double>> points, int type = MEnvelopeItemType::Mode2)
    {
        Envelope.Points.Clear();
        for (const auto& [x, y] : points)
        {
            auto* point = new MEnvelopeItem(x, y);
            point->Type = type;
            Envelope.Points.Add(point);
        }
        // The points went straight into the list, so the change is counted by hand before the
        // paint that rebuilds from them.
        Envelope.CountChange();
        Rebuild();
    }

    /** Builds the layer's evaluator as a paint does. */
    void Rebuild()
    {
        MRecordingDrawer drawer;
        Graph.Paint(*Editor, drawer);
    }

    // Gives a position local to the editor, rounded to whole pixels. Going back through FromPixelX
    // therefore need not return the exact value that went in.
    MVector2DT<int> Pixel(double x, double y) const { return MVector2DT<int>(Graph.PixelX(x), Graph.PixelY(y)); }
    MVector2DT<int> PixelOf(int index) const
    {
        return Pixel(Envelope.GetPoint(index).x, Envelope.GetPoint(index).y);
    }

    // Takes a position local to the editor and adds WindowPosition, since events carry window
    // positions. The event goes directly to the graph and skips the editor's own handling. The
    // result is 1 when the layer used the event and 0 when it left it to others.
    int Send(int type, MVector2DT<int> local, std::uint8_t flags = 0, std::uint8_t contact = 0, int wheel = 0)
    {
        MSystemEventParams event;
        event.Control = Editor;
        event.Type = type;
        event.Position = Editor->WindowPosition + local;
        event.Flags = flags;
        event.Contact = contact;
        event.WheelDelta = wheel;
        return Graph.Event(*Editor, event);
    }

    // One press, one move, one release. With a single move in between, a drag of one point is
    // expected to make exactly one change report.
    void Drag(MVector2DT<int> from, MVector2DT<int> to, std::uint8_t flags = 0)
    {
        Send(MSystemEventType::LeftButtonDown, from, flags);
        Send(MSystemEventType::MouseMove, to, flags | MSystemEventFlags::LeftButton);
        Send(MSystemEventType::LeftButtonUp, to, flags);
    }

    // Keeps the three kinds of report apart. Items holds the reported indices in order of arrival,
    // with -1 for a report that names no single point; Queued rises only when the global queue is
    // executed.
    struct Recorder : MEventTarget
    {
        void OnItem(MOnItemParams<int>& params) { Items.push_back(params.Item); }
        void OnImmediate(MOnNotifyParams&) { ++Immediate; }
        void OnQueued(MOnNotifyParams&) { ++Queued; }
        std::vector<int> Items;
        int Immediate = 0;
        int Queued = 0;
    };

    // Members are destroyed from the bottom up, so Graph goes before the Envelope it points to,
    // and Gui goes last. Window and Editor are plain pointers that the fixture does not delete.
    MTestGUI Gui;
    MControl* Window = nullptr;
    MGraphEditor* Editor = nullptr;
    MEnvelope Envelope;
    MEnvelopeGraph Graph;
    Recorder Reports;
};

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();
} // namespace

//==============================================================================
// Hit tests

TEST_F(MEnvelopeGraphTest, HitTestsUseTheirTolerancesDoubledForTouch)
{
    SetPoints({{0.2, 0.2}, {0.5, 0.8}, {0.8, 0.3}});
    const MVector2DT<int> p = PixelOf(1);
    struct Case
    {
        const char* name;
        MVector2DT<int> offset;
        char touch;
        int expected;
    };
    // The tolerance is 6 pixels on each axis, not a distance: (6, -6) is about 8.5 pixels away and
    // still hits, while (7, 0) misses. For touch the limit is 12, so 12 hits and 13 misses.
    const Case points[] = {
        {"corner of the square", {6, -6}, 0, 1}, {"just outside", {7, 0}, 0, -1},
        {"touch reaches twice as far", {12, 12}, 1, 1}, {"touch just outside", {13, 0}, 1, -1},
    };
    for (const Case& c : points)
        EXPECT_EQ(Graph.PointAtPos(*Editor, c.touch, p.X + c.offset.X, p.Y + c.offset.Y), c.expected) << c.name;

    // The curve of the second segment at a column between its points.
    const int column = Graph.PixelX(0.65);
    // The curve is evaluated at the value of the rounded column rather than at 0.65, so that the
    // row lies on the curve at exactly the column being tested.
    const int row = Graph.PixelY(Graph.GetCurveValue(Graph.FromPixelX(column)));
    // The line tolerance is 2 pixels, or 4 for touch. The expected 1 is the index of the segment's
    // left point.
    const Case lines[] = {
        {"on the curve", {0, 0}, 0, 1}, {"two above", {0, -2}, 0, 1}, {"three below", {0, 3}, 0, -1},
        {"touch four below", {0, 4}, 1, 1}, {"touch five above", {0, -5}, 1, -1},
    };
    for (const Case& c : lines)
        EXPECT_EQ(Graph.LineAtPos(*Editor, c.touch, column + c.offset.X, row + c.offset.Y), c.expected) << c.name;
    EXPECT_EQ(Graph.LineAtPos(*Editor, 0, Graph.PixelX(0.9), Graph.PixelY(0.3)), -1) << "right of the last point";

    // "Mode 2" puts the handle on the curve in the middle of the segment.
    double hx = 0, hy = 0;
    Graph.GetCurvaturePos(0, hx, hy);
    EXPECT_DOUBLE_EQ(hx, 0.35);
    const MVector2DT<int> handle = Pixel(hx, hy);
    // The handle's tolerance is 4 pixels, or 8 for touch, and a hit returns the index of the point
    // that starts the segment.
    EXPECT_EQ(Graph.PointCurvatureAtPos(*Editor, 0, handle.X + 4, handle.Y - 4), 0);
    EXPECT_EQ(Graph.PointCurvatureAtPos(*Editor, 0, handle.X + 5, handle.Y), -1);
    EXPECT_EQ(Graph.PointCurvatureAtPos(*Editor, 1, handle.X + 8, handle.Y), 0);
}

TEST_F(MEnvelopeGraphTest, CurvatureHandlesFollowTheirType)
{
    SetPoints({{0.2, 0.2}, {0.6, 0.6}}, MEnvelopeItemType::Free1);
    // For this type cx and c run from -1 to 1 across the segment: x = 0.2 + (cx + 1) / 2 * 0.4, so
    // -1 gives 0.2, and c = 1 gives y = 0.6 in the same way.
    Envelope.GetPoint(0).cx = -1;
    Envelope.GetPoint(0).c = 1;
    double x = 0, y = 0;
    Graph.GetCurvaturePos(0, x, y);
    EXPECT_DOUBLE_EQ(x, 0.2) << "cx -1 puts the handle at the first point";
    EXPECT_DOUBLE_EQ(y, 0.6) << "c 1 at the second";

    // On-curve handles of points closer than 1e-5 sit halfway between their levels.
    SetPoints({{0.4, 0.2}, {0.400001, 0.6}});
    Graph.GetCurvaturePos(0, x, y);
    // Only the level is averaged, (0.2 + 0.6) / 2 = 0.4. The x is that of the first point, not the
    // midpoint 0.4000005.
    EXPECT_DOUBLE_EQ(x, 0.4);
    EXPECT_DOUBLE_EQ(y, 0.4);

    SetPoints({{0.2, 0.2}, {0.6, 0.6}}, MEnvelopeItemType::Stairs);
    const MVector2DT<int> p = PixelOf(0);
    EXPECT_EQ(Graph.PointCurvatureAtPos(*Editor, 0, p.X, p.Y), -1) << "stairs have no curvature circle";
}

TEST_F(MEnvelopeGraphTest, SmoothingRodsCoverTheirExtentsAndBellsReachTwentyPercent)
{
    SetPoints({{0.2, 0.5}, {0.5, 0.5}, {0.6, 0.5}});
    double left = 0, right = 0;
    // Without the proportional flag each side reaches halfway to its own neighbour: 0.5 - 0.3 / 2
    // = 0.35 on the left and 0.5 + 0.1 / 2 = 0.55 on the right.
    Envelope.GetPoint(1).Flags &= static_cast<uint8_t>(~MEnvelopeItem::FlagProportional);
    Envelope.GetSmoothWidthExtremes(1, left, right);
    EXPECT_DOUBLE_EQ(left, 0.35);
    EXPECT_DOUBLE_EQ(right, 0.55);
    Envelope.GetPoint(1).Flags |= MEnvelopeItem::FlagProportional;
    Envelope.GetSmoothWidthExtremes(1, left, right);
    EXPECT_NEAR(left, 0.45, 1e-12) << "proportional: the shorter half on both sides";
    EXPECT_NEAR(right, 0.55, 1e-12);
    // The first point has no left neighbour, so its right half of 0.15 is used on both sides: 0.2
    // + 0.15 = 0.35 and 0.2 - 0.15 = 0.05.
    Envelope.GetPoint(0).Flags &= static_cast<uint8_t>(~MEnvelopeItem::FlagProportional);
    Envelope.GetSmoothWidthExtremes(0, left, right);
    EXPECT_DOUBLE_EQ(right, 0.35);
    EXPECT_NEAR(left, 0.05, 1e-12) << "the first point mirrors its right extent";

    // In Bells the extent depends on the x range and not on the neighbours: 20 percent of 2 is
    // 0.4, which gives 0.1 to 0.9 around 0.5.
    Envelope.Mode = MEnvelopeMode::Bells;
    Envelope.MinX = 0;
    Envelope.MaxX = 2;
    Envelope.GetSmoothWidthExtremes(1, left, right);
    EXPECT_DOUBLE_EQ(left, 0.1);
    EXPECT_DOUBLE_EQ(right, 0.9);
    // The range goes back to 0 to 1 before any pixel is computed, and Actualise brings the mapping
    // in line with it. The mode stays Bells, so the extent is now 0.2.
    Envelope.MaxX = 1;
    Graph.Actualise(*Editor);

    // A rod at half its extent: hit inside the bar, missed beyond it, in Bells both sides use SmoothX1.
    Envelope.GetPoint(1).SmoothX1 = 0.5;
    // With SmoothX2 at 0, a hit on the right side in Bells can only come from SmoothX1.
    Envelope.GetPoint(1).SmoothX2 = 0.0;
    Envelope.GetPoint(1).Flags &= static_cast<uint8_t>(~MEnvelopeItem::FlagLockSides);
    const int py = Graph.PixelY(0.5);
    char leftSide = 0;
    // The rod ends at 0.5 + 0.2 * 0.5 = 0.6; this is one pixel inside that end. Vertically the bar
    // is hit up to 6 pixels away and missed at 7.
    const int inside = Graph.PixelX(0.5 + 0.2 * 0.5) - 1;
    EXPECT_EQ(Graph.PointWidthAtPos(*Editor, 0, inside, py + 6, leftSide), 1);
    EXPECT_EQ(leftSide, 0);
    EXPECT_EQ(Graph.PointWidthAtPos(*Editor, 0, inside, py + 7, leftSide), -1);
    // Point 1 now has no rod on its right, and the tested column lies one pixel left of point 2 at
    // 0.6, so the hit passes to point 2.
    Envelope.Mode = MEnvelopeMode::Normal;
    EXPECT_EQ(Graph.PointWidthAtPos(*Editor, 0, inside, py, leftSide), 2) << "outside Bells the right side is 0";
}

TEST_F(MEnvelopeGraphTest, OnePointHasNoLineCurvatureOrRod)
{
    SetPoints({{0.5, 0.5}});
    const MVector2DT<int> p = PixelOf(0);
    char leftSide = 0;
    // The position is exactly on the point, so the miss comes from the lack of a second point and
    // not from the distance.
    EXPECT_EQ(Graph.PointCurvatureAtPos(*Editor, 0, p.X, p.Y), -1);
    EXPECT_EQ(Graph.PointWidthAtPos(*Editor, 0, p.X + 3, p.Y, leftSide), -1);
    MRecordingDrawer drawer;
    Graph.Paint(*Editor, drawer);
    EXPECT_EQ(drawer.CallsOf("PaintHorizontalGraph").size(), 1u);
    EXPECT_TRUE(drawer.CallsOf("LineToF").empty());
    EXPECT_EQ(drawer.CallsOf("FillCircle").size(), 1u) << "the point alone";
}

TEST_F(MEnvelopeGraphTest, MostDifferentBrightness)
{
    // Black turns white, a dark colour is scaled until its largest channel reaches 255, and a
    // bright one turns black. In the second case the factor is 2.55, and 50 * 2.55 = 127.5 is cut
    // to 127. Alpha is left as it was.
    const std::pair<MColor, MColor> cases[] = {
        {MColor(0, 0, 0, 9), MColor(255, 255, 255, 9)},
        {MColor(100, 50, 0, 200), MColor(255, 127, 0, 200)},
        {MColor(200, 10, 10, 255), MColor(0, 0, 0, 255)},
    };
    for (auto [color, expected] : cases)
    {
        color.SetMostDifferentBrightness();
        EXPECT_EQ(color, expected);
    }
}

TEST_F(MEnvelopeGraphTest, UnitsInstallIntegerAxesOnlyFromThreeToOneHundred)
{
    // Each pair is the unit count and the last label expected, with 0 for no override. The values
    // lie on both sides of each limit, and 101 follows 100 so that axes already installed must be
    // taken off again.
    const std::pair<int, int> cases[] = {{2, 0}, {3, 3}, {100, 100}, {101, 0}};
    for (const auto& [units, labels] : cases)
    {
        Envelope.OverrideUnitsX = units;
        Envelope.OverrideUnitsY = units;
        Graph.UpdateUnits(*Editor);
        if (labels == 0)
        {
            EXPECT_EQ(Editor->AxisRendererXOverride, nullptr) << units;
            EXPECT_EQ(Editor->AxisRendererYOverride, nullptr) << units;
            continue;
        }
        EXPECT_EQ(Editor->AxisRendererXOverride, &Graph.UnitsRendererX) << units;
        EXPECT_EQ(Editor->AxisRendererYOverride, &Graph.UnitsRendererY) << units;
        const auto items = Graph.UnitsRendererX.GetItems();
        ASSERT_FALSE(items.empty());
        EXPECT_EQ(items.front().Content.GetText().GetSTDString(), "1");
        EXPECT_EQ(items.back().Content.GetText().GetSTDString(), std::to_string(labels));
    }
    // Checked after the 101 case: the lock stays installed even though both renderers have been
    // removed.
    EXPECT_EQ(Editor->AxisRendererLock, &Graph.UnitsLock) << "the layer's lock serves an editor without one";
}

//==============================================================================
// Loaded points

TEST_F(MEnvelopeGraphTest, LoadedPointsThatCannotBeEvaluatedAreRepairedOrDropped)
{
    MXmlItem element("graph0");
    // Adds a Point element with its coordinates and returns it, so that a case can set further
    // attributes on it.
    auto point = [&](double x, double y) {
        MXmlItem* item = element.AddSubItem("Point");
        item->SetAttribute("x", MVariant(x));
        item->SetAttribute("y", MVariant(y));
        return item;
    };
    point(NaN, 0.5);
    point(0.5, Inf);
    // The one usable point comes after the two bad ones, so a loader that kept a slot for a
    // dropped point would show up in the count or the index.
    MXmlItem* kept = point(0.25, 0.75);
    kept->SetAttribute("c", MVariant(NaN));
    kept->SetAttribute("SmoothX1", MVariant(NaN));
    kept->SetAttribute("FlagsB", MVariant(static_cast<int8_t>(0)));
    kept->SetAttribute("SmoothX2", MVariant(7.0));
    Graph.LoadState(element);

    ASSERT_EQ(Envelope.GetCount(), 1) << "points without a finite x or y are dropped, and move no other point";
    const MEnvelopeItem& loaded = Envelope.GetPoint(0);
    EXPECT_EQ(loaded.x, 0.25);
    // Values that are not finite fall back to 0, while a finite one outside its range is clamped:
    // SmoothX2 goes from 7 to 1.
    EXPECT_EQ(loaded.c, 0.0);
    EXPECT_EQ(loaded.SmoothX1, 0.0);
    EXPECT_EQ(loaded.SmoothX2, 1.0);
    MRecordingDrawer drawer;
    EXPECT_NO_THROW(Graph.Paint(*Editor, drawer));

    // Types and smoothing types outside their tables (from any other loader) are repaired too.
    SetPoints({{0.1, 0.1}, {0.9, 0.9}});
    Envelope.GetPoint(0).Type = 99;
    Envelope.GetPoint(1).SmoothingType = -3;
    // The result says whether anything had to be changed, so a second call on the repaired
    // envelope returns false.
    EXPECT_TRUE(Envelope.RepairLoadedPoints());
    EXPECT_EQ(Envelope.GetPoint(0).Type, MEnvelopeItemType::Mode2);
    EXPECT_EQ(Envelope.GetPoint(1).SmoothingType, MEnvelopeSmoothingType::Mode1);
    EXPECT_FALSE(Envelope.RepairLoadedPoints()) << "a sound envelope stays as it is";
}

TEST_F(MEnvelopeGraphTest, StateLoadsBack)
{
    SetPoints({{0.1, 0.2}, {0.4, 0.9}, {0.7, 0.1}}, MEnvelopeItemType::Sines);
    Envelope.GetPoint(1).SmoothX1 = 0.3;
    Envelope.SnapToGridX = true;
    MXmlItem element("graph0");
    EXPECT_TRUE(Graph.SaveState(element));

    MEnvelope other;
    MEnvelopeGraph reader;
    // A graph starts with an envelope of its own; this points it at other, so that the load lands
    // there. The reader is never added to an editor, so loading does not depend on one.
    reader.SetEnvelope(other, 0);
    reader.LoadState(element);
    ASSERT_EQ(other.GetCount(), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_DOUBLE_EQ(other.GetPoint(i).x, Envelope.GetPoint(i).x);
        EXPECT_DOUBLE_EQ(other.GetPoint(i).y, Envelope.GetPoint(i).y);
        EXPECT_EQ(other.GetPoint(i).Type, MEnvelopeItemType::Sines);
    }
    EXPECT_DOUBLE_EQ(other.GetPoint(1).SmoothX1, 0.3);
    EXPECT_TRUE(other.SnapToGridX);
}

//==============================================================================
// Dragging

TEST_F(MEnvelopeGraphTest, MovingAPointFollowsThePointerAndReportsOnce)
{
    SetPoints({{0.2, 0.2}, {0.5, 0.5}, {0.8, 0.3}});
    const MVector2DT<int> from = PixelOf(1);
    const MVector2DT<int> to = from + MVector2DT<int>(20, -30);
    // Taken after SetPoints, which counts a change itself. The whole drag may then add only 1:
    // neither the press nor the release counts as a change.
    const int32_t counter = Envelope.ChangeCounter;
    Drag(from, to);
    // The point takes the value under the pointer, not its old value plus the distance moved, so
    // the rounding of the first pixel is not carried along.
    EXPECT_DOUBLE_EQ(Envelope.GetPoint(1).x, Graph.FromPixelX(to.X));
    EXPECT_DOUBLE_EQ(Envelope.GetPoint(1).y, Graph.FromPixelY(to.Y));
    EXPECT_EQ(Reports.Items, std::vector<int>{1});
    EXPECT_EQ(Reports.Immediate, 1);
    EXPECT_EQ(Envelope.ChangeCounter, counter + 1);
    EXPECT_EQ(Reports.Queued, 0) << "OnChange is queued, not run";
    MEventProcessor::Global.ExecuteEvents();
    EXPECT_EQ(Reports.Queued, 1);
}

TEST_F(MEnvelopeGraphTest, FineDragMovesATenThousandthOfTheVisibleSpanPerPixelAndHoldsThePointer)
{
    SetPoints({{0.2, 0.2}, {0.5, 0.5}, {0.8, 0.3}});
    // Halves the visible x span to 0.5 and leaves y at 1. The 40 pixels then move x by 40 * 0.0001
    // * 0.5 = 0.002, and the 20 pixels upward move y by 20 * 0.0001 = 0.002.
    Editor->ZoomMinX.Set(0.25);
    Editor->ZoomMaxX.Set(0.75);
    Graph.Actualise(*Editor);
    Gui.System->WarpAnswers = {true, true};
    const MVector2DT<int> from = PixelOf(1);
    Send(MSystemEventType::LeftButtonDown, from);
    // Shift is set on the move and not on the press: a fine drag is chosen by the flags of each
    // move, not fixed when the point is grabbed.
    Send(MSystemEventType::MouseMove, from + MVector2DT<int>(40, -20), MSystemEventFlags::Shift);
    EXPECT_NEAR(Envelope.GetPoint(1).x, 0.5 + 40 * 0.0001 * 0.5, 1e-12);
    EXPECT_NEAR(Envelope.GetPoint(1).y, 0.5 + 20 * 0.0001 * 1.0, 1e-12);
    EXPECT_EQ(Graph.Contacts[0].LastPos, from) << "the pointer went back";
    EXPECT_EQ(Gui.System->CallsOf("SetWindowMouseCursorPos").size(), 1u);
    EXPECT_EQ(Graph.GetCursor(*Editor, from, nullptr), MStdCursor::Hollow);

    // A touch contact is not warped: its deltas follow the finger.
    Send(MSystemEventType::LeftButtonUp, from);
    // The fine drag has moved the point, so its pixel is computed again before the next press.
    const MVector2DT<int> again = PixelOf(1);
    Send(MSystemEventType::LeftButtonDown, again, 0, 3);
    Send(MSystemEventType::MouseMove, again + MVector2DT<int>(10, 0), MSystemEventFlags::Shift, 3);
    Send(MSystemEventType::MouseMove, again + MVector2DT<int>(20, 0), MSystemEventFlags::Shift, 3);
    EXPECT_EQ(Graph.Contacts[3].LastPos, again + MVector2DT<int>(20, 0));
    // Still the one call from the mouse drag; the two touch moves added none.
    EXPECT_EQ(Gui.System->CallsOf("SetWindowMouseCursorPos").size(), 1u);
}

TEST_F(MEnvelopeGraphTest, SelectionRectangleSelectsAndMovesTogether)
{
    SetPoints({{0.2, 0.2}, {0.3, 0.3}, {0.8, 0.3}});
    // The press is on empty space, which starts a rectangle. It spans 0.1 to 0.35 on both axes and
    // so takes in the first two points but not the one at x 0.8.
    Drag(Pixel(0.1, 0.1), Pixel(0.35, 0.35));
    EXPECT_EQ(Envelope.GetSelectedCount(), 2);
    EXPECT_FALSE(Envelope.GetPoint(2).Flags & MEnvelopeItem::FlagSelected);

    Reports.Items.clear();
    const MVector2DT<int> from = PixelOf(1);
    // Point 1 is already selected, so pressing it grabs the whole selection instead of that point
    // alone.
    Send(MSystemEventType::LeftButtonDown, from);
    EXPECT_EQ(Graph.Contacts[0].Kind, MEnvelopeGraph::MoveSelection);
    Send(MSystemEventType::MouseMove, from + MVector2DT<int>(0, -40), MSystemEventFlags::LeftButton);
    // The distance is measured from the grabbed point's exact value, 0.3, and not from its rounded
    // pixel. That point lands on the pointer's value and the other selected point shifts by the
    // same amount.
    const double dy = Graph.FromPixelY(from.Y - 40) - 0.3;
    EXPECT_NEAR(Envelope.GetPoint(0).y, 0.2 + dy, 1e-12);
    EXPECT_NEAR(Envelope.GetPoint(1).y, 0.3 + dy, 1e-12);
    EXPECT_EQ(Envelope.GetPoint(2).y, 0.3);
    EXPECT_EQ(Reports.Items, (std::vector<int>{0, 1})) << "one report per selected point, in order";

    // Shift keeps the selection while a new rectangle adds to it.
    Send(MSystemEventType::LeftButtonUp, from);
    Drag(Pixel(0.75, 0.25), Pixel(0.85, 0.35), MSystemEventFlags::Shift);
    EXPECT_EQ(Envelope.GetSelectedCount(), 3);
}

TEST_F(MEnvelopeGraphTest, CurvatureDragsAimTheHandleAndLeaveFlatSegmentsAlone)
{
    SetPoints({{0.2, 0.2}, {0.6, 0.6}}, MEnvelopeItemType::Free1);
    double hx = 0, hy = 0;
    Graph.GetCurvaturePos(0, hx, hy);
    const MVector2DT<int> handle = Pixel(hx, hy);
    Send(MSystemEventType::LeftButtonDown, handle);
    ASSERT_EQ(Graph.Contacts[0].Kind, MEnvelopeGraph::DragCurvature);
    const MVector2DT<int> to = handle + MVector2DT<int>(-30, 20);
    Send(MSystemEventType::MouseMove, to, MSystemEventFlags::LeftButton);
    // The reverse of the handle's position: a pointer at x 0.2 gives -1, at 0.4 gives 0 and at 0.6
    // gives 1. The height works the same way for c.
    EXPECT_NEAR(Envelope.GetPoint(0).cx, 2 * (Graph.FromPixelX(to.X) - 0.2) / 0.4 - 1, 1e-12);
    EXPECT_NEAR(Envelope.GetPoint(0).c, 2 * (Graph.FromPixelY(to.Y) - 0.2) / 0.4 - 1, 1e-12);
    Send(MSystemEventType::LeftButtonUp, to);

    // A flat segment gives no height to aim at: c stays (and never becomes NaN), cx still follows.
    SetPoints({{0.2, 0.4}, {0.6, 0.4}}, MEnvelopeItemType::Free1);
    Envelope.GetPoint(0).c = 0.25;
    Graph.GetCurvaturePos(0, hx, hy);
    Send(MSystemEventType::LeftButtonDown, Pixel(hx, hy));
    // The pointer also moves vertically, so a division by the segment's height, 0.4 - 0.4 = 0,
    // would show in c.
    Send(MSystemEventType::MouseMove, Pixel(hx, hy) + MVector2DT<int>(10, -10), MSystemEventFlags::LeftButton);
    EXPECT_EQ(Envelope.GetPoint(0).c, 0.25);
    EXPECT_TRUE(std::isfinite(Envelope.GetPoint(0).cx));
}

TEST_F(MEnvelopeGraphTest, LineDragMovesBothEndsBySnappedDistance)
{
    SetPoints({{0.2, 0.2}, {0.6, 0.4}});
    // At 0.3 the press is clear of both points and of the curvature handle in the middle at 0.4,
    // so only the line is left to grab.
    const int column = Graph.PixelX(0.3);
    const double curve = Graph.GetCurveValue(Graph.FromPixelX(column));
    const MVector2DT<int> from(column, Graph.PixelY(curve));
    Send(MSystemEventType::LeftButtonDown, from);
    ASSERT_EQ(Graph.Contacts[0].Kind, MEnvelopeGraph::DragLine);
    Reports.Items.clear();
    Send(MSystemEventType::MouseMove, from + MVector2DT<int>(0, -25), MSystemEventFlags::LeftButton);
    // Measured from the curve's value at the pressed column and not from the rounded row. Both
    // ends move by this one distance, so the segment keeps its slope.
    const double dy = Graph.FromPixelY(from.Y - 25) - curve;
    EXPECT_NEAR(Envelope.GetPoint(0).y, 0.2 + dy, 1e-12);
    EXPECT_NEAR(Envelope.GetPoint(1).y, 0.4 + dy, 1e-12);
    EXPECT_EQ(Reports.Items, (std::vector<int>{0, 1}));
}

TEST_F(MEnvelopeGraphTest, SmoothingDragsAndTheWheelSetTheRod)
{
    SetPoints({{0.2, 0.5}, {0.5, 0.5}, {0.8, 0.5}});
    // With both flags off, each side of a rod has its own length and its own extent, halfway to
    // the neighbour. For point 1 the extents are 0.35 and 0.65.
    for (int i = 0; i < 3; ++i)
        Envelope.GetPoint(i).Flags &= static_cast<uint8_t>(~(MEnvelopeItem::FlagLockSides | MEnvelopeItem::FlagProportional));
    const MVector2DT<int> p = PixelOf(1);
    // Seven pixels is just outside the point's 6-pixel square, so the press takes the rod, which
    // can be grabbed there even at length 0.
    Send(MSystemEventType::LeftButtonDown, p + MVector2DT<int>(-7, 0));
    ASSERT_EQ(Graph.Contacts[0].Kind, MEnvelopeGraph::DragSmoothLeft);
    const int target = Graph.PixelX(0.425);
    Send(MSystemEventType::MouseMove, MVector2DT<int>(target, p.Y), MSystemEventFlags::LeftButton);
    // The length is the share of the way from the point to its extent: about (0.425 - 0.5) / (0.35
    // - 0.5) = 0.5.
    EXPECT_NEAR(Envelope.GetPoint(1).SmoothX1, (Graph.FromPixelX(target) - 0.5) / (0.35 - 0.5), 1e-12);
    EXPECT_EQ(Envelope.GetPoint(1).SmoothX2, 0.0);
    Send(MSystemEventType::LeftButtonUp, p);

    Send(MSystemEventType::LeftButtonDown, p + MVector2DT<int>(7, 0));
    ASSERT_EQ(Graph.Contacts[0].Kind, MEnvelopeGraph::DragSmoothRight);
    Send(MSystemEventType::MouseMove, MVector2DT<int>(Graph.PixelX(0.9), p.Y), MSystemEventFlags::LeftButton);
    // The pointer at 0.9 is well past the extent at 0.65; unclamped the length would be about 0.4
    // / 0.15 = 2.67.
    EXPECT_EQ(Envelope.GetPoint(1).SmoothX2, 1.0) << "clamped to the extent";
    Send(MSystemEventType::LeftButtonUp, p);

    const double before = Envelope.GetPoint(1).SmoothX1;
    // A delta of 120 changes the length by 0.05 and -240 by -0.1, while a small delta such as 30
    // still counts as a full step of 0.05. The pointer is over the right side, yet SmoothX1 is the
    // length checked.
    const std::pair<int, double> wheel[] = {{120, 0.05}, {-240, -0.1}, {30, 0.05}};
    double expected = before;
    for (const auto& [delta, change] : wheel)
    {
        EXPECT_EQ(Send(MSystemEventType::Wheel, p + MVector2DT<int>(7, 0), 0, 0, delta), 1);
        expected = std::clamp(expected + change, 0.0, 1.0);
        EXPECT_NEAR(Envelope.GetPoint(1).SmoothX1, expected, 1e-12) << delta;
    }
    EXPECT_EQ(Send(MSystemEventType::Wheel, p, MSystemEventFlags::Command, 0, 120), 0) << "the editor zooms";

    // Two points at the same x leave no room to smooth in: dragging changes nothing.
    SetPoints({{0.5, 0.2}, {0.5, 0.8}});
    Envelope.GetPoint(0).Flags &= static_cast<uint8_t>(~MEnvelopeItem::FlagProportional);
    Envelope.GetPoint(0).SmoothX1 = 0.4;
    // The contact record is written directly instead of pressing, so the move is tested whatever
    // the hit tests make of a rod without room. The extent equals the point's x here, so the share
    // would mean dividing by 0.
    Graph.Contacts[0].Index = 0;
    Graph.Contacts[0].Kind = MEnvelopeGraph::DragSmoothRight;
    Send(MSystemEventType::MouseMove, Pixel(0.7, 0.2), MSystemEventFlags::LeftButton);
    EXPECT_EQ(Envelope.GetPoint(0).SmoothX2, 0.0);
    EXPECT_FALSE(std::isnan(Envelope.GetPoint(0).SmoothX1));
}

TEST_F(MEnvelopeGraphTest, CommandLeftDrawsEvenOnAPoint)
{
    SetPoints({{0.2, 0.2}, {0.5, 0.5}, {0.8, 0.3}});
    const MVector2DT<int> p = PixelOf(1);
    // The press is in the column of point 1 but 40 pixels above it, far outside the point's
    // square. The pen replaces a point by its x position, and the count stays at 3.
    EXPECT_EQ(Send(MSystemEventType::LeftButtonDown, p + MVector2DT<int>(0, -40), MSystemEventFlags::Command), 1);
    EXPECT_EQ(Graph.Contacts[0].Index, -1) << "no drag starts";
    ASSERT_EQ(Envelope.GetCount(), 3) << "the point under the pen was replaced by the pen's";
    EXPECT_NEAR(Envelope.GetPoint(1).y, Graph.FromPixelY(p.Y - 40), 1e-12);
}

TEST_F(MEnvelopeGraphTest, DoubleClickDeletesOrInsertsAndKeepsLockedPoints)
{
    SetPoints({{0.2, 0.2}, {0.5, 0.5}, {0.8, 0.3}});
    Send(MSystemEventType::LeftDoubleClick, PixelOf(1));
    EXPECT_EQ(Envelope.GetCount(), 2);
    EXPECT_EQ(Reports.Items, (std::vector<int>{-1, -1})) << "the deletion's report, then one for the whole";

    Envelope.GetPoint(0).Flags |= MEnvelopeItem::FlagLocked;
    Send(MSystemEventType::LeftDoubleClick, PixelOf(0));
    ASSERT_EQ(Envelope.GetCount(), 3) << "a locked point stays and a new one goes in beside it";
    // The new point has nearly the same x as the locked one and may sort to either side of it, so
    // the flags are counted instead of checking an index.
    int locked = 0;
    for (int i = 0; i < 3; ++i)
        locked += (Envelope.GetPoint(i).Flags & MEnvelopeItem::FlagLocked) ? 1 : 0;
    EXPECT_EQ(locked, 1);

    // The limit now equals the current count, so the double click may not delete the point.
    Graph.MinPoints = 3;
    Envelope.GetPoint(2).SmoothX1 = 0.5;
    Send(MSystemEventType::LeftDoubleClick, PixelOf(2));
    EXPECT_EQ(Envelope.GetCount(), 3) << "at MinPoints nothing is deleted";
    EXPECT_EQ(Envelope.GetPoint(2).SmoothX1, 0.0) << "the click resets the rod under it instead";
}

TEST_F(MEnvelopeGraphTest, DeleteKeyHoldsMinPointsAndSparesLockedAndFixedPoints)
{
    SetPoints({{0.1, 0.1}, {0.3, 0.3}, {0.5, 0.5}, {0.7, 0.7}, {0.9, 0.9}});
    Envelope.SelectAll();
    Envelope.GetPoint(1).Flags |= MEnvelopeItem::FlagLocked;
    Envelope.GetPoint(2).Flags |= MEnvelopeItem::FlagFixed;
    Graph.MinPoints = 3;
    EXPECT_EQ(Send(MSystemEventType::KeyUp, MVector2DT<int>(0, 0), 0), 0) << "no key code";
    // Send has no parameter for a key code, so this event is filled in by hand.
    MSystemEventParams key;
    key.Type = MSystemEventType::KeyUp;
    key.KeyCode = 127;
    EXPECT_EQ(Graph.Event(*Editor, key), 1);
    // Of the five selected points, those at 0.1, 0.7 and 0.9 may be deleted, but only two can go
    // before the count reaches 3. The x values checked next show that the last two went and the
    // first one stayed.
    EXPECT_EQ(Envelope.GetCount(), 3) << "MinPoints holds";
    EXPECT_DOUBLE_EQ(Envelope.GetPoint(1).x, 0.3);
    EXPECT_DOUBLE_EQ(Envelope.GetPoint(2).x, 0.5);

    // With the limit gone, the same key removes the remaining unprotected point, which is still
    // selected from before.
    Graph.MinPoints = 0;
    Graph.Event(*Editor, key);
    ASSERT_EQ(Envelope.GetCount(), 2);
    EXPECT_DOUBLE_EQ(Envelope.GetPoint(0).x, 0.3) << "locked";
    EXPECT_DOUBLE_EQ(Envelope.GetPoint(1).x, 0.5) << "fixed";
}

TEST_F(MEnvelopeGraphTest, MaxPointsStopsInsertion)
{
    SetPoints({{0.2, 0.2}, {0.8, 0.3}});
    Graph.MaxPoints = 2;
    Send(MSystemEventType::LeftDoubleClick, Pixel(0.5, 0.9));
    EXPECT_EQ(Envelope.GetCount(), 2);
    // This button inserts by another path, which has to respect the same limit.
    Send(MSystemEventType::OtherButtonDown, Pixel(0.5, 0.9));
    EXPECT_EQ(Envelope.GetCount(), 2);
}

TEST_F(MEnvelopeGraphTest, ContactsBeyondTheRecordsAreIgnored)
{
    SetPoints({{0.2, 0.2}, {0.5, 0.5}});
    // The contact number picks a record out of 16, so 15 is the last usable one. Everything from
    // 16 up to 255, the largest value the field can hold, has to be turned away before it is used
    // as an index.
    for (const int contact : {16, 200, 255})
        EXPECT_EQ(Send(MSystemEventType::LeftButtonDown, PixelOf(1), 0, static_cast<uint8_t>(contact)), 0) << contact;
    EXPECT_EQ(Send(MSystemEventType::LeftButtonDown, PixelOf(1), 0, 15), 1);
    EXPECT_EQ(Graph.Contacts[15].Kind, MEnvelopeGraph::MovePoint);
}

TEST_F(MEnvelopeGraphTest, FocusLossResetsEveryContact)
{
    SetPoints({{0.2, 0.2}, {0.5, 0.5}});
    // Two contacts hold a point at once. The focus event carries contact 0 but must release both;
    // an Index of -1 marks a contact that is not dragging.
    Send(MSystemEventType::LeftButtonDown, PixelOf(1), 0, 2);
    Send(MSystemEventType::LeftButtonDown, PixelOf(0));
    Send(MSystemEventType::FocusLost, MVector2DT<int>(0, 0));
    for (const MEnvelopeGraph::Contact& contact : Graph.Contacts)
        EXPECT_EQ(contact.Index, -1);
}

namespace
{
/** A lock that another thread holds: every attempt to enter it fails. */
class HeldElsewhere final : public MSynchronizer
{
public:
    bool Enter(bool, int, bool) override { return false; }
    void Exit(int) override {}
};
} // namespace

TEST_F(MEnvelopeGraphTest, ALockHeldElsewhereStopsTheEdit)
{
    SetPoints({{0.2, 0.2}, {0.5, 0.5}});
    HeldElsewhere lock;
    Envelope.Lock = &lock;
    const MVector2DT<int> p = PixelOf(1);
    try
    {
        Send(MSystemEventType::LeftButtonDown, p);
        FAIL() << "no exception";
    }
    catch (const MException& error)
    {
        EXPECT_EQ(error.GetMessage().GetSTDString(), "Could not acquire lock.");
    }
    // Envelope outlives this local lock and is still used afterwards, so the pointer is cleared
    // before the lock goes out of scope.
    Envelope.Lock = nullptr;
    EXPECT_DOUBLE_EQ(Envelope.GetPoint(1).y, 0.5);
    EXPECT_TRUE(Reports.Items.empty());
}

TEST_F(MEnvelopeGraphTest, RightClickOpensTheMenuOnTheTargetUnderThePointer)
{
    SetPoints({{0.2, 0.2}, {0.5, 0.5}, {0.8, 0.3}});
    // Static, because the lambda below captures nothing and could not reach an ordinary local. It
    // keeps its contents if the test is run again in the same process, hence the clear.
    static std::vector<std::pair<int, int>> opened;
    opened.clear();
    MEnvelopeGraph::ShowMenu = [](MGraphEditor&, MEnvelopeGraph& graph, const MVector2DT<int>&,
                                  MPointerList<MEnvelopeItem, 0>& targets, char insertAllowed) {
        opened.emplace_back(targets.Count, insertAllowed);
        (void)graph;
    };
    Send(MSystemEventType::RightButtonUp, PixelOf(1));
    // At 0.58 the pointer is on the second segment but away from the handle in its middle at 0.65,
    // so the line itself is the target.
    const int column = Graph.PixelX(0.58);
    Send(MSystemEventType::RightButtonUp, MVector2DT<int>(column, Graph.PixelY(Graph.GetCurveValue(Graph.FromPixelX(column)))));
    Send(MSystemEventType::RightButtonUp, Pixel(0.5, 0.05));
    EXPECT_EQ(Send(MSystemEventType::RightButtonUp, Pixel(0.5, 0.05), MSystemEventFlags::Shift), 0);
    // ShowMenu belongs to the class and not to one graph, so it is reset before other tests run.
    MEnvelopeGraph::ShowMenu = nullptr;
    // Each pair is the number of targets and whether inserting is allowed: the point alone without
    // insertion, the two ends of the line with it, and all three points on empty space. The Shift
    // click added no entry.
    EXPECT_EQ(opened, (std::vector<std::pair<int, int>>{{1, 0}, {2, 1}, {3, 1}}));
}
