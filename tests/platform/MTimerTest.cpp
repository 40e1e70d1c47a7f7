#include "platform/MTimer.h"

#include "kernel/MException.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <poll.h>

namespace
{
using namespace std::chrono_literals;

/** Drives the timer queue from a virtual clock for the test's lifetime. */
class VirtualClockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MTimerQueue::Get().SetClock([this] { return Now; });
    }
    void TearDown() override { MTimerQueue::Get().SetClock({}); }

    /** Advances the clock and runs what is due; returns the number of ticks. */
    int Advance(std::chrono::milliseconds step)
    {
        Now += step;
        return MTimerQueue::Get().FireDue();
    }

    MTimerQueue::TimePoint Now{std::chrono::seconds(1000)};
};

/** A timer that records its ticks in a shared log. */
class RecordingTimer : public MTimer
{
public:
    RecordingTimer(std::vector<std::string>& log, std::string name) : Log(log), Name(std::move(name)) {}
    void OnTimer() override
    {
        Log.push_back(Name);
        if (Action)
            Action();
    }
    std::vector<std::string>& Log;
    std::string Name;
    std::function<void()> Action;
};

TEST_F(VirtualClockTest, TicksEveryPeriodFromTheStart)
{
    std::vector<std::string> log;
    RecordingTimer timer(log, "t");
    timer.Start(25);
    EXPECT_EQ(Advance(24ms), 0);
    EXPECT_EQ(Advance(1ms), 1);
    EXPECT_EQ(Advance(24ms), 0);
    EXPECT_EQ(Advance(1ms), 1);
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(VirtualClockTest, RestartDelaysTheNextTickToOneFullPeriod)
{
    std::vector<std::string> log;
    RecordingTimer timer(log, "t");
    timer.Start(100);
    EXPECT_EQ(Advance(90ms), 0);
    timer.Start(100);
    EXPECT_EQ(Advance(10ms), 0);  // 100 ms after the first start: no tick
    EXPECT_EQ(Advance(89ms), 0);
    EXPECT_EQ(Advance(1ms), 1);   // 100 ms after the restart
}

TEST_F(VirtualClockTest, MissedTicksAreNotMadeUpAndTheScheduleKeepsItsPhase)
{
    std::vector<std::string> log;
    RecordingTimer timer(log, "t");
    timer.Start(10);
    EXPECT_EQ(Advance(35ms), 1);  // deadlines 10, 20, 30 passed: one tick
    EXPECT_EQ(Advance(4ms), 0);   // at 39
    EXPECT_EQ(Advance(1ms), 1);   // at 40, the next multiple of the period
}

TEST_F(VirtualClockTest, WaitTimeIsTheEarliestDeadlineRoundedUp)
{
    std::vector<std::string> log;
    RecordingTimer slow(log, "slow"), fast(log, "fast");
    EXPECT_EQ(MTimerQueue::Get().GetWaitMilliseconds(500), 500);
    slow.Start(100);
    fast.Start(25);
    EXPECT_EQ(MTimerQueue::Get().GetWaitMilliseconds(500), 25);
    EXPECT_EQ(MTimerQueue::Get().GetWaitMilliseconds(10), 10);
    Now += 24ms + std::chrono::microseconds(100);
    EXPECT_EQ(MTimerQueue::Get().GetWaitMilliseconds(500), 1);
    Now += 1ms;
    EXPECT_EQ(MTimerQueue::Get().GetWaitMilliseconds(500), 0);
    fast.Stop();
    slow.Stop();
    EXPECT_EQ(MTimerQueue::Get().GetCount(), 0);
}

TEST_F(VirtualClockTest, TimersCloseTogetherShareTheLoopsWakeUps)
{
    // An idle loop over one virtual second from `start`: it waits as GetWaitMilliseconds says,
    // then runs what is due.
    const auto runOneSecond = [this](MTimerQueue::TimePoint start) {
        int wakes = 0;
        for (const auto end = start + 1s; Now < end; ++wakes)
        {
            Now += std::chrono::milliseconds(MTimerQueue::Get().GetWaitMilliseconds(1000));
            MTimerQueue::Get().FireDue();
        }
        return wakes;
    };
    struct Case
    {
        const char* Name;
        int Period;
        int Offset;
    };
    // Two frame timers a few milliseconds apart (the GUI's own and a modal loop's), and a slower
    // timer off their beat: each ticks as often as alone, never early and at most a quarter of
    // its period late, on the frame timer's wake-ups.
    for (const Case c : {Case{"frame timer 2 ms behind", 25, 2}, Case{"100 ms timer 13 ms behind", 100, 13}})
    {
        std::vector<std::string> log;
        RecordingTimer frame(log, "frame"), other(log, "other");
        const MTimerQueue::TimePoint start = Now;
        frame.Start(25);
        Now += std::chrono::milliseconds(c.Offset);
        other.Start(c.Period);
        const MTimerQueue::TimePoint started = Now;
        std::vector<std::chrono::nanoseconds> lateness;
        other.Action = [&] {
            const auto deadline = started + std::chrono::milliseconds(c.Period) * static_cast<int>(lateness.size() + 1);
            lateness.push_back(Now - deadline);
        };
        EXPECT_EQ(runOneSecond(start), 40) << c.Name;
        EXPECT_EQ(std::count(log.begin(), log.end(), "frame"), 40) << c.Name;
        // The k-th tick is measured against the k-th deadline, so a tick left out shows as a late one.
        EXPECT_GE(lateness.size(), static_cast<size_t>(1000 / c.Period - 1)) << c.Name;
        for (const std::chrono::nanoseconds late : lateness)
        {
            EXPECT_GE(late, 0ns) << c.Name;
            EXPECT_LE(late, std::chrono::milliseconds(c.Period / 4)) << c.Name;
        }
    }
    // A timer alone is never late.
    std::vector<std::string> log;
    RecordingTimer alone(log, "alone");
    alone.Start(30);
    EXPECT_EQ(MTimerQueue::Get().GetWaitMilliseconds(1000), 30);
}

TEST_F(VirtualClockTest, ATimerWhoseWakeConditionIsFalseLeavesTheWaitToTheOtherTimers)
{
    // Generated sets of timers, each with a period, a start and a wake condition that is absent,
    // true or false: the wait is what it is when only the timers the loop has to wake for run
    // (no condition, or one answering true).
    struct Plan
    {
        int Period;
        int Offset;
        int Condition; // 0 none, 1 true, 2 false
    };
    std::mt19937 random(0x5eed);
    const MTimerQueue::TimePoint start = Now;
    const auto waitWith = [&](const std::vector<Plan>& plans, bool onlyWaking, int probe) {
        std::vector<std::unique_ptr<MTimer>> timers;
        for (const Plan& plan : plans)
        {
            if (onlyWaking && plan.Condition == 2)
                continue;
            Now = start + std::chrono::milliseconds(plan.Offset);
            timers.push_back(std::make_unique<MTimer>());
            if (!onlyWaking && plan.Condition != 0)
                timers.back()->SetWakeCondition([answer = plan.Condition == 1] { return answer; });
            timers.back()->Start(plan.Period);
        }
        Now = start + std::chrono::milliseconds(probe);
        return MTimerQueue::Get().GetWaitMilliseconds(1000);
    };
    for (int round = 0; round < 500; ++round)
    {
        std::vector<Plan> plans;
        for (int i = 1 + static_cast<int>(random() % 4); i > 0; --i)
            plans.push_back({5 + static_cast<int>(random() % 200), static_cast<int>(random() % 50), static_cast<int>(random() % 3)});
        const int probe = 50 + static_cast<int>(random() % 20);
        EXPECT_EQ(waitWith(plans, false, probe), waitWith(plans, true, probe)) << "round " << round;
    }
    EXPECT_EQ(MTimerQueue::Get().GetCount(), 0);
}

TEST_F(VirtualClockTest, ATickWhoseTimerDidNotWakeTheLoopRunsWithTheNextWakeUp)
{
    std::vector<std::string> log;
    RecordingTimer frame(log, "frame"), slow(log, "slow");
    bool work = false;
    frame.SetWakeCondition([&] { return work; });
    frame.Start(25);
    slow.Start(100);
    EXPECT_EQ(MTimerQueue::Get().GetWaitMilliseconds(1000), 100) << "nothing to do: the frame timer lets the loop sleep";
    work = true;
    EXPECT_EQ(MTimerQueue::Get().GetWaitMilliseconds(1000), 25);
    work = false;
    // The loop slept until the slow timer: the frame timer's tick, long due, runs with it, once.
    EXPECT_EQ(Advance(100ms), 2);
    EXPECT_EQ(log, (std::vector<std::string>{"frame", "slow"}));
    work = true;
    EXPECT_EQ(MTimerQueue::Get().GetWaitMilliseconds(1000), 25) << "its schedule kept its phase";
}

TEST(MTimerQueueTest, AWakeUpMakesTheHandleReadableUntilTheLoopTakesIt)
{
    const auto readable = [] {
        pollfd handle{MTimerQueue::GetWakeUpHandle(), POLLIN, 0};
        return ::poll(&handle, 1, 0) == 1 && (handle.revents & POLLIN) != 0;
    };
    ASSERT_GE(MTimerQueue::GetWakeUpHandle(), 0);
    MTimerQueue::TakeWakeUps();
    EXPECT_FALSE(readable());
    MTimerQueue::WakeUp();
    MTimerQueue::WakeUp();
    EXPECT_TRUE(readable());
    EXPECT_TRUE(readable()) << "looking does not take it";
    MTimerQueue::TakeWakeUps();
    EXPECT_FALSE(readable()) << "both wake-ups were taken at once";
    MTimerQueue::TakeWakeUps();
    EXPECT_FALSE(readable());
}

TEST_F(VirtualClockTest, DueTimersRunEarliestDeadlineFirst)
{
    std::vector<std::string> log;
    RecordingTimer a(log, "a"), b(log, "b"), c(log, "c");
    a.Start(30);
    b.Start(10);
    c.Start(20);
    Advance(30ms);
    EXPECT_EQ(log, (std::vector<std::string>{"b", "c", "a"}));
}

TEST_F(VirtualClockTest, AHandlerThatStopsOrDestroysALaterTimerSkipsIt)
{
    std::vector<std::string> log;
    RecordingTimer first(log, "first");
    auto second = std::make_unique<RecordingTimer>(log, "second");
    RecordingTimer third(log, "third");
    first.Start(10);
    second->Start(10);
    third.Start(10);
    first.Action = [&] {
        second.reset();
        third.Stop();
    };
    EXPECT_EQ(Advance(10ms), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"first"}));
}

TEST_F(VirtualClockTest, AHandlerThatRestartsItselfWaitsAFullPeriod)
{
    std::vector<std::string> log;
    RecordingTimer timer(log, "t");
    timer.Action = [&] { timer.Start(50); };
    timer.Start(10);
    EXPECT_EQ(Advance(10ms), 1);
    EXPECT_EQ(Advance(40ms), 0);
    EXPECT_EQ(Advance(10ms), 1);
}

TEST_F(VirtualClockTest, ANestedPassInsideAHandlerDoesNotRepeatTheRunningTick)
{
    // A modal loop opened from a tick fires the queue again while the tick runs.
    std::vector<std::string> log;
    RecordingTimer outer(log, "outer"), other(log, "other");
    int nested = -1;
    outer.Action = [&] {
        if (nested < 0)
            nested = MTimerQueue::Get().FireDue();
    };
    outer.Start(10);
    other.Start(10);
    EXPECT_EQ(Advance(10ms), 1);  // the nested pass ran "other"; the outer pass then skips it
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"outer", "other"}));
}

TEST_F(VirtualClockTest, HandlerExceptionsAreCaughtAtTheTickAndOtherTimersStillRun)
{
    std::vector<std::string> log;
    RecordingTimer throwsStd(log, "std"), throwsOwn(log, "own"), after(log, "after");
    throwsStd.Action = [] { throw std::runtime_error("broken"); };
    throwsOwn.Action = [] { throw MException::General("broken"); };
    throwsStd.Start(10);
    throwsOwn.Start(10);
    after.Start(10);

    static std::vector<std::string> reports;
    reports.clear();
    const auto previous = MFatalExceptionSeam::SetObserver([](const MStringT<60>& text) { reports.push_back(text.GetSTDString()); });
    EXPECT_EQ(Advance(10ms), 3);
    MFatalExceptionSeam::SetObserver(previous);

    EXPECT_EQ(log, (std::vector<std::string>{"std", "own", "after"}));
    EXPECT_EQ(reports, (std::vector<std::string>{"SYSTEM EXCEPTION! MTimerCallback"}));
    EXPECT_TRUE(throwsStd.IsRunning());
}

/** A handler target for the notify event. */
class Counter : public MEventTarget
{
public:
    void OnTick(MOnNotifyParams& params)
    {
        ++Ticks;
        EXPECT_EQ(params.Sender, nullptr);
        EXPECT_EQ(params.Value, 0);
    }
    int Ticks = 0;
};

TEST_F(VirtualClockTest, BaseTimerFiresItsNotifyEventAndZeroStops)
{
    MTimer timer;
    Counter first, second;
    timer.NotifyEvent.Add(&first, &Counter::OnTick);
    timer.NotifyEvent.Add(&second, &Counter::OnTick);
    timer.Start(10);
    Advance(10ms);
    Advance(10ms);
    EXPECT_EQ(first.Ticks, 2);
    EXPECT_EQ(second.Ticks, 2);
    timer.Start(0);
    EXPECT_FALSE(timer.IsRunning());
    Advance(100ms);
    EXPECT_EQ(first.Ticks, 2);
}
} // namespace
