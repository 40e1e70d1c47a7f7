#pragma once

// Timers of the GUI thread. Every timer lives on one list (MTimerQueue) that each event loop of
// the window system consults: the loop runs the timers that are due and waits for the next
// event no longer than until the earliest deadline it has to wake for. Ticks therefore always
// run on the GUI thread, also while a modal loop runs, and never from a signal or another thread.
// A frame timer, whose tick only runs work that is waiting, asks the loops to wake for it only
// while there is such work; another thread that queues work for the GUI thread ends the loop's
// wait (MTimerQueue::WakeUp), so that an idle loop sleeps until the next timer it has to serve.

#include "kernel/MEvent.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

/**
 * A repeating timer of the GUI thread. Derive and override OnTimer, or add handlers to
 * NotifyEvent. Created, started, stopped and destroyed on the GUI thread only; not copyable.
 */
class MTimer
{
public:
    /** A timer that does not run yet. */
    MTimer() noexcept = default;

    /** Stops the timer; the notify event (and with it its handlers) goes with the object. */
    virtual ~MTimer();

    MTimer(const MTimer&) = delete;
    MTimer& operator=(const MTimer&) = delete;

    /**
     * (Re)starts the timer: the first tick comes `ms` milliseconds from now and then every `ms`
     * milliseconds, so restarting a running timer delays its next tick to one full period from
     * now. A period of 0 or less stops the timer.
     */
    void Start(int ms);

    /** Stops the timer (nothing when it is not running). */
    void Stop() noexcept;

    /** True while the timer is installed. */
    bool IsRunning() const noexcept { return PlatformTimer != 0; }

    /**
     * Makes the loops wake for this timer's ticks only while `needed` answers true (asked on the
     * GUI thread each time a loop decides how long to wait): a frame timer whose pass has nothing
     * to do then lets the loop sleep until another timer, an event or a wake-up
     * (MTimerQueue::WakeUp). A tick that falls due meanwhile runs with the loop's next wake-up,
     * late. An empty function (the default): every tick wakes the loop.
     */
    void SetWakeCondition(std::function<bool()> needed);

    /** Called on every tick; fires NotifyEvent at once with all-zero parameters. */
    virtual void OnTimer();

    /** Fired by OnTimer; handlers run in the order they were added. */
    MEvent<MOnNotifyParams, MHandlerNoAdditionals> NotifyEvent;

private:
    friend class MTimerQueue;

    /** The timer's entry on the queue, 0 while it is not running. */
    uint64_t PlatformTimer = 0;
    /** SetWakeCondition. */
    std::function<bool()> WakeCondition;
};

/**
 * The list of running timers of the GUI thread, on a steady clock that tests may replace.
 * GUI thread only.
 */
class MTimerQueue
{
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    /** The process's queue. */
    static MTimerQueue& Get() noexcept;

    /** The clock's current time. */
    TimePoint Now() const;

    /**
     * Replaces the clock (tests drive timers from a virtual clock); an empty function restores
     * the steady clock. Deadlines already set keep their values.
     */
    void SetClock(std::function<TimePoint()> clock);

    /**
     * Runs each timer whose deadline has passed, once, earliest deadline first, after moving its
     * deadline to the first multiple of its period after now (ticks that a busy loop missed are
     * not made up). A timer stopped or restarted by an earlier handler of the same pass is
     * skipped. A handler's exception is caught here and reported, so it never unwinds through
     * the event loop. Returns the number of ticks run.
     */
    int FireDue();

    /**
     * Milliseconds until the loop should next run the due timers (0 when that time has passed,
     * rounded up otherwise), at most `limit`; `limit` when no timer runs that the loop has to
     * wake for (a timer whose wake condition answers false is left out, SetWakeCondition). The
     * event loops wait that long at most. A tick may come up to a quarter of its period late, so
     * that timers whose deadlines lie close together share one wake-up of the loop: the time is
     * the latest deadline that keeps every timer within that allowance, and so never before the
     * earliest deadline. A timer alone ticks on time.
     */
    int GetWaitMilliseconds(int limit) const;

    /**
     * Ends the wait of a loop at once, or of the next loop that waits: work that another thread
     * queued for the GUI thread is done without waiting for a timer's deadline. Any thread;
     * wake-ups before the loop's next TakeWakeUps count as one.
     */
    static void WakeUp() noexcept;

    /**
     * What the loops wait on beside the display: a descriptor that is readable from a WakeUp
     * until the next TakeWakeUps; -1 when the system gave none (the loops then wake only for
     * events and deadlines). The same for the whole process.
     */
    static int GetWakeUpHandle() noexcept;

    /**
     * Clears the wake-ups so far (GUI thread). A loop calls it before it decides how long to
     * wait: work queued after it wakes the loop's wait, and work queued before it is seen by the
     * wake conditions.
     */
    static void TakeWakeUps() noexcept;

    /** The number of running timers. */
    int GetCount() const noexcept { return static_cast<int>(Entries.size()); }

private:
    friend class MTimer;

    struct Entry
    {
        uint64_t Id;
        MTimer* Timer;
        TimePoint Deadline;
        Clock::duration Period;
    };

    uint64_t Install(MTimer& timer, Clock::duration period);
    void Remove(uint64_t id) noexcept;
    Entry* Find(uint64_t id) noexcept;

    std::vector<Entry> Entries;
    std::function<TimePoint()> ClockFunction;
    uint64_t LastId = 0;
};
