/*
 * Sends system events straight to a viewer in a test window and reads back the phase, the number
 * of changes and the drawing calls, which a recording drawer collects. The viewer edits the
 * oscillator's phase through a pointer, so the effect of an event can be read at once from the
 * edited settings. The block reads are checked on a sine table built here, against the kernel's
 * plain read and against the same block read in two parts. The scale test at the end needs neither
 * window nor oscillator.
 */
#include "instruments/MOscillatorViewer.h"

#include "audio/MOscillatorReads.h"
#include "kernel/MTemp.h"
#include "instruments/MOscillator.h"
#include "mwindows/values/MValueNumber.h"
#include "platform/MWindowSystem.h"

#include "../common/MRecordingDrawer.h"
#include "../graphics/FixedAdvanceFont.h"
#include "../mwindows/support/MTestGUI.h"
#include "OscillatorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

//==============================================================================
// The oscillator viewer (phase editing by drag, double click and wheel; what it paints), the
// transformed block reads and the square-root ratio scale.
//==============================================================================

namespace
{
class MOscillatorViewerTest : public ::testing::Test, public MEventTarget
{
protected:
    void SetUp() override
    {
        Oscillator = OscillatorTest::Make();
        Window = &Gui.MakeWindow("w", MVector2DT<int>(300, 200));
        Viewer = new MOscillatorViewer(*Window, "Viewer", Oscillator.get(), &Oscillator->EditedNormal.Phase);
        Viewer->Flags.AutoSize = false;
        Viewer->Position = MVector2DT<int>(10, 10);
        Viewer->Size = MVector2DT<int>(200, 120);
        Viewer->OnChange.Add(this, &MOscillatorViewerTest::OnChange);
        Gui.Show(*Window);
    }

    // Runs before the members are destroyed, so queued notifications are delivered while the
    // oscillator still exists.
    void TearDown() override { OscillatorTest::Drain(); }

    // Takes the position relative to the viewer and adds the viewer's place in the window. The
    // event goes directly to Viewer->Event(), past the window's own dispatch, and the result is
    // what the viewer answered.
    int Send(int type, MVector2DT<int> local, std::uint8_t flags = 0, int wheel = 0)
    {
        MSystemEventParams event;
        event.Control = Viewer;
        event.Type = type;
        event.Position = Viewer->WindowPosition + local;
        event.Flags = flags;
        event.WheelDelta = wheel;
        return Viewer->Event(event);
    }

    void OnChange(MOnNotifyParams&) { ++Changes; }

    double Phase() const { return Oscillator->EditedNormal.Phase; }
    // Right is the last column inside the rectangle, hence the 1: columns 0 to 199 are 200 wide.
    int ClientWidth() const { return Viewer->ClientRect.Right - Viewer->ClientRect.Left + 1; }

    // Declared before Gui and therefore destroyed after it: the viewer points to this oscillator
    // and to its phase.
    std::unique_ptr<MOscillator> Oscillator;
    MTestGUI Gui;
    MControl* Window = nullptr;
    MOscillatorViewer* Viewer = nullptr;
    int Changes = 0;
};
} // namespace

TEST_F(MOscillatorViewerTest, AFullWidthDragMovesThePhaseByOneAndStopsAtTheEnds)
{
    const int width = ClientWidth();
    const MVector2DT<int> start(20, 50);
    Send(MSystemEventType::LeftButtonDown, start);
    EXPECT_EQ(Changes, 0) << "a press alone changes nothing";
    EXPECT_EQ(Viewer->GetCursor(start, nullptr), MStdCursor::Hollow);
    // One answer for each of the three moves below: the system agrees to put the pointer back.
    Gui.System->WarpAnswers = {true, true, true};
    Send(MSystemEventType::MouseMove, MVector2DT<int>(start.X + width, start.Y));
    EXPECT_DOUBLE_EQ(Phase(), 1.0);
    EXPECT_EQ(Viewer->DragStart, start) << "the pointer went back to where the drag began";
    // Because the pointer went back, this move counts from the start of the drag again: 1 + 0.5 is
    // held at 1.
    Send(MSystemEventType::MouseMove, MVector2DT<int>(start.X + width / 2, start.Y));
    EXPECT_DOUBLE_EQ(Phase(), 1.0) << "held at 1";
    // Three widths to the left would take 1 to -2.
    Send(MSystemEventType::MouseMove, MVector2DT<int>(start.X - 3 * width, start.Y));
    EXPECT_DOUBLE_EQ(Phase(), -1.0) << "held at -1";
    EXPECT_EQ(Gui.System->CallsOf("SetWindowMouseCursorPos").size(), 3u);
    // The second move counts as a change as well, although the phase was held at 1.
    EXPECT_EQ(Changes, 3);
    Send(MSystemEventType::LeftButtonUp, start);
    EXPECT_FALSE(Viewer->Dragging);
    EXPECT_EQ(Viewer->GetCursor(start, nullptr), MStdCursor::ArrowLR);
}

TEST_F(MOscillatorViewerTest, WhereThePointerCannotBeMovedTheDragGoesOnFromItsRealPlace)
{
    const int width = ClientWidth();
    Send(MSystemEventType::LeftButtonDown, MVector2DT<int>(0, 50));
    Send(MSystemEventType::MouseMove, MVector2DT<int>(width / 4, 50));
    Send(MSystemEventType::MouseMove, MVector2DT<int>(width / 2, 50));
    // The moves add a quarter and another quarter. Counting the second one from the press would
    // give three quarters.
    EXPECT_NEAR(Phase(), double(width / 2) / width, 1e-12) << "no warp: each move counts from the last place";
}

TEST_F(MOscillatorViewerTest, ADoubleClickSetsZeroWithOneChange)
{
    Oscillator->EditedNormal.Phase = 0.4;
    Send(MSystemEventType::LeftDoubleClick, MVector2DT<int>(5, 5));
    EXPECT_EQ(Phase(), 0.0);
    EXPECT_EQ(Changes, 1);
}

TEST_F(MOscillatorViewerTest, TheWheelStepsByAHundredthPerNotchAndAtLeastOne)
{
    // A notch is 120 units. A delta of 30 is only a quarter of a notch but still moves a whole
    // step, in the direction of its sign; -360 is three notches down.
    const struct
    {
        int Delta;
        double Expected;
    } cases[] = {{120, 0.01}, {240, 0.02}, {30, 0.01}, {-30, -0.01}, {-360, -0.03}};
    for (const auto& c : cases)
    {
        Oscillator->EditedNormal.Phase = 0.0;
        EXPECT_EQ(Send(MSystemEventType::Wheel, MVector2DT<int>(5, 5), 0, c.Delta), 1);
        EXPECT_NEAR(Phase(), c.Expected, 1e-15) << c.Delta;
    }
    // 0.995 + 0.01 would pass the end, so the result is held at exactly 1.
    Oscillator->EditedNormal.Phase = 0.995;
    Send(MSystemEventType::Wheel, MVector2DT<int>(5, 5), 0, 120);
    EXPECT_EQ(Phase(), 1.0);
    Oscillator->EditedNormal.Phase = 0.0;
    Send(MSystemEventType::Wheel, MVector2DT<int>(5, 5), MSystemEventFlags::Shift, 120);
    EXPECT_EQ(Phase(), 0.0) << "with a modifier the wheel is the control's ordinary one";
}

TEST_F(MOscillatorViewerTest, WithoutAPhaseTheMouseIsLeftToTheControl)
{
    Viewer->PhaseValue = nullptr;
    Send(MSystemEventType::LeftButtonDown, MVector2DT<int>(5, 5));
    EXPECT_FALSE(Viewer->Dragging);
    EXPECT_NE(Viewer->GetCursor(MVector2DT<int>(5, 5), nullptr), MStdCursor::ArrowLR);
}

TEST_F(MOscillatorViewerTest, TheReportedPositionWrapsAboveOne)
{
    const MRectT<int>& c = Viewer->ClientRect;
    // Paints with the given position and returns the filled rectangles, of which the position
    // marker is the only one.
    auto markers = [&](double position) {
        Oscillator->HighlightPosition = position;
        MRecordingDrawer drawer;
        Viewer->Paint(drawer);
        return drawer.CallsOf("FillRectangle");
    };
    const auto quarter = markers(0.25);
    ASSERT_EQ(quarter.size(), 1u);
    // Whole cycles are dropped: 2.25 lands where 0.25 does.
    EXPECT_EQ(markers(2.25), quarter);
    // Exactly 1 does not wrap to 0; its marker stands at the right end of the curve.
    const auto end = markers(1.0);
    ASSERT_EQ(end.size(), 1u);
    // The curve starts at Left + 5 and has Right - Left - 9 columns, which together give Right -
    // 4.
    const std::string x = std::to_string(c.Right - 4);
    EXPECT_EQ(end[0].rfind("FillRectangle (" + x + ",", 0), 0u) << end[0];
    // A new oscillator holds -1, which paints no marker.
    EXPECT_TRUE(markers(-1.0).empty());
}

TEST_F(MOscillatorViewerTest, TheDepthTextShowsOnlyAboveTheThreshold)
{
    const struct
    {
        double Depth;
        size_t Texts;
    } cases[] = {{0.0, 0}, {1e-9, 0}, {0.5, 1}};
    // Without a loaded sample the render itself sets the depth to 0.
    Oscillator->Normal.CustomSampleLoaded = true;
    FixedAdvanceFont font(6, 8, 10);
    for (const auto& c : cases)
    {
        Oscillator->EditedNormal.CustomSampleDepth = c.Depth;
        MRecordingDrawer drawer;
        drawer.Font = &font;
        Viewer->Paint(drawer);
        EXPECT_EQ(drawer.CallsOf("AlignedTextOutCore").size(), c.Texts) << c.Depth;
    }
}

TEST_F(MOscillatorViewerTest, TheCurveIsTheEditedCycleOneColumnAPixel)
{
    Oscillator->EditedNormal.Shape = MOscillator::Sine;
    MRecordingDrawer drawer;
    Viewer->Paint(drawer);
    const MRectT<int>& c = Viewer->ClientRect;
    // The client area is Right - Left + 1 wide, less a margin of 5 columns on either side.
    const int count = c.Right - c.Left - 9;
    ASSERT_EQ(Viewer->Points.Count, count);
    const int amplitude = (c.Bottom - c.Top - 2 - 7) / 2;
    const int zero = c.Bottom - 5 - amplitude;
    // A quarter of the way along the sine reaches its top.
    EXPECT_NEAR(Viewer->Points[count / 4].Y, zero - amplitude, 0.05 * amplitude);
    EXPECT_EQ(Viewer->Points[0].X, c.Left + 5);
    EXPECT_EQ(drawer.CallsOf("PaintHorizontalGraph").size(), 1u);
    EXPECT_EQ(drawer.CallsOf("PaintHorizontalPolyLine").size(), 1u);
}

TEST_F(MOscillatorViewerTest, ASmallViewerPaintsNoCurveAndNegativeAmountsStayInTheTable)
{
    Viewer->TransformationType = 12;
    Viewer->TransformationParameter = -5.0;
    // A negative amount could move the read position before the start of the table if it were used
    // as it is.
    MRecordingDrawer drawer;
    Viewer->Paint(drawer);
    EXPECT_EQ(drawer.CallsOf("PaintHorizontalPolyLine").size(), 1u) << "read through the phase transform without fault";
    // Nine columns wide: the count of curve points, 8 - 0 - 9, is -1, so there is nothing to draw.
    Viewer->ClientRect = MRectT<int>(0, 0, 8, 40);
    drawer.Reset();
    Viewer->Paint(drawer);
    EXPECT_TRUE(drawer.CallsOf("PaintHorizontalPolyLine").empty());
    EXPECT_EQ(drawer.CallsOf("Line").size(), 1u) << "the centre line alone";
}

//==============================================================================
// Transformed reads

namespace
{
// One sine cycle with the same guards as an oscillator's wavetable. The interpolator points into
// the object's own array, so a copy would still read the samples of the original.
struct SineTable
{
    SineTable()
    {
        for (int i = 0; i < OscillatorTest::N; ++i)
            Samples[i + 1] = static_cast<float>(std::sin(2 * OscillatorTest::Pi * i / OscillatorTest::N));
        // Sample i is stored at i + 1. Element 0 repeats the last sample of the cycle, and the two
        // after the end repeat the first and the second.
        Samples[0] = Samples[OscillatorTest::N];
        Samples[OscillatorTest::N + 1] = Samples[1];
        Samples[OscillatorTest::N + 2] = Samples[2];
        Interpolator.Table = Samples + 1;
    }
    float Samples[OscillatorTest::N + 3];
    MOscillatorInterpolator Interpolator;
};
} // namespace

TEST(MOscillatorTransformationTest, ThePlainReadIsTheKernelsOwn)
{
    SineTable table;
    std::vector<float> ours(777), kernel(777);
    // Type 0 ignores the parameter 0.3. The read runs from 0.1 over 777/700 of a cycle and so
    // passes the end of the table once.
    const double end = MOscillatorTransformation::ProcessSamples(table.Interpolator, 0, ours.data(), 0.1, 1.0 / 700,
                                                                 0.3, 0.0, 777, 0);
    EXPECT_EQ(end, MOsc_GetFrom01Ptr(table.Interpolator, kernel.data(), 0.1, 1.0 / 700, 777));
    EXPECT_EQ(ours, kernel);
}

// The output keeps its filler of 7, yet the phase moves on by 4 * 0.25 = 1, so a caller that
// continues from the result stays in time.
TEST(MOscillatorTransformationTest, AnUnknownTypeWritesNothingAndStillReturnsTheEndPhase)
{
    SineTable table;
    for (int type : {30, -1})
    {
        std::vector<float> out(16, 7.0f);
        const double end =
            MOscillatorTransformation::ProcessSamples(table.Interpolator, type, out.data(), 0.0, 0.25, 0.5, 0.0, 4, 0);
        EXPECT_DOUBLE_EQ(end, 1.0) << type;
        EXPECT_EQ(out, std::vector<float>(16, 7.0f)) << type;
    }
}

TEST(MOscillatorTransformationTest, ALargeBlockEqualsItsPartsForEveryTransform)
{
    SineTable table;
    // Split below into 1000 and 25 samples, so that the long read can be compared with one that
    // was interrupted.
    constexpr int count = 1025;
    const double step = 1.0 / 1500;
    for (int type = 0; type <= MOscillatorTransformation::MaxType; ++type)
        for (double parameterStep : {0.0, 1.0 / 4000})
        {
            std::vector<float> whole(count), parts(count);
            const double end = MOscillatorTransformation::ProcessSamples(table.Interpolator, type, whole.data(), 0.0,
                                                                         step, 0.2, parameterStep, count, 0);
            const double middle = MOscillatorTransformation::ProcessSamples(table.Interpolator, type, parts.data(),
                                                                            0.0, step, 0.2, parameterStep, 1000, 0);
            // The second part has to begin at the phase returned by the first and at the amount
            // reached after 1000 steps, otherwise the curves would not join.
            const double last = MOscillatorTransformation::ProcessSamples(
                table.Interpolator, type, parts.data() + 1000, middle, step, 0.2 + 1000 * parameterStep, parameterStep,
                count - 1000, 0);
            EXPECT_NEAR(end, last, 1e-9) << type;
            // Positions add up differently in the two ways of reading, so the samples agree
            // closely but not bit for bit.
            for (int i = 0; i < count; ++i)
                ASSERT_NEAR(whole[i], parts[i], 2e-5) << "type " << type << " sample " << i;
        }
}

TEST(MOscillatorTransformationTest, LargeBlocksBorrowAndReturnTheThreadsBuffers)
{
    SineTable table;
    std::vector<float> out(5000);
    void* blocks[2];
    {
        // Both buffers are held at once, so they are two different blocks. The end of the scope
        // gives them back to the thread's cache.
        MTemp first = MTemp::GetBuffer(5000 * 4);
        MTemp second = MTemp::GetBuffer(5000 * 4);
        blocks[0] = first.GetData();
        blocks[1] = second.GetData();
    }
    MOscillatorTransformation::ProcessSamples(table.Interpolator, 12, out.data(), 0.0, 1.0 / 5000, 0.0, 1.0 / 5000,
                                              5000, 1);
    // Positions and amounts came from the cached blocks and went back to them.
    MTemp first = MTemp::GetBuffer(5000 * 4);
    MTemp second = MTemp::GetBuffer(5000 * 4);
    // Either order will do: only the reuse of the two blocks matters, not which one is handed out
    // first.
    EXPECT_TRUE((first.GetData() == blocks[0] && second.GetData() == blocks[1]) ||
                (first.GetData() == blocks[1] && second.GetData() == blocks[0]));
}

//==============================================================================
// Square-root ratio scale

TEST(MValueScaleSqrTTest, TheRatioIsTheSquareRootOfTheLinearPosition)
{
    using Value = MValueScaleSqrT<MValueNumber<double, double, 0, 0>>;
    // The root of 0.25 is 0.5, and the way back squares the ratio.
    Value value(Value::StorageType(0.25), 0.0, 1.0);
    EXPECT_DOUBLE_EQ(value.GetRatio(), 0.5);
    EXPECT_DOUBLE_EQ(value.RatioToValue(0.5), 0.25);
    // A negative position has no real root and gives 0.
    EXPECT_EQ(value.ConvertRatio(-0.1), 0.0);
    Value ranged(Value::StorageType(5.0), 0.0, 20.0);
    // 5 lies at 5/20 = 0.25 of the range, whose root is 0.5.
    EXPECT_DOUBLE_EQ(ranged.GetRatio(), 0.5);

    float floats[] = {0.5f, 3.0f};
    double doubles[] = {0.5, -2.0};
    // The arrays are squared in place and without limits: 3 becomes 9, and -2 becomes 4.
    value.ConvertRatioBackArray(floats, 2);
    value.ConvertRatioBackArray(doubles, 2);
    EXPECT_EQ(floats[0], 0.25f);
    EXPECT_EQ(floats[1], 9.0f);
    EXPECT_EQ(doubles[1], 4.0);

    // The step is taken on the ratio and not on the value: 0.5 becomes 0.501, so the value goes
    // from 0.25 to 0.251001.
    EXPECT_TRUE(value.Increase(4));
    EXPECT_NEAR(value.GetRatio(), 0.501, 1e-12);
    EXPECT_NEAR(value.GetValue(), 0.501 * 0.501, 1e-12);
    value.SetValue(1.0);
    EXPECT_FALSE(value.Increase(4)) << "held at the top";
}
