#pragma once

// Locks and semaphores: the synchronizer interface, the recursive spin lock, the reader/writer
// lock, the counting semaphores and the scoped guards through which all code takes them.

#include <atomic>
#include <cstdint>

#include <semaphore.h>

//==================================================================================================
// Thread identity, pause and yield

/** The calling thread's identity: its kernel thread id. Never 0, so 0 can mean "no thread". */
uint32_t MGetCurrentThreadID() noexcept;

/** One processor pause instruction (a hint to a spinning core). */
inline void MPause() noexcept
{
    __builtin_ia32_pause();
}

/** Gives up the processor once. */
void MYieldThread() noexcept;

/**
 * The library's spin-wait backoff. After a failed attempt a waiter calls this with a cheap check
 * of its condition; the check runs in four phases: 64 times without pause; 256 times after one
 * pause each; 256 times after four pauses each; then, with `keepSpinning`, 256 times after
 * sixteen pauses each, otherwise one yield of the processor. Returns true as soon as a check
 * passes, false when the phases are used up (the caller then makes a full attempt again).
 */
template <class Check>
bool MSpinWait(Check&& check, bool keepSpinning)
{
    for (int i = 0; i < 64; ++i)
        if (check())
            return true;
    for (int pauses : {1, 4})
        for (int i = 0; i < 256; ++i)
        {
            for (int p = 0; p < pauses; ++p)
                MPause();
            if (check())
                return true;
        }
    if (!keepSpinning)
    {
        MYieldThread();
        return check();
    }
    for (int i = 0; i < 256; ++i)
    {
        for (int p = 0; p < 16; ++p)
            MPause();
        if (check())
            return true;
    }
    return false;
}

/**
 * Exponential backoff for a waiter that watches a word other threads write. Every look at the word
 * pulls its cache line away from the thread working on it, which then pays a miss to write it
 * again; doubling the pause between looks leaves that thread to run on its own line. Pauses are
 * jittered per thread so that several waiters do not look in step.
 */
class MSpinBackoff
{
public:
    /** Starts with a pause of one instruction; `longestPause` (a power of two) caps the doubling. */
    explicit MSpinBackoff(uint32_t longestPause) noexcept;

    /** Pauses before the next look, twice as long as the last time up to the longest pause. */
    void Pause() noexcept;

    /** Pause instructions spent so far (one takes some 10–40 ns, depending on the processor). */
    uint64_t GetSpent() const noexcept { return Spent; }

private:
    uint32_t LongestPause;
    uint32_t Pauses = 1;
    uint64_t Spent = 0;
    uint32_t Jitter;
};

//==================================================================================================
// Spin lock word

/**
 * A raw spin lock word: 0 when free. Lock spins with pauses and, after a long wait, yields the
 * processor between attempts; it never sleeps on a kernel object.
 */
class MSpinLockWord
{
public:
    constexpr MSpinLockWord() noexcept = default;
    MSpinLockWord(const MSpinLockWord&) = delete;
    MSpinLockWord& operator=(const MSpinLockWord&) = delete;

    /** Takes the word, waiting as long as needed. */
    void Lock() noexcept
    {
        if (!Word.exchange(1, std::memory_order_acquire))
            return;
        LockSlow();
    }

    /** Takes the word if it is free; true when taken. */
    bool Try() noexcept
    {
        return Word.load(std::memory_order_relaxed) == 0 && !Word.exchange(1, std::memory_order_acquire);
    }

    /** Releases the word. */
    void Unlock() noexcept { Word.store(0, std::memory_order_release); }

    /** True while some thread holds the word (a snapshot). */
    bool IsLocked() const noexcept { return Word.load(std::memory_order_relaxed) != 0; }

private:
    void LockSlow() noexcept;

    std::atomic<uint32_t> Word{0};
};

/** Holds a spin lock word for a scope. */
class MSpinLocker
{
public:
    explicit MSpinLocker(MSpinLockWord& word) noexcept : Word(&word) { word.Lock(); }
    ~MSpinLocker()
    {
        if (Word)
            Word->Unlock();
        Word = nullptr;
    }
    MSpinLocker(const MSpinLocker&) = delete;
    MSpinLocker& operator=(const MSpinLocker&) = delete;

private:
    MSpinLockWord* Word;
};

//==================================================================================================
// Synchronizer interface

/**
 * The interface of every lock and semaphore. Mode 0 asks for shared, any other value for exclusive
 * access (only the reader/writer lock reads it). A synchronizer is destroyed through its own type,
 * so the interface has no virtual destructor.
 */
class MSynchronizer
{
public:
    /**
     * Takes the synchronizer. `wait` true blocks until it is held, false tries once. With
     * `keepSpinning` a reader/writer-lock waiter never yields the processor. Returns true when the
     * caller now holds it.
     */
    virtual bool Enter(bool wait = true, int mode = 1, bool keepSpinning = false) = 0;

    /** Releases one level of what Enter took; the mode must match the Enter's. */
    virtual void Exit(int mode = 1) = 0;

protected:
    constexpr MSynchronizer() noexcept = default;
    ~MSynchronizer() = default;
};

//==================================================================================================
// MLock

/**
 * A recursive lock owned by one thread at a time. Uncontended entry costs one atomic operation,
 * exit another, recursive entry none. A waiter spins for a few microseconds (holders usually
 * leave that soon) unless another waiter already spins, then sleeps in the kernel until an owner
 * leaves; a woken waiter spins again before it sleeps again. A waiter never takes the
 * processor from the owner it waits for, so no wait grows into many scheduler time slices.
 * Exit does not check that the caller is the owner. Destroying a held lock releases nothing.
 */
class MLock final : public MSynchronizer
{
public:
    constexpr MLock() noexcept = default;
    MLock(const MLock&) = delete;
    MLock& operator=(const MLock&) = delete;

    /** Does nothing (kept for the owners that reset their state). */
    void Clear() noexcept {}

    /** Takes the lock (again, when the caller owns it). Mode and keepSpinning are ignored. */
    bool Enter(bool wait = true, int mode = 1, bool keepSpinning = false) override;

    /** Releases one level; the last one frees the lock. */
    void Exit(int mode = 1) override;

    /** The owning thread's identity, 0 when free (a snapshot). */
    uint32_t GetOwner() const noexcept { return Owner.load(std::memory_order_relaxed); }

    /** The recursion count, 0 when free (a snapshot). */
    int32_t GetCount() const noexcept { return Count.load(std::memory_order_relaxed); }

    /** True while a thread waits asleep for the lock, or may (a snapshot). */
    bool HasSleepers() const noexcept { return State.load(std::memory_order_relaxed) == Contended; }

    /** The number of waiters spinning for the lock (a snapshot). */
    uint32_t GetSpinners() const noexcept { return Spinners.load(std::memory_order_relaxed); }

private:
    /** The lock word: free, held, or held while threads may sleep on it. */
    enum : uint32_t
    {
        Free = 0,
        Held = 1,
        Contended = 2,
    };

    /** Spins a few microseconds for the lock, taking it as `taken`; true when taken. */
    bool Spin(uint32_t taken) noexcept;
    void LockSlow() noexcept;

    std::atomic<uint32_t> State{Free};
    std::atomic<int32_t> Count{0};
    std::atomic<uint32_t> Owner{0};
    std::atomic<uint32_t> Spinners{0};
};

//==================================================================================================
// MRWLock

/**
 * Per-thread reader counts of a reader/writer lock. The first 32 threads are held inline. Not
 * synchronised itself: its owner guards it.
 */
class MThreadCounter
{
public:
    MThreadCounter() noexcept = default;
    ~MThreadCounter();
    MThreadCounter(const MThreadCounter&) = delete;
    MThreadCounter& operator=(const MThreadCounter&) = delete;

    /** Adds one to the thread's count (a new entry starts at 1); returns the new count. */
    int Increase(uint32_t thread);

    /** Subtracts one from the thread's count, removing the entry at 0; no entry: nothing. */
    void Decrease(uint32_t thread) noexcept;

    /** The thread's count, 0 when it has no entry. */
    int GetCount(uint32_t thread) const noexcept;

    /** True when no thread has an entry, or only the given one. */
    bool IsEmptyOrOnly(uint32_t thread) const noexcept;

    /** The number of threads with an entry. */
    int GetThreadCount() const noexcept { return Used; }

private:
    struct Entry
    {
        uint32_t Thread;
        int32_t Count;
    };
    static constexpr int InlineEntries = 32;

    int Find(uint32_t thread) const noexcept;

    Entry Inline[InlineEntries] = {};
    Entry* Items = Inline;
    int Used = 0;
    int Capacity = InlineEntries;
};

/**
 * A recursive reader/writer lock. The writer may also read and write again; a thread that is the
 * only reader may take the write lock. Fairness: while a writer waits, a new reader is admitted on
 * eight of every sixteen of its checks; a thread that already reads is never held back.
 */
class MRWLock final : public MSynchronizer
{
public:
    MRWLock() noexcept = default;
    MRWLock(const MRWLock&) = delete;
    MRWLock& operator=(const MRWLock&) = delete;

    /** Mode 0 takes a read lock, any other mode the write lock. */
    bool Enter(bool wait = true, int mode = 1, bool keepSpinning = false) override;

    /** Releases one read level (mode 0) or one write level (other modes). */
    void Exit(int mode = 1) override;

    /** The writing thread's identity, 0 when nobody writes (a snapshot). */
    uint32_t GetWriter() const noexcept { return Writer.load(std::memory_order_relaxed); }

    /** The number of threads inside a write Enter that do not hold the lock yet (a snapshot). */
    int32_t GetWritersWaiting() const noexcept { return WritersWaiting.load(std::memory_order_relaxed); }

    /** The calling thread's read count. */
    int GetReadCount() noexcept;

private:
    bool EnterWrite(uint32_t self, bool wait, bool keepSpinning);
    bool EnterRead(uint32_t self, bool wait, bool keepSpinning);

    MSpinLockWord SpinLock;
    MThreadCounter Readers;
    std::atomic<int32_t> WriteDepth{0};
    std::atomic<int32_t> WritersWaiting{0};
    std::atomic<uint32_t> Writer{0};
};

//==================================================================================================
// Semaphores

/**
 * A counting semaphore. Enter waits for a token (or tries once), Exit adds one. The kernel
 * semaphore is created by the constructor and deleted by the destructor. Mode and keepSpinning are
 * ignored.
 */
class MSemaphore : public MSynchronizer
{
public:
    /** A semaphore with `initialCount` tokens: 0 is a signal to wait for, 1 an open gate. */
    explicit MSemaphore(int initialCount = 0);
    ~MSemaphore();
    MSemaphore(const MSemaphore&) = delete;
    MSemaphore& operator=(const MSemaphore&) = delete;

    /** Takes a token; false only when `wait` is false and none is there (or the wait failed). */
    bool Enter(bool wait = true, int mode = 1, bool keepSpinning = false) override;

    /** Adds one token. */
    void Exit(int mode = 1) override;

protected:
    sem_t Semaphore;
};

/**
 * A semaphore used as a signal. With auto reset (the default) a successful Wait consumes the
 * signal; without it the signal stays set and lets every later waiter through.
 */
class MSignal : public MSemaphore
{
public:
    explicit MSignal(int initialCount = 0, int autoReset = 1) : MSemaphore(initialCount), AutoReset(autoReset) {}

    /** Waits for the signal (or tries once); true when it was set. */
    bool Wait(bool wait = true);

    /** Sets the signal once. */
    void Signal() { Exit(); }

    int AutoReset;
};

/**
 * A counting semaphore with a user-space counter in front of the kernel semaphore: while tokens
 * are available, Enter and Exit make no kernel call. The thread pools use it as their work count.
 */
class MFastSemaphore : public MSemaphore
{
public:
    MFastSemaphore() : MSemaphore(0) {}

    /** Takes a token; with `wait` false only when one is available without blocking. */
    bool Enter(bool wait = true, int mode = 1, bool keepSpinning = false) override;

    /** Adds a token, waking one blocked thread when there is one. */
    void Exit(int mode = 1) override;

    /** Positive: tokens available; negative: the number of blocked threads (a snapshot). */
    int32_t GetCount() const noexcept { return Count.load(std::memory_order_relaxed); }

private:
    std::atomic<int32_t> Count{0};
};

//==================================================================================================
// Scoped guards

[[noreturn]] void MThrowLockFailure();

/**
 * Holds a synchronizer for a scope: `MLockerT<1>` exclusively, `MLockerT<0>` shared. Throws
 * MException "Could not acquire lock." when Enter fails (a try that finds the lock taken); a null
 * synchronizer pointer holds nothing.
 */
template <int N>
class MLockerT
{
public:
    explicit MLockerT(MSynchronizer& synchronizer, bool wait = true, int mode = N) : MLockerT(&synchronizer, wait, mode) {}

    explicit MLockerT(MSynchronizer* synchronizer, bool wait = true, int mode = N)
    {
        if (!synchronizer)
            return;
        if (!synchronizer->Enter(wait, mode, false))
            MThrowLockFailure();
        Synchronizer = synchronizer;
        Mode = mode;
    }

    ~MLockerT()
    {
        if (Synchronizer)
            Synchronizer->Exit(Mode);
    }

    MLockerT(const MLockerT&) = delete;
    MLockerT& operator=(const MLockerT&) = delete;

private:
    MSynchronizer* Synchronizer = nullptr;
    int Mode = N;
};
