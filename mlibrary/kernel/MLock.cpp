#include "kernel/MLock.h"

#include "kernel/MException.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

//==================================================================================================
// Thread identity, yield

uint32_t MGetCurrentThreadID() noexcept
{
    // The kernel thread id is unique among live threads and never 0; caching it saves a system
    // call on every lock entry.
    // A constant-initialised slot avoids the per-access guard of a dynamically initialised one.
    thread_local uint32_t identity = 0;
    if (identity == 0) [[unlikely]]
        identity = static_cast<uint32_t>(gettid());
    return identity;
}

void MYieldThread() noexcept
{
    sched_yield();
}

MSpinBackoff::MSpinBackoff(uint32_t longestPause) noexcept
    : LongestPause(longestPause), Jitter(MGetCurrentThreadID() * 2654435761u)
{
}

void MSpinBackoff::Pause() noexcept
{
    Jitter ^= Jitter << 13;
    Jitter ^= Jitter >> 17;
    Jitter ^= Jitter << 5;
    const uint32_t pauses = Pauses + (Jitter & (Pauses - 1));
    for (uint32_t p = 0; p < pauses; ++p)
        MPause();
    Spent += pauses;
    if (Pauses < LongestPause)
        Pauses *= 2;
}

void MThrowLockFailure()
{
    throw MException::General("Could not acquire lock.");
}

//==================================================================================================
// MSpinLockWord

void MSpinLockWord::LockSlow() noexcept
{
    // The holder of a busy lock usually takes it again soon after releasing it; a waiter that
    // backs off lets it do so without a cache miss each time, which is what keeps a contended
    // lock fast, and long pauses leave the word to the threads that get it. After a long wait
    // (some tens of microseconds) the waiter also gives up the processor between looks, in case
    // the holder waits for it.
    MSpinBackoff backoff(4096);
    for (;;)
    {
        backoff.Pause();
        if (Try())
            return;
        if (backoff.GetSpent() >= 1024)
            MYieldThread();
    }
}

//==================================================================================================
// MLock

namespace
{
/** Sleeps while `word` holds `expected` (or until a wake or a signal: the caller checks again). */
void FutexWait(std::atomic<uint32_t>& word, uint32_t expected) noexcept
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

/** Wakes one thread sleeping on `word`. */
void FutexWakeOne(std::atomic<uint32_t>& word) noexcept
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}
} // namespace

bool MLock::Enter(bool wait, int, bool)
{
    const uint32_t self = MGetCurrentThreadID();
    // Only the owner itself can see its own identity here, so recursion needs no atomic operation.
    if (Owner.load(std::memory_order_relaxed) == self)
    {
        // Only the owner changes the count, so a plain atomic store is enough; a locked
        // read-modify-write would double the cost of an uncontended entry.
        Count.store(Count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        return true;
    }
    uint32_t expected = Free;
    if (!State.compare_exchange_strong(expected, Held, std::memory_order_acquire, std::memory_order_relaxed))
    {
        if (!wait)
            return false;
        LockSlow();
    }
    Owner.store(self, std::memory_order_relaxed);
    Count.store(1, std::memory_order_relaxed);
    return true;
}

bool MLock::Spin(uint32_t taken) noexcept
{
    MSpinBackoff backoff(4);
    while (backoff.GetSpent() < 128)
    {
        backoff.Pause();
        uint32_t expected = Free;
        if (State.load(std::memory_order_relaxed) == Free &&
            State.compare_exchange_strong(expected, taken, std::memory_order_acquire, std::memory_order_relaxed))
            return true;
    }
    return false;
}

void MLock::LockSlow() noexcept
{
    // A short spin first: most holders leave within it. Past it (a few microseconds) the waiter
    // sleeps: spinning or yielding longer would take processor time from the holder when threads
    // outnumber free processors.
    // Only one newcomer spins at a time; the others sleep at once. A second spinner would only
    // compete with the first, each of its looks pulls the line away from the owner, and when
    // threads outnumber processors, spinners keep busy the processors a woken sleeper needs, which
    // made the longest waits.
    // A woken waiter always spins before it sleeps again: sleeping at once would put it behind
    // every other sleeper, and threads that have just arrived could keep passing it.
    uint32_t taken = Held;
    bool woken = false;
    for (;;)
    {
        // A newcomer claims the only spinning place in one step: two that both saw it free
        // would otherwise both spin.
        uint32_t none = 0;
        bool spin = true;
        if (woken)
            Spinners.fetch_add(1, std::memory_order_relaxed);
        else
            spin = Spinners.compare_exchange_strong(none, 1, std::memory_order_relaxed);
        if (spin)
        {
            const bool got = Spin(taken);
            Spinners.fetch_sub(1, std::memory_order_relaxed);
            if (got)
                return;
        }
        // The word says Contended from here on, so the owner that leaves wakes a sleeper. Whoever
        // takes the lock after sleeping keeps it marked Contended, as it cannot know whether
        // others still sleep.
        if (State.exchange(Contended, std::memory_order_acquire) == Free)
            return;
        FutexWait(State, Contended);
        taken = Contended;
        woken = true;
    }
}

void MLock::Exit(int)
{
    const int32_t count = Count.load(std::memory_order_relaxed) - 1;
    Count.store(count, std::memory_order_relaxed);
    if (count == 0)
    {
        Owner.store(0, std::memory_order_relaxed);
        if (State.exchange(Free, std::memory_order_release) == Contended)
            FutexWakeOne(State);
    }
}

//==================================================================================================
// MThreadCounter

MThreadCounter::~MThreadCounter()
{
    if (Items != Inline)
        std::free(Items);
}

int MThreadCounter::Find(uint32_t thread) const noexcept
{
    for (int i = 0; i < Used; ++i)
        if (Items[i].Thread == thread)
            return i;
    return -1;
}

int MThreadCounter::Increase(uint32_t thread)
{
    const int index = Find(thread);
    if (index >= 0)
        return ++Items[index].Count;
    if (Used == Capacity)
    {
        const int capacity = Capacity * 2;
        auto* items = static_cast<Entry*>(std::malloc(sizeof(Entry) * static_cast<size_t>(capacity)));
        if (!items)
            throw std::bad_alloc();
        std::memcpy(items, Items, sizeof(Entry) * static_cast<size_t>(Used));
        if (Items != Inline)
            std::free(Items);
        Items = items;
        Capacity = capacity;
    }
    Items[Used++] = Entry{thread, 1};
    return 1;
}

void MThreadCounter::Decrease(uint32_t thread) noexcept
{
    const int index = Find(thread);
    if (index < 0)
        return;
    if (--Items[index].Count > 0)
        return;
    // Order of entries carries no meaning: the last one fills the gap.
    Items[index] = Items[--Used];
}

int MThreadCounter::GetCount(uint32_t thread) const noexcept
{
    const int index = Find(thread);
    return index >= 0 ? Items[index].Count : 0;
}

bool MThreadCounter::IsEmptyOrOnly(uint32_t thread) const noexcept
{
    return Used == 0 || (Used == 1 && Items[0].Thread == thread);
}

//==================================================================================================
// MRWLock

bool MRWLock::Enter(bool wait, int mode, bool keepSpinning)
{
    const uint32_t self = MGetCurrentThreadID();
    return mode ? EnterWrite(self, wait, keepSpinning) : EnterRead(self, wait, keepSpinning);
}

bool MRWLock::EnterWrite(uint32_t self, bool wait, bool keepSpinning)
{
    if (Writer.load(std::memory_order_relaxed) == self)
    {
        WriteDepth.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    WritersWaiting.fetch_add(1, std::memory_order_relaxed);
    for (;;)
    {
        {
            MSpinLocker locker(SpinLock);
            // A sole reader may upgrade; two readers that both want to write wait for each other
            // until one of them leaves its read lock.
            if (Writer.load(std::memory_order_relaxed) == 0 && Readers.IsEmptyOrOnly(self))
            {
                WritersWaiting.fetch_sub(1, std::memory_order_relaxed);
                WriteDepth.store(1, std::memory_order_relaxed);
                Writer.store(self, std::memory_order_relaxed);
                return true;
            }
            if (!wait)
            {
                WritersWaiting.fetch_sub(1, std::memory_order_relaxed);
                return false;
            }
        }
        MSpinWait(
            [&] {
                if (Writer.load(std::memory_order_relaxed) != 0)
                    return false;
                MSpinLocker locker(SpinLock);
                return Readers.IsEmptyOrOnly(self);
            },
            keepSpinning);
    }
}

bool MRWLock::EnterRead(uint32_t self, bool wait, bool keepSpinning)
{
    if (Writer.load(std::memory_order_relaxed) == self)
    {
        MSpinLocker locker(SpinLock);
        Readers.Increase(self);
        return true;
    }
    bool alreadyReads;
    {
        MSpinLocker locker(SpinLock);
        alreadyReads = Readers.GetCount(self) >= 1;
        if (!wait)
        {
            if (Writer.load(std::memory_order_relaxed) != 0 ||
                (WritersWaiting.load(std::memory_order_relaxed) != 0 && !alreadyReads))
                return false;
            Readers.Increase(self);
            return true;
        }
    }
    // Only this thread changes its own entry, so alreadyReads stays true while it waits.
    uint32_t attempt = 0;
    auto admitted = [&] {
        const bool passWriters = (attempt++ % 16) >= 8;
        return Writer.load(std::memory_order_relaxed) == 0 &&
               (passWriters || alreadyReads || WritersWaiting.load(std::memory_order_relaxed) == 0);
    };
    for (;;)
    {
        {
            MSpinLocker locker(SpinLock);
            if (admitted())
            {
                Readers.Increase(self);
                return true;
            }
        }
        MSpinWait(admitted, keepSpinning);
    }
}

void MRWLock::Exit(int mode)
{
    MSpinLocker locker(SpinLock);
    if (mode)
    {
        if (WriteDepth.fetch_sub(1, std::memory_order_relaxed) <= 1)
            Writer.store(0, std::memory_order_relaxed);
    }
    else
        Readers.Decrease(MGetCurrentThreadID());
}

int MRWLock::GetReadCount() noexcept
{
    MSpinLocker locker(SpinLock);
    return Readers.GetCount(MGetCurrentThreadID());
}

//==================================================================================================
// Semaphores

MSemaphore::MSemaphore(int initialCount)
{
    sem_init(&Semaphore, 0, static_cast<unsigned>(initialCount));
}

MSemaphore::~MSemaphore()
{
    sem_destroy(&Semaphore);
}

bool MSemaphore::Enter(bool wait, int, bool)
{
    if (!wait)
        return sem_trywait(&Semaphore) == 0;
    // A signal delivered to the thread interrupts the wait; it is not a failure of the semaphore.
    int result;
    do
        result = sem_wait(&Semaphore);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

void MSemaphore::Exit(int)
{
    sem_post(&Semaphore);
}

bool MSignal::Wait(bool wait)
{
    if (!MSemaphore::Enter(wait))
        return false;
    if (AutoReset == 0)
        MSemaphore::Exit();
    return true;
}

bool MFastSemaphore::Enter(bool wait, int, bool)
{
    if (!wait)
    {
        // A try takes a token only when one is there, so the count never goes negative for a
        // thread that does not block.
        int32_t count = Count.load(std::memory_order_relaxed);
        while (count > 0)
            if (Count.compare_exchange_weak(count, count - 1, std::memory_order_acquire))
                return true;
        return false;
    }
    if (Count.fetch_sub(1, std::memory_order_acquire) > 0)
        return true;
    return MSemaphore::Enter(true);
}

void MFastSemaphore::Exit(int)
{
    if (Count.fetch_add(1, std::memory_order_release) < 0)
        MSemaphore::Exit();
}
