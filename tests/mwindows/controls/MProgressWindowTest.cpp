/*
 * Tests the multi-level progress window: how level values combine into what the bars show, how
 * reports are throttled, how times are estimated, and how a cancel ends an operation. Reports are
 * the way in for all of this; one stores its value, updates the statistics, may repaint, and
 * flushes input, which is where a click on Cancel is noticed. Once a cancel is confirmed, later
 * reports throw. The tests share a fixture that owns one window and swaps the source of seconds,
 * and they measure counts against a baseline taken beforehand.
 */
#include "mwindows/controls/MProgressWindow.h"

#include "kernel/MException.h"
#include "platform/MTimer.h"
#include "mwindows/controls/MPanel.h"
#include "mwindows/controls/MProgressBar.h"
#include "mwindows/controls/MStatic.h"

#include "DialogTestSupport.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>

//==============================================================================
// The progress window driven as a long operation drives it, with both of its clocks on virtual
// time: the GUI clock's milliseconds (repaint throttles) and the whole seconds of the elapsed
// time. Cancel is clicked and answered through the window system's queue, which a report's
// message flush delivers.
//==============================================================================

namespace
{
// Keeps its value from one test to the next, so tests move it by differences and check elapsed
// times, not absolute ones.
std::atomic<std::int64_t> NowSeconds{700000000};

std::int64_t ReadSeconds() noexcept
{
    return NowSeconds.load();
}

class MProgressWindowTest : public MDialogTest
{
protected:
    void SetUp() override
    {
        MDialogTest::SetUp();
        Previous = MProgressWindow::Seconds;
        // Replaced before a test creates its window, so that the operation's start time is read
        // from NowSeconds as well.
        MProgressWindow::Seconds = &ReadSeconds;
    }
    void TearDown() override
    {
        // The window is built on the base fixture's Window, so it has to go before the base is
        // torn down, and before the source of seconds changes back.
        Progress.reset();
        MProgressWindow::Seconds = Previous;
        MDialogTest::TearDown();
    }

    /** A shown window over 0 … 10 with the levels, cancellable. */
    MProgressWindow& Make(int levels, const char* caption = "Installing")
    {
        Progress = std::make_unique<MProgressWindow>(*Window, MContent("Copying files"), 0, 10, 0, 1, levels, caption);
        Progress->Show();
        return *Progress;
    }

    std::string Statistics() const { return Progress->Statistics->Content.GetText().GetSTDString(); }
    // The searched text contains the default caption of Make; a window made with another caption
    // would not be counted here.
    size_t Repaints() const { return Gui.System->CallsOf("Update Installing").size(); }

    /** Runs the report and returns the message of the MException it throws ("" for none). */
    template <class Report>
    static std::string Failure(Report report)
    {
        // The code is appended to the message so that one comparison checks both. Exceptions of
        // other types pass through and fail the test.
        try
        {
            report();
        }
        catch (const MException& exception)
        {
            return exception.GetMessage().GetSTDString() + " (" + std::to_string(exception.GetCode()) + ")";
        }
        return std::string();
    }

    std::unique_ptr<MProgressWindow> Progress;
    MProgressWindow::SecondsSource Previous = nullptr;
};
} // namespace

TEST_F(MProgressWindowTest, TheLevelCountIsHeldToOneToFourAndOnlyUsedLevelsShow)
{
    MProgressWindow& window = Make(2);
    // The counts run 1, 1, 4, 3, 1, so levels are both shown and hidden again along the way.
    const struct
    {
        int Asked;
        int Count;
    } cases[] = {{0, 1}, {-3, 1}, {9, 4}, {3, 3}, {1, 1}};
    for (const auto& c : cases)
    {
        window.SetProgressBarCount(c.Asked);
        EXPECT_EQ(window.GetBarCount(), c.Count) << c.Asked;
        // All four bars and texts exist whatever the count is; the count only switches their
        // visibility, so indexing past it is valid.
        for (int level = 0; level < MProgressWindow::MaximalLevels; ++level)
        {
            EXPECT_EQ(window.Bars[level]->Flags.Visible, level < c.Count) << c.Asked << " bar " << level;
            EXPECT_EQ(window.Infos[level]->Flags.Visible, level == 0 || level < c.Count) << c.Asked << " text " << level;
        }
    }
}

TEST_F(MProgressWindowTest, EachBarShowsItsValuePlusTheCompletedFractionOfTheLevelBelow)
{
    MProgressWindow& window = Make(2);
    // Level 1 stands at 5 of 0 to 10, which is half a unit of level 0, so the upper bar shows 3 +
    // 0.5.
    window.Set(3, 0, 1);
    window.Set(5, 1, 1);
    EXPECT_DOUBLE_EQ(window.Bars[0]->GetValue(), 3.5);
    EXPECT_DOUBLE_EQ(window.Bars[1]->GetValue(), 5);
    EXPECT_DOUBLE_EQ(window.LevelValues[0], 3) << "a deeper level leaves the level above alone";

    window.Set(4, 0, 1);
    EXPECT_DOUBLE_EQ(window.LevelValues[1], 0) << "a new value of level 0 starts level 1 again";
    EXPECT_DOUBLE_EQ(window.Bars[1]->GetValue(), 0);
    EXPECT_DOUBLE_EQ(window.Bars[0]->GetValue(), 4);

    // Two increases bring level 1 to 4 of 10, which adds 0.4 to the 4 of level 0.
    window.Increase(2, 1, 1);
    window.Increase(2, 1, 1);
    EXPECT_DOUBLE_EQ(window.Bars[0]->GetValue(), 4.4);

    window.Set(-5, 0, 1);
    EXPECT_DOUBLE_EQ(window.LevelValues[0], 0) << "below the range: the minimum";
    window.Set(50, 0, 1);
    EXPECT_DOUBLE_EQ(window.LevelValues[0], 10) << "above the range: the maximum";
    // Comparisons with NaN are false, so it is neither below nor above the range and has to be
    // sent to the minimum explicitly.
    window.Set(std::nan(""), 0, 1);
    EXPECT_DOUBLE_EQ(window.LevelValues[0], 0) << "no number: the minimum";

    // Level 0 is at 0 after the NaN report. Level 1 now runs from 0 to 4 and stands at 1, so the
    // upper bar shows 0 + 1/4.
    window.SetAll(MContent("Unpacking"), 0, 4, 1, 1, 1);
    EXPECT_DOUBLE_EQ(window.Bars[1]->GetMaximum(), 4);
    EXPECT_DOUBLE_EQ(window.Bars[0]->GetValue(), 0.25);
    EXPECT_EQ(window.Infos[1]->Content.GetText().GetSTDString(), "Unpacking");
}

TEST_F(MProgressWindowTest, ReportsRepaintAtMostEveryHundredMillisecondsUnlessForced)
{
    MProgressWindow& window = Make(1);
    Clock.Advance(200);
    // Showing the window may already have repainted it, so the counts below are relative to this
    // one.
    const size_t before = Repaints();
    window.Set(1, 0, 0);
    EXPECT_EQ(Repaints(), before + 1);
    Clock.Advance(50);
    window.Set(2, 0, 0);
    EXPECT_EQ(Repaints(), before + 1) << "50 ms later: no repaint";
    window.Set(3, 0, 1);
    EXPECT_EQ(Repaints(), before + 2) << "forced";
    // The forced repaint was the last one, so the clock is now 150 ms away from it, and the
    // direction does not matter.
    Clock.Advance(-150);
    window.Set(4, 0, 0);
    EXPECT_EQ(Repaints(), before + 3) << "a clock set back 150 ms also lets it through";
    window.Set(4, 0, 1);
    EXPECT_EQ(Repaints(), before + 3) << "an unchanged value does nothing, forced or not";

    // The clock has not moved since the last repaint, so the throttle is closed; the text is
    // stored all the same.
    window.SetText(MContent("Step 2"), 0, 0);
    EXPECT_EQ(window.Infos[0]->Content.GetText().GetSTDString(), "Step 2") << "a text is taken at once";
}

TEST_F(MProgressWindowTest, StatisticsShowElapsedEstimatedAndRemainingTime)
{
    MProgressWindow& window = Make(2);
    // At value 0 no fraction is done, so there is nothing to divide the elapsed time by and both
    // estimates stay blank.
    EXPECT_EQ(Statistics(), "Elapsed: 0 min, 0 sec\nEstimated: \nRemaining: ") << "nothing estimated before progress";
    // 60 seconds for 5 of 10 gives 60 / 0.5 = 120 seconds in total, which leaves 60.
    NowSeconds += 60;
    window.Set(5, 0, 1);
    EXPECT_EQ(Statistics(), "Elapsed: 1 min, 0 sec\nEstimated: 2 min, 0 sec\nRemaining: 1 min, 0 sec");
    EXPECT_EQ(window.Statistics->Content.Data().TextAlignment.GetBits(), 8);

    // Nested work starting a deeper level from its minimum does not restart the operation's time.
    window.Set(4, 1, 1);
    // The step to 4 makes this a real change, since reporting an unchanged value does nothing.
    // Level 1 ends at its minimum, so the fraction is 5 of 10 again and the times match those
    // above.
    window.Set(0, 1, 1);
    window.SetAll(MContent("Next file"), 0, 10, 0, 1, 1);
    EXPECT_EQ(Statistics(), "Elapsed: 1 min, 0 sec\nEstimated: 2 min, 0 sec\nRemaining: 1 min, 0 sec");

    // A clock set back shows no negative time.
    NowSeconds -= 120;
    // The clock now stands 60 seconds before the start. Elapsed time is held at 0, and the
    // estimate derived from it is 0 as well.
    window.UpdateStatistics();
    EXPECT_EQ(Statistics(), "Elapsed: 0 min, 0 sec\nEstimated: 0 min, 0 sec\nRemaining: 0 min, 0 sec");
    NowSeconds += 120;

    // Level 0 starting from its minimum is the operation starting over.
    window.Set(0, 0, 1);
    EXPECT_EQ(Statistics(), "Elapsed: 0 min, 0 sec\nEstimated: \nRemaining: ");
    NowSeconds += 30;
    // Level 0 is already at 0, yet a new range starting at its minimum restarts the time too.
    // Without the restart the refresh below would show 30 seconds.
    window.SetAll(MContent("Again"), 0, 10, 0, 0, 1);
    window.UpdateStatistics();
    EXPECT_EQ(Statistics(), "Elapsed: 0 min, 0 sec\nEstimated: \nRemaining: ");
}

TEST_F(MProgressWindowTest, TheStatisticsTimerTicksEverySecondOnTheGUIThreadsTimers)
{
    // The queue is shared, so the timers already running are counted first and the test looks at
    // the difference.
    MTimerQueue& timers = MTimerQueue::Get();
    MTimerQueue::TimePoint now = timers.Now();
    // The clock refers to a local variable; it has to be removed at the end of the test, before
    // that variable is gone.
    timers.SetClock([&now] { return now; });
    const int running = timers.GetCount();
    {
        MProgressWindow& window = Make(1);
        EXPECT_EQ(timers.GetCount(), running + 1);
        EXPECT_TRUE(window.IsRunning());
        // The timer runs on the queue's clock while the elapsed time comes from NowSeconds. A
        // single tick after 1000 ms therefore shows 7 seconds.
        NowSeconds += 7;
        now += std::chrono::milliseconds(999);
        timers.FireDue();
        EXPECT_EQ(Statistics(), "Elapsed: 0 min, 0 sec\nEstimated: \nRemaining: ") << "not yet a second";
        now += std::chrono::milliseconds(1);
        timers.FireDue();
        EXPECT_EQ(Statistics(), "Elapsed: 0 min, 7 sec\nEstimated: \nRemaining: ");
        // Leaving the block would not destroy the window, because the fixture owns it. The
        // reference above must not be used after this.
        Progress.reset();
    }
    EXPECT_EQ(timers.GetCount(), running) << "the timer stops with the window";
    timers.SetClock({});
}

TEST_F(MProgressWindowTest, AReportForALevelOutsideTheUsedOnesChangesNothing)
{
    MProgressWindow& window = Make(2);
    window.Set(5, 0, 1);
    window.SetText(MContent("Copying"), 1, 1);
    const std::string statistics = Statistics();
    // 7 and 4 lie beyond the four existing levels, 2 exists but is unused with a count of 2, and
    // -1 lies below the first.
    for (int level : {7, 4, 2, -1})
    {
        window.Set(3, level, 1);
        window.Increase(3, level, 1);
        window.SetText(MContent("Elsewhere"), level, 1);
        window.SetText(MStringT<60>("Elsewhere"), level, 1);
        window.SetAll(MContent("Elsewhere"), 0, 100, 50, level, 1);
    }
    EXPECT_DOUBLE_EQ(window.LevelValues[0], 5);
    EXPECT_DOUBLE_EQ(window.LevelValues[1], 0);
    EXPECT_DOUBLE_EQ(window.LevelValues[2], 0);
    // Level 2 keeps the maximum of 10 from construction, although SetAll offered 100 for it.
    EXPECT_DOUBLE_EQ(window.Bars[2]->GetMaximum(), 10);
    EXPECT_EQ(window.Infos[1]->Content.GetText().GetSTDString(), "Copying");
    EXPECT_EQ(window.Infos[2]->Content.GetText().GetSTDString(), "");
    EXPECT_EQ(Statistics(), statistics);
}

TEST_F(MProgressWindowTest, ACancelAnsweredNoLetsTheOperationGoOnAndYesMakesEveryLaterReportThrow)
{
    MProgressWindow& window = Make(2);
    Gui.System->FlushDeliversQueue = true;
    std::string question;
    std::string defaultButton;
    // Nothing happens at the time of this call: the click and the answer are queued and run during
    // the next report's flush. That is why the answer is captured by copy, as the parameter is
    // gone by then, while the captured locals of the test still exist.
    const auto clickCancelAndAnswer = [&](const char* answer) {
        Click(*window.CancelButton);
        Then([&, answer](MControl& dialog) {
            question = dialog.CaptionText.GetSTDString() + ": " +
                       static_cast<MStatic*>(Find(dialog, "Info"))->Content.GetText().GetSTDString();
            defaultButton = dialog.DefaultButtons[0]->ID.GetSTDString();
            EXPECT_EQ(dialog.OwnerWindow, &window);
            Click(*Find(dialog, answer));
        });
    };

    clickCancelAndAnswer("Button1");
    EXPECT_EQ(Failure([&] { window.Set(2, 0, 1); }), "") << "the click is handled inside the report";
    EXPECT_EQ(question, "Question: Are you sure that you want to cancel the operation?");
    EXPECT_EQ(defaultButton, "Button1") << "No is the default";
    EXPECT_FALSE(window.CancelRequested);
    EXPECT_EQ(Failure([&] { window.Set(3, 0, 1); }), "") << "No: the operation goes on";

    // Cleared so that a text found afterwards proves that the question was asked a second time.
    question.clear();
    clickCancelAndAnswer("Button0");
    // The report that delivers the Yes still completes; the exception starts with the report after
    // it.
    EXPECT_EQ(Failure([&] { window.Set(4, 0, 1); }), "") << "Yes only marks the operation";
    EXPECT_FALSE(question.empty());
    EXPECT_TRUE(window.CancelRequested);
    const std::string cancelled = "Processing has been cancelled. (0)";
    EXPECT_EQ(Failure([&] { window.Set(5, 0, 0); }), cancelled);
    EXPECT_EQ(Failure([&] { window.Increase(1, 1, 0); }), cancelled);
    EXPECT_EQ(Failure([&] { window.SetText(MContent("Next"), 0, 0); }), cancelled);
    EXPECT_EQ(Failure([&] { window.SetAll(MContent("Next"), 0, 10, 1, 0, 0); }), cancelled);
    EXPECT_EQ(Failure([&] { window.UpdateValues(1); }), cancelled);
    // Level 9 does not exist and would otherwise be ignored, so the cancel is checked before the
    // level.
    EXPECT_EQ(Failure([&] { window.Set(7, 9, 0); }), cancelled) << "every report, whatever its level";
}

TEST_F(MProgressWindowTest, TheWindowFormOfTheWrapperShowsItsWindowReportsToItAndDeletesIt)
{
    // Baseline for the check after the block that the owner's destructor has removed its window
    // again.
    const int windows = Gui.Windows.Windows.Count;
    {
        MProgressWindowOwner owner(*Window, MContent("Preparing"), 0, 4, 0, 0, 1, MStringT<60>());
        MProgressWindow& window = *owner.OwnedWindow;
        // The wrapper's own window pointer refers to the window it created, so reports made
        // through the owner arrive there.
        EXPECT_EQ(owner.Window, &window);
        EXPECT_TRUE(window.IsWindowVisible());
        EXPECT_TRUE(window.Flags.Modal);
        EXPECT_EQ(window.OwnerWindow, Window);
        EXPECT_FALSE(window.CancelButton->Flags.Visible) << "not cancellable";
        EXPECT_EQ(window.CaptionType, MCaptionType::None) << "an empty caption: no caption bar";
        EXPECT_EQ(window.CaptionText.GetSTDString(), "Wait please...");
        EXPECT_EQ(window.CaptionButtons, MCaptionButtonBits::Minimize);
        EXPECT_FALSE(window.Flags.CloseOnEscape);
        owner.SetAll("Copying", 0, 8, 2, true, 0);
        EXPECT_EQ(window.Infos[0]->Content.GetText().GetSTDString(), "Copying");
        EXPECT_DOUBLE_EQ(window.Bars[0]->GetMaximum(), 8);
        EXPECT_DOUBLE_EQ(window.Bars[0]->GetValue(), 2);
        owner.Increase(1, 0, 1);
        EXPECT_DOUBLE_EQ(window.Bars[0]->GetValue(), 3);
        EXPECT_EQ(Gui.Windows.Windows.Count, windows + 1);
    }
    EXPECT_EQ(Gui.Windows.Windows.Count, windows);

    MProgressWindow captioned(*Window, MContent("Preparing"), 0, 4, 0, 1, 1, "Updating");
    EXPECT_EQ(captioned.CaptionType, MCaptionType::Normal);
    EXPECT_EQ(captioned.CaptionText.GetSTDString(), "Updating");
    EXPECT_TRUE(captioned.CancelButton->Flags.Visible);
}
