#pragma once

// The library's thread object.

#include "kernel/MEvent.h"
#include "kernel/MLock.h"
#include "kernel/MString.h"

#include <atomic>
#include <cstdint>
#include <functional>

#include <pthread.h>

/**
 * A thread object. A subclass overrides Thread() (the body, returning an exit code) and may
 * override FinishThread(); alternatively a callable body is stored. Run starts a system thread that
 * runs the body once; Stop raises a stop request the body polls (StopRequested); WaitFor waits
 * until the body has ended; the destructor stops and joins the system thread.
 *
 * Around the body the thread procedure runs the start event (on the new thread), catches
 * exceptions (an MException from the body gives exit code -1), calls FinishThread, queues the
 * finish event on the finish processor and stores the exit code.
 *
 * A subclass's members are destroyed before this destructor runs: an owner whose body uses them
 * calls Stop() and WaitFor(non-zero) first. Not copyable.
 */
class MThread
{
public:
    /** Thread priorities as the thread pools and the control loader name them. */
    struct Priority
    {
        enum Value : int
        {
            Idle = 0,
            Lowest = 1,
            Low = 2,
            Normal = 3,
            High = 4,
            Highest = 5,
            Critical = 6,
        };
        /** "Idle", "Lowest", "Low", "Normal", "High", "Highest", "Critical". */
        static const char* const Names[7];
        /** The priority a keyword names (any letter case); Normal for an empty text or one that is no keyword. */
        static Value ParseString(const MStringT<60>& text) noexcept;
    };

    /** State of a thread that has not run, or whose end WaitFor has seen. */
    static constexpr int32_t StateIdle = -2147483647;
    /** State from Run until the body's exit code is stored. */
    static constexpr int32_t StateRunning = -2147483647 - 1;

    /** Creates the semaphores; nothing starts. */
    MThread();

    /** A thread whose body is the callable (it takes nothing and returns the exit code). */
    explicit MThread(std::function<int()> body);

    virtual ~MThread();

    MThread(const MThread&) = delete;
    MThread& operator=(const MThread&) = delete;

    /** Starts the body on a new system thread, or lets an existing one begin. */
    void Run();

    /** Creates the system thread when there is none; it waits for Run before the body. */
    void CreateSystemThread();

    /** Requests a stop; does not wait. Any thread may call it. */
    void Stop();

    /**
     * Waits until the body has ended: without limit when `timeout` is not 0, not at all when it is
     * 0. True when the body has ended (or never ran); the object is idle again and may be Run anew.
     */
    bool WaitFor(int timeout);

    /**
     * Waits at most `milliseconds` until the body has ended. True when it has, before or during the
     * wait, or never ran: the object is then idle (GetState() is StateIdle, the exit code is not
     * kept) and may be Run anew. False when the time ran out first, and nothing changed. The wait
     * ends when the body does, not at the next look. One thread at a time waits for the end of a
     * body (with this or WaitFor).
     */
    bool WaitWithin(int milliseconds);

    /** Sleeps the calling thread. */
    static void Sleep(int milliseconds);

    /** True when a stop was requested since the last Run (the body polls this). */
    bool StopRequested() const noexcept { return StopCount.load(std::memory_order_acquire) > 0; }

    /** StateIdle, StateRunning or the exit code of the last completed body. */
    int32_t GetState() const noexcept { return State.load(std::memory_order_acquire); }

    /** True while a system thread exists. */
    bool HasSystemThread() const;

    /** The body: calls the stored callable, or returns -1 when there is none. */
    virtual int Thread();

    /** Runs on the thread after the body; does nothing by default. */
    virtual void FinishThread();

    /** Stored body (may be empty). Set it before Run. */
    std::function<int()> Body;

    /** Where the finish event is queued after the body; null (the default) queues nothing. */
    MEventProcessor* FinishProcessor = nullptr;

    /** Queued on FinishProcessor after the body, with {no processor, this thread}. */
    MEvent<MOnThreadNotifyParams> FinishEvent;

    /** Run at once on the new thread before the body, with {no processor, this thread}. */
    MEvent<MOnThreadNotifyParams> StartEvent;

    /**
     * Asks for the user-interactive scheduling class; Linux has no such class, so it is kept
     * only for the thread pools that set it.
     */
    char UserInteractive = 0;

private:
    friend void* MThreadProc(void* thread);

    void JoinSystemThread();

    pthread_t SystemThread{};
    bool SystemThreadExists = false;
    MSignal StartSignal{0, 1};
    std::atomic<int32_t> State{StateIdle};
    std::atomic<int32_t> StopCount{0};
    MLock Lock;
    MSemaphore RunGate{1};
    std::atomic<uint8_t> Entered{0};
    /**
     * Set by the procedure once it will run no body any more: before it stores the exit code and
     * before it releases the run gate. WaitFor(0) thereby tells a thread that has not taken the
     * gate yet from one that has finished, and WaitFor and Run join a finished system thread
     * rather than signal it.
     */
    std::atomic<uint8_t> ProcedureDone{0};
};

/** The entry function of every system thread of an MThread; returns the exit code. */
void* MThreadProc(void* thread);
