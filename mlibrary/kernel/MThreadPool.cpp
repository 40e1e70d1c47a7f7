#include "kernel/MThreadPool.h"

#include "kernel/MException.h"
#include "kernel/MKernelServices.h"

#include <cstdio>
#include <thread>

//==================================================================================================
// Task

MThreadPool::Task::~Task() = default;

bool MThreadPool::Task::IsReady()
{
    return true;
}

MStringT<60> MThreadPool::Task::GetTaskName()
{
    char text[24];
    const int length = std::snprintf(text, sizeof text, "%016llX",
                                     static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)));
    return MStringT<60>(text, length);
}

void MThreadPool::Task::Process(MThreadPool& pool, ThreadType* worker)
{
    // The queuer's account holds until the end, for the follow-up this run queues too; the
    // scope touches nothing of the task once it is idle.
    std::optional<MActingAs> acting;
    try
    {
        if (Account)
            acting.emplace(*Account);
        if (!CancelMark.load(std::memory_order_acquire))
            ProcessTask();
    }
    catch (MException& exception)
    {
        if (!ErrorText.IsEmpty())
            ErrorText << MChar(u'\n');
        ErrorText << exception.GetMessage();
    }
    Task* next;
    int32_t nextPriority;
    bool requeued = false;
    {
        // The finished event is queued and the follow-up taken before the task turns idle: once
        // it is idle its owner may destroy it, so nothing of it may be touched afterwards. Holding
        // the pool's lock meanwhile makes an AddTask from a finished handler wait for the idle state.
        MLockerT<1> lock(pool.Lock);
        if (worker)
            worker->CurrentTask = nullptr;
        next = std::exchange(FollowUp, nullptr);
        nextPriority = FollowUpPriority;
        FinishedEvent.Execute(MEventProcessor::Global, MOnNotifyParams{nullptr, this, 0});
        if (next == this)
        {
            // Restarted while it ran: queued again without ever turning idle, so its owner's
            // TaskWait goes on waiting for the second run instead of racing the queuing.
            State.exchange(Queued, std::memory_order_acq_rel);
            pool.Append(nextPriority, *this);
            next = nullptr;
            requeued = true;
        }
        else
            State.exchange(Idle, std::memory_order_acq_rel);
    }
    if (requeued)
        pool.WorkSemaphore.Exit();
    if (next)
        pool.AddTask(*next, nextPriority, 1);
}

void MThreadPool::Task::SetNextTask(Task* next, int)
{
    if (FollowUp == next)
        return;
    if (FollowUp)
        throw MException::General("Next task already set.");
    FollowUp = next;
    FollowUpPriority = 2;
}

void MThreadPool::Task::TaskWait(bool keepSpinning) const
{
    const auto idle = [this] { return State.load(std::memory_order_acquire) == Idle; };
    while (!idle())
        MSpinWait(idle, keepSpinning);
}

//==================================================================================================
// ThreadType

MThreadPool::ThreadType::~ThreadType()
{
    // The body is this class's: it must have ended before this part of the object goes.
    Stop();
    Pool->WorkSemaphore.Exit();
    WaitFor(1);
}

namespace
{
/**
 * Takes a token from the work semaphore. A worker that finds none watches the count for some tens
 * of microseconds before it sleeps, backing off between looks so that the adding thread keeps the
 * count's cache line: a task added meanwhile is taken without a kernel call on either side, since
 * the adding thread posts to the kernel only when a worker sleeps. Sleeping at once would make
 * every short task cost a wake-up, which here takes longer than the task, and an adding thread
 * slowed down by wake-ups lets the workers run dry and fall asleep again.
 */
bool TakeWorkToken(MFastSemaphore& semaphore)
{
    const auto take = [&semaphore] { return semaphore.GetCount() > 0 && semaphore.Enter(false); };
    if (take())
        return true;
    MSpinBackoff backoff(256);
    while (backoff.GetSpent() < 2048)
    {
        backoff.Pause();
        if (take())
            return true;
    }
    return semaphore.Enter(true);
}
} // namespace

int MThreadPool::ThreadType::Thread()
{
    while (!StopRequested())
    {
        if (!TakeWorkToken(Pool->WorkSemaphore))
            continue;
        if (StopRequested())
            break;
        try
        {
            // Several tasks per wake-up: the surplus tokens later wake workers that find nothing.
            for (int i = 0; i < 32; ++i)
            {
                Task* task = Pool->GetTaskToProcess(*this);
                if (!task)
                    break;
                task->Process(*Pool, this);
            }
        }
        catch (MException&)
        {
            // A failed pass ends; the worker goes back to waiting.
        }
    }
    return 1;
}

//==================================================================================================
// MThreadPool

MThreadPool::~MThreadPool()
{
    if (!Workers.empty())
        DestroyThreads();
    // Queued tasks are not the pool's: they are unlinked, and set idle so that a TaskWait on one
    // of them does not wait for a run that will never come.
    MLockerT<1> lock(Lock);
    for (int priority = 0; priority < PriorityCount; ++priority)
        while (Task* task = Chains[priority].First)
        {
            Unlink(priority, *task);
            task->State.exchange(Task::Idle, std::memory_order_acq_rel);
        }
}

namespace
{
std::atomic<MThreadPool*> RegisteredFirstPool{nullptr};
} // namespace

MThreadPool& MThreadPool::GetFirstPool()
{
    if (MThreadPool* pool = RegisteredFirstPool.load(std::memory_order_acquire))
        return *pool;
    // Never destroyed: its workers may still be running when static objects go away.
    static MThreadPool* builtIn = new MThreadPool();
    return *builtIn;
}

void MThreadPool::SetFirstPool(MThreadPool* pool) noexcept
{
    RegisteredFirstPool.store(pool, std::memory_order_release);
}

int MThreadPool::GetMaxThreadsFor(unsigned hardwareThreads)
{
    return hardwareThreads < 7 ? 4 : static_cast<int>(hardwareThreads) - 2;
}

int MThreadPool::GetMaxThreads()
{
    return GetMaxThreadsFor(std::thread::hardware_concurrency());
}

void MThreadPool::Start(char userInteractive, int count)
{
    // One start at a time: overlapping starts would each make a worker set (one of them lost,
    // still running) and take each other's stop tokens.
    MLockerT<1> starting(StartLock);
    const int maximum = GetMaxThreads();
    if (count < 0 || count > maximum)
        count = maximum;
    if (GetThreadCount() == count)
        return;
    DestroyThreads();
    const bool interactive = userInteractive && MKernelServices::GetGUI().UsePerformanceCores();
    std::vector<ThreadType*> workers;
    workers.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        auto* worker = new ThreadType(*this);
        worker->UserInteractive = interactive ? 1 : 0;
        worker->Run();
        workers.push_back(worker);
    }
    {
        MLockerT<1> lock(Lock);
        Workers = std::move(workers);
    }
    for (ThreadType* worker : Workers)
        worker->CreateSystemThread();
}

void MThreadPool::SetPriority(int priority)
{
    ThreadPriority = priority;
    MLockerT<1> lock(Lock);
    for (ThreadType* worker : Workers)
        worker->CreateSystemThread();
}

int MThreadPool::GetThreadCount() const
{
    MLockerT<1> lock(Lock);
    return static_cast<int>(Workers.size());
}

int MThreadPool::GetQueuedCount(int priority) const
{
    MLockerT<1> lock(Lock);
    return Chains[priority].Count;
}

void MThreadPool::Append(int priority, Task& task) noexcept
{
    Chain& chain = Chains[priority];
    task.Previous = chain.Last;
    task.Next = nullptr;
    if (chain.Last)
        chain.Last->Next = &task;
    else
        chain.First = &task;
    chain.Last = &task;
    ++chain.Count;
    QueuedTotal.store(QueuedTotal.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void MThreadPool::Unlink(int priority, Task& task) noexcept
{
    Chain& chain = Chains[priority];
    (task.Previous ? task.Previous->Next : chain.First) = task.Next;
    (task.Next ? task.Next->Previous : chain.Last) = task.Previous;
    task.Previous = task.Next = nullptr;
    --chain.Count;
    QueuedTotal.store(QueuedTotal.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
}

bool MThreadPool::AddTask(Task& task, int priority, char restart)
{
    MAccount account = MAccount::GetActing();
    {
        MLockerT<1> lock(Lock);
        const int32_t state = task.State.load(std::memory_order_acquire);
        if (state == Task::Queued)
            return false;
        if (state == Task::Processing)
        {
            if (!restart)
                return false;
            task.SetNextTask(&task, priority);
            return true;
        }
        task.Account = std::move(account);
        task.State.exchange(Task::Queued, std::memory_order_acq_rel);
        Append(priority, task);
    }
    WorkSemaphore.Exit();
    return true;
}

void MThreadPool::RemoveTask(Task& task)
{
    MLockerT<1> lock(Lock);
    for (int priority = 0; priority < PriorityCount; ++priority)
        for (Task* queued = Chains[priority].First; queued; queued = queued->Next)
            if (queued == &task)
            {
                Unlink(priority, task);
                return;
            }
}

MThreadPool::Task* MThreadPool::GetTaskToProcess(ThreadType& worker)
{
    // Empty chains need no lock: a task appended meanwhile comes with a token of its own, put
    // into the semaphore after the append, so some worker looks again.
    if (QueuedTotal.load(std::memory_order_relaxed) == 0)
        return nullptr;
    bool lookedAtAny = false;
    {
        MLockerT<1> lock(Lock);
        for (int priority = PriorityCount - 1; priority >= 0; --priority)
            for (Task* task = Chains[priority].First; task; task = task->Next)
            {
                lookedAtAny = true;
                if (!task->IsReady())
                    continue;
                Unlink(priority, *task);
                worker.CurrentTask = task;
                task->State.exchange(Task::Processing, std::memory_order_acq_rel);
                return task;
            }
    }
    // Only tasks that are not ready yet: hand the token back so that a worker tries again.
    if (lookedAtAny)
        WorkSemaphore.Exit();
    return nullptr;
}

void MThreadPool::DestroyThreads()
{
    MLockerT<1> starting(StartLock);
    std::vector<ThreadType*> workers;
    {
        MLockerT<1> lock(Lock);
        workers = std::move(Workers);
        Workers.clear();
    }
    for (ThreadType* worker : workers)
        worker->Stop();
    for (size_t i = 0; i < workers.size(); ++i)
        WorkSemaphore.Exit();
    for (ThreadType* worker : workers)
        worker->WaitFor(1);
    for (ThreadType* worker : workers)
        delete worker;
}
