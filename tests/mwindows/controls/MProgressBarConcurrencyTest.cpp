#include "mwindows/controls/MProgressBar.h"

#include "kernel/MProgressWindowOrBar.h"
#include "kernel/MStringFormatter.h"
#include "mwindows/controls/MProgressLabel.h"
#include "mwindows/controls/MStatic.h"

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

    do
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
    } while (!done.load());
    writer.join();
    fixture.Gui.Windows.OnFrameTimer();

    EXPECT_EQ(fixture.Services.PassesAwayFromGUIThread.load(), 0) << "the worker never runs an event pass";
    EXPECT_EQ(fixture.Services.Passes.load(), 0) << "and nothing ran one on its behalf";
    EXPECT_EQ(bar.GetValue(), 1000);
    EXPECT_EQ(bar.GetPercentage(), 100);
    EXPECT_FALSE(bar.Flags.InvalidationQueued) << "the last queued repaint was taken by the GUI pass";

    // Back on the GUI thread the forced update runs its pass at once.
    bar.SetValue(500, 1);
    EXPECT_EQ(fixture.Services.Passes.load(), 1);
}
} // namespace

namespace
{
TEST(MProgressWindowOrBarConcurrencyTest, TheDownloadThreadReportsIntoTheStatusLine)
{
    MControlFixture fixture;
    auto& status = *new MStatic(fixture.Window, "Status", MContent("Idle", MSet<char>(0x18)), 0);
    auto& bar = *new MProgressBar(fixture.Window, "Bar", 0, 100);
    MProgressLabel label(status);
    MProgressWindowOrBar progress(nullptr, &label, &bar);
    fixture.Show();

    std::atomic<bool> done{false};
    std::thread download([&] {
        for (int i = 0; i <= 300; ++i)
            progress.SetAll(MStringT<60>::Format("Package {0}").arg(i), 0, 300, i, i % 50 == 0, 0);
        done.store(true);
    });
    do
    {
        // The GUI thread reports too (a second bar of the same wrapper would do the same) and paints.
        progress.SetTextAndUpdateIfNeeded("Checking", 0);
        fixture.Gui.Windows.OnFrameTimer();
        fixture.Gui.System->PaintPending();
    } while (!done.load());
    download.join();
    fixture.Gui.Windows.OnFrameTimer();
    EXPECT_EQ(fixture.Services.PassesAwayFromGUIThread.load(), 0);
    EXPECT_EQ(bar.GetValue(), 300);
}
} // namespace
