#pragma once

// Typed events, their handlers and the processors that run queued executions.
//
// An event (`MEvent<P, A>`) is a member of the object that raises it and holds a list of
// handlers: member functions of targets derived from `MEventTarget`. `ExecuteImmediately` runs
// the handlers on the calling thread; `Execute` stores a copy of the parameters and posts the
// event to an `MEventProcessor`, whose owner drains it. `MEventProcessor::Global` is drained only
// by the GUI loop, which is how other threads hand work to the GUI thread.
//
// Events and targets track each other, so destroying either side unlinks it everywhere. Every
// list is guarded by one process-wide recursive lock (`MEventSynchronizer`), which is never held
// while handlers run: a handler may add handlers, execute events and take other locks. Instead,
// every handler call in progress is listed, and removing a handler (destroying its target or the
// event) waits until its calls on other threads have returned; a target deleted with `delete`
// does so before its first destructor runs.

#include "kernel/MException.h"
#include "kernel/MKernelForward.h"
#include "kernel/MLock.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

class MEventBase;
class MEventTarget;
class MControl;

//==================================================================================================
// Event lock

/** The process-wide recursive lock of every handler, target, pending and processor list. */
MLock& MGetEventLock() noexcept;

/** Holds the process-wide event lock for a scope. */
class MEventSynchronizer
{
public:
    MEventSynchronizer() noexcept { MGetEventLock().Enter(); }
    ~MEventSynchronizer() { MGetEventLock().Exit(); }
    MEventSynchronizer(const MEventSynchronizer&) = delete;
    MEventSynchronizer& operator=(const MEventSynchronizer&) = delete;
};

//==================================================================================================
// Handler calls in progress

/**
 * A call of a handler in progress, on the stack of the thread that makes it: listed (under the
 * event lock) from the moment the handler is picked until it has returned, so that removing the
 * handler can wait for it. A processor lists the event it is about to run the same way, with no
 * target.
 */
struct MHandlerCall
{
    MEventBase* Event = nullptr;
    /** The handler's target; null while a processor hands the event its turn. */
    const MEventTarget* Target = nullptr;
    uint32_t Thread = 0;
    /** Set when the calling thread itself destroyed the event during the call. */
    bool EventGone = false;
    MHandlerCall* Previous = nullptr;
    MHandlerCall* Next = nullptr;
};

namespace MHandlerCalls
{
/** Lists the call; the caller holds the event lock. */
void Begin(MHandlerCall& call) noexcept;

/** Unlists the call and wakes threads waiting for calls to end; the caller holds the event lock. */
void End(MHandlerCall& call) noexcept;

/**
 * Waits until no call through `event` (any event when null) of `target` (any target when null) is
 * in progress on another thread. The calling thread's own calls are not waited for: a handler may
 * remove itself or destroy its target. An event lock the caller holds is released while waiting.
 * A handler that waits for the thread now waiting here would deadlock: such handlers must not
 * have their target destroyed by the thread they wait for.
 */
void WaitForOthers(const MEventBase* event, const MEventTarget* target);

/** Marks the calling thread's calls through `event` as outliving it; the caller holds the event lock. */
void ForgetEvent(const MEventBase* event) noexcept;
} // namespace MHandlerCalls

//==================================================================================================
// Parameter records

/** Parameters of the thread start and finish events: the processor slot and the thread. */
struct MOnThreadNotifyParams
{
    /** The processor the execution was queued on; null for an immediate execution. */
    MEventProcessor* Processor = nullptr;
    /** The thread that raised the event. */
    MThread* Sender = nullptr;
};

/** The common parameters of notifications: processor slot, sender and one pointer-sized value. */
struct MOnNotifyParams
{
    /** The processor the execution was queued on; null for an immediate execution. */
    MEventProcessor* Processor = nullptr;
    /** The object that raised the event (a control, a thread, a pool task). */
    void* Sender = nullptr;
    /** 0 unless the raiser sets it. */
    intptr_t Value = 0;

    /** The sender as a control (for events that controls raise). */
    MControl* GetControl() const noexcept { return static_cast<MControl*>(Sender); }
};

/** Notification parameters with one item (a list index, a list item, a point). */
template <class T>
struct MOnItemParams : MOnNotifyParams
{
    T Item{};
};

/** The additional data of handlers that need none. */
struct MHandlerNoAdditionals
{
};

//==================================================================================================
// Keyboard shortcuts

/**
 * An optional object attached to a keyboard shortcut. Copies refer to the object without owning
 * it; moving hands the ownership on; the owning attachment deletes the object through `Deleter`.
 */
struct MKeyboardShortcutAttachment
{
    MKeyboardShortcutAttachment() noexcept = default;
    MKeyboardShortcutAttachment(const MKeyboardShortcutAttachment& other) noexcept
        : Kind(other.Kind), Pointer(other.Pointer), Deleter(other.Deleter)
    {
    }
    MKeyboardShortcutAttachment(MKeyboardShortcutAttachment&& other) noexcept
        : Kind(other.Kind), Pointer(other.Pointer), Deleter(other.Deleter), Owns(std::exchange(other.Owns, 0))
    {
    }
    MKeyboardShortcutAttachment& operator=(const MKeyboardShortcutAttachment& other) noexcept
    {
        if (this != &other)
        {
            Release();
            Kind = other.Kind;
            Pointer = other.Pointer;
            Deleter = other.Deleter;
        }
        return *this;
    }
    MKeyboardShortcutAttachment& operator=(MKeyboardShortcutAttachment&& other) noexcept
    {
        if (this != &other)
        {
            Release();
            Kind = other.Kind;
            Pointer = other.Pointer;
            Deleter = other.Deleter;
            Owns = std::exchange(other.Owns, 0);
        }
        return *this;
    }
    ~MKeyboardShortcutAttachment() { Release(); }

    /** Deletes the object when this attachment owns it; the pointer stays as a reference. */
    void Release() noexcept
    {
        if (Owns && Pointer && Deleter)
            Deleter(Pointer);
        Owns = 0;
    }

    int Kind = 0;
    void* Pointer = nullptr;
    void (*Deleter)(void*) = nullptr;
    char Owns = 0;
};

/**
 * A keyboard shortcut: the additional data of keyboard-shortcut handlers. Modifier bits are the
 * system event's; the three lowest (mouse buttons) never take part in matching.
 */
struct MKeyboardShortcut
{
    int32_t KeyCode = 0;
    uint8_t Modifiers = 0;
    /** 0: the pressed modifiers must equal these; otherwise these must all be pressed. */
    uint8_t AtLeast = 0;
    char Character = 0;
    MKeyboardShortcutAttachment Attachment;

    /** True when a key press with these values fires this shortcut. */
    bool Matches(int32_t keyCode, uint8_t modifiers, char character) const noexcept
    {
        const uint8_t pressed = modifiers & 0xF8;
        if (character != Character || keyCode != KeyCode)
            return false;
        return AtLeast ? (Modifiers & pressed) == Modifiers : Modifiers == pressed;
    }
};

/** Parameters of the keyboard-shortcut event: the key press, and the attachment that fired. */
struct MOnKeyboardShortcutParams
{
    MEventProcessor* Processor = nullptr;
    void* Sender = nullptr;
    int32_t KeyCode = 0;
    uint8_t Modifiers = 0;
    char Character = 0;
    /** Receives the attachment of the handler being called. */
    MKeyboardShortcutAttachment Attachment;
};

/**
 * How an event chooses and prepares its handlers. The default runs every handler; the
 * keyboard-shortcut event runs only the matching ones and hands each its attachment.
 */
template <class P, class A>
struct MEventMatchT
{
    static constexpr bool Filters = false;
    static bool Matches(const A&, const P&) noexcept { return true; }
    static void Prepare(A&, P&) noexcept {}
};

template <>
struct MEventMatchT<MOnKeyboardShortcutParams, MKeyboardShortcut>
{
    static constexpr bool Filters = true;
    static bool Matches(const MKeyboardShortcut& shortcut, const MOnKeyboardShortcutParams& params) noexcept
    {
        return shortcut.Matches(params.KeyCode, params.Modifiers, params.Character);
    }
    /** Moves the handler's attachment into the parameters (their previous one is deleted first). */
    static void Prepare(MKeyboardShortcut& shortcut, MOnKeyboardShortcutParams& params) noexcept
    {
        params.Attachment = std::move(shortcut.Attachment);
    }
};

//==================================================================================================
// Targets and events

/**
 * An object whose member functions can handle events. It lists every event that holds one of its
 * handlers; destroying it removes those handlers, waiting until their calls in progress on other
 * threads have returned. Copies start without handlers.
 *
 * A target destroyed with `delete` loses its handlers, and sees their calls on other threads end,
 * before any of its destructors runs, so no handler ever meets a half-destroyed target. A target
 * that lives in a variable or as a member has no such step before its destructors: this base's
 * destructor removes its handlers after the derived parts are gone, so its owner calls
 * ClearEventTarget() first when other threads may call its handlers. Targets are not over-aligned
 * and bring no operator new or delete of their own (the deletion below frees with the global one).
 */
class MEventTarget
{
public:
    MEventTarget() noexcept = default;
    MEventTarget(const MEventTarget&) noexcept {}
    MEventTarget& operator=(const MEventTarget&) noexcept { return *this; }
    virtual ~MEventTarget();

    /**
     * `delete` of any target: ClearEventTarget(), then the destructors from the most derived one
     * on, then the memory is freed.
     */
    void operator delete(MEventTarget* target, std::destroying_delete_t) noexcept;

    /** Lists the event, unless it is listed already. */
    void RegisterEvent(MEventBase& event);

    /** Removes the event's first occurrence from the list. */
    void UnRegisterEvent(MEventBase& event);

    /**
     * Removes this target's handlers from every event, then waits until their calls in progress
     * on other threads have returned.
     */
    void ClearEventTarget();

    /** The number of events that hold a handler of this target. */
    int GetEventCount() const;

private:
    std::vector<MEventBase*> Events;
};

/** The type-independent part of every event. */
class MEventBase : public MEventTarget
{
public:
    MEventBase() noexcept = default;
    MEventBase(const MEventBase&) noexcept : MEventTarget() {}
    MEventBase& operator=(const MEventBase&) noexcept { return *this; }

    /** Runs the oldest queued execution (called by the processor). */
    virtual void ExecutePendingEvent() = 0;

    /** Drops every queued execution of this event. */
    virtual void RemovePendingEvents() = 0;

    /**
     * Removes every handler of the target, then waits until their calls in progress on other
     * threads have returned (calls on this thread are not waited for).
     */
    void Delete(MEventTarget* target)
    {
        RemoveHandlers(target);
        MHandlerCalls::WaitForOthers(this, target);
    }

    /** Removes every handler of the target without waiting for calls in progress. */
    virtual void RemoveHandlers(MEventTarget* target) = 0;

protected:
    /** The processor the event was last queued on; guarded by the event lock. */
    MEventProcessor* Processor = nullptr;
};

/**
 * A handler record: the additional data, the target, the member function and the trampoline that
 * calls the member function on the target with the parameters.
 */
template <class P, class Target, class A>
struct MHandler
{
    /** Every member-function type is stored as this one and cast back by its trampoline. */
    using Method = void (Target::*)();
    using CallerFunction = void (*)(Target* target, Method method, P& params);

    /** The trampoline made for the target class T and the method's parameter type Q. */
    template <class T, class Q>
    struct StubOwner
    {
        static void Caller(Target* target, Method method, P& params)
        {
            void (T::*typed)(Q&);
            std::memcpy(&typed, &method, sizeof typed);
            (static_cast<T*>(target)->*typed)(params);
        }
    };

    /** A handler that calls `method` on `target`; Q is P or a base of P. */
    template <class T, class Q>
    static MHandler Make(T* target, void (T::*method)(Q&), const A& additionals)
    {
        static_assert(std::is_base_of_v<Target, T>, "a handler's target must derive from MEventTarget");
        static_assert(std::is_base_of_v<Q, P>, "a handler takes the event's parameters or a base of them");
        MHandler handler;
        handler.Additionals = additionals;
        handler.TargetObject = target;
        // Member-function pointers of every class have one size and layout here; the bits are
        // stored as they are and only ever turned back into the type they came from.
        static_assert(sizeof(method) == sizeof(Method), "member-function pointers share one size");
        std::memcpy(&handler.TargetMethod, &method, sizeof method);
        handler.Call = &StubOwner<T, Q>::Caller;
        return handler;
    }

    /** True when both records call the same method on the same target. */
    bool IsSameCall(const MHandler& other) const noexcept
    {
        return TargetObject == other.TargetObject && Call == other.Call &&
               std::memcmp(&TargetMethod, &other.TargetMethod, sizeof(Method)) == 0;
    }

    A Additionals{};
    Target* TargetObject = nullptr;
    Method TargetMethod = nullptr;
    CallerFunction Call = nullptr;
    /** Increases in the order handlers were added; lets a run survive removals. */
    uint64_t Sequence = 0;
};

/** The next handler sequence number (process-wide, increasing). */
uint64_t MNextHandlerSequence() noexcept;

/**
 * An event with parameters P and handler data A. Copies start without handlers or queued
 * executions. Handler exceptions never leave the event: an MException is dropped, anything else
 * is reported as "SYSTEM EXCEPTION! {0}"; the remaining handlers still run.
 */
template <class P, class A = MHandlerNoAdditionals>
class MEvent : public MEventBase
{
public:
    using HandlerType = MHandler<P, MEventTarget, A>;
    using Match = MEventMatchT<P, A>;

    MEvent() noexcept = default;
    MEvent(const MEvent&) noexcept : MEventBase() {}
    MEvent& operator=(const MEvent&) noexcept { return *this; }
    ~MEvent() override;

    /** Appends a handler: `method` of `target`, taking P or a base of P. */
    template <class T, class M, class Q>
    void Add(T* target, void (M::*method)(Q&), const A& additionals = A())
    {
        void (T::*typed)(Q&) = method;
        AddHandler(HandlerType::Make(target, typed, additionals));
    }

    /** As Add, unless the same method of the same target is a handler already. */
    template <class T, class M, class Q>
    void AddAvoidDuplicates(T* target, void (M::*method)(Q&), const A& additionals = A())
    {
        void (T::*typed)(Q&) = method;
        HandlerType handler = HandlerType::Make(target, typed, additionals);
        MEventSynchronizer lock;
        for (const HandlerType& existing : Handlers)
            if (existing.IsSameCall(handler))
                return;
        AddHandler(handler);
    }

    /** Appends a prepared handler record and registers the event with its target. */
    void AddHandler(const HandlerType& handler)
    {
        MEventSynchronizer lock;
        Handlers.push_back(handler);
        Handlers.back().Sequence = MNextHandlerSequence();
        handler.TargetObject->RegisterEvent(*this);
    }

    /**
     * Queues an execution with a copy of the parameters (their processor slot set to `processor`)
     * on the processor. False, and nothing queued, when no handler would run.
     */
    bool Execute(MEventProcessor& processor, P params);

    /** True when some handler would run for the parameters (Execute would queue them); nothing is queued. */
    bool HasMatchingHandler(const P& params) const
    {
        MEventSynchronizer lock;
        for (const HandlerType& handler : Handlers)
            if (Match::Matches(handler.Additionals, params))
                return true;
        return false;
    }

    /** Runs the handlers now on this thread; true when at least one returned normally. */
    bool ExecuteImmediately(P params)
    {
        params.Processor = nullptr;
        return RunHandlers(params, false, false);
    }

    void ExecutePendingEvent() override;
    void RemovePendingEvents() override;
    void RemoveHandlers(MEventTarget* target) override;

    /** The forwarding handler: re-raises this event as the parameters were raised (queued or now). */
    void OnEvent(P& params)
    {
        if (params.Processor)
            Execute(*params.Processor, params);
        else
            ExecuteImmediately(params);
    }

    /** The number of handlers. */
    int GetHandlerCount() const
    {
        MEventSynchronizer lock;
        return static_cast<int>(Handlers.size());
    }

    /** The number of queued executions. */
    int GetPendingCount() const
    {
        MEventSynchronizer lock;
        return static_cast<int>(Pending.size() - PendingHead);
    }

private:
    bool RunHandlers(P& params, bool filter, bool pending);

    std::vector<HandlerType> Handlers;
    // Queued parameters, oldest first from PendingHead on; taken ones are dropped when the array
    // runs empty, so a long queue is not moved up once per execution.
    std::vector<P> Pending;
    size_t PendingHead = 0;
};

//==================================================================================================
// MEventProcessor

/**
 * A queue of pending event executions, one entry per queued execution, oldest first. Its owner
 * drains it with ExecuteEvents. Destroying it neither runs nor unregisters the events.
 */
class MEventProcessor
{
public:
    constexpr MEventProcessor() noexcept = default;
    virtual ~MEventProcessor();
    MEventProcessor(const MEventProcessor&) = delete;
    MEventProcessor& operator=(const MEventProcessor&) = delete;

    /**
     * Queues one execution of the event; for the global processor the GUI thread's loop is then
     * woken (MGUIServices::WakeUp), so that a loop at rest runs it without waiting for a timer.
     */
    void ExecuteEvent(MEventBase& event);

    /** Removes every queued execution of the event. */
    void UnRegisterEvent(MEventBase& event);

    /**
     * Runs, oldest first, as many executions as were queued when the pass began; executions
     * queued meanwhile wait for the next pass.
     */
    void ExecuteEvents();

    /** The number of queued executions. */
    int GetQueueLength() const;

    /** The process-wide processor, drained only by the GUI loop. */
    static MEventProcessor Global;

private:
    static constexpr int InlineEntries = 32;

    /** ExecuteEvent's queueing, under the event lock. */
    void Queue(MEventBase& event);
    MEventBase* PopFront() noexcept;

    // A ring of event pointers: the first InlineEntries live in the object, so the common case
    // needs no heap and the processor can be constant-initialised.
    MEventBase* Inline[InlineEntries] = {};
    MEventBase** Items = nullptr;
    int Capacity = 0;
    int Head = 0;
    int Count = 0;
};

//==================================================================================================
// MEvent implementation

template <class P, class A>
MEvent<P, A>::~MEvent()
{
    {
        MEventSynchronizer lock;
        if (Processor || !Handlers.empty())
        {
            if (Processor)
                Processor->UnRegisterEvent(*this);
            for (HandlerType& handler : Handlers)
                handler.TargetObject->UnRegisterEvent(*this);
        }
        Handlers.clear();
        Pending.clear();
        PendingHead = 0;
        Processor = nullptr;
        MHandlerCalls::ForgetEvent(this);
    }
    // A run on another thread reads the handler list between two handlers.
    MHandlerCalls::WaitForOthers(this, nullptr);
}

template <class P, class A>
bool MEvent<P, A>::Execute(MEventProcessor& processor, P params)
{
    MEventSynchronizer lock;
    if (!HasMatchingHandler(params))
        return false;
    Processor = &processor;
    params.Processor = &processor;
    Pending.push_back(std::move(params));
    processor.ExecuteEvent(*this);
    return true;
}

template <class P, class A>
void MEvent<P, A>::ExecutePendingEvent()
{
    P params;
    {
        MEventSynchronizer lock;
        if (PendingHead >= Pending.size())
            return;
        params = std::move(Pending[PendingHead++]);
        if (PendingHead == Pending.size())
        {
            Pending.clear();
            PendingHead = 0;
        }
    }
    RunHandlers(params, Match::Filters, true);
}

template <class P, class A>
void MEvent<P, A>::RemovePendingEvents()
{
    MEventSynchronizer lock;
    if (PendingHead >= Pending.size())
        return;
    if (Processor)
        Processor->UnRegisterEvent(*this);
    Pending.clear();
    PendingHead = 0;
}

template <class P, class A>
void MEvent<P, A>::RemoveHandlers(MEventTarget* target)
{
    MEventSynchronizer lock;
    const size_t before = Handlers.size();
    std::erase_if(Handlers, [target](const HandlerType& handler) { return handler.TargetObject == target; });
    if (Handlers.size() != before)
    {
        if (Handlers.capacity() > 2 * Handlers.size() + 2)
            Handlers.shrink_to_fit();
        target->UnRegisterEvent(*this);
    }
}

template <class P, class A>
bool MEvent<P, A>::RunHandlers(P& params, bool filter, bool pending)
{
    // Handlers run without the lock, each looked up afresh by its sequence number: a handler
    // removed meanwhile (its target destroyed on another thread, or by an earlier handler) is not
    // called, the array may be reallocated, and handlers added during the run wait for the next.
    // Each call is listed while it runs, so that whoever removes its handler waits for it; the
    // listing ends in the same locked step that looks the next handler up, so once a remover's
    // wait is over this run touches neither the target nor (when it was destroyed) the event.
    uint64_t last = 0;
    uint64_t limit;
    {
        MEventSynchronizer lock;
        if (Handlers.empty())
            return false;
        limit = Handlers.back().Sequence;
    }
    MHandlerCall call;
    call.Event = this;
    call.Thread = MGetCurrentThreadID();
    bool listed = false;
    bool completed = false;
    for (;;)
    {
        MEventTarget* target = nullptr;
        typename HandlerType::Method method = nullptr;
        typename HandlerType::CallerFunction caller = nullptr;
        {
            MEventSynchronizer lock;
            if (listed)
            {
                MHandlerCalls::End(call);
                listed = false;
                if (call.EventGone)
                    return completed;
            }
            for (HandlerType& handler : Handlers)
            {
                if (handler.Sequence <= last)
                    continue;
                if (handler.Sequence > limit)
                    break;
                last = handler.Sequence;
                if (filter && !Match::Matches(handler.Additionals, params))
                    continue;
                if (filter)
                    Match::Prepare(handler.Additionals, params);
                target = handler.TargetObject;
                method = handler.TargetMethod;
                caller = handler.Call;
                break;
            }
            if (!caller)
                return completed;
            call.Target = target;
            MHandlerCalls::Begin(call);
            listed = true;
        }
        try
        {
            caller(target, method, params);
            completed = true;
        }
        catch (MException&)
        {
        }
        catch (...)
        {
            MReportSystemException(pending ? MStringT<60>("MEvent::ExecutePendingEvent")
                                           : MStringT<60>("MEvent::ExecuteImmediately"));
        }
    }
}
