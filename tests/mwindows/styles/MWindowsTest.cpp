#include "mwindows/styles/MWindows.h"

#include "kernel/MException.h"
#include "mwindows/core/MClock.h"
#include "mwindows/core/MControl.h"
#include "platform/MTimer.h"

#include "../support/MTestClock.h"
#include "../support/MTestGUI.h"
#include "../support/MTestPrinters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

//==============================================================================
// The GUI singleton as the window system's client: start-up, events, DPI changes, resizing
// and modal loops reaching the controls through the headless window system.
//==============================================================================

namespace
{
class FailingWindowSystem : public MTestWindowSystem
{
public:
    explicit FailingWindowSystem(bool& destroyed) : Destroyed(destroyed) {}
    ~FailingWindowSystem() override { Destroyed = true; }
    void Initialize(MWindowSystemClient&) override { throw MException("", "No display.", 0); }
    // Refers to the test's own variable, so the flag can still be read once the window system is
    // gone.
    bool& Destroyed;
};

/** Records the events that reach it. */
class EventLog : public MControl
{
public:
    using MControl::MControl;
    int Event(const MSystemEventParams& event) override
    {
        Types.push_back(event.Type);
        // Ends the modal loop in the test that posts "key 27". The type is logged first, so the
        // closing key appears in Types too.
        if (event.Type == MSystemEventType::KeyDown && event.KeyCode == MKeyCode::Escape)
            EndModal(MModalValue::Cancel);
        return 1;
    }
    std::vector<int> Types;
};
} // namespace

TEST(MWindowsTest, InitializeTakesTheWindowSystemAndItsLargestScale)
{
    MWindows windows;
    auto system = std::make_unique<MTestWindowSystem>();
    // Right and bottom edges are inclusive: the second screen spans 1920 to 4799, which is 2880
    // pixels. Factors pair with screens by index, so that one has 2.0, the larger value expected
    // in IntegerScale.
    system->Screens = {MRectT<int>(0, 0, 1919, 1079), MRectT<int>(1920, 0, 4799, 1799)};
    system->ScreenFactors = {1.0, 2.0};
    // Taken before the move, which leaves system null.
    MTestWindowSystem* kept = system.get();
    windows.Initialize(std::move(system));
    EXPECT_EQ(windows.GetWindowSystem(), kept);
    EXPECT_EQ(windows.IntegerScale, 2);
    EXPECT_EQ(MWindows::Instance, &windows);
    windows.Initialize(std::make_unique<MTestWindowSystem>());
    EXPECT_EQ(windows.GetWindowSystem(), kept) << "a window system already stored stays";
}

TEST(MWindowsTest, AWindowSystemThatFailsToStartIsDeletedAndTheFailurePassesOn)
{
    MWindows windows;
    bool destroyed = false;
    EXPECT_THROW(windows.Initialize(std::make_unique<FailingWindowSystem>(destroyed)), MException);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(windows.GetWindowSystem(), nullptr);
}

TEST(MWindowsTest, ScriptedEventsReachTheWindowAfterItsStyle)
{
    MTestGUI gui;
    auto& window = gui.MakeWindow<EventLog>("w", MVector2DT<int>(100, 100));
    gui.Show(window);
    gui.System->PostScript(window, R"(
        press 10 20        # a left press
        release 10 20
        move 30 40
        wheel -120 30 40
        key 9
        char a
    )");
    gui.System->RunQueue();
    const std::vector<int> expected{MSystemEventType::LeftButtonDown, MSystemEventType::LeftButtonUp,
                                    MSystemEventType::MouseMove,      MSystemEventType::Wheel,
                                    MSystemEventType::KeyDown,        MSystemEventType::Character};
    // Entering, activation and focus events come in between; the scripted ones arrive in order.
    const auto scripted = [&expected](const std::vector<int>& types) {
        std::vector<int> kept;
        // Only types outside the expected list are dropped, so a scripted type that arrived twice
        // or out of order would still fail the comparison.
        for (int type : types)
            if (std::find(expected.begin(), expected.end(), type) != expected.end())
                kept.push_back(type);
        return kept;
    };
    EXPECT_EQ(scripted(window.Types), expected);
    EXPECT_EQ(scripted(gui.Style.EventTypes), expected) << "the style sees every event first";
    EXPECT_EQ(gui.System->FramePasses, 6) << "one frame pass after each event";
    // An unknown command is rejected while the script is posted, before the queue runs.
    EXPECT_THROW(gui.System->PostScript(window, "jump 1 2"), std::invalid_argument);
}

TEST(MWindowsTest, ModalLoopsRunFromTheQueueAndTheFirstResultStands)
{
    MTestGUI gui;
    // 1000 ms / 40 frames gives the 25 ms that the DoModal call record must show.
    MWindows::FPS = 40;
    auto& dialog = gui.MakeWindow<EventLog>("dialog", MVector2DT<int>(100, 60));
    gui.Show(dialog);
    gui.System->PostScript(dialog, "key 27");
    gui.System->PostAction([&] { dialog.EndModal(MModalValue::Ok); }); // not reached
    EXPECT_EQ(dialog.DoModal(), MModalValue::Cancel);
    EXPECT_EQ(gui.System->CallsOf("DoModal"), std::vector<std::string>{"DoModal dialog 25ms"});
    EXPECT_FALSE(gui.System->Queue.empty()) << "the loop stopped at the first result";
    // Drops the action left behind; otherwise the later DoModal of the other window would find it
    // and not start with an empty queue.
    gui.System->Queue.clear();
    // Goes to the window system directly, with a different value, so an overwritten result would
    // show.
    gui.System->EndModal(dialog, MModalValue::Ok);
    EXPECT_EQ(dialog.ModalResult, MModalValue::Cancel) << "a second EndModal leaves the first result";

    auto& other = gui.MakeWindow<EventLog>("other", MVector2DT<int>(100, 60));
    gui.Show(other);
    EXPECT_EQ(other.DoModal(), MModalValue::Cancel);
    EXPECT_EQ(gui.System->CallsOf("DoModal ran dry").size(), 1u) << "an empty script closes the dialog as cancelled";
}

TEST(MWindowsTest, ADPIChangeAndAResizeFromThePlatformReachTheWindow)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(300, 200));
    gui.Show(window);
    // 500 by 300 matches neither the starting 300 by 200 nor its double, so the checks below can
    // only pass if the resize itself arrived.
    gui.System->PostScript(window, "dpi 2\nresize 500 300");
    gui.System->RunQueue();
    EXPECT_DOUBLE_EQ(window.DPIFactor, 2.0);
    EXPECT_EQ(window.Size, MVector2DT<int>(500, 300));
    EXPECT_EQ(gui.System->Find(window)->Surface.Size, MVector2DT<int>(500, 300)) << "the surface follows the window";
}

TEST(MWindowsTest, TheGUIClockCanBeDrivenByATest)
{
    const std::int64_t real = MGUIClock::Milliseconds();
    // The bound is 600 million seconds, about 19 years after the start of 2001.
    EXPECT_GT(real, 600000000000LL) << "milliseconds since 2001, well past 2020";
    {
        // Replaces the clock for this block only; leaving the scope restores the system clock.
        MTestClock clock(5000);
        EXPECT_EQ(MGUIClock::Milliseconds(), 5000);
        clock.Advance(100);
        EXPECT_EQ(MGUIClock::Milliseconds(), 5100);
    }
    // Equality is allowed because both readings may fall within the same millisecond.
    EXPECT_GE(MGUIClock::Milliseconds(), real) << "the system clock comes back";
}

TEST(MWindowsTest, TheFrameTimersWakeTheLoopOnlyWhileAPassIsDue)
{
    // The singleton's frame timer and a modal loop's run only work that is waiting: at rest the
    // loop sleeps until its other timers; whatever is queued or invalid makes it wake within a
    // frame, and the pass that does the work lets it sleep again.
    MTestGUI gui;
    MWindows::FPS = 40;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(100, 60));
    MControl& child = MTestGUI::Place(window, "child", MRectT<int>(10, 10, 49, 29));
    gui.Show(window);
    MTimer modalFrame;
    gui.Windows.AttachFrameTimer(modalFrame);
    modalFrame.Start(25);
    // Works off what showing the window left pending, so that the checks below start from rest.
    gui.Windows.ProcessEvents();
    // 1000 is the upper limit of the wait, so getting exactly 1000 means no timer asks for an
    // earlier wake-up, although modalFrame is running at 25 ms.
    const auto wait = [] { return MTimerQueue::Get().GetWaitMilliseconds(1000); };
    ASSERT_EQ(wait(), 1000) << "at rest";
    ASSERT_FALSE(gui.Windows.IsPassDue());

    class Target : public MEventTarget
    {
    public:
        void OnQueued(MOnNotifyParams&) { ++Runs; }
        int Runs = 0;
    } target;
    MEvent<MOnNotifyParams> queued;
    queued.Add(&target, &Target::OnQueued);
    // Three separate ways to make a pass due. Each is run from rest and must be finished by one
    // ProcessEvents call, or the next entry would start with work pending.
    const std::vector<std::pair<const char*, std::function<void()>>> work = {
        {"an event queued for the pass", [&] { queued.Execute(MEventProcessor::Global, MOnNotifyParams()); }},
        {"a control invalidated", [&] { child.Invalidate(); }},
        {"a control queued for invalidation", [&] { gui.Windows.QueueInvalidation(child); }},
    };
    for (const auto& [what, make] : work)
    {
        SCOPED_TRACE(what);
        make();
        EXPECT_TRUE(gui.Windows.IsPassDue());
        // An upper bound, since part of the 25 ms frame may already have passed.
        EXPECT_LE(wait(), 25);
        gui.Windows.ProcessEvents();
        EXPECT_FALSE(gui.Windows.IsPassDue());
        EXPECT_EQ(wait(), 1000) << "the pass did the work";
    }
    // Only the first entry queues the event, so one run also shows that the two later passes did
    // not repeat it.
    EXPECT_EQ(target.Runs, 1);
    modalFrame.Stop();
}
