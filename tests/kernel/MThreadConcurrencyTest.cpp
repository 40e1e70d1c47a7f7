// A thread object run again right after WaitFor has seen its body end: the ended system thread
// has been released, and the next Run runs the body once more.

#include "kernel/MThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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
