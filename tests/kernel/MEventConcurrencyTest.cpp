// Removing handlers while another thread is calling them: the removal waits for the calls in
// progress, so a target (or event) destroyed on one thread is never used by another.

#include "kernel/MEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace
{
using MNotifyEvent = MEvent<MOnNotifyParams>;

/** Tells when its handler has been entered and stays in it until released. */
struct Gate
{
    std::atomic<bool> Entered{false};
    std::atomic<bool> Released{false};
    std::atomic<bool> Removed{false};
};

/** A target whose handler keeps using the target after its gate opens. */
class SlowTarget : public MEventTarget
{
public:
    explicit SlowTarget(Gate& gate) : Shared(gate) {}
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
    while (!gate.Entered)
        std::this_thread::yield();
    std::thread remover([&] {
        remove();
        gate.Removed = true;
    });
    for (int i = 0; i < 20000 && !gate.Removed; ++i)
        std::this_thread::yield();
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

TEST(MEventConcurrency, DeleteWaitsForTheQueuedExecutionInProgress)
{
    MEventProcessor processor;
    MNotifyEvent event;
    Gate gate;
    SlowTarget target(gate);
    event.Add(&target, &SlowTarget::OnNotify);
    ASSERT_TRUE(event.Execute(processor, Notify(3)));
    EXPECT_FALSE(RemovalFinishedWhileTheCallRan(gate, [&] { processor.ExecuteEvents(); }, [&] { event.Delete(&target); }));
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
