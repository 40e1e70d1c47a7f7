#pragma once

// Thread pools: worker threads that run tasks from five priority chains.

#include "kernel/MAccount.h"
#include "kernel/MEvent.h"
#include "kernel/MLock.h"
#include "kernel/MString.h"
#include "kernel/MThread.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

/**
 * Runs tasks on a set of worker threads. Tasks wait in five chains, one per priority (4 is served
 * first; within a chain, in the order they were added); workers sleep on a fast semaphore that
 * holds one token per queued task. A pool is created without workers; Start gives it some.
 * The pool does not own its tasks; a task must stay alive until it is idle again (TaskWait).
 */
class MThreadPool
{
public:
    class ThreadType;

    /**
     * A unit of work. ProcessTask runs on a worker, acting for the account the thread that queued
     * it acted for (MActingAs): a worker never works with other rights than its queuer, whichever
     * thread started the worker. An MException it throws is recorded in
     * ErrorText (messages separated by line feeds) and the task still ends normally. After every
     * processing the finished event is queued on MEventProcessor::Global with the task as sender,
     * and a follow-up, when one is set, is queued again.
     */
    class Task
    {
    public:
        /** Task states. */
        enum : int32_t
        {
            Idle = 0,
            Queued = 1,
            Processing = 2,
            /** Held in a batch operation's own list. */
            Batched = 3,
        };

        Task() = default;
        virtual ~Task();
        Task(const Task&) = delete;
        Task& operator=(const Task&) = delete;

        /** The work. */
        virtual void ProcessTask() = 0;

        /** False keeps the task queued while the workers take others; true by default. */
        virtual bool IsReady();

        /** The task's address in 16 upper-case hexadecimal digits by default. */
        virtual MStringT<60> GetTaskName();

        /** Processes the task once on the calling thread (`worker` null outside a worker). */
        void Process(MThreadPool& pool, ThreadType* worker);

        /**
         * Sets the task queued when this one has been processed, always at priority 2 (the second
         * argument is not used). Throws MException "Next task already set." when another one is set.
         */
        void SetNextTask(Task* next, int priority);

        /**
         * Waits, spinning with backoff, until the task is idle. A task restarted while it runs is
         * queued again without turning idle in between, so this waits for that run as well.
         */
        void TaskWait(bool keepSpinning) const;

        /** The current state (Idle, Queued, Processing or Batched). */
        int32_t GetState() const noexcept { return State.load(std::memory_order_acquire); }

        /**
         * Marks the task so that Process skips its work (it still turns idle and raises its
         * finished event). Queuing a task in a batch (AddTasks) clears the mark.
         */
        void SetCancelMark(bool cancel) noexcept { CancelMark.store(cancel, std::memory_order_release); }

        /** Raised (queued on the global processor) after every processing; the sender is the task. */
        MEvent<MOnNotifyParams> FinishedEvent;

        /** Messages of the MExceptions the work threw, separated by line feeds. Read it once the task is idle. */
        MStringT<60> ErrorText;

    private:
        friend class MThreadPool;

        Task* Previous = nullptr;
        Task* Next = nullptr;
        std::atomic<int32_t> State{Idle};
        Task* FollowUp = nullptr;
        int32_t FollowUpPriority = 0;
        std::atomic<bool> CancelMark{false};
        /** The account of the thread that queued it last; none before it was queued. */
        std::optional<MAccount> Account;
    };

    /** A worker: an MThread whose body takes tasks from its pool. */
    class ThreadType : public MThread
    {
    public:
        explicit ThreadType(MThreadPool& pool) : Pool(&pool) {}
        ~ThreadType() override;

        /** The worker loop; returns 1 when stopped. */
        int Thread() override;

        /** The task being processed, null otherwise (guarded by the pool's lock). */
        Task* CurrentTask = nullptr;

    private:
        MThreadPool* Pool;
    };

    static constexpr int PriorityCount = 5;

    MThreadPool() = default;
    ~MThreadPool();
    MThreadPool(const MThreadPool&) = delete;
    MThreadPool& operator=(const MThreadPool&) = delete;

    /** 4 below 7 hardware threads, otherwise two fewer than the hardware threads. */
    static int GetMaxThreads();

    /** GetMaxThreads for a given number of hardware threads. */
    static int GetMaxThreadsFor(unsigned hardwareThreads);

    /**
     * Makes the pool have `count` workers (negative: GetMaxThreads()), never more than
     * GetMaxThreads(); existing workers are replaced only when the count differs. A non-zero
     * `userInteractive` asks for user-interactive workers when the GUI setting allows them.
     * Starts from several threads are serialised (the last one's count holds).
     */
    void Start(char userInteractive, int count);

    /**
     * Queues the task at priority 0 to 4. False when it is queued already, or being processed
     * and `restart` is 0; with `restart` a task being processed is queued again after its current
     * run (at priority 2).
     */
    bool AddTask(Task& task, int priority, char restart);

    /** Takes a queued task out of its chain; its state is left for the caller. */
    void RemoveTask(Task& task);

    /** Takes the next ready task for the worker (highest priority first), or null. */
    Task* GetTaskToProcess(ThreadType& worker);

    /** Stops, waits for and deletes every worker. */
    void DestroyThreads();

    //==============================================================================================
    // Batch operations
    //
    // A task list is any indexable container of pointers to tasks (`list.size()`, `list[i]`); a
    // batch is the range first … min(size, last) − 1 of it. The calling thread queues the batch,
    // processes tasks of it itself while workers take the others, and returns when all of them are
    // idle again, so the tasks may be deleted right after. `handler()` runs on the calling thread
    // after each task it processed or waited for (a GUI event pass, for instance). When the handler
    // throws, the tasks not yet taken are withdrawn, those being processed are waited for, and the
    // exception is passed on.

    /** Processes the batch as described above, at `priority` (0 to 4). */
    template <class List, class Handler>
    void ProcessTasks(List& list, int priority, int first, int last, Handler&& handler);

    /** ProcessTasks without a handler. */
    template <class List>
    void ProcessTasks(List& list, int priority, int first, int last)
    {
        ProcessTasks(list, priority, first, last, [] {});
    }

    /**
     * Queues every task of the range except `except` at `priority` in one pass under the lock
     * (clearing their cancel marks), then puts one token per task into the work semaphore.
     */
    template <class List>
    void AddTasks(List& list, int priority, int first, int last, Task* except);

    /**
     * Takes the first queued, ready task of the range in list order out of its chain, sets it
     * being processed and returns it; null when there is none.
     */
    template <class List>
    Task* GetTaskToProcess(List& list, int first, int last);

    //==============================================================================================
    // The pool of the process's batch users

    /**
     * The pool that batch users (the large resource library's compiler, the spectrum images)
     * share: the one registered with SetFirstPool, else one made on first use that lives until
     * the process ends.
     */
    static MThreadPool& GetFirstPool();

    /** Registers the process globals' first pool (null returns to the built-in one). */
    static void SetFirstPool(MThreadPool* pool) noexcept;

    /** The stored thread priority (not applied to the system threads). */
    int GetPriority() const noexcept { return ThreadPriority; }

    /** Stores the priority and makes sure every worker has its system thread. */
    void SetPriority(int priority);

    /** The number of workers. */
    int GetThreadCount() const;

    /** The number of queued tasks at a priority. */
    int GetQueuedCount(int priority) const;

private:
    struct Chain
    {
        Task* First = nullptr;
        Task* Last = nullptr;
        int Count = 0;
    };

    void Append(int priority, Task& task) noexcept;
    void Unlink(int priority, Task& task) noexcept;
    /** Withdraws the batch's tasks that no thread took yet and waits for the others (see ProcessTasks). */
    template <class List>
    void AbandonTasks(List& list, int first, int end) noexcept;

    // The chains, the lock and the work semaphore's count each have a cache line of their own:
    // the holder changing the chains, waiters looking at the lock word and workers watching the
    // token count would otherwise take the same line from each other at every step.
    static constexpr size_t CacheLine = 64;

    alignas(CacheLine) Chain Chains[PriorityCount];
    /**
     * Tasks in all chains, changed under the lock and read without it: a worker whose token
     * finds the chains empty returns without taking the lock, so surplus tokens do not compete
     * for it with the threads that add tasks.
     */
    std::atomic<int> QueuedTotal{0};
    alignas(CacheLine) mutable MLock Lock;
    alignas(CacheLine) MFastSemaphore WorkSemaphore;
    /** Serialises Start and DestroyThreads (held while workers are made or joined). */
    MLock StartLock;
    std::vector<ThreadType*> Workers;
    int ThreadPriority = MThread::Priority::Normal;
};

//==================================================================================================
// Batch operations

template <class List>
void MThreadPool::AddTasks(List& list, int priority, int first, int last, Task* except)
{
    const int end = std::min(static_cast<int>(list.size()), last);
    const MAccount account = MAccount::GetActing();
    for (int i = first; i < end; ++i)
        if (list[i] != except)
            list[i]->Account = account;
    int added = 0;
    {
        MLockerT<1> lock(Lock);
        for (int i = first; i < end; ++i)
        {
            Task* task = list[i];
            if (task == except)
                continue;
            task->CancelMark.store(false, std::memory_order_release);
            task->State.exchange(Task::Queued, std::memory_order_acq_rel);
            Append(priority, *task);
            ++added;
        }
    }
    for (int i = 0; i < added; ++i)
        WorkSemaphore.Exit();
}

template <class List>
MThreadPool::Task* MThreadPool::GetTaskToProcess(List& list, int first, int last)
{
    const int end = std::min(static_cast<int>(list.size()), last);
    MLockerT<1> lock(Lock);
    for (int i = first; i < end; ++i)
    {
        Task* task = list[i];
        if (task->State.load(std::memory_order_acquire) != Task::Queued || !task->IsReady())
            continue;
        for (int priority = 0; priority < PriorityCount; ++priority)
            for (Task* queued = Chains[priority].First; queued; queued = queued->Next)
                if (queued == task)
                {
                    Unlink(priority, *task);
                    task->State.exchange(Task::Processing, std::memory_order_acq_rel);
                    return task;
                }
    }
    return nullptr;
}

template <class List>
void MThreadPool::AbandonTasks(List& list, int first, int end) noexcept
{
    {
        MLockerT<1> lock(Lock);
        for (int i = first; i < end; ++i)
        {
            Task* task = list[i];
            const int32_t state = task->State.load(std::memory_order_acquire);
            if (state == Task::Queued)
            {
                for (int priority = 0; priority < PriorityCount; ++priority)
                    for (Task* queued = Chains[priority].First; queued; queued = queued->Next)
                        if (queued == task)
                        {
                            Unlink(priority, *task);
                            break;
                        }
                task->State.exchange(Task::Idle, std::memory_order_acq_rel);
            }
            else if (state == Task::Batched)
            {
                task->State.exchange(Task::Idle, std::memory_order_acq_rel);
            }
        }
    }
    // What a worker took is finished before the caller may delete the tasks.
    for (int i = first; i < end; ++i)
        list[i]->TaskWait(true);
}

template <class List, class Handler>
void MThreadPool::ProcessTasks(List& list, int priority, int first, int last, Handler&& handler)
{
    const int end = std::min(static_cast<int>(list.size()), last);
    if (first >= end)
        return;
    if (end - first == 1)
    {
        Task* only = list[first];
        only->State.exchange(Task::Processing, std::memory_order_acq_rel);
        only->Process(*this, nullptr);
        return;
    }
    for (int i = first; i < end; ++i)
        list[i]->State.exchange(Task::Batched, std::memory_order_acq_rel);
    try
    {
        Task* mine = nullptr;
        for (int i = first; i < end && !mine; ++i)
            if (list[i]->IsReady())
                mine = list[i];
        if (mine)
        {
            mine->State.exchange(Task::Queued, std::memory_order_acq_rel);
            AddTasks(list, priority, first, end, mine);
            mine->State.exchange(Task::Processing, std::memory_order_acq_rel);
            mine->Process(*this, nullptr);
            handler();
        }
        else
        {
            AddTasks(list, priority, first, end, nullptr);
        }
        // Help the workers instead of waiting idle.
        while (Task* task = GetTaskToProcess(list, first, end))
        {
            task->Process(*this, nullptr);
            handler();
        }
        for (int i = first; i < end; ++i)
        {
            list[i]->TaskWait(true);
            handler();
        }
    }
    catch (...)
    {
        AbandonTasks(list, first, end);
        throw;
    }
}
