/*
 * Exercises the progress wrapper in its inline form, where reports go to a status label and a bar
 * instead of a window of their own. A report stores its text at once, while the repaint is
 * throttled by the wrapper's own replaceable clock. The bar keeps a second throttle on the
 * fixture's GUI clock, so the two times are moved separately.
 */
#include "kernel/MProgressWindowOrBar.h"

#include "mwindows/controls/MProgressBar.h"
#include "mwindows/controls/MProgressLabel.h"
#include "mwindows/controls/MStatic.h"

#include "MControlFixture.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
/** The wrapper's clock, moved by the test. */
std::atomic<long long> Now{5000000};
// The wrapper takes a plain function pointer, so the time it reads has to live outside the
// fixture. The value carries over from one test to the next, which is why tests move it by
// differences.
long long ReadNow() noexcept
{
    return Now.load();
}

/** The inline form over a status text and a bar of a shown window, on the test's clock. */
class MProgressWindowOrBarTest : public ::testing::Test
{
protected:
    MProgressWindowOrBarTest()
        : Status(*new MStatic(Fixture.Window, "Status", MContent("Idle", MSet<char>(0x18)), 0)),
          Bar(*new MProgressBar(Fixture.Window, "Bar", 0, 100)), Label(Status), Progress(nullptr, &Label, &Bar)
    {
        // The clock is shared by all wrappers; the destructor puts the previous one back so that
        // later tests do not run on Now.
        Previous = MProgressWindowOrBar::Clock;
        MProgressWindowOrBar::Clock = &ReadNow;
        Fixture.Show();
    }
    ~MProgressWindowOrBarTest() override { MProgressWindowOrBar::Clock = Previous; }

    int Passes() const { return Fixture.Services.Passes.load(); }
    std::string Shown() { return Status.Content.GetText().GetSTDString(); }

    // The declaration order matters: Status and Bar need the window, Label needs Status, and
    // Progress keeps the addresses of Label and Bar.
    MControlFixture Fixture;
    MStatic& Status;
    MProgressBar& Bar;
    MProgressLabel Label;
    MProgressWindowOrBar Progress;
    long long (*Previous)() noexcept = nullptr;
};

TEST_F(MProgressWindowOrBarTest, LabelRepaintsAtMostEveryHundredMillisecondsUnlessForced)
{
    Progress.SetTextAndUpdateIfNeeded("Downloading", 0);
    EXPECT_EQ(Shown(), "Downloading");
    EXPECT_EQ(Passes(), 1) << "the first report repaints";
    Now += 50;
    Progress.SetTextAndUpdateIfNeeded("Downloading 2", 0);
    EXPECT_EQ(Shown(), "Downloading 2") << "the text is always stored";
    EXPECT_EQ(Passes(), 1) << "50 ms later: no repaint";
    Progress.SetTextAndUpdateIfNeeded("Downloading 3", 1);
    EXPECT_EQ(Passes(), 2) << "forced";
    // This report comes 100 ms after the forced one, which is just enough for an unforced repaint.
    Now += 100;
    Progress.SetTextAndUpdateIfNeeded("Downloading 4", 0);
    EXPECT_EQ(Passes(), 3);
}

TEST_F(MProgressWindowOrBarTest, AClockSetBackAlsoAllowsARepaint)
{
    Progress.SetTextAndUpdateIfNeeded("a", 1);
    // 150 ms before the last repaint is far enough away; the further 50 ms below is not.
    Now -= 150;
    Progress.SetTextAndUpdateIfNeeded("b", 0);
    EXPECT_EQ(Passes(), 2) << "the difference counts in either direction";
    Now -= 50;
    Progress.SetTextAndUpdateIfNeeded("c", 0);
    EXPECT_EQ(Passes(), 2);
}

TEST_F(MProgressWindowOrBarTest, SetAllReportsIntoLabelAndBar)
{
    // Moves the bar's clock, which is not the wrapper's, past the bar's start throttle.
    Fixture.Clock.Advance(200);
    Progress.SetAll("Installing", 0, 40, 10, true, 0);
    EXPECT_EQ(Shown(), "Installing");
    EXPECT_EQ(Bar.GetMaximum(), 40);
    EXPECT_EQ(Bar.GetPercentage(), 25);

    // With no window, label or bar attached, reports have nowhere to go and must simply return.
    MProgressWindowOrBar nothing;
    nothing.SetAll("Nothing", 0, 10, 5, true, 0);
    nothing.SetTextAndUpdateIfNeeded("Nothing", 1);
}
} // namespace
