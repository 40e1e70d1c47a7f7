#include "kernel/MThread.h"

#include "kernel/MException.h"
#include "kernel/MKeywordResolver.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <utility>

#include <sched.h>
#include <unistd.h>

const char* const MThread::Priority::Names[7] = {"Idle", "Lowest", "Low", "Normal", "High", "Highest", "Critical"};

MThread::Priority::Value MThread::Priority::ParseString(const MStringT<60>& text) noexcept
{
    return Value(MKeywordParser<Names>::Parse(text, Normal));
}

MThread::MThread() = default;

MThread::MThread(std::function<int()> body) : Body(std::move(body))
{
}

MThread::~MThread()
{
    bool exists;
    pthread_t handle{};
    {
        MLockerT<1> lock(Lock);
        exists = std::exchange(SystemThreadExists, false);
        handle = SystemThread;
        if (exists)
        {
            StopCount.fetch_add(1, std::memory_order_acq_rel);
            StartSignal.Signal();
            for (int i = 0; i <= 1000000 && !Entered.load(std::memory_order_acquire); ++i)
                sched_yield();
        }
    }
    // Joined outside the lock, so a body that asks about its own thread cannot deadlock us.
    if (exists)
        pthread_join(handle, nullptr);
}

void MThread::Run()
{
    MLockerT<1> lock(Lock);
    State.store(StateRunning, std::memory_order_release);
    StopCount.store(0, std::memory_order_release);
    CreateSystemThread();
    State.store(StateRunning, std::memory_order_release);
    StartSignal.Signal();
}

void MThread::CreateSystemThread()
{
    MLockerT<1> lock(Lock);
    // A system thread whose procedure has returned cannot run the body again: reap it so that a
    // Run after a completed body starts a fresh one instead of signalling a thread that is gone.
    if (SystemThreadExists && ProcedureDone.load(std::memory_order_acquire))
    {
        pthread_join(SystemThread, nullptr);
        SystemThreadExists = false;
    }
    if (SystemThreadExists)
        return;
    Entered.store(0, std::memory_order_release);
    ProcedureDone.store(0, std::memory_order_release);
    // Linux has no user-interactive scheduling class, so UserInteractive creates the thread with
    // default attributes as well. A failed creation leaves the object without a system thread.
    SystemThreadExists = pthread_create(&SystemThread, nullptr, MThreadProc, this) == 0;
}

void MThread::Stop()
{
    StopCount.fetch_add(1, std::memory_order_acq_rel);
    StartSignal.Signal();
}

bool MThread::HasSystemThread() const
{
    MLockerT<1> lock(const_cast<MLock&>(Lock));
    return SystemThreadExists;
}

void MThread::JoinSystemThread()
{
    bool exists;
    pthread_t handle{};
    {
        MLockerT<1> lock(Lock);
        exists = std::exchange(SystemThreadExists, false);
        handle = SystemThread;
    }
    if (exists)
        pthread_join(handle, nullptr);
}

bool MThread::WaitFor(int timeout)
{
    if (GetState() != StateRunning)
    {
        // The body has ended, and the procedure marked itself done before it stored the exit
        // code: its system thread is ending, so it is joined here and a Run after this starts a
        // fresh one.
        if (ProcedureDone.load(std::memory_order_acquire))
            JoinSystemThread();
        return true;
    }
    if (!HasSystemThread())
        return true;
    if (!RunGate.Enter(timeout != 0))
        return false;
    RunGate.Exit();
    // The gate is also free before the procedure has taken it. Without a limit the join below
    // waits for the whole procedure; with timeout 0 an unfinished procedure means "not yet".
    if (timeout == 0 && !ProcedureDone.load(std::memory_order_acquire))
        return false;
    JoinSystemThread();
    State.store(StateIdle, std::memory_order_release);
    StopCount.store(0, std::memory_order_release);
    return true;
}

bool MThread::WaitWithin(int milliseconds)
{
    pthread_t handle{};
    bool running = GetState() == StateRunning;
    if (!running)
        WaitFor(0);
    else
    {
        MLockerT<1> lock(Lock);
        running = SystemThreadExists;
        handle = SystemThread;
    }
    // The system thread ends with the procedure, so joining it waits exactly for the body's end.
    // The join's deadline is on the system clock, which may be set while it waits: the limit is
    // kept on the steady clock, in slices of at most a second.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (running)
    {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(end - Clock::now());
        if (left.count() <= 0)
            return false;
        const auto slice = std::min<std::chrono::nanoseconds>(left, std::chrono::seconds(1));
        timespec deadline{};
        clock_gettime(CLOCK_REALTIME, &deadline);
        const long long nanoseconds = deadline.tv_nsec + slice.count();
        deadline.tv_sec += static_cast<time_t>(nanoseconds / 1000000000);
        deadline.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
        const int result = pthread_timedjoin_np(handle, nullptr, &deadline);
        if (result == 0)
        {
            MLockerT<1> lock(Lock);
            SystemThreadExists = false;
            running = false;
        }
        else if (result != ETIMEDOUT)
            return false;
    }
    // Idle whether the body ended during the wait or before it (WaitFor(0) above joined that one).
    State.store(StateIdle, std::memory_order_release);
    StopCount.store(0, std::memory_order_release);
    return true;
}

void MThread::Sleep(int milliseconds)
{
    usleep(static_cast<useconds_t>(milliseconds) * 1000);
}

int MThread::Thread()
{
    return Body ? Body() : -1;
}

void MThread::FinishThread()
{
}

void* MThreadProc(void* argument)
{
    auto* thread = static_cast<MThread*>(argument);
    if (!thread)
        return nullptr;
    thread->Entered.store(1, std::memory_order_release);
    thread->StartSignal.Wait(true);
    int32_t code = 0;
    try
    {
        MLockerT<1> gate(thread->RunGate);
        // Marked done while the gate is still held, however the procedure leaves: whoever passes
        // the gate, or reads the exit code, then finds the system thread ending and joins it.
        struct DoneMark
        {
            MThread* Thread;
            ~DoneMark() { Thread->ProcedureDone.store(1, std::memory_order_release); }
        } done{thread};
        if (thread->StopCount.load(std::memory_order_acquire) <= 0)
        {
            thread->StartEvent.ExecuteImmediately(MOnThreadNotifyParams{nullptr, thread});
            int32_t exitCode;
            try
            {
                exitCode = thread->Thread();
            }
            catch (MException&)
            {
                exitCode = -1;
            }
            thread->FinishThread();
            if (thread->FinishProcessor)
                thread->FinishEvent.Execute(*thread->FinishProcessor, MOnThreadNotifyParams{nullptr, thread});
            thread->ProcedureDone.store(1, std::memory_order_release);
            thread->State.store(exitCode, std::memory_order_release);
            code = exitCode;
        }
    }
    catch (MException&)
    {
        code = 0;
    }
    catch (...)
    {
        MReportSystemException(MStringT<60>("MThreadProc"));
        code = 0;
    }
    return reinterpret_cast<void*>(static_cast<intptr_t>(code));
}
