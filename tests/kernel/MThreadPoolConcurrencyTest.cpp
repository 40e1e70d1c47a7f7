// Thread pools used from several threads at once: overlapping starts and a task that its owner
// destroys as soon as it is idle.

#include "kernel/MThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
/** The ids of this process's threads. */
std::set<int> Threads()
{
    std::set<int> threads;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        threads.insert(std::stoi(entry.path().filename().string()));
    return threads;
}

/** The number of threads now that were not among `before`. */
int NewThreads(const std::set<int>& before)
{
    int count = 0;
    for (int thread : Threads())
        count += before.count(thread) == 0 ? 1 : 0;
    return count;
}

/**
 * True when the number of threads started since `before` settles at `expected` within 10 s. A
 * thread that has been joined may still be listed for a moment; a worker set that nobody owns
 * stays for good.
 */
bool NewThreadsSettleAt(const std::set<int>& before, int expected)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (NewThreads(before) != expected)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

/** Runs the starts at the same moment, each on a thread of its own, and waits for them. */
void StartTogether(MThreadPool& pool, const std::vector<int>& counts)
{
    std::atomic<int> ready{0};
    std::vector<std::thread> starters;
    for (int count : counts)
        starters.emplace_back([&, count] {
            ++ready;
            while (ready < static_cast<int>(counts.size()))
                std::this_thread::yield();
            pool.Start(0, count);
        });
    for (std::thread& starter : starters)
        starter.join();
}

/** Restarts itself from its first run; its owner waits for it and destroys it at once. */
class SelfRestartingTask : public MThreadPool::Task
{
public:
    explicit SelfRestartingTask(MThreadPool& pool) : Pool(pool) {}
    void ProcessTask() override
    {
        if (++Runs == 1)
            Pool.AddTask(*this, 2, 1);
    }

    MThreadPool& Pool;
    std::atomic<int> Runs{0};
};
} // namespace

TEST(MThreadPoolConcurrency, OverlappingFirstStartsMakeOneWorkerSet)
{
    const std::set<int> before = Threads();
    const int maximum = MThreadPool::GetMaxThreads();
    for (int round = 0; round < 30; ++round)
    {
        MThreadPool pool;
        StartTogether(pool, {-1, -1});
        ASSERT_EQ(pool.GetThreadCount(), maximum) << "round " << round;
        // No second set runs unseen beside the pool's own.
        ASSERT_TRUE(NewThreadsSettleAt(before, maximum)) << NewThreads(before) << " new threads in round " << round;
    }
    EXPECT_TRUE(NewThreadsSettleAt(before, 0));
}

TEST(MThreadPoolConcurrency, OverlappingStartsWithDifferentCountsEndWithOneOfThem)
{
    const std::set<int> before = Threads();
    for (int round = 0; round < 30; ++round)
    {
        MThreadPool pool;
        pool.Start(0, 1);
        StartTogether(pool, {2, 3});
        const int count = pool.GetThreadCount();
        ASSERT_TRUE(count == 2 || count == 3) << count;
        ASSERT_TRUE(NewThreadsSettleAt(before, count)) << NewThreads(before) << " new threads in round " << round;
        // The workers left serve the pool.
        SelfRestartingTask task(pool);
        ASSERT_TRUE(pool.AddTask(task, 0, 0));
        task.TaskWait(false);
        ASSERT_EQ(task.Runs, 2);
    }
    EXPECT_TRUE(NewThreadsSettleAt(before, 0));
}

TEST(MThreadPoolConcurrency, RestartedTaskIsNotTouchedOnceItsOwnerSeesItIdle)
{
    MThreadPool pool;
    pool.Start(0, -1);
    for (int round = 0; round < 3000; ++round)
    {
        auto* task = new SelfRestartingTask(pool);
        ASSERT_TRUE(pool.AddTask(*task, 2, 0));
        task->TaskWait(false);
        // Idle means both runs are over; the pool does not touch the task after this.
        ASSERT_EQ(task->Runs, 2) << "round " << round;
        delete task;
    }
}
