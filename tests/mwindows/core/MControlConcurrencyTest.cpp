/*
 * Three worker threads keep asking 16 controls to repaint while the main thread delivers the
 * queued requests and paints. The workers share the control list, a stop flag and a request
 * counter with the main thread; the last two are atomic. Once enough passes and requests have
 * overlapped, the workers are stopped and joined, and one last pass runs before the paint counts
 * are checked.
 */
#include "mwindows/core/MControl.h"
#include "mwindows/core/MRenderer.h"
#include "mwindows/styles/MWindows.h"

#include "../support/MTestGUI.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

//==============================================================================
// Invalidation from other threads while the GUI thread runs its passes (queued invalidations,
// window rectangles to the window system, painting). Meant to run under ThreadSanitizer.
//==============================================================================

namespace
{
/** Counts its paints (on the GUI thread). */
class CountingControl : public MControl
{
public:
    using MControl::MControl;
    void Paint(MDrawer&) override { ++Paints; }
    // A plain int is enough: the main thread alone paints, resets and reads it.
    int Paints = 0;
};
} // namespace

TEST(MControlConcurrencyTest, OtherThreadsInvalidateWhileTheGUIThreadPaints)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(200, 200));
    std::vector<CountingControl*> controls;
    for (int i = 0; i < 16; ++i)
    {
        auto* control = new CountingControl(window, "c");
        control->Flags.AutoSize = false;
        control->Position = MVector2DT<int>((i % 4) * 50, (i / 4) * 50);
        control->Size = MVector2DT<int>(40, 40);
        controls.push_back(control);
    }
    gui.Show(window);
    gui.Windows.PerformQueuedInvalidations();
    gui.System->PaintPending();
    // Showing the window has already painted the controls. Without this reset the final check
    // would pass even if no request from a worker arrived.
    for (CountingControl* control : controls)
        control->Paints = 0;

    std::atomic<bool> stop{false};
    std::atomic<int> requests{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; !stop.load(); ++i)
            {
                // 7 and 16 have no common factor, so 16 successive steps take a worker to each
                // control once; t shifts the starting point.
                CountingControl& control = *controls[(i * 7 + t) % controls.size()];
                if (i % 3 == 0)
                    control.Invalidate(MRectT<int>(1, 1, 5, 5));
                else if (i % 3 == 1)
                    control.Invalidate();
                else
                {
                    // A renderer may be asked directly, under the painting lock.
                    MLockerT<1> locker(MControl::MPaintingInfo::Lock);
                    window.Renderer->InvalidateControl(control, MRectT<int>(0, 0, 3, 3));
                }
                requests.fetch_add(1);
                if (i % 64 == 0)
                    std::this_thread::yield();
            }
        });

    // Runs at least 300 passes and goes on until 3000 requests were made, but gives up after about
    // 100000 passes so that stalled workers cannot hang the test.
    for (int pass = 0; pass < 300 || requests.load() < 3000; ++pass)
    {
        gui.Windows.PerformQueuedInvalidations();
        gui.System->PaintPending();
        if (pass > 100000)
            break;
    }
    stop.store(true);
    for (std::thread& worker : workers)
        worker.join();
    // Requests made after the loop's last pass are still queued, so they are delivered once more
    // after the join.
    gui.Windows.PerformQueuedInvalidations();
    gui.System->PaintPending();

    for (CountingControl* control : controls)
        EXPECT_GT(control->Paints, 0) << "every control invalidated from another thread was repainted";
}
