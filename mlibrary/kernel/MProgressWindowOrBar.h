#pragma once

// The progress wrapper's batch operation: thread-pool tasks processed while a bar counts them.
// The wrapper itself is declared in kernel/MKernelServices.h.

#include "kernel/MEvent.h"
#include "kernel/MKernelServices.h"
#include "kernel/MThreadPool.h"

#include <algorithm>

/** Advances the bar of a batch by one for every finished task (see ProcessTasks). */
class MProgressTaskCounter : public MEventTarget
{
public:
    explicit MProgressTaskCounter(MProgressWindowOrBar& progress) noexcept : Progress(progress) {}

    /** Handler of a task's finished event: the window's last bar, else the inline bar, +1, forced. */
    void OnIncrease(MOnNotifyParams& params);

private:
    MProgressWindowOrBar& Progress;
};

/**
 * Processes tasks first … min(size, last) − 1 of `list` on the first thread pool (started with
 * all its workers) at `priority`, the calling thread helping. With a window its last bar, else the
 * inline bar, advances by one for every finished task: a counter is added to each task's finished
 * event, and a GUI event pass runs after each task so that the finished events reach it while the
 * calling thread waits. The caller sets the bar's range to the number of items beforehand.
 */
template <class List>
void MProgressWindowOrBar::ProcessTasks(List& list, int priority, int first, int last)
{
    const int end = std::min(static_cast<int>(list.size()), last);
    MThreadPool& pool = MThreadPool::GetFirstPool();
    if (!Window && !Bar)
    {
        pool.Start(0, -1);
        pool.ProcessTasks(list, priority, first, end);
        return;
    }
    if (first >= end)
        return;
    MProgressTaskCounter counter(*this);
    for (int i = first; i < end; ++i)
        list[i]->FinishedEvent.AddAvoidDuplicates(&counter, &MProgressTaskCounter::OnIncrease);
    pool.Start(0, -1);
    pool.ProcessTasks(list, priority, first, end, [] { MKernelServices::GetGUI().ProcessEvents(); });
    // Finished events still queued reach the bar before the counter goes.
    MKernelServices::GetGUI().ProcessEvents();
}
