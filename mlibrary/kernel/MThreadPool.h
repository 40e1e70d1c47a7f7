#pragma once

// Thread pools: worker threads that run tasks from five priority chains.

#include "kernel/MEvent.h"
#include "kernel/MLock.h"
#include "kernel/MString.h"
#include "kernel/MThread.h"

#include <atomic>
#include <cstdint>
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
     * A unit of work. ProcessTask runs on a worker; an MException it throws is recorded in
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

        /** Waits, spinning with backoff, until the task is idle. */
        void TaskWait(bool keepSpinning) const;

        /** The current state (Idle, Queued, Processing or Batched). */
        int32_t GetState() const noexcept { return State.load(std::memory_order_acquire); }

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

    Chain Chains[PriorityCount];
    mutable MLock Lock;
    MFastSemaphore WorkSemaphore;
    std::vector<ThreadType*> Workers;
    int ThreadPriority = MThread::Priority::Normal;
};
