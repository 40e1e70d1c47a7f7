#include "kernel/MLock.h"

#include "kernel/MException.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
// Runs `body` on a new thread and waits for it (for checks that need a second thread identity).
template <class Body>
void OnOtherThread(Body body)
{
    std::thread thread(body);
    thread.join();
}

// Waits until the predicate holds (another thread's progress), yielding meanwhile.
template <class Predicate>
void WaitUntil(Predicate predicate)
{
    while (!predicate())
        std::this_thread::yield();
}
} // namespace

//==================================================================================================
// MLock

TEST(MLock, OwnerReentersAndFreesAfterAsManyExits)
{
    MLock lock;
    ASSERT_TRUE(lock.Enter());
    ASSERT_TRUE(lock.Enter());
    ASSERT_TRUE(lock.Enter(false));
    EXPECT_EQ(lock.GetOwner(), MGetCurrentThreadID());
    EXPECT_EQ(lock.GetCount(), 3);

    lock.Exit();
    lock.Exit();
    OnOtherThread([&] { EXPECT_FALSE(lock.Enter(false)); });
    lock.Exit();
    EXPECT_EQ(lock.GetOwner(), 0u);
    OnOtherThread([&] {
        EXPECT_TRUE(lock.Enter(false));
        lock.Exit();
    });
}

TEST(MLock, ThreadIdentitiesAreNonZeroAndDistinct)
{
    const uint32_t self = MGetCurrentThreadID();
    uint32_t other = 0;
    OnOtherThread([&] { other = MGetCurrentThreadID(); });
    EXPECT_NE(self, 0u);
    EXPECT_NE(other, 0u);
    EXPECT_NE(self, other);
    EXPECT_EQ(self, MGetCurrentThreadID());
}

namespace
{
// Each of `threads` threads makes `rounds` holds: `hold(round, critical)` takes the lock its own
// way and calls `critical` while it holds it. No two threads may ever be inside at once, every
// hold must count, and the lock must end free.
template <class Hold>
void ExpectExclusiveHolds(MLock& lock, int threads, int rounds, Hold hold)
{
    long counter = 0;
    std::atomic<int> inside{0};
    const auto critical = [&] {
        EXPECT_EQ(inside.fetch_add(1), 0);
        ++counter;
        inside.fetch_sub(1);
    };
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < rounds; ++i)
                hold(i, critical);
        });
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(counter, long(threads) * rounds);
    EXPECT_EQ(lock.GetCount(), 0);
    EXPECT_EQ(lock.GetOwner(), 0u);
    EXPECT_EQ(lock.GetSpinners(), 0u);
}
} // namespace

TEST(MLockConcurrency, RecursiveEntryFromManyThreadsIsExclusive)
{
    MLock lock;
    ExpectExclusiveHolds(lock, 8, 20000, [&](int, auto& critical) {
        MLockerT<1> outer(lock);
        MLockerT<1> middle(lock);
        {
            MLockerT<1> inner(&lock);
            critical();
        }
        EXPECT_EQ(lock.GetOwner(), MGetCurrentThreadID());
    });
}

TEST(MLockConcurrency, LongHoldsAmongShortOnesKeepExclusion)
{
    // Every eighth hold lasts far longer than the spin phase, so the other threads keep passing
    // from spinning to sleeping and back while the short holds race them.
    MLock lock;
    ExpectExclusiveHolds(lock, 6, 400, [&](int round, auto& critical) {
        MLockerT<1> locker(lock);
        if (round % 8 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        critical();
    });
}

TEST(MLockConcurrency, WaitersAsleepAreWokenOneByOneByTheLastExit)
{
    // The owner holds the lock (twice) until every waiter has spun out and at least one sleeps;
    // then each leaving owner must wake the next, or a waiter would sleep for ever.
    MLock lock;
    lock.Enter();
    lock.Enter();
    constexpr int Waiters = 6;
    std::atomic<int> asking{0};
    std::atomic<int> served{0};
    std::vector<std::thread> waiters;
    for (int t = 0; t < Waiters; ++t)
        waiters.emplace_back([&] {
            asking.fetch_add(1);
            lock.Enter();
            EXPECT_EQ(lock.GetOwner(), MGetCurrentThreadID());
            served.fetch_add(1);
            lock.Exit();
        });
    WaitUntil([&] { return asking.load() == Waiters && lock.HasSleepers(); });
    // A try from another thread does not pass the sleepers.
    OnOtherThread([&] { EXPECT_FALSE(lock.Enter(false)); });
    lock.Exit();
    EXPECT_EQ(lock.GetOwner(), MGetCurrentThreadID());
    EXPECT_EQ(served.load(), 0);
    lock.Exit();
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(served.load(), Waiters);
    EXPECT_EQ(lock.GetOwner(), 0u);
    EXPECT_FALSE(lock.HasSleepers());
    EXPECT_TRUE(lock.Enter(false));
    lock.Exit();
}

TEST(MLockConcurrency, NewcomersSpinOneAtATimeAndTheOthersSleep)
{
    // Waiters released together all ask for a held lock at once; while none has been woken, at
    // most one of them spins and the rest go to sleep, and all are served once the owner leaves.
    MLock lock;
    lock.Enter();
    constexpr int Waiters = 6;
    std::atomic<bool> go{false};
    std::atomic<int> asking{0};
    std::atomic<int> served{0};
    std::vector<std::thread> waiters;
    for (int t = 0; t < Waiters; ++t)
        waiters.emplace_back([&] {
            WaitUntil([&] { return go.load(); });
            asking.fetch_add(1);
            lock.Enter();
            served.fetch_add(1);
            lock.Exit();
        });
    go = true;
    uint32_t mostSpinners = 0;
    const auto started = std::chrono::steady_clock::now();
    // Sampled until all have asked and one sleeps, and a while longer: spinning lasts microseconds.
    while (asking.load() < Waiters || !lock.HasSleepers() ||
           std::chrono::steady_clock::now() - started < std::chrono::milliseconds(20))
        mostSpinners = std::max(mostSpinners, lock.GetSpinners());
    EXPECT_LE(mostSpinners, 1u);
    EXPECT_EQ(served.load(), 0);
    lock.Exit();
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(served.load(), Waiters);
    EXPECT_EQ(lock.GetSpinners(), 0u);
    EXPECT_EQ(lock.GetOwner(), 0u);
}

TEST(MLockerT, TryOnTakenLockThrowsAndNullHoldsNothing)
{
    MLock lock;
    MLockerT<1> held(lock);
    OnOtherThread([&] {
        try
        {
            MLockerT<1> attempt(lock, false);
            ADD_FAILURE() << "a try on a taken lock must throw";
        }
        catch (MException& exception)
        {
            EXPECT_TRUE(exception.GetMessage() == "Could not acquire lock.");
            EXPECT_EQ(exception.GetCode(), 0);
        }
    });
    {
        MLockerT<1> nothing(static_cast<MSynchronizer*>(nullptr), false);
    }
    EXPECT_EQ(lock.GetCount(), 1);
}

//==================================================================================================
// MRWLock

TEST(MRWLock, WriterMayReadAndWriteAgain)
{
    MRWLock lock;
    ASSERT_TRUE(lock.Enter(true, 1));
    ASSERT_TRUE(lock.Enter(true, 0));
    ASSERT_TRUE(lock.Enter(true, 1));
    EXPECT_EQ(lock.GetWriter(), MGetCurrentThreadID());
    EXPECT_EQ(lock.GetReadCount(), 1);
    OnOtherThread([&] {
        EXPECT_FALSE(lock.Enter(false, 0));
        EXPECT_FALSE(lock.Enter(false, 1));
    });
    lock.Exit(1);
    lock.Exit(1);
    EXPECT_EQ(lock.GetWriter(), 0u);
    // The writer's read entry outlives its write lock until it is released.
    EXPECT_EQ(lock.GetReadCount(), 1);
    OnOtherThread([&] { EXPECT_FALSE(lock.Enter(false, 1)); });
    lock.Exit(0);
    OnOtherThread([&] {
        EXPECT_TRUE(lock.Enter(false, 1));
        lock.Exit(1);
    });
}

TEST(MRWLock, SoleReaderUpgradesButTwoReadersBlockEachOther)
{
    MRWLock lock;
    ASSERT_TRUE(lock.Enter(true, 0));
    ASSERT_TRUE(lock.Enter(false, 1)) << "the only reader may take the write lock";
    lock.Exit(1);

    std::atomic<int> phase{0};
    std::thread other([&] {
        lock.Enter(true, 0);
        phase = 1;
        WaitUntil([&] { return phase == 2; });
        lock.Exit(0);
        phase = 3;
    });
    WaitUntil([&] { return phase == 1; });
    EXPECT_FALSE(lock.Enter(false, 1)) << "another reader blocks the upgrade";
    phase = 2;
    WaitUntil([&] { return phase == 3; });
    EXPECT_TRUE(lock.Enter(false, 1)) << "the upgrade passes once the other reader has left";
    lock.Exit(1);
    lock.Exit(0);
    other.join();
}

TEST(MRWLockConcurrency, WaitingWriterHoldsBackOnlyNewReaders)
{
    MRWLock lock;
    std::atomic<int> phase{0};
    // An existing reader keeps the writer waiting.
    std::thread reader([&] {
        lock.Enter(true, 0);
        phase = 1;
        WaitUntil([&] { return phase == 3; });
        lock.Exit(0);
    });
    WaitUntil([&] { return phase == 1; });
    std::thread writer([&] {
        lock.Enter(true, 1);
        phase = 4;
        lock.Exit(1);
    });
    WaitUntil([&] { return lock.GetWritersWaiting() == 1; });

    // A try by a new reader defers to the waiting writer; one that already reads passes.
    OnOtherThread([&] { EXPECT_FALSE(lock.Enter(false, 0)); });
    // A waiting new reader is admitted on half of its checks, so it gets in while the writer waits.
    OnOtherThread([&] {
        ASSERT_TRUE(lock.Enter(true, 0));
        EXPECT_TRUE(lock.Enter(false, 0));
        lock.Exit(0);
        lock.Exit(0);
    });
    EXPECT_EQ(lock.GetWriter(), 0u);
    phase = 3;
    writer.join();
    reader.join();
    EXPECT_EQ(phase, 4);
}

TEST(MRWLockConcurrency, ReadersSeeConsistentWrites)
{
    MRWLock lock;
    long first = 0, second = 0;
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int w = 0; w < 2; ++w)
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i)
            {
                MLockerT<1> locker(lock);
                ++first;
                MLockerT<0> nestedRead(lock);
                ++second;
            }
        });
    for (int r = 0; r < 4; ++r)
        threads.emplace_back([&] {
            while (!stop)
            {
                MLockerT<0> locker(lock);
                MLockerT<0> again(lock);
                EXPECT_EQ(first, second);
            }
        });
    threads[0].join();
    threads[1].join();
    stop = true;
    for (size_t i = 2; i < threads.size(); ++i)
        threads[i].join();
    EXPECT_EQ(first, 10000);
    EXPECT_EQ(second, 10000);
}

TEST(MThreadCounter, CountsPerThreadBeyondTheInlineEntries)
{
    MThreadCounter counter;
    for (uint32_t thread = 1; thread <= 40; ++thread)
        EXPECT_EQ(counter.Increase(thread), 1);
    EXPECT_EQ(counter.Increase(33), 2);
    EXPECT_EQ(counter.GetThreadCount(), 40);
    counter.Decrease(33);
    counter.Decrease(33);
    EXPECT_EQ(counter.GetCount(33), 0);
    EXPECT_EQ(counter.GetThreadCount(), 39);
    counter.Decrease(99);
    EXPECT_EQ(counter.GetThreadCount(), 39);
}

//==================================================================================================
// Semaphores

TEST(MSemaphore, TryTakesOnlyAvailableTokens)
{
    MSemaphore closed(0);
    EXPECT_FALSE(closed.Enter(false));
    closed.Exit();
    EXPECT_TRUE(closed.Enter(false));
    EXPECT_FALSE(closed.Enter(false));

    MSemaphore gate(1);
    EXPECT_TRUE(gate.Enter(true));
    EXPECT_FALSE(gate.Enter(false));
}

TEST(MSignal, AutoResetDecidesWhetherTheSignalStays)
{
    MSignal consumed(0, 1);
    consumed.Signal();
    EXPECT_TRUE(consumed.Wait(true));
    EXPECT_FALSE(consumed.Wait(false));

    MSignal stays(0, 0);
    EXPECT_FALSE(stays.Wait(false));
    stays.Signal();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(stays.Wait(false));
    OnOtherThread([&] { EXPECT_TRUE(stays.Wait(true)); });
}

TEST(MFastSemaphore, TokensWithoutWaitersNeedNoKernelCall)
{
    MFastSemaphore semaphore;
    EXPECT_FALSE(semaphore.Enter(false));
    EXPECT_EQ(semaphore.GetCount(), 0) << "a failed try gives its decrement back";
    for (int i = 0; i < 5; ++i)
        semaphore.Exit();
    EXPECT_EQ(semaphore.GetCount(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(semaphore.Enter(true));
    EXPECT_EQ(semaphore.GetCount(), 0);
}

TEST(MFastSemaphoreConcurrency, EveryTokenWakesExactlyOneTake)
{
    MFastSemaphore semaphore;
    std::atomic<int> taken{0};
    constexpr int consumers = 4;
    constexpr int perConsumer = 5000;
    std::vector<std::thread> threads;
    for (int c = 0; c < consumers; ++c)
        threads.emplace_back([&] {
            for (int i = 0; i < perConsumer; ++i)
                if (semaphore.Enter(true))
                    ++taken;
        });
    for (int p = 0; p < 2; ++p)
        threads.emplace_back([&] {
            for (int i = 0; i < consumers * perConsumer / 2; ++i)
                semaphore.Exit();
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(taken, consumers * perConsumer);
    EXPECT_EQ(semaphore.GetCount(), 0);
}

TEST(MSpinWait, StopsAtTheFirstPassingCheck)
{
    int checks = 0;
    EXPECT_TRUE(MSpinWait([&] { return ++checks == 300; }, false));
    EXPECT_EQ(checks, 300);
    checks = 0;
    EXPECT_FALSE(MSpinWait([&] { return ++checks < 0; }, false));
    EXPECT_EQ(checks, 64 + 256 + 256 + 1);
    checks = 0;
    EXPECT_FALSE(MSpinWait([&] { return ++checks < 0; }, true));
    EXPECT_EQ(checks, 64 + 256 + 256 + 256);
}

TEST(MSpinBackoff, PausesDoubleUpToTheLongestWithinTheirJitter)
{
    // Pause k (from 0) lasts between p and 2p - 1 instructions, p = min(2^k, longest).
    MSpinBackoff backoff(16);
    uint64_t least = 0;
    uint64_t most = 0;
    for (uint32_t k = 0, p = 1; k < 12; ++k, p = std::min(p * 2, 16u))
    {
        backoff.Pause();
        least += p;
        most += 2 * p - 1;
        EXPECT_GE(backoff.GetSpent(), least) << k;
        EXPECT_LE(backoff.GetSpent(), most) << k;
    }
}
