#include "platform/MTimer.h"

#include "kernel/MException.h"

#include <algorithm>

#include <sys/eventfd.h>
#include <unistd.h>

//==============================================================================
// MTimer

MTimer::~MTimer()
{
    Stop();
}

void MTimer::Start(int ms)
{
    Stop();
    if (ms > 0)
        PlatformTimer = MTimerQueue::Get().Install(*this, std::chrono::milliseconds(ms));
}

void MTimer::Stop() noexcept
{
    if (PlatformTimer != 0)
    {
        MTimerQueue::Get().Remove(PlatformTimer);
        PlatformTimer = 0;
    }
}

void MTimer::SetWakeCondition(std::function<bool()> needed)
{
    WakeCondition = std::move(needed);
}

void MTimer::OnTimer()
{
    NotifyEvent.ExecuteImmediately(MOnNotifyParams());
}

//==============================================================================
// MTimerQueue

MTimerQueue& MTimerQueue::Get() noexcept
{
    static MTimerQueue queue;
    return queue;
}

MTimerQueue::TimePoint MTimerQueue::Now() const
{
    return ClockFunction ? ClockFunction() : Clock::now();
}

void MTimerQueue::SetClock(std::function<TimePoint()> clock)
{
    ClockFunction = std::move(clock);
}

uint64_t MTimerQueue::Install(MTimer& timer, Clock::duration period)
{
    Entries.push_back({++LastId, &timer, Now() + period, period});
    return LastId;
}

void MTimerQueue::Remove(uint64_t id) noexcept
{
    std::erase_if(Entries, [id](const Entry& entry) { return entry.Id == id; });
}

MTimerQueue::Entry* MTimerQueue::Find(uint64_t id) noexcept
{
    for (Entry& entry : Entries)
        if (entry.Id == id)
            return &entry;
    return nullptr;
}

int MTimerQueue::FireDue()
{
    const TimePoint now = Now();
    // The timers due when the pass begins, by deadline (ties in the order they were started):
    // handlers may start, stop or destroy timers, or run a nested loop that fires this queue.
    std::vector<std::pair<TimePoint, uint64_t>> due;
    for (const Entry& entry : Entries)
        if (entry.Deadline <= now)
            due.emplace_back(entry.Deadline, entry.Id);
    std::sort(due.begin(), due.end());

    int fired = 0;
    for (const auto& [deadline, id] : due)
    {
        Entry* entry = Find(id);
        if (!entry || entry->Deadline != deadline)
            continue;
        // The next deadline is set before the tick runs, so a nested loop inside the handler
        // does not run the same tick again.
        const auto missed = (now - entry->Deadline) / entry->Period;
        entry->Deadline += entry->Period * (missed + 1);
        MTimer* timer = entry->Timer;
        ++fired;
        MCatchAllGuard(MStringT<60>("MTimerCallback"), [timer] { timer->OnTimer(); });
    }
    return fired;
}

int MTimerQueue::GetWaitMilliseconds(int limit) const
{
    // Each wake condition is asked once: it may take locks.
    std::vector<const Entry*> waking;
    for (const Entry& entry : Entries)
        if (!entry.Timer->WakeCondition || entry.Timer->WakeCondition())
            waking.push_back(&entry);
    if (waking.empty())
        return limit;
    // Every wake-up of an idle loop costs the same whatever it runs; two frame timers a few
    // milliseconds apart, or a slower timer off their beat, would otherwise each wake it.
    TimePoint latest = TimePoint::max();
    for (const Entry* entry : waking)
        latest = std::min(latest, entry->Deadline + entry->Period / 4);
    TimePoint wake = TimePoint::min();
    for (const Entry* entry : waking)
        if (entry->Deadline <= latest)
            wake = std::max(wake, entry->Deadline);
    const auto remaining = wake - Now();
    if (remaining <= Clock::duration::zero())
        return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
    return ms < limit ? static_cast<int>(ms) : limit;
}

namespace
{
/**
 * The process's wake-up descriptor: an event counter that a WakeUp makes readable. Never closed,
 * so that a thread that wakes the loop while the process ends writes to nothing else.
 */
int WakeUpCounter() noexcept
{
    static const int counter = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return counter;
}
} // namespace

void MTimerQueue::WakeUp() noexcept
{
    const int counter = WakeUpCounter();
    if (counter < 0)
        return;
    // A counter too full to add to (never in practice) is readable all the same: no wake-up is lost.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(counter, &one, sizeof one);
}

int MTimerQueue::GetWakeUpHandle() noexcept
{
    return WakeUpCounter();
}

void MTimerQueue::TakeWakeUps() noexcept
{
    const int counter = WakeUpCounter();
    if (counter < 0)
        return;
    // One read takes the whole count; an empty counter answers at once (non-blocking).
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t taken = ::read(counter, &count, sizeof count);
}
