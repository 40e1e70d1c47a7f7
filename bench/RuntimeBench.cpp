// Costs of the runtime's synchronisation: lock entry, thread-pool task throughput and the
// event queue that hands work to the GUI thread.

#include "kernel/MEvent.h"
#include "kernel/MLock.h"
#include "kernel/MThreadPool.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace
{
//==================================================================================================
// Locks

void BM_MLockEnterExit(benchmark::State& state)
{
    MLock lock;
    for (auto _ : state)
    {
        lock.Enter();
        benchmark::ClobberMemory();
        lock.Exit();
    }
}
BENCHMARK(BM_MLockEnterExit);

void BM_MLockRecursiveEnterExit(benchmark::State& state)
{
    MLock lock;
    lock.Enter();
    for (auto _ : state)
    {
        lock.Enter();
        benchmark::ClobberMemory();
        lock.Exit();
    }
    lock.Exit();
}
BENCHMARK(BM_MLockRecursiveEnterExit);

void BM_MLockerScope(benchmark::State& state)
{
    MLock lock;
    for (auto _ : state)
    {
        MLockerT<1> locker(lock);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MLockerScope);

void BM_StdMutexLockUnlock(benchmark::State& state)
{
    std::mutex mutex;
    for (auto _ : state)
    {
        mutex.lock();
        benchmark::ClobberMemory();
        mutex.unlock();
    }
}
BENCHMARK(BM_StdMutexLockUnlock);

void BM_StdRecursiveMutexLockUnlock(benchmark::State& state)
{
    std::recursive_mutex mutex;
    for (auto _ : state)
    {
        mutex.lock();
        benchmark::ClobberMemory();
        mutex.unlock();
    }
}
BENCHMARK(BM_StdRecursiveMutexLockUnlock);

void BM_MRWLockRead(benchmark::State& state)
{
    MRWLock lock;
    for (auto _ : state)
    {
        lock.Enter(true, 0);
        benchmark::ClobberMemory();
        lock.Exit(0);
    }
}
BENCHMARK(BM_MRWLockRead);

// Contended: every benchmark thread increments one shared counter under the lock.
MLock SharedMLock;
std::mutex SharedMutex;
long SharedCounter = 0;

void BM_MLockContended(benchmark::State& state)
{
    for (auto _ : state)
    {
        MLockerT<1> locker(SharedMLock);
        ++SharedCounter;
    }
}
BENCHMARK(BM_MLockContended)->Threads(2)->Threads(4)->UseRealTime();

void BM_StdMutexContended(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::lock_guard<std::mutex> guard(SharedMutex);
        ++SharedCounter;
    }
}
BENCHMARK(BM_StdMutexContended)->Threads(2)->Threads(4)->UseRealTime();

//==================================================================================================
// Thread pool

/** A chain of dependent multiply-adds: four cycles a step, so 750 steps take about a microsecond at 3 GHz. */
constexpr int StepsPerMicrosecond = 750;

std::uint64_t Work(int steps) noexcept
{
    std::uint64_t value = 1;
    for (int i = 0; i < steps; ++i)
    {
        value = value * 6364136223846793005ULL + 1442695040888963407ULL;
        benchmark::DoNotOptimize(value);
    }
    return value;
}

class WorkTask : public MThreadPool::Task
{
public:
    explicit WorkTask(int steps) : Steps(steps) {}
    void ProcessTask() override
    {
        benchmark::DoNotOptimize(Work(Steps));
        benchmark::ClobberMemory();
    }

private:
    int Steps;
};

// Queues a batch of tasks and waits for all of them; arguments: workers, microseconds of work per
// task (0: an empty task, which measures the pool's own overhead per task). Items per second is
// tasks per second: with work it should grow with the workers, without it it shows what the
// hand-over between threads costs.
void BM_ThreadPoolTasks(benchmark::State& state)
{
    MThreadPool pool;
    pool.Start(0, static_cast<int>(state.range(0)));
    const int steps = static_cast<int>(state.range(1)) * StepsPerMicrosecond;
    const int batch = state.range(1) == 0 ? 1000 : 200;
    std::vector<std::unique_ptr<WorkTask>> tasks;
    for (int i = 0; i < batch; ++i)
        tasks.push_back(std::make_unique<WorkTask>(steps));
    for (auto _ : state)
    {
        for (int i = 0; i < batch; ++i)
            pool.AddTask(*tasks[i], i % MThreadPool::PriorityCount, 0);
        for (auto& task : tasks)
            task->TaskWait(true);
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_ThreadPoolTasks)
    ->ArgsProduct({{1, 2, 4}, {0, 10, 100}})
    ->ArgNames({"workers", "us"})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

//==================================================================================================
// Events

struct Sink : MEventTarget
{
    long Sum = 0;
    void OnNotify(MOnNotifyParams& params) { Sum += params.Value; }
};

// Queues executions on a processor and drains them, as worker threads and the GUI loop do.
void BM_EventQueueThroughput(benchmark::State& state)
{
    MEventProcessor processor;
    MEvent<MOnNotifyParams> event;
    Sink sink;
    event.Add(&sink, &Sink::OnNotify);
    const int batch = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        for (int i = 0; i < batch; ++i)
        {
            MOnNotifyParams params;
            params.Value = i;
            event.Execute(processor, params);
        }
        processor.ExecuteEvents();
    }
    benchmark::DoNotOptimize(sink.Sum);
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_EventQueueThroughput)->Arg(1)->Arg(32)->Arg(1024);

void BM_EventExecuteImmediately(benchmark::State& state)
{
    MEvent<MOnNotifyParams> event;
    Sink sink;
    event.Add(&sink, &Sink::OnNotify);
    event.Add(&sink, &Sink::OnNotify);
    for (auto _ : state)
    {
        MOnNotifyParams params;
        params.Value = 1;
        event.ExecuteImmediately(params);
    }
    benchmark::DoNotOptimize(sink.Sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventExecuteImmediately);
} // namespace
