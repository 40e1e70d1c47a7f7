#include "kernel/MEvent.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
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
// MEventTarget

MEventTarget::~MEventTarget()
{
    ClearEventTarget();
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
    MEventSynchronizer lock;
    while (!Events.empty())
    {
        MEventBase* event = Events.front();
        event->Delete(this);
        // Delete unregisters the event; should the lists ever disagree, drop the entry anyway so
        // the loop ends.
        if (!Events.empty() && Events.front() == event)
            Events.erase(Events.begin());
    }
    Events.shrink_to_fit();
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
    for (; remaining > 0; --remaining)
    {
        MEventBase* event;
        {
            MEventSynchronizer lock;
            event = PopFront();
        }
        if (!event)
            return;
        event->ExecutePendingEvent();
    }
}

int MEventProcessor::GetQueueLength() const
{
    MEventSynchronizer lock;
    return Count;
}
