// How long a thread waits for a contended lock: MLock beside std::mutex at 2, 4 and 8 threads.
// Each thread takes the lock many times, with a short stretch of work inside and another outside,
// and records every wait (from asking for the lock to holding it) on the steady clock. Every
// iteration runs the threads afresh; the counters are the 50th and 99.9th percentiles and the
// longest of all waits in microseconds, and "locks_per_s" the acquisitions of all threads per
// second of the run. The uncontended entry and exit of both is timed in a plain loop.

#include "kernel/MLock.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
constexpr int AcquisitionsPerThread = 40000;

/** A chain of dependent multiply-adds, some tens of nanoseconds. */
uint64_t Work(uint64_t value, int steps) noexcept
{
    for (int i = 0; i < steps; ++i)
    {
        value = value * 6364136223846793005ULL + 1442695040888963407ULL;
        benchmark::DoNotOptimize(value);
    }
    return value;
}

struct MLockAdapter
{
    MLock Lock;
    void lock() { Lock.Enter(); }
    void unlock() { Lock.Exit(); }
};

/**
 * The lock and the value it guards, on a cache line of their own: on the stack their placement
 * would differ with the lock's size, and with it what else shares the lock's line.
 */
template <class Lock>
struct alignas(64) Guarded
{
    Lock Mutex;
    uint64_t Value = 0;
};

template <class Lock>
void Contended(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    std::vector<int64_t> waits; // Nanoseconds, of every iteration's every acquisition.
    double seconds = 0;
    int64_t acquisitions = 0;
    bool counted = true;
    for (auto _ : state)
    {
        const auto guarded = std::make_unique<Guarded<Lock>>();
        Lock& lock = guarded->Mutex;
        uint64_t& shared = guarded->Value;
        std::atomic<int> ready{0};
        std::vector<std::vector<int64_t>> perThread(static_cast<size_t>(threads));
        std::vector<std::thread> workers;
        const auto start = std::chrono::steady_clock::now();
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                std::vector<int64_t>& mine = perThread[static_cast<size_t>(t)];
                mine.reserve(AcquisitionsPerThread);
                ready.fetch_add(1);
                while (ready.load() < threads)
                    std::this_thread::yield();
                uint64_t local = static_cast<uint64_t>(t) + 1;
                for (int i = 0; i < AcquisitionsPerThread; ++i)
                {
                    const auto asked = std::chrono::steady_clock::now();
                    lock.lock();
                    const auto held = std::chrono::steady_clock::now();
                    shared = Work(shared, 8);
                    lock.unlock();
                    mine.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(held - asked).count());
                    local = Work(local, 40);
                }
                benchmark::DoNotOptimize(local);
            });
        for (std::thread& worker : workers)
            worker.join();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        for (const std::vector<int64_t>& mine : perThread)
        {
            waits.insert(waits.end(), mine.begin(), mine.end());
            acquisitions += static_cast<int64_t>(mine.size());
        }
        counted = counted && shared != 0;
    }
    if (!counted || waits.empty())
        return state.SkipWithError("no acquisitions were recorded");
    auto at = [&](double fraction) {
        const size_t index = std::min(waits.size() - 1, static_cast<size_t>(fraction * static_cast<double>(waits.size())));
        std::nth_element(waits.begin(), waits.begin() + static_cast<std::ptrdiff_t>(index), waits.end());
        return static_cast<double>(waits[index]) / 1000.0;
    };
    state.counters["p50_us"] = at(0.5);
    state.counters["p999_us"] = at(0.999);
    state.counters["max_us"] = static_cast<double>(*std::max_element(waits.begin(), waits.end())) / 1000.0;
    state.counters["locks_per_s"] = static_cast<double>(acquisitions) / seconds;
}

void MLockWaits(benchmark::State& state)
{
    Contended<MLockAdapter>(state);
}
void StdMutexWaits(benchmark::State& state)
{
    Contended<std::mutex>(state);
}

void MLockUncontended(benchmark::State& state)
{
    MLock lock;
    for (auto _ : state)
    {
        lock.Enter();
        benchmark::ClobberMemory();
        lock.Exit();
    }
}
void StdMutexUncontended(benchmark::State& state)
{
    std::mutex mutex;
    for (auto _ : state)
    {
        mutex.lock();
        benchmark::ClobberMemory();
        mutex.unlock();
    }
}
} // namespace

// Each thread count runs both locks one after the other, so that a change in the load of a shared
// machine falls on both alike rather than on all runs of one.
BENCHMARK(MLockWaits)->Arg(2)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StdMutexWaits)->Arg(2)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(MLockWaits)->Arg(4)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StdMutexWaits)->Arg(4)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(MLockWaits)->Arg(8)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StdMutexWaits)->Arg(8)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(MLockUncontended);
BENCHMARK(StdMutexUncontended);
