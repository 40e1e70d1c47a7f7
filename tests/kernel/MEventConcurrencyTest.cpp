/*
 * Checks the event system, in which handlers bound to targets run at once through
 * ExecuteImmediately, or later through Execute, which queues an execution on an MEventProcessor
 * until ExecuteEvents drains it. The single-threaded tests mostly read the order of calls from a
 * Recorder's Values. The removal tests hold a handler open with a Gate on one thread while another
 * destroys or removes its target or event, and expect that removal to wait.
 * MEventProcessor::Global is shared by the whole process and one test expects exact queue lengths
 * on it, so a test that queues there must drain it before it ends.
 */
#include "kernel/MEvent.h"

#include "kernel/MException.h"
#include "kernel/MKernelServices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
using MNotifyEvent = MEvent<MOnNotifyParams>;

// A target that records the values of the notifications it handles.
class Recorder : public MEventTarget
{
public:
    void OnNotify(MOnNotifyParams& params) { Values.push_back(params.Value); }
    // The offset tells the two recording handlers apart: a notification of 2 is stored as 1002
    // here and as 2 by OnNotify.
    void OnOther(MOnNotifyParams& params) { Values.push_back(1000 + params.Value); }
    void OnThrowMException(MOnNotifyParams&) { throw MException(MStringT<60>(), MStringT<60>("handler failed"), 0); }
    void OnThrowOther(MOnNotifyParams&) { throw std::runtime_error("not ours"); }

    std::vector<intptr_t> Values;
};

MOnNotifyParams Notify(intptr_t value)
{
    MOnNotifyParams params;
    params.Value = value;
    return params;
}

// Kept outside any test because the observer is a plain function with no state of its own. It
// outlives each test, so a test must clear it before it counts reports.
std::vector<std::string> FatalTexts;
void RecordFatal(const MStringT<60>& text)
{
    std::string narrow;
    // Narrows each character code to one char, which is enough for the ASCII texts compared here.
    for (int i = 0; i < text.GetLength(); ++i)
        narrow += static_cast<char>(text.GetAt(i).Code);
    FatalTexts.push_back(narrow);
}
} // namespace

TEST(MEvent, ExecuteWithoutHandlersQueuesNothing)
{
    MEventProcessor processor;
    MNotifyEvent event;
    // The result tells whether anything was queued, so a caller can see that no handler is waiting
    // for the notification.
    EXPECT_FALSE(event.Execute(processor, Notify(1)));
    EXPECT_EQ(processor.GetQueueLength(), 0);
    EXPECT_FALSE(event.ExecuteImmediately(Notify(1)));
}

// A pass is limited to the executions present at its start, so a handler that queues a new one on
// every call cannot keep ExecuteEvents from returning.
TEST(MEvent, PassRunsOnlyWhatWasQueuedWhenItBegan)
{
    MEventProcessor processor;
    MNotifyEvent event;
    Recorder recorder;
    event.Add(&recorder, &Recorder::OnNotify);
    for (int value : {1, 2, 3})
        ASSERT_TRUE(event.Execute(processor, Notify(value)));
    EXPECT_EQ(processor.GetQueueLength(), 3);
    processor.ExecuteEvents();
    EXPECT_EQ(recorder.Values, (std::vector<intptr_t>{1, 2, 3}));

    // A handler that queues again during the pass: only the two queued at the start run now.
    struct Requeuer : MEventTarget
    {
        MNotifyEvent* Event = nullptr;
        std::vector<intptr_t> Seen;
        void OnNotify(MOnNotifyParams& params)
        {
            Seen.push_back(params.Value);
            EXPECT_EQ(params.Processor != nullptr, true);
            // Queues on the very processor that is running this handler, so values 1 and 2 leave
            // 11 and 12 behind for the next pass.
            Event->Execute(*params.Processor, Notify(params.Value + 10));
        }
    } requeuer;
    MNotifyEvent second;
    requeuer.Event = &second;
    second.Add(&requeuer, &Requeuer::OnNotify);
    second.Execute(processor, Notify(1));
    second.Execute(processor, Notify(2));
    processor.ExecuteEvents();
    EXPECT_EQ(requeuer.Seen, (std::vector<intptr_t>{1, 2}));
    EXPECT_EQ(processor.GetQueueLength(), 2);
    processor.ExecuteEvents();
    EXPECT_EQ(requeuer.Seen, (std::vector<intptr_t>{1, 2, 11, 12}));
    // The second pass handled 11 and 12 and so queued 21 and 22, which would otherwise still be
    // pending when the test ends.
    second.RemovePendingEvents();
}

TEST(MEvent, RemovePendingEventsDropsQueuedExecutions)
{
    MEventProcessor processor;
    MNotifyEvent event, other;
    Recorder recorder;
    event.Add(&recorder, &Recorder::OnNotify);
    other.Add(&recorder, &Recorder::OnOther);
    event.Execute(processor, Notify(1));
    other.Execute(processor, Notify(2));
    event.Execute(processor, Notify(3));
    // The queue holds 1, 2 and 3 from two events in turn. Only this event's entries, 1 and 3, go,
    // and the 2 between them stays for the other event.
    event.RemovePendingEvents();
    EXPECT_EQ(event.GetPendingCount(), 0);
    EXPECT_EQ(processor.GetQueueLength(), 1);
    processor.ExecuteEvents();
    EXPECT_EQ(recorder.Values, (std::vector<intptr_t>{1002}));
}

TEST(MEvent, DestroyedTargetLeavesEveryEvent)
{
    MEventProcessor processor;
    MNotifyEvent first, second;
    Recorder survivor;
    second.Add(&survivor, &Recorder::OnNotify);
    {
        Recorder doomed;
        first.Add(&doomed, &Recorder::OnNotify);
        second.Add(&doomed, &Recorder::OnOther);
        second.Add(&doomed, &Recorder::OnNotify);
        // A target counts the events it is attached to, not its handlers: three handlers on two
        // events give 2.
        EXPECT_EQ(doomed.GetEventCount(), 2);
        EXPECT_EQ(second.GetHandlerCount(), 3);
    }
    EXPECT_EQ(first.GetHandlerCount(), 0);
    EXPECT_EQ(second.GetHandlerCount(), 1);
    // With its only handler gone, the event is back to queuing nothing.
    EXPECT_FALSE(first.Execute(processor, Notify(1)));
    EXPECT_TRUE(second.ExecuteImmediately(Notify(5)));
    EXPECT_EQ(survivor.Values, (std::vector<intptr_t>{5}));
}

TEST(MEvent, DestroyedEventLeavesItsProcessorAndTargets)
{
    MEventProcessor processor;
    Recorder recorder;
    MNotifyEvent kept;
    kept.Add(&recorder, &Recorder::OnOther);
    {
        MNotifyEvent doomed;
        doomed.Add(&recorder, &Recorder::OnNotify);
        doomed.Execute(processor, Notify(1));
        kept.Execute(processor, Notify(2));
        doomed.Execute(processor, Notify(3));
        EXPECT_EQ(recorder.GetEventCount(), 2);
    }
    // The destroyed event detached itself from the recorder and took executions 1 and 3 out of the
    // queue, so the pass below cannot reach it.
    EXPECT_EQ(recorder.GetEventCount(), 1);
    EXPECT_EQ(processor.GetQueueLength(), 1);
    processor.ExecuteEvents();
    EXPECT_EQ(recorder.Values, (std::vector<intptr_t>{1002}));
}

TEST(MEvent, AddAvoidDuplicatesKeepsOneAddKeepsBoth)
{
    Recorder recorder;
    MNotifyEvent unique, doubled;
    unique.AddAvoidDuplicates(&recorder, &Recorder::OnNotify);
    unique.AddAvoidDuplicates(&recorder, &Recorder::OnNotify);
    // A duplicate means the same target with the same method, so this second method on the same
    // target is still added.
    unique.AddAvoidDuplicates(&recorder, &Recorder::OnOther);
    EXPECT_EQ(unique.GetHandlerCount(), 2);
    doubled.Add(&recorder, &Recorder::OnNotify);
    doubled.Add(&recorder, &Recorder::OnNotify);
    doubled.ExecuteImmediately(Notify(7));
    EXPECT_EQ(recorder.Values, (std::vector<intptr_t>{7, 7}));
    // Four handlers in all, but on two events.
    EXPECT_EQ(recorder.GetEventCount(), 2);
}

TEST(MEvent, HandlerExceptionsDoNotStopTheOthers)
{
    // The observer is shared by the whole process, so the previous one is kept here and put back
    // at the end.
    const auto previous = MFatalExceptionSeam::SetObserver(&RecordFatal);
    FatalTexts.clear();
    MEventProcessor processor;
    Recorder recorder;
    MNotifyEvent event;
    event.Add(&recorder, &Recorder::OnThrowMException);
    event.Add(&recorder, &Recorder::OnThrowOther);
    event.Add(&recorder, &Recorder::OnNotify);
    // True although two of the three handlers throw, while the event below, whose only handler
    // throws, gives false: a handler that throws does not count as run.
    EXPECT_TRUE(event.ExecuteImmediately(Notify(4)));
    event.Execute(processor, Notify(5));
    processor.ExecuteEvents();
    EXPECT_EQ(recorder.Values, (std::vector<intptr_t>{4, 5}));
    // One text for each run, from OnThrowOther: an MException is dropped without a report. The
    // text names the way the event was run, immediate or queued.
    EXPECT_EQ(FatalTexts, (std::vector<std::string>{"SYSTEM EXCEPTION! MEvent::ExecuteImmediately",
                                                    "SYSTEM EXCEPTION! MEvent::ExecutePendingEvent"}));

    MNotifyEvent failing;
    failing.Add(&recorder, &Recorder::OnThrowMException);
    EXPECT_FALSE(failing.ExecuteImmediately(Notify(6)));
    MFatalExceptionSeam::SetObserver(previous);
}

TEST(MEvent, ForwardingFollowsTheWayTheFirstEventWasRaised)
{
    MNotifyEvent first, second;
    Recorder recorder;
    second.Add(&recorder, &Recorder::OnNotify);
    // An event can itself be the target of a handler; OnEvent raises the second event with the
    // parameters the first one received.
    first.AddAvoidDuplicates(&second, &MNotifyEvent::OnEvent);

    // An immediate run is forwarded as an immediate run, so the recorder has the value before this
    // call returns.
    first.ExecuteImmediately(Notify(1));
    EXPECT_EQ(recorder.Values, (std::vector<intptr_t>{1}));

    first.Execute(MEventProcessor::Global, Notify(2));
    EXPECT_EQ(MEventProcessor::Global.GetQueueLength(), 1);
    // This pass runs the first event's execution, whose handler queues the second event on the
    // same processor. That new entry falls outside the pass, so the queue length is 1 both before
    // and after it.
    MKernelServices::GetGUI().ProcessEvents();
    EXPECT_EQ(recorder.Values, (std::vector<intptr_t>{1})) << "the forwarded event waits for the next pass";
    EXPECT_EQ(MEventProcessor::Global.GetQueueLength(), 1);
    MKernelServices::GetGUI().ProcessEvents();
    EXPECT_EQ(recorder.Values, (std::vector<intptr_t>{1, 2}));
}

TEST(MEvent, HandlersMayTakeABaseOfTheParameters)
{
    MEvent<MOnItemParams<int>> event;
    struct ItemTarget : MEventTarget
    {
        int Item = 0;
        intptr_t Value = 0;
        void OnItem(MOnItemParams<int>& params) { Item = params.Item; }
        void OnNotify(MOnNotifyParams& params) { Value = params.Value; }
    } target;
    // Both handlers receive the same object, one as the full item parameters and one as their
    // notification base, so Item gives 9 and Value gives 3.
    event.Add(&target, &ItemTarget::OnItem);
    event.Add(&target, &ItemTarget::OnNotify);
    MOnItemParams<int> params;
    params.Value = 3;
    params.Item = 9;
    event.ExecuteImmediately(params);
    EXPECT_EQ(target.Item, 9);
    EXPECT_EQ(target.Value, 3);
}

//==================================================================================================
// Keyboard shortcuts

TEST(MKeyboardShortcut, ModifiersMatchExactlyOrAtLeast)
{
    constexpr uint8_t command = 0x10, shift = 0x08, mouseButton = 0x01;
    struct Case
    {
        uint8_t handlerModifiers;
        uint8_t atLeast;
        uint8_t pressed;
        bool matches;
    };
    // With AtLeast set, the handler's bits must all be pressed and others may be too: 0x10 matches
    // 0x18, but 0x18 does not match 0x10. With AtLeast zero the modifiers must be equal, so 0x10
    // fails against 0x18, yet it matches 0x11 because the mouse button bit is left out of the
    // comparison.
    const Case cases[] = {
        {command, 1, command | shift, true},
        {command, 0, command | shift, false},
        {command, 0, command, true},
        {command, 0, command | mouseButton, true},
        {command | shift, 1, command, false},
        {0, 1, shift, true},
    };
    for (const Case& c : cases)
    {
        MKeyboardShortcut shortcut;
        shortcut.KeyCode = 12;
        shortcut.Character = 'q';
        shortcut.Modifiers = c.handlerModifiers;
        shortcut.AtLeast = c.atLeast;
        EXPECT_EQ(shortcut.Matches(12, c.pressed, 'q'), c.matches)
            << int(c.handlerModifiers) << " " << int(c.atLeast) << " " << int(c.pressed);
        // A wrong key code or a wrong character is enough to fail by itself, even in the cases
        // whose modifiers match.
        EXPECT_FALSE(shortcut.Matches(13, c.pressed, 'q'));
        EXPECT_FALSE(shortcut.Matches(12, c.pressed, 'w'));
    }
}

TEST(MKeyboardShortcut, QueuedEventRunsOnlyMatchingHandlersWithTheirAttachment)
{
    using MShortcutEvent = MEvent<MOnKeyboardShortcutParams, MKeyboardShortcut>;
    struct ShortcutTarget : MEventTarget
    {
        std::vector<int> Kinds;
        void OnShortcut(MOnKeyboardShortcutParams& params)
        {
            Kinds.push_back(params.Attachment.Kind);
            EXPECT_FALSE(params.Attachment.Owns);
        }
    } target;
    MEventProcessor processor;
    MShortcutEvent event;
    for (int kind : {1, 2})
    {
        MKeyboardShortcut shortcut;
        // Gives key codes 41 and 42, so the press of 42 below selects only the handler whose
        // attachment has kind 2.
        shortcut.KeyCode = 40 + kind;
        shortcut.Character = 'a';
        shortcut.Attachment.Kind = kind;
        event.Add(&target, &ShortcutTarget::OnShortcut, shortcut);
    }
    MOnKeyboardShortcutParams press;
    press.KeyCode = 42;
    press.Character = 'a';
    EXPECT_TRUE(event.Execute(processor, press));
    press.KeyCode = 50;
    // Handlers are matched when the event is raised: no shortcut has key code 50, so nothing is
    // queued and the length stays 1.
    EXPECT_FALSE(event.Execute(processor, press));
    EXPECT_EQ(processor.GetQueueLength(), 1);
    processor.ExecuteEvents();
    EXPECT_EQ(target.Kinds, (std::vector<int>{2}));
}

TEST(MKeyboardShortcut, OwnedAttachmentMovesToTheParameters)
{
    static int deleted = 0;
    // The counter is static so that the deleter can reach it without a capture. It keeps its value
    // if the test is repeated in one process, hence the reset.
    deleted = 0;
    MKeyboardShortcutAttachment owned;
    owned.Kind = 7;
    owned.Pointer = new int(5);
    owned.Deleter = [](void* pointer) {
        delete static_cast<int*>(pointer);
        ++deleted;
    };
    owned.Owns = 1;
    // Copying leaves ownership with the source, so two attachments never both delete the same
    // pointer.
    MKeyboardShortcutAttachment copy(owned);
    EXPECT_FALSE(copy.Owns);
    MOnKeyboardShortcutParams params;
    params.Attachment = std::move(owned);
    EXPECT_TRUE(params.Attachment.Owns);
    EXPECT_FALSE(owned.Owns);
    // The parameters own the int at this point, so replacing their attachment deletes it. Neither
    // `copy` nor `owned` owns it, so no second deletion follows.
    params.Attachment = copy;
    EXPECT_EQ(deleted, 1) << "an attachment the parameters own is deleted before another is moved in";
}

//==================================================================================================
// Concurrency

TEST(MEventConcurrency, WorkersQueueWhileOneThreadDrains)
{
    MEventProcessor processor;
    MNotifyEvent event;
    std::atomic<long> sum{0};
    struct Summer : MEventTarget
    {
        std::atomic<long>* Sum = nullptr;
        void OnNotify(MOnNotifyParams& params) { *Sum += params.Value; }
    } summer;
    summer.Sum = &sum;
    event.Add(&summer, &Summer::OnNotify);
    constexpr int producers = 4, perProducer = 2000;
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&] {
            for (int i = 1; i <= perProducer; ++i)
                event.Execute(processor, Notify(i));
            ++finished;
        });
    // Drains while the producers are still queuing, so that Execute and ExecuteEvents really
    // overlap.
    while (finished < producers)
        processor.ExecuteEvents();
    for (std::thread& thread : threads)
        thread.join();
    // A producer may queue its last executions after the final pass of the loop has begun. Once
    // all producers are joined nothing more can arrive, and this pass takes the rest.
    processor.ExecuteEvents();
    // Each producer adds 1 to 2000, which is 2,001,000, so four give 8,004,000. An execution lost
    // or run twice would change the sum.
    EXPECT_EQ(sum, long(producers) * perProducer * (perProducer + 1) / 2);
}

TEST(MEventConcurrency, TargetsComeAndGoWhileTheEventRuns)
{
    MNotifyEvent event;
    std::atomic<bool> stop{false};
    std::atomic<long> calls{0};
    // GCC takes the global new that made the object for a mismatch with MEventTarget's destroying
    // operator delete, which frees through the global delete itself, and warns wherever it inlines a
    // deletion of this class.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
    struct Counter : MEventTarget
    {
        std::atomic<long>* Calls = nullptr;
        void OnNotify(MOnNotifyParams&) { ++*Calls; }
    };
#pragma GCC diagnostic pop
    Counter steady;
    steady.Calls = &calls;
    // This handler stays throughout, so every run in the loop below has something to call and must
    // return true.
    event.Add(&steady, &Counter::OnNotify);
    // Handlers are added and removed (the array reallocated) while the event runs; the targets
    // themselves stay alive until the runs are over, as the owner of a running event must ensure.
    std::vector<std::thread> churners;
    // Each thread appends only to its own inner vector, so these need no lock. The outer vector
    // has its full size before the threads start and does not move them.
    std::vector<std::vector<std::unique_ptr<Counter>>> kept(3);
    for (int t = 0; t < 3; ++t)
        churners.emplace_back([&, t] {
            while (!stop)
            {
                auto target = std::make_unique<Counter>();
                target->Calls = &calls;
                event.Add(target.get(), &Counter::OnNotify);
                event.Add(target.get(), &Counter::OnNotify);
                // Removes both handlers of this target at once, which is why only the steady one
                // is left at the end.
                event.Delete(target.get());
                kept[t].push_back(std::move(target));
            }
        });
    for (int i = 0; i < 3000; ++i)
        EXPECT_TRUE(event.ExecuteImmediately(Notify(i)));
    stop = true;
    for (std::thread& thread : churners)
        thread.join();
    EXPECT_EQ(event.GetHandlerCount(), 1);
    // The steady handler accounts for 3000 calls; the targets that come and go may add more,
    // depending on timing.
    EXPECT_GE(calls, 3000);
}

//==============================================================================

namespace handler_removal
{
// Removing handlers while another thread is calling them: the removal waits for the calls in
// progress, so a target (or event) destroyed on one thread is never used by another.

namespace
{
using MNotifyEvent = MEvent<MOnNotifyParams>;

/** Tells when its handler has been entered and stays in it until released. */
struct Gate
{
    // The flags are set once and not reset, so a gate serves one run. A handler that enters after
    // the release passes straight through.
    std::atomic<bool> Entered{false};
    std::atomic<bool> Released{false};
    std::atomic<bool> Removed{false};
};

/** A target whose handler keeps using the target after its gate opens. */
class SlowTarget : public MEventTarget
{
public:
    explicit SlowTarget(Gate& gate) : Shared(gate) {}
    // Detaches while Sum and Shared still exist, so a call in progress can finish with them.
    // Waiting in the base destructor would come after this class's members had ended.
    ~SlowTarget() override { ClearEventTarget(); }

    void OnNotify(MOnNotifyParams& params)
    {
        Shared.Entered = true;
        while (!Shared.Released)
            std::this_thread::yield();
        Sum += params.Value;
    }

    Gate& Shared;
    long Sum = 0;
};

MOnNotifyParams Notify(intptr_t value)
{
    MOnNotifyParams params;
    params.Value = value;
    return params;
}

/**
 * Runs `remove` on a thread of its own while `call` (on another) is inside the gate's handler, and
 * tells whether the removal finished before the gate opened. The remover is given thousands of
 * chances to finish first: a removal that does not wait always does.
 */
template <class Call, class Remove>
bool RemovalFinishedWhileTheCallRan(Gate& gate, Call&& call, Remove&& remove)
{
    std::thread caller(call);
    // The removal must start while the handler is running. If it came earlier, it could finish
    // without having any call to wait for.
    while (!gate.Entered)
        std::this_thread::yield();
    std::thread remover([&] {
        remove();
        gate.Removed = true;
    });
    // The wait is bounded because a removal that behaves correctly cannot finish before the gate
    // opens, and it opens only below.
    for (int i = 0; i < 20000 && !gate.Removed; ++i)
        std::this_thread::yield();
    // Read before the release, since afterwards the removal is free to finish and the flag would
    // no longer tell the two cases apart. The release must also precede the joins, as both threads
    // depend on it.
    const bool finishedEarly = gate.Removed;
    gate.Released = true;
    remover.join();
    caller.join();
    return finishedEarly;
}
} // namespace

TEST(MEventConcurrency, DestroyingATargetWaitsForItsCallInProgress)
{
    MNotifyEvent event;
    Gate gate;
    auto* target = new SlowTarget(gate);
    event.Add(target, &SlowTarget::OnNotify);
    EXPECT_FALSE(RemovalFinishedWhileTheCallRan(
        gate, [&] { EXPECT_TRUE(event.ExecuteImmediately(Notify(5))); }, [&] { delete target; }));
    EXPECT_EQ(event.GetHandlerCount(), 0);
}

/** What a plain target's handler saw of the target while it ran. */
struct Sightings
{
    // The record lives outside the target, so both the handler and the test can read it after the
    // target is gone.
    Gate Shared;
    std::atomic<bool> MemberGone{false};
    std::atomic<bool> HandlerSawMemberGone{false};
};

/** A member of the target that says when it has been destroyed. */
struct Witness
{
    std::atomic<bool>& Gone;
    ~Witness() { Gone = true; }
};

/** Some other base first, so that the target part does not start the object. */
struct OtherBase
{
    virtual ~OtherBase() = default;
    long Tag = 7;
};

// Its target part starts 16 bytes into the object, and the destroying operator delete frees from
// the object's start (dynamic_cast<void*>), which GCC does not follow: it warns of a free of a
// pointer into the block.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
/** A target that does nothing about its handlers: its destructor is the compiler's. */
class PlainTarget : public OtherBase, public MEventTarget
{
public:
    explicit PlainTarget(Sightings& sightings) : Seen(&sightings), Member{sightings.MemberGone} {}

    void OnNotify(MOnNotifyParams&)
    {
        // Only the shared record is used once the gate opens, so the check itself touches
        // nothing of a target that might be gone.
        Sightings& seen = *Seen;
        seen.Shared.Entered = true;
        while (!seen.Shared.Released)
            std::this_thread::yield();
        seen.HandlerSawMemberGone = seen.MemberGone.load();
    }

    Sightings* Seen;
    Witness Member;
};
#pragma GCC diagnostic pop

TEST(MEventConcurrency, DeletingAPlainTargetWaitsForItsCallBeforeAnyMemberGoes)
{
    MNotifyEvent event;
    Sightings seen;
    // This class has no destructor that detaches it, and Member is destroyed before the base
    // classes, so waiting in MEventTarget's destructor would be too late. The destroying operator
    // delete is entered before any destructor runs and can wait there.
    auto* target = new PlainTarget(seen);
    event.Add(target, &PlainTarget::OnNotify);
    EXPECT_FALSE(RemovalFinishedWhileTheCallRan(
        seen.Shared, [&] { EXPECT_TRUE(event.ExecuteImmediately(Notify(1))); }, [&] { delete target; }));
    EXPECT_FALSE(seen.HandlerSawMemberGone) << "the handler ran on a target whose members were being destroyed";
    EXPECT_TRUE(seen.MemberGone);
    EXPECT_EQ(event.GetHandlerCount(), 0);
}

TEST(MEventConcurrency, DeleteWaitsForTheQueuedExecutionInProgress)
{
    MEventProcessor processor;
    MNotifyEvent event;
    Gate gate;
    SlowTarget target(gate);
    event.Add(&target, &SlowTarget::OnNotify);
    ASSERT_TRUE(event.Execute(processor, Notify(3)));
    // The run comes from the processor here, and Delete has to wait for it just as it does for an
    // immediate run.
    EXPECT_FALSE(RemovalFinishedWhileTheCallRan(gate, [&] { processor.ExecuteEvents(); }, [&] { event.Delete(&target); }));
    // Sum is a plain long, which can be read here because both threads have been joined. The value
    // 3 shows that the handler ran to its end.
    EXPECT_EQ(target.Sum, 3);
}

TEST(MEventConcurrency, DestroyingAnEventWaitsForItsRunInProgress)
{
    auto event = std::make_unique<MNotifyEvent>();
    Gate gate;
    SlowTarget first(gate);
    SlowTarget second(gate);
    event->Add(&first, &SlowTarget::OnNotify);
    event->Add(&second, &SlowTarget::OnNotify);
    // The caller reads the unique_ptr before it enters the gate and the remover resets it
    // afterwards, so the two threads do not race on the pointer itself.
    EXPECT_FALSE(RemovalFinishedWhileTheCallRan(gate, [&] { event->ExecuteImmediately(Notify(1)); }, [&] { event.reset(); }));
    // The run ended with the handler it was in: the other one was gone with the event.
    EXPECT_EQ(first.Sum + second.Sum, 1);
    EXPECT_EQ(first.GetEventCount() + second.GetEventCount(), 0);
}

TEST(MEventConcurrency, HandlerMayDestroyItsOwnTargetAndEvent)
{
    struct SelfDestroying : MEventTarget
    {
        std::unique_ptr<MNotifyEvent>* Owner = nullptr;
        void OnNotify(MOnNotifyParams&)
        {
            // Waiting here would never end, since the run cannot finish until this handler
            // returns. Owner is a member, so the event must go first, and nothing of the target
            // may be touched after the delete.
            Owner->reset();
            delete this;
        }
    };
    auto event = std::make_unique<MNotifyEvent>();
    auto* target = new SelfDestroying;
    target->Owner = &event;
    event->Add(target, &SelfDestroying::OnNotify);
    // Neither destruction waits for the call it is made from.
    EXPECT_TRUE(event->ExecuteImmediately(Notify(0)));
    EXPECT_EQ(event, nullptr);
}
} // namespace handler_removal

TEST(MEvent, AnExecutionQueuedOnTheGlobalProcessorWakesTheGUILoop)
{
    // The GUI's loop sleeps at rest; it drains the global processor only in a pass.
    class CountingGUI : public MGUIServices
    {
    public:
        void WakeUp() noexcept override { ++WakeUps; }
        std::atomic<int> WakeUps{0};
    } gui;
    MKernelServices::SetGUI(&gui);
    Recorder recorder;
    MNotifyEvent event;
    event.Add(&recorder, &Recorder::OnNotify);
    MEventProcessor own;
    event.Execute(own, Notify(1));
    EXPECT_EQ(gui.WakeUps, 0) << "a processor of its own is drained by its owner";
    // Queues from another thread, as a worker would; the join makes the count below exact.
    std::thread([&] { event.Execute(MEventProcessor::Global, Notify(2)); }).join();
    EXPECT_EQ(gui.WakeUps, 1);
    event.Execute(MEventProcessor::Global, Notify(3));
    // Execution 2 is still waiting, yet the new one wakes the loop again: there is one wake-up for
    // each execution queued.
    EXPECT_EQ(gui.WakeUps, 2);
    // Drained by hand, as this GUI only counts wake-ups. It also leaves the shared queue empty for
    // other tests.
    MEventProcessor::Global.ExecuteEvents();
    own.ExecuteEvents();
    // The GUI object is local, so it must be unregistered before the test returns.
    MKernelServices::SetGUI(nullptr);
    EXPECT_EQ(recorder.Values.size(), 3u) << "every execution ran";
}
