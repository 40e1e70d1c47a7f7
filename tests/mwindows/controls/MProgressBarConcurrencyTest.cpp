#include "mwindows/controls/MProgressBar.h"

#include "MControlFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

//==============================================================================
// A download thread drives the bar while the GUI thread paints it and runs its passes: values
// never tear, the worker never runs an event pass, and its repaints reach the GUI pass.
//==============================================================================

namespace
{
TEST(MProgressBarConcurrencyTest, AWriterThreadLeavesPaintingAndPassesToTheGUIThread)
{
    MControlFixture fixture;
    auto& bar = *new MProgressBar(fixture.Window, "Download", 0, 1000);
    fixture.Show();
    fixture.Clock.Advance(1000);

    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 1; i <= 1000; ++i)
        {
            if (i % 100 == 0)
                bar.SetAll(0, 1000, i, 1);
            else if (i % 2 == 0)
                bar.SetValue(i, 0);
            else
                bar.Increase(1, 1);
        }
        done.store(true);
    });

    int passes = 0;
    while (!done.load())
    {
        // The GUI thread's frame pass: queued repaints, then painting, as the window system does.
        fixture.Gui.Windows.OnFrameTimer();
        fixture.Gui.System->PaintPending();
        const double value = bar.GetValue();
        EXPECT_GE(value, 0);
        EXPECT_LE(value, 1000);
        const int percentage = bar.GetPercentage();
        EXPECT_GE(percentage, 0);
        EXPECT_LE(percentage, 100);
        ++passes;
    }
    writer.join();
    fixture.Gui.Windows.OnFrameTimer();

    EXPECT_EQ(fixture.Services.PassesAwayFromGUIThread.load(), 0) << "the worker never runs an event pass";
    EXPECT_EQ(fixture.Services.Passes.load(), 0) << "and nothing ran one on its behalf";
    EXPECT_EQ(bar.GetValue(), 1000);
    EXPECT_EQ(bar.GetPercentage(), 100);
    EXPECT_FALSE(bar.Flags.InvalidationQueued) << "the last queued repaint was taken by the GUI pass";
    EXPECT_GT(passes, 0);

    // Back on the GUI thread the forced update runs its pass at once.
    bar.SetValue(500, 1);
    EXPECT_EQ(fixture.Services.Passes.load(), 1);
}
} // namespace
