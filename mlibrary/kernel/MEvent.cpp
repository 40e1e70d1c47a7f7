#include "kernel/MEvent.h"

#include "kernel/MKernelServices.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

//==================================================================================================
// Event lock

namespace
{
// Constant-initialised, so events may be used during static initialisation of other units and
// until the very end of the process.
constinit MLock EventLock;
constinit std::atomic<uint64_t> HandlerSequence{0};
} // namespace

MLock& MGetEventLock() noexcept
{
    return EventLock;
}

uint64_t MNextHandlerSequence() noexcept
{
    return HandlerSequence.fetch_add(1, std::memory_order_relaxed) + 1;
}

//==================================================================================================
// Handler calls in progress

namespace
{
// The calls in progress, guarded by the event lock.
constinit MHandlerCall* FirstCall = nullptr;

// Waiters sleep on a condition variable of their own mutex, never while holding the event lock.
// A call that ends bumps the generation (under the mutex) when anyone waits, so a waiter that
// read the generation before finding a call in progress cannot miss its end.
constinit std::atomic<int> Waiters{0};
constinit uint64_t CallsEnded = 0;

std::mutex& WaitMutex()
{
    static std::mutex* mutex = new std::mutex();
    return *mutex;
}

std::condition_variable& CallEnded()
{
    static std::condition_variable* ended = new std::condition_variable();
    return *ended;
}

bool Matches(const MHandlerCall& call, const MEventBase* event, const MEventTarget* target, uint32_t self) noexcept
{
    return call.Thread != self && (!event || call.Event == event) && (!target || call.Target == target);
}

bool AnyOtherCall(const MEventBase* event, const MEventTarget* target, uint32_t self)
{
    MEventSynchronizer lock;
    for (const MHandlerCall* call = FirstCall; call; call = call->Next)
        if (Matches(*call, event, target, self))
            return true;
    return false;
}
} // namespace

void MHandlerCalls::Begin(MHandlerCall& call) noexcept
{
    call.Previous = nullptr;
    call.Next = FirstCall;
    if (FirstCall)
        FirstCall->Previous = &call;
    FirstCall = &call;
}

void MHandlerCalls::End(MHandlerCall& call) noexcept
{
    (call.Previous ? call.Previous->Next : FirstCall) = call.Next;
    if (call.Next)
        call.Next->Previous = call.Previous;
    call.Previous = call.Next = nullptr;
    if (Waiters.load() > 0)
    {
        std::lock_guard<std::mutex> guard(WaitMutex());
        ++CallsEnded;
        CallEnded().notify_all();
    }
}

void MHandlerCalls::WaitForOthers(const MEventBase* event, const MEventTarget* target)
{
    const uint32_t self = MGetCurrentThreadID();
    if (!AnyOtherCall(event, target, self))
        return;
    // The calls end only by taking the event lock: a holder releases it while waiting.
    MLock& lock = MGetEventLock();
    const int held = lock.GetOwner() == self ? lock.GetCount() : 0;
    for (int i = 0; i < held; ++i)
        lock.Exit();
    ++Waiters;
    for (;;)
    {
        uint64_t seen;
        {
            std::lock_guard<std::mutex> guard(WaitMutex());
            seen = CallsEnded;
        }
        if (!AnyOtherCall(event, target, self))
            break;
        std::unique_lock<std::mutex> guard(WaitMutex());
        CallEnded().wait(guard, [seen] { return CallsEnded != seen; });
    }
    --Waiters;
    for (int i = 0; i < held; ++i)
        lock.Enter();
}

void MHandlerCalls::ForgetEvent(const MEventBase* event) noexcept
{
    const uint32_t self = MGetCurrentThreadID();
    for (MHandlerCall* call = FirstCall; call; call = call->Next)
        if (call->Event == event && call->Thread == self)
            call->EventGone = true;
}

//==================================================================================================
// MEventTarget

MEventTarget::~MEventTarget()
{
    ClearEventTarget();
}

void MEventTarget::operator delete(MEventTarget* target, std::destroying_delete_t) noexcept
{
    // While the handlers may still run on other threads every member is still there; the
    // destructors start only once the last such call has returned.
    target->ClearEventTarget();
    // The object's memory starts where its most derived part does, which need not be this base.
    void* const block = dynamic_cast<void*>(target);
    target->~MEventTarget();
    ::operator delete(block);
}

void MEventTarget::RegisterEvent(MEventBase& event)
{
    MEventSynchronizer lock;
    if (std::find(Events.begin(), Events.end(), &event) == Events.end())
        Events.push_back(&event);
}

void MEventTarget::UnRegisterEvent(MEventBase& event)
{
    MEventSynchronizer lock;
    const auto found = std::find(Events.begin(), Events.end(), &event);
    if (found != Events.end())
        Events.erase(found);
}

void MEventTarget::ClearEventTarget()
{
    {
        MEventSynchronizer lock;
        while (!Events.empty())
        {
            MEventBase* event = Events.front();
            event->RemoveHandlers(this);
            // RemoveHandlers unregisters the event; should the lists ever disagree, drop the entry
            // anyway so the loop ends.
            if (!Events.empty() && Events.front() == event)
                Events.erase(Events.begin());
        }
        Events.shrink_to_fit();
    }
    MHandlerCalls::WaitForOthers(nullptr, this);
}

int MEventTarget::GetEventCount() const
{
    MEventSynchronizer lock;
    return static_cast<int>(Events.size());
}

//==================================================================================================
// MEventProcessor

constinit MEventProcessor MEventProcessor::Global;

MEventProcessor::~MEventProcessor()
{
    MEventSynchronizer lock;
    if (Items != Inline)
        std::free(Items);
    Items = nullptr;
    Capacity = Head = Count = 0;
}

void MEventProcessor::ExecuteEvent(MEventBase& event)
{
    Queue(event);
    // The GUI loop may be asleep: it drains the global processor only in a pass.
    if (this == &Global)
        MKernelServices::GetGUI().WakeUp();
}

void MEventProcessor::Queue(MEventBase& event)
{
    MEventSynchronizer lock;
    if (!Items)
    {
        Items = Inline;
        Capacity = InlineEntries;
    }
    if (Count == Capacity)
    {
        const int capacity = Capacity * 2;
        auto* items = static_cast<MEventBase**>(std::malloc(sizeof(MEventBase*) * static_cast<size_t>(capacity)));
        if (!items)
            throw std::bad_alloc();
        for (int i = 0; i < Count; ++i)
            items[i] = Items[(Head + i) & (Capacity - 1)];
        if (Items != Inline)
            std::free(Items);
        Items = items;
        Capacity = capacity;
        Head = 0;
    }
    Items[(Head + Count) & (Capacity - 1)] = &event;
    ++Count;
}

void MEventProcessor::UnRegisterEvent(MEventBase& event)
{
    MEventSynchronizer lock;
    int kept = 0;
    for (int i = 0; i < Count; ++i)
    {
        MEventBase* entry = Items[(Head + i) & (Capacity - 1)];
        if (entry != &event)
            Items[(Head + kept++) & (Capacity - 1)] = entry;
    }
    Count = kept;
}

MEventBase* MEventProcessor::PopFront() noexcept
{
    if (Count == 0)
        return nullptr;
    MEventBase* event = Items[Head];
    Head = (Head + 1) & (Capacity - 1);
    --Count;
    return event;
}

void MEventProcessor::ExecuteEvents()
{
    int remaining;
    {
        MEventSynchronizer lock;
        remaining = Count;
    }
    // The event taken out is listed as in progress until its turn is over, so that destroying it
    // on another thread meanwhile waits.
    struct Turn
    {
        MHandlerCall Call;
        ~Turn()
        {
            MEventSynchronizer lock;
            MHandlerCalls::End(Call);
        }
    };
    for (; remaining > 0; --remaining)
    {
        Turn turn;
        turn.Call.Thread = MGetCurrentThreadID();
        {
            MEventSynchronizer lock;
            turn.Call.Event = PopFront();
            MHandlerCalls::Begin(turn.Call);
        }
        if (!turn.Call.Event)
            return;
        turn.Call.Event->ExecutePendingEvent();
    }
}

int MEventProcessor::GetQueueLength() const
{
    MEventSynchronizer lock;
    return Count;
}
