// Work that another thread hands the GUI thread ends the wait of the GUI thread's loop at once:
// the loops wait on the timers' wake-up handle beside the display, and the frame timers, which
// let a loop at rest sleep, would otherwise run the work only with the loop's next timer.

#include "mwindows/styles/MWindows.h"

#include "mwindows/core/MControl.h"
#include "platform/MTimer.h"

#include "../support/MTestGUI.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include <poll.h>

namespace
{
/** Whether the wake-up handle becomes readable within `milliseconds`, as a loop waits on it. */
bool WokenWithin(int milliseconds)
{
    pollfd handle{MTimerQueue::GetWakeUpHandle(), POLLIN, 0};
    return ::poll(&handle, 1, milliseconds) == 1 && (handle.revents & POLLIN) != 0;
}

class Target : public MEventTarget
{
public:
    void OnQueued(MOnNotifyParams&) { ++Runs; }
    int Runs = 0;
};
} // namespace

TEST(MWindowsWakeUpTest, WorkQueuedByAnotherThreadWakesTheWaitingLoopAndTheGUIThreadsOwnDoesNot)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(100, 60));
    MControl& child = MTestGUI::Place(window, "child", MRectT<int>(10, 10, 49, 29));
    gui.Show(window);
    gui.Windows.ProcessEvents();
    Target target;
    MEvent<MOnNotifyParams> queued;
    queued.Add(&target, &Target::OnQueued);
    ASSERT_GE(MTimerQueue::GetWakeUpHandle(), 0);

    const std::vector<std::pair<const char*, std::function<void()>>> work = {
        {"an event queued for the pass", [&] { queued.Execute(MEventProcessor::Global, MOnNotifyParams()); }},
        {"a control invalidated", [&] { child.Invalidate(); }},
    };
    for (const auto& [what, make] : work)
    {
        SCOPED_TRACE(what);
        MTimerQueue::TakeWakeUps();
        make();
        EXPECT_FALSE(WokenWithin(0)) << "the GUI thread looks at its own work before it waits";
        gui.Windows.ProcessEvents();

        MTimerQueue::TakeWakeUps();
        // The loop waits as long as a test may take; the other thread's work ends the wait.
        std::thread other(make);
        EXPECT_TRUE(WokenWithin(10000));
        other.join();
        EXPECT_TRUE(gui.Windows.IsPassDue());
        gui.Windows.ProcessEvents();
        EXPECT_FALSE(gui.Windows.IsPassDue());
    }
    EXPECT_EQ(target.Runs, 2);
    MTimerQueue::TakeWakeUps();
}
