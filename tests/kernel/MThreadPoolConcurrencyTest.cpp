#include "kernel/MThreadPool.h"

#include "kernel/MException.h"
#include "kernel/MKernelServices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <chrono>
#include <filesystem>
#include <set>

namespace
{
// A task whose work is a callable.
class FunctionTask : public MThreadPool::Task
{
public:
    explicit FunctionTask(std::function<void()> work = {}) : Work(std::move(work)) {}
    void ProcessTask() override
    {
        ++Runs;
        if (Work)
            Work();
    }
    bool IsReady() override { return Ready; }

    std::function<void()> Work;
    std::atomic<int> Runs{0};
    std::atomic<bool> Ready{true};
};

// Keeps a pool's only worker busy until released, so that tasks can be queued in a known state.
class Blocker : public FunctionTask
{
public:
    Blocker()
        : FunctionTask([this] {
              Started = true;
              while (!Released)
                  std::this_thread::yield();
          })
    {
    }
    void WaitUntilStarted() const
    {
        while (!Started)
            std::this_thread::yield();
    }
    std::atomic<bool> Started{false};
    std::atomic<bool> Released{false};
};

std::string Narrow(const MStringT<60>& text)
{
    std::string narrow;
    for (int i = 0; i < text.GetLength(); ++i)
        narrow += static_cast<char>(text.GetAt(i).Code);
    return narrow;
}
} // namespace

TEST(MThreadPool, MaxThreadsLeavesTwoProcessorsFromSevenOn)
{
    for (auto [hardware, expected] : {std::pair{1u, 4}, {4u, 4}, {6u, 4}, {7u, 5}, {8u, 6}, {32u, 30}})
        EXPECT_EQ(MThreadPool::GetMaxThreadsFor(hardware), expected) << hardware;
    EXPECT_EQ(MThreadPool::GetMaxThreads(), MThreadPool::GetMaxThreadsFor(std::thread::hardware_concurrency()));
}

TEST(MThreadPoolConcurrency, StartCreatesWorkersOnlyWhenTheCountChanges)
{
    MThreadPool pool;
    EXPECT_EQ(pool.GetThreadCount(), 0);
    pool.Start(0, -1);
    EXPECT_EQ(pool.GetThreadCount(), MThreadPool::GetMaxThreads());
    pool.Start(0, -1);
    EXPECT_EQ(pool.GetThreadCount(), MThreadPool::GetMaxThreads());
    pool.Start(0, 1000);
    EXPECT_EQ(pool.GetThreadCount(), MThreadPool::GetMaxThreads());
    pool.Start(1, 2);
    EXPECT_EQ(pool.GetThreadCount(), 2);
    FunctionTask task;
    ASSERT_TRUE(pool.AddTask(task, 2, 0));
    task.TaskWait(false);
    EXPECT_EQ(task.Runs, 1);
    pool.DestroyThreads();
    EXPECT_EQ(pool.GetThreadCount(), 0);
}

TEST(MThreadPoolConcurrency, HighestPriorityFirstThenInOrderOfAdding)
{
    MThreadPool pool;
    pool.Start(0, 1);
    Blocker blocker;
    pool.AddTask(blocker, 4, 0);
    blocker.WaitUntilStarted();

    std::mutex orderLock;
    std::vector<std::string> order;
    std::vector<std::unique_ptr<FunctionTask>> tasks;
    const std::pair<const char*, int> queued[] = {{"low-a", 0}, {"high-a", 4}, {"mid-a", 2}, {"low-b", 0}, {"high-b", 4}};
    for (auto [name, priority] : queued)
    {
        tasks.push_back(std::make_unique<FunctionTask>([&order, &orderLock, name = std::string(name)] {
            std::lock_guard<std::mutex> guard(orderLock);
            order.push_back(name);
        }));
        ASSERT_TRUE(pool.AddTask(*tasks.back(), priority, 0));
    }
    EXPECT_EQ(pool.GetQueuedCount(0), 2);
    EXPECT_EQ(pool.GetQueuedCount(4), 2);
    blocker.Released = true;
    for (auto& task : tasks)
        task->TaskWait(true);
    EXPECT_EQ(order, (std::vector<std::string>{"high-a", "high-b", "mid-a", "low-a", "low-b"}));
}

TEST(MThreadPoolConcurrency, TaskThatIsNotReadyStaysQueued)
{
    MThreadPool pool;
    pool.Start(0, 1);
    Blocker blocker;
    pool.AddTask(blocker, 4, 0);
    blocker.WaitUntilStarted();
    FunctionTask waiting, sameChain, lowerChain;
    waiting.Ready = false;
    pool.AddTask(waiting, 4, 0);
    pool.AddTask(sameChain, 4, 0);
    pool.AddTask(lowerChain, 0, 0);
    blocker.Released = true;
    sameChain.TaskWait(false);
    lowerChain.TaskWait(false);
    EXPECT_EQ(waiting.Runs, 0);
    EXPECT_EQ(waiting.GetState(), MThreadPool::Task::Queued);
    EXPECT_EQ(pool.GetQueuedCount(4), 1);
    waiting.Ready = true;
    waiting.TaskWait(false);
    EXPECT_EQ(waiting.Runs, 1);
}

TEST(MThreadPoolConcurrency, RestartWhileProcessingRunsOnceMore)
{
    MThreadPool pool;
    pool.Start(0, 1);
    Blocker task;
    pool.AddTask(task, 4, 0);
    task.WaitUntilStarted();
    EXPECT_FALSE(pool.AddTask(task, 4, 0)) << "being processed, no restart";
    EXPECT_TRUE(pool.AddTask(task, 4, 1));
    EXPECT_TRUE(pool.AddTask(task, 4, 1)) << "the follow-up is the task itself already";
    FunctionTask other;
    EXPECT_THROW(task.SetNextTask(&other, 0), MException);
    task.Released = true;
    while (task.Runs < 2)
        std::this_thread::yield();
    task.TaskWait(false);
    EXPECT_EQ(task.Runs, 2);
    EXPECT_EQ(task.GetState(), MThreadPool::Task::Idle);
}

TEST(MThreadPoolConcurrency, QueuedTaskIsNotAddedTwice)
{
    MThreadPool pool;
    pool.Start(0, 1);
    Blocker blocker;
    pool.AddTask(blocker, 4, 0);
    blocker.WaitUntilStarted();
    FunctionTask task;
    EXPECT_TRUE(pool.AddTask(task, 1, 0));
    EXPECT_FALSE(pool.AddTask(task, 1, 0));
    EXPECT_FALSE(pool.AddTask(task, 3, 1));
    blocker.Released = true;
    task.TaskWait(false);
    EXPECT_EQ(task.Runs, 1);
}

TEST(MThreadPoolConcurrency, ErrorTextsOfSeveralRunsAreJoinedByLineFeeds)
{
    MThreadPool pool;
    pool.Start(0, 2);
    int run = 0;
    FunctionTask task([&run] {
        ++run;
        throw MException(MStringT<60>(), run == 1 ? MStringT<60>("first failure") : MStringT<60>("second failure"), 0);
    });
    pool.AddTask(task, 2, 0);
    task.TaskWait(false);
    pool.AddTask(task, 2, 0);
    task.TaskWait(false);
    EXPECT_EQ(Narrow(task.ErrorText), "first failure\nsecond failure");
}

TEST(MThreadPoolConcurrency, FinishedEventReachesTheGUIThreadAndFollowUpRuns)
{
    struct Listener : MEventTarget
    {
        std::vector<void*> Senders;
        void OnFinished(MOnNotifyParams& params) { Senders.push_back(params.Sender); }
    } listener;
    MThreadPool pool;
    pool.Start(0, 2);
    FunctionTask first, second;
    first.FinishedEvent.Add(&listener, &Listener::OnFinished);
    second.FinishedEvent.Add(&listener, &Listener::OnFinished);
    first.SetNextTask(&second, 0);
    first.SetNextTask(&second, 0);
    pool.AddTask(first, 0, 0);
    first.TaskWait(false);
    second.TaskWait(false);
    while (second.Runs == 0)
        std::this_thread::yield();
    second.TaskWait(false);
    EXPECT_TRUE(listener.Senders.empty()) << "handlers run only when the GUI loop drains";
    MKernelServices::GetGUI().ProcessEvents();
    EXPECT_EQ(listener.Senders, (std::vector<void*>{&first, &second}));
}

TEST(MThreadPoolConcurrency, TaskWaitReturnsAtOnceOnIdleTask)
{
    FunctionTask task;
    task.TaskWait(false);
    EXPECT_EQ(task.GetState(), MThreadPool::Task::Idle);
    EXPECT_EQ(Narrow(task.GetTaskName()).size(), 16u);
}

TEST(MThreadPoolConcurrency, ManyTasksFromManyThreads)
{
    MThreadPool pool;
    pool.Start(0, 4);
    std::atomic<long> sum{0};
    constexpr int count = 400;
    std::vector<std::unique_ptr<FunctionTask>> tasks;
    for (int i = 1; i <= count; ++i)
        tasks.push_back(std::make_unique<FunctionTask>([&sum, i] { sum += i; }));
    std::vector<std::thread> adders;
    for (int t = 0; t < 4; ++t)
        adders.emplace_back([&, t] {
            for (int i = t; i < count; i += 4)
                pool.AddTask(*tasks[i], i % MThreadPool::PriorityCount, 0);
        });
    for (std::thread& adder : adders)
        adder.join();
    for (auto& task : tasks)
        task->TaskWait(true);
    EXPECT_EQ(sum, long(count) * (count + 1) / 2);
}

TEST(MThreadPoolConcurrency, TasksAddedOneByOneAtEveryPaceAreAllProcessed)
{
    // Workers that run dry first watch the token count, then sleep: a task added while they
    // watch, while they fall asleep or while they sleep must each be taken, and tokens left
    // over from runs of several tasks must not hide a new one.
    for (int workers : {1, 3})
    {
        SCOPED_TRACE(workers);
        MThreadPool pool;
        pool.Start(0, workers);
        FunctionTask tasks[4];
        for (int round = 0; round < 300; ++round)
        {
            const int count = 1 + round % 4;
            for (int i = 0; i < count; ++i)
                ASSERT_TRUE(pool.AddTask(tasks[i], round % MThreadPool::PriorityCount, 0));
            for (int i = 0; i < count; ++i)
                tasks[i].TaskWait(true);
            // From no pause to well past the watching time, so that every round finds the
            // workers at another stage of running dry.
            const auto pause = std::chrono::microseconds((round * 7) % 150);
            const auto until = std::chrono::steady_clock::now() + pause;
            while (std::chrono::steady_clock::now() < until)
            {
            }
        }
        int runs = 0;
        for (const FunctionTask& task : tasks)
            runs += task.Runs;
        EXPECT_EQ(runs, 300 / 4 * (1 + 2 + 3 + 4));
    }
}

TEST(MThreadPool, DestroyedPoolLeavesItsQueuedTasksIdle)
{
    FunctionTask task;
    {
        MThreadPool pool;
        EXPECT_TRUE(pool.AddTask(task, 3, 0));
        EXPECT_EQ(task.GetState(), MThreadPool::Task::Queued);
    }
    EXPECT_EQ(task.GetState(), MThreadPool::Task::Idle);
    EXPECT_EQ(task.Runs, 0);
    task.TaskWait(false);
}

//==============================================================================

namespace start_and_restart
{
// Thread pools used from several threads at once: overlapping starts and a task that its owner
// destroys as soon as it is idle.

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

/**
 * This process's threads before a test starts its own. A first thread is started and joined so
 * that threads a runtime starts along with the first one (ThreadSanitizer's) are among them.
 */
std::set<int> ThreadsBefore()
{
    std::thread([] {}).join();
    return Threads();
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
    const std::set<int> before = ThreadsBefore();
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
    const std::set<int> before = ThreadsBefore();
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
} // namespace start_and_restart
