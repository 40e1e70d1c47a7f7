#include "kernel/MThread.h"

#include "kernel/MException.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
// Counts the thread's start and finish notifications.
struct Watcher : MEventTarget
{
    std::atomic<int> Starts{0};
    std::atomic<int> Finishes{0};
    std::atomic<uint32_t> StartThread{0};
    MThread* FinishedSender = nullptr;
    void OnStart(MOnThreadNotifyParams&)
    {
        ++Starts;
        StartThread = MGetCurrentThreadID();
    }
    void OnFinish(MOnThreadNotifyParams& params)
    {
        ++Finishes;
        FinishedSender = params.Sender;
    }
};

// A thread subclass with its own body and finish step.
class Worker : public MThread
{
public:
    int Thread() override
    {
        BodyThread = MGetCurrentThreadID();
        while (!StopRequested() && !Release)
            std::this_thread::yield();
        if (Throw)
            throw MException(MStringT<60>(), MStringT<60>("body failed"), 0);
        return 7;
    }
    void FinishThread() override { ++FinishCalls; }

    std::atomic<bool> Release{false};
    std::atomic<bool> Throw{false};
    std::atomic<int> FinishCalls{0};
    std::atomic<uint32_t> BodyThread{0};
};
} // namespace

TEST(MThreadConcurrency, RunsBodyWithStartAndFinishNotifications)
{
    MEventProcessor processor;
    Watcher watcher;
    Worker thread;
    thread.FinishProcessor = &processor;
    thread.StartEvent.Add(&watcher, &Watcher::OnStart);
    thread.FinishEvent.Add(&watcher, &Watcher::OnFinish);
    EXPECT_EQ(thread.GetState(), MThread::StateIdle);

    thread.Run();
    EXPECT_EQ(thread.GetState(), MThread::StateRunning);
    EXPECT_FALSE(thread.WaitFor(0)) << "the body has not been released";
    thread.Release = true;
    EXPECT_TRUE(thread.WaitFor(1));
    EXPECT_EQ(thread.GetState(), MThread::StateIdle);
    EXPECT_FALSE(thread.HasSystemThread());
    EXPECT_EQ(thread.FinishCalls, 1);
    EXPECT_EQ(watcher.Starts, 1);
    EXPECT_EQ(watcher.StartThread.load(), thread.BodyThread.load()) << "the start event runs on the new thread";
    EXPECT_NE(thread.BodyThread.load(), MGetCurrentThreadID());

    // The finish event waits in the processor until its owner drains it.
    EXPECT_EQ(watcher.Finishes, 0);
    processor.ExecuteEvents();
    EXPECT_EQ(watcher.Finishes, 1);
    EXPECT_EQ(watcher.FinishedSender, &thread);

    // After WaitFor the object runs again on a new system thread.
    thread.Run();
    EXPECT_TRUE(thread.WaitFor(1));
    EXPECT_EQ(thread.FinishCalls, 2);
    EXPECT_EQ(watcher.Starts, 2);
}

TEST(MThreadConcurrency, ExitCodeStaysUntilWaitFor)
{
    Worker thread;
    thread.Release = true;
    thread.Run();
    while (thread.GetState() == MThread::StateRunning)
        std::this_thread::yield();
    EXPECT_EQ(thread.GetState(), 7);
    EXPECT_TRUE(thread.WaitFor(0)) << "a finished body needs no waiting";
    EXPECT_EQ(thread.GetState(), 7);
    // A Run after a finished body starts it again rather than signalling a thread that has ended.
    thread.Run();
    EXPECT_TRUE(thread.WaitFor(1));
    EXPECT_EQ(thread.FinishCalls, 2);
}

TEST(MThreadConcurrency, StopBeforeTheStartSignalSkipsTheBody)
{
    Watcher watcher;
    Worker thread;
    thread.StartEvent.Add(&watcher, &Watcher::OnStart);
    thread.CreateSystemThread();
    // The procedure waits for the start signal; the stop request wakes it and it ends.
    thread.Stop();
    while (thread.HasSystemThread() && !thread.WaitFor(0))
        std::this_thread::yield();
    EXPECT_EQ(watcher.Starts, 0);
    EXPECT_EQ(thread.FinishCalls, 0);
    EXPECT_TRUE(thread.WaitFor(1));
}

TEST(MThreadConcurrency, StopEndsAPollingBody)
{
    Worker thread;
    thread.Run();
    while (thread.BodyThread == 0)
        std::this_thread::yield();
    thread.Stop();
    EXPECT_TRUE(thread.WaitFor(1));
    // A WaitFor that observes the end makes the object idle and clears the stop request; one
    // called after the body has already ended finds its exit code and leaves both as they are.
    if (thread.GetState() == MThread::StateIdle)
    {
        EXPECT_FALSE(thread.StopRequested());
    }
    else
    {
        EXPECT_EQ(thread.GetState(), 7);
        EXPECT_TRUE(thread.StopRequested());
    }
    EXPECT_EQ(thread.FinishCalls, 1);
}

TEST(MThreadConcurrency, MExceptionFromTheBodyGivesMinusOneAndStillFinishes)
{
    MEventProcessor processor;
    Watcher watcher;
    Worker thread;
    thread.Throw = true;
    thread.Release = true;
    thread.FinishProcessor = &processor;
    thread.FinishEvent.Add(&watcher, &Watcher::OnFinish);
    thread.Run();
    while (thread.GetState() == MThread::StateRunning)
        std::this_thread::yield();
    EXPECT_EQ(thread.GetState(), -1);
    EXPECT_TRUE(thread.WaitFor(1));
    EXPECT_EQ(thread.FinishCalls, 1);
    processor.ExecuteEvents();
    EXPECT_EQ(watcher.Finishes, 1);
}

TEST(MThreadConcurrency, StoredBodyAndDefaultBody)
{
    std::atomic<int> runs{0};
    MThread stored([&] {
        ++runs;
        return 3;
    });
    stored.Run();
    EXPECT_TRUE(stored.WaitFor(1));
    EXPECT_EQ(runs, 1);

    MThread empty;
    empty.Run();
    while (empty.GetState() == MThread::StateRunning)
        std::this_thread::yield();
    EXPECT_EQ(empty.GetState(), -1);
}

TEST(MThreadConcurrency, WaitForOnIdleThreadReturnsAtOnce)
{
    MThread thread;
    EXPECT_TRUE(thread.WaitFor(0));
    EXPECT_TRUE(thread.WaitFor(1));
}

TEST(MThreadConcurrency, WaitWithinEndsWithTheBodyOrWhenTheTimeRunsOut)
{
    MThread idle;
    EXPECT_TRUE(idle.WaitWithin(0)) << "a thread that never ran";

    Worker thread;
    thread.Run();
    EXPECT_FALSE(thread.WaitWithin(1)) << "the body has not been released";
    EXPECT_EQ(thread.GetState(), MThread::StateRunning);
    EXPECT_TRUE(thread.HasSystemThread());
    // With an hour left, only the body's end can end this wait within the test's time limit.
    thread.Release = true;
    EXPECT_TRUE(thread.WaitWithin(3600 * 1000));
    EXPECT_EQ(thread.GetState(), MThread::StateIdle);
    EXPECT_FALSE(thread.HasSystemThread());
    EXPECT_EQ(thread.FinishCalls, 1);
}

TEST(MThreadConcurrency, WaitWithinLeavesABodyThatEndedBeforeTheWaitIdleToo)
{
    Worker thread;
    thread.Release = true;
    thread.Run();
    while (thread.GetState() != 7)
        std::this_thread::yield();
    EXPECT_TRUE(thread.WaitWithin(0));
    EXPECT_EQ(thread.GetState(), MThread::StateIdle);
    EXPECT_FALSE(thread.HasSystemThread());

    // Idle, so it runs again on a fresh system thread.
    thread.Run();
    EXPECT_TRUE(thread.WaitWithin(3600 * 1000));
    EXPECT_EQ(thread.GetState(), MThread::StateIdle);
    EXPECT_EQ(thread.FinishCalls, 2);
}

TEST(MThreadConcurrency, DestructorStopsAndJoinsAWaitingThread)
{
    std::atomic<int> runs{0};
    {
        MThread thread([&] {
            ++runs;
            return 0;
        });
        thread.CreateSystemThread();
    }
    EXPECT_EQ(runs, 0);
}

TEST(MThreadConcurrency, ManyThreadsRunConcurrently)
{
    std::atomic<int> sum{0};
    std::vector<std::unique_ptr<MThread>> threads;
    for (int i = 1; i <= 16; ++i)
        threads.push_back(std::make_unique<MThread>([&sum, i] {
            sum += i;
            return i;
        }));
    for (auto& thread : threads)
        thread->Run();
    for (auto& thread : threads)
        EXPECT_TRUE(thread->WaitFor(1));
    EXPECT_EQ(sum, 16 * 17 / 2);
}

TEST(MThread, PriorityNames)
{
    EXPECT_STREQ(MThread::Priority::Names[MThread::Priority::Idle], "Idle");
    EXPECT_STREQ(MThread::Priority::Names[MThread::Priority::Normal], "Normal");
    EXPECT_STREQ(MThread::Priority::Names[MThread::Priority::Critical], "Critical");
}

//==============================================================================

namespace run_after_wait
{
// A thread object run again right after WaitFor has seen its body end: the ended system thread
// has been released, and the next Run runs the body once more.

namespace
{
/** Counts its runs and ends at once. */
class CountingThread : public MThread
{
public:
    int Thread() override { return ++Runs; }

    std::atomic<int> Runs{0};
};

/** Waits until the body's exit code has been stored. */
void AwaitExitCode(const MThread& thread)
{
    while (thread.GetState() == MThread::StateRunning)
        std::this_thread::yield();
}
} // namespace

TEST(MThreadConcurrency, RunRightAfterWaitForOnAFinishedBodyRunsItAgain)
{
    CountingThread thread;
    for (int round = 1; round <= 300; ++round)
    {
        thread.Run();
        AwaitExitCode(thread);
        ASSERT_TRUE(thread.WaitFor(0));
        ASSERT_FALSE(thread.HasSystemThread()) << "WaitFor returned without releasing the ended thread, round " << round;
        thread.Run();
        ASSERT_TRUE(thread.WaitFor(1));
        ASSERT_EQ(thread.Runs, 2 * round) << "a Run was lost";
    }
}
} // namespace run_after_wait
