/*
 * Checks ProcessTasks, which runs a range of a task list, with the end index exclusive, and
 * returns when that batch is over. The calling thread can work on the batch beside the pool's
 * workers, and does all of it when there are none. Each test builds its own tasks, hands the pool
 * plain pointers to them and then looks at run counts, states and queue lengths. Tasks must end up
 * idle and the queues empty even when the handler throws.
 */
#include "kernel/MThreadPool.h"

#include "kernel/MException.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{
// A task that counts its runs and the threads that ran it.
class CountingTask : public MThreadPool::Task
{
public:
    void ProcessTask() override
    {
        ++Runs;
        if (std::this_thread::get_id() == Caller)
            OnCaller = true;
        // A little work, so that workers and the caller really share a batch.
        volatile unsigned sink = 0;
        // The volatile sink keeps the compiler from removing this loop.
        for (unsigned i = 0; i < 20000; ++i)
            sink = sink + i;
    }

    std::atomic<int> Runs{0};
    std::atomic<bool> OnCaller{false};
    // This is the thread that constructs the task, so OnCaller is meaningful only if the same
    // thread later calls ProcessTasks, as it does in these tests.
    std::thread::id Caller = std::this_thread::get_id();
};

// The atomic members make a task neither copyable nor movable. Holding each one by pointer lets
// the vector grow while the task's address stays fixed.
std::vector<std::unique_ptr<CountingTask>> MakeTasks(int count)
{
    std::vector<std::unique_ptr<CountingTask>> tasks;
    for (int i = 0; i < count; ++i)
        tasks.push_back(std::make_unique<CountingTask>());
    return tasks;
}

// The result only borrows the tasks; the vector passed in must outlive its use.
std::vector<CountingTask*> Pointers(const std::vector<std::unique_ptr<CountingTask>>& tasks)
{
    std::vector<CountingTask*> list;
    for (const auto& task : tasks)
        list.push_back(task.get());
    return list;
}
} // namespace

TEST(MThreadPoolBatch, EveryTaskOfTheRangeRunsOnceAndNothingOutsideIt)
{
    struct Case
    {
        int Workers;
        int Count;
        int First;
        int Last;
    };
    // With and without workers; a range cut by the list's end; a single task; an empty range.
    const Case cases[] = {{4, 60, 0, INT_MAX}, {0, 10, 0, INT_MAX}, {2, 30, 5, 20}, {2, 8, 3, INT_MAX}, {2, 5, 4, 5}, {2, 5, 5, 9}};
    for (const Case& c : cases)
    {
        MThreadPool pool;
        // With a count of 0 the pool is never started, so the caller has to do all the work.
        if (c.Workers)
            pool.Start(0, c.Workers);
        auto tasks = MakeTasks(c.Count);
        auto list = Pointers(tasks);
        int handlerCalls = 0;
        pool.ProcessTasks(list, 2, c.First, c.Last, [&] { ++handlerCalls; });
        // A range may reach past the list: 8 tasks from 3 to INT_MAX end at 8, so tasks 3 to 7
        // run. For 5 tasks from 5 to 9 the end is 5 and nothing runs.
        const int end = std::min(c.Count, c.Last);
        for (int i = 0; i < c.Count; ++i)
        {
            const bool inside = i >= c.First && i < end;
            EXPECT_EQ(tasks[i]->Runs.load(), inside ? 1 : 0) << "case " << c.Count << "/" << c.First << " task " << i;
            EXPECT_EQ(tasks[i]->GetState(), MThreadPool::Task::Idle);
        }
        // A range of one task or none is left out, as no handler call is promised for it.
        if (end - c.First > 1)
        {
            EXPECT_GE(handlerCalls, end - c.First); // at least once per waited task
        }
        for (int priority = 0; priority < MThreadPool::PriorityCount; ++priority)
            EXPECT_EQ(pool.GetQueuedCount(priority), 0);
    }
}

TEST(MThreadPoolBatch, SingleTaskAndPoolWithoutWorkersRunOnTheCallingThread)
{
    MThreadPool pool;
    auto tasks = MakeTasks(3);
    auto list = Pointers(tasks);
    pool.ProcessTasks(list, 2, 1, 2);
    EXPECT_TRUE(tasks[1]->OnCaller);
    pool.ProcessTasks(list, 4, 0, INT_MAX);
    // Task 1 already has its flag from the first call, so tasks 0 and 2 are the ones that prove
    // the second.
    for (const auto& task : tasks)
        EXPECT_TRUE(task->OnCaller);
}

TEST(MThreadPoolBatch, ThrowingHandlerWithdrawsTheRestAndLeavesEveryTaskIdle)
{
    MThreadPool pool;
    pool.Start(0, 2);
    auto tasks = MakeTasks(40);
    auto list = Pointers(tasks);
    EXPECT_THROW(pool.ProcessTasks(list, 2, 0, INT_MAX, [] { throw MException("", "Processing has been cancelled.", 0); }), MException);
    for (const auto& task : tasks)
    {
        // The tasks are declared after the pool and so destroyed before it, which works only if
        // the pool has let go of them.
        EXPECT_EQ(task->GetState(), MThreadPool::Task::Idle);
        // How many tasks ran before the throw depends on timing, so each may have run once or not
        // at all.
        EXPECT_LE(task->Runs.load(), 1);
    }
    for (int priority = 0; priority < MThreadPool::PriorityCount; ++priority)
        EXPECT_EQ(pool.GetQueuedCount(priority), 0);
    // The pool goes on serving later batches.
    auto more = MakeTasks(10);
    auto moreList = Pointers(more);
    pool.ProcessTasks(moreList, 2, 0, INT_MAX);
    for (const auto& task : more)
        EXPECT_EQ(task->Runs.load(), 1);
}

TEST(MThreadPoolBatch, CancelMarkSkipsTheWorkAndAddingTheBatchClearsIt)
{
    MThreadPool pool;
    auto tasks = MakeTasks(2);
    auto list = Pointers(tasks);
    tasks[1]->SetCancelMark(true);
    // Processing a marked task directly leaves it idle without running its work, and the mark
    // stays set for the batch below.
    tasks[1]->Process(pool, nullptr);
    EXPECT_EQ(tasks[1]->Runs.load(), 0);
    EXPECT_EQ(tasks[1]->GetState(), MThreadPool::Task::Idle);
    // The first task is processed by the caller; the second is queued, which clears its mark.
    pool.ProcessTasks(list, 2, 0, INT_MAX);
    EXPECT_EQ(tasks[0]->Runs.load(), 1);
    // A mark still in place would have left this count at 0.
    EXPECT_EQ(tasks[1]->Runs.load(), 1);
}
