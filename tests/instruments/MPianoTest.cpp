/*
 * Drives a piano in a test window through direct calls and hand-made window events, then checks
 * its key rectangles, selection, scroll position, zoom and repaint flags. Make has to come first,
 * since it creates the window and the piano that Paint and Send use. Events go straight to the
 * piano, and the click test runs the global event queue before it reads its counters. Paint
 * completes outstanding repaints, so a flag set afterwards comes from the step under test.
 */
#include "instruments/MPiano.h"

#include "kernel/MEvent.h"
#include "mwindows/controls/MZoomer.h"
#include "mwindows/styles/MWindows.h"

#include "../mwindows/support/MTestClock.h"
#include "../mwindows/support/MTestGUI.h"

#include <gtest/gtest.h>

#include <string>

//==============================================================================
// The piano keyboard on the fixed-metric test style (lengths 1:1): its keys, labels, scrolling
// and zoom, clicks and repaints.
//==============================================================================

namespace
{
struct Counter : MEventTarget
{
    void OnEvent(MOnNotifyParams&) { ++Count; }
    int Count = 0;
};

class MPianoTest : public ::testing::Test
{
protected:
    /** A shown 600 x 100 window whose client area is a piano in the mode, painted once. */
    MPiano& Make(MPianoScrollMode::Enum mode)
    {
        Window = &Gui.MakeWindow("w", MVector2DT<int>(600, 100));
        Piano = new MPiano(*Window, "Piano", mode);
        Window->SetClientLayout(Piano);
        Gui.Show(*Window);
        Paint();
        return *Piano;
    }

    // The order matters: the window is marked, the queued invalidations are passed on, and only
    // then is there something for PaintPending to draw.
    void Paint()
    {
        Window->Invalidate();
        Gui.Windows.PerformQueuedInvalidations();
        Gui.System->PaintPending();
    }

    /** A window event at the piano's local position. */
    int Send(int type, MVector2DT<int> local, int wheel = 0, std::uint8_t flags = 0)
    {
        MSystemEventParams event;
        event.Control = Piano;
        event.Type = type;
        // Key rectangles are relative to the piano but events carry window coordinates, so the
        // piano's offset is added here.
        event.Position = MVector2DT<int>(Piano->WindowPosition.X + local.X, Piano->WindowPosition.Y + local.Y);
        event.WheelDelta = wheel;
        event.Flags = flags;
        return Piano->Event(event);
    }

    MTestGUI Gui;
    // Null until Make has run, so neither Paint nor Send may be called before it.
    MControl* Window = nullptr;
    MPiano* Piano = nullptr;
};

TEST_F(MPianoTest, TheKeyboardHas128KeysInElevenLabelledOctaves)
{
    MPiano& piano = Make(MPianoScrollMode::None);
    // 128 keys at twelve per octave give ten full strips and an eleventh with the eight keys 120
    // to 127, hence label indexes 0 to 10.
    ASSERT_EQ(piano.UpperKeyRects.size(), 128u);
    EXPECT_EQ(piano.GetOctaveLabel(0).GetSTDString(), "C-1");
    EXPECT_EQ(piano.GetOctaveLabel(10).GetSTDString(), "C9");
    EXPECT_EQ(piano.GetOctaveLabel(60 / 12).GetSTDString(), "C4") << "key 60 lies in the strip of C4";
    piano.OctaveNames = {MStringT<60>("low")};
    EXPECT_EQ(piano.GetOctaveLabel(0).GetSTDString(), "low");
    // Black keys have no lower zone; white keys are one pixel apart there, E and B above too.
    EXPECT_TRUE(piano.LowerKeyRects[1].Right < piano.LowerKeyRects[1].Left);
    // Right is inclusive, so + 2 leaves one free pixel: if key 0 ends at 10, pixel 11 is the gap
    // and key 2 starts at 12.
    EXPECT_EQ(piano.LowerKeyRects[2].Left, piano.LowerKeyRects[0].Right + 2);
    EXPECT_EQ(piano.UpperKeyRects[5].Left, piano.UpperKeyRects[4].Right + 2);
    EXPECT_EQ(piano.UpperKeyRects[0].Left, piano.ClientRect.Left);
}

TEST_F(MPianoTest, AClickSelectsTheKeyAndAlwaysReportsThePress)
{
    MPiano& piano = Make(MPianoScrollMode::None);
    Counter presses, changes;
    piano.OnKeyPress.Add(&presses, &Counter::OnEvent);
    piano.OnChange.Add(&changes, &Counter::OnEvent);
    const MRectT<int> key = piano.LowerKeyRects[62];
    // One pixel above the bottom edge lies in the lower zone, where no black key can take the
    // click.
    Send(MSystemEventType::LeftButtonDown, MVector2DT<int>(key.Left + 1, key.Bottom - 1));
    Send(MSystemEventType::LeftButtonDown, MVector2DT<int>(key.Left + 1, key.Bottom - 1));
    // The pixel between two white keys in the lower zone belongs to no key.
    Send(MSystemEventType::LeftButtonDown, MVector2DT<int>(key.Right + 1, key.Bottom - 1));
    MEventProcessor::Global.ExecuteEvents();
    // The press in the gap is reported but leaves the selection at 62. Three presses therefore
    // give a single change, from the first one.
    EXPECT_EQ(piano.Selected.Get(), 62);
    EXPECT_EQ(changes.Count, 1);
    EXPECT_EQ(presses.Count, 3);

    std::uint8_t marks[128] = {};
    piano.MarkedKeys = marks;
    // With an array attached, a click toggles the key's entry: 62 is hit twice and goes 0, 1, 0,
    // while 64 is hit once and stays at 1.
    Send(MSystemEventType::LeftButtonDown, MVector2DT<int>(key.Left + 1, key.Bottom - 1));
    Send(MSystemEventType::LeftButtonDown, MVector2DT<int>(piano.LowerKeyRects[64].Left + 1, key.Bottom - 1));
    Send(MSystemEventType::LeftButtonDown, MVector2DT<int>(key.Left + 1, key.Bottom - 1));
    EXPECT_EQ(marks[62], 0);
    EXPECT_EQ(marks[64], 1);
    // The piano belongs to the fixture and outlives this local array, so the pointer must be
    // cleared before the test returns.
    piano.MarkedKeys = nullptr;
}

TEST_F(MPianoTest, TheWheelScrollsTwentyPixelsAStep)
{
    MPiano& piano = Make(MPianoScrollMode::BorderButtons);
    piano.SetScrollBarPosition(300);
    // A delta of 60 moves one full step, 300 + 20 = 320, yet -360 moves only three, 320 - 60 =
    // 260. This fits steps of 120 in which a smaller turn still counts as one.
    Send(MSystemEventType::Wheel, MVector2DT<int>(5, 5), 60);
    EXPECT_EQ(piano.GetScrollPosition(), 320);
    Send(MSystemEventType::Wheel, MVector2DT<int>(5, 5), -360);
    EXPECT_EQ(piano.GetScrollPosition(), 260);
    piano.SetScrollBarPosition(-50);
    EXPECT_EQ(piano.GetScrollPosition(), 0);
    piano.SetScrollBarPosition(100000);
    // The furthest position puts the last pixel of the keyboard at the right edge of the view. The
    // + 1 turns the inclusive rectangle into a width.
    EXPECT_EQ(piano.GetScrollPosition(), piano.GetTotalWidth() - (piano.ClientRect.Right - piano.ClientRect.Left + 1));
}

TEST_F(MPianoTest, ZoomStaysBetweenOneAndSixteen)
{
    MPiano& piano = Make(MPianoScrollMode::Zoomer);
    MOnNotifyParams params;
    // Twenty calls are more than the fifteen needed to get from 1 to 16 even in steps of one, so
    // the limit is really reached.
    for (int i = 0; i < 20; ++i)
        piano.OnZoomIn(params);
    EXPECT_EQ(piano.Zoom.Get(), 16);
    for (int i = 0; i < 20; ++i)
        piano.OnZoomOut(params);
    EXPECT_EQ(piano.Zoom.Get(), 1);
    Send(MSystemEventType::Wheel, MVector2DT<int>(5, 5), 120, MSystemEventFlags::Command);
    EXPECT_EQ(piano.Zoom.Get(), 2) << "Command and the wheel zoom through the zoomer";
}

TEST_F(MPianoTest, SelectingTheSameKeyNeitherRepaintsNorScrolls)
{
    MPiano& piano = Make(MPianoScrollMode::BorderButtons);
    piano.SetSelected(MTypeStorage<int, int>(100), 1);
    const int position = piano.GetScrollPosition();
    EXPECT_GT(position, 0) << "key 100 was scrolled into view";
    Paint();
    ASSERT_FALSE(piano.InvalidPending);
    // Moves the view away from key 100 and paints, so that a repeated selection that wrongly
    // scrolled or repainted would show in the checks below.
    piano.SetScrollBarPosition(0);
    Paint();
    piano.SetSelected(MTypeStorage<int, int>(100), 1);
    EXPECT_FALSE(piano.InvalidPending);
    EXPECT_EQ(piano.GetScrollPosition(), 0);
    // The counter-check: a different key does ask for a repaint, so the flag above was not false
    // merely because selecting never sets it.
    piano.SetSelected(MTypeStorage<int, int>(101), 0);
    EXPECT_TRUE(piano.InvalidPending);
}

TEST_F(MPianoTest, AnIdlePianoAsksForNoPaint)
{
    MTestClock clock;
    MPiano& piano = Make(MPianoScrollMode::Zoomer);
    Paint();
    EXPECT_FALSE(piano.InvalidPending) << "painting asks for no further paint";
    EXPECT_FALSE(Window->WindowInvalidPending);
    // Moves time on and runs the queue, so that a repaint requested by anything waiting on the
    // clock would show in the window's flag.
    clock.Advance(1000);
    Gui.System->RunQueue();
    Gui.Windows.PerformQueuedInvalidations();
    EXPECT_FALSE(Window->WindowInvalidPending);
}
} // namespace
