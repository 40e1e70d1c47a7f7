#pragma once

// The progress wrapper of the kernel's long operations, over the progress services of
// kernel/MKernelServices.h, and its batch operation: thread-pool tasks processed while a bar
// counts them.

#include "kernel/MEvent.h"
#include "kernel/MKernelServices.h"
#include "kernel/MString.h"
#include "kernel/MThreadPool.h"

#include <algorithm>
#include <atomic>

/**
 * Reports progress either into a progress window or into an inline progress bar with its label
 * (the dialogs' progress wrapper). The services are not owned and may each be null; whoever builds
 * the wrapper keeps them alive while it is used. The inline form may report from a worker thread
 * (the download thread drives the status line) while the GUI thread reports too: the label's
 * throttle is atomic, and away from the GUI thread no event pass runs.
 */
class MProgressWindowOrBar
{
public:
    /** A wrapper without window, label or bar: every report does nothing. */
    MProgressWindowOrBar() noexcept = default;

    /** A wrapper over the given services (each may be null). */
    MProgressWindowOrBar(MProgressWindowService* window, MProgressLabelService* label, MProgressBarService* bar) noexcept
        : Window(window), Label(label), Bar(bar)
    {
    }

    /**
     * Sets the label text (as SetTextAndUpdateIfNeeded), then on the window text, range and value
     * of bar `bar`, and on the inline bar its range and value. The window's exception for a
     * cancelled operation passes to the caller.
     */
    void SetAll(const MStringT<60>& text, double minimum, double maximum, double value, bool force, int bar);

    /**
     * Sets the label's text when there is a label; then, when `force` is set or the clock moved at
     * least 100 ms from the last time (in either direction), repaints the label and, on the GUI
     * thread, runs one GUI event pass.
     */
    void SetTextAndUpdateIfNeeded(const MStringT<60>& text, char force);

    //----------------------------------------------------------------------------------------------
    // Operations of the large resource library

    /** SetTextAndUpdateIfNeeded, then with a window also the text of its bar `bar`. */
    void SetText(const MStringT<60>& text, char force, int bar);

    /** Advances the window's bar `bar` and the inline bar by `amount`. */
    void Increase(double amount, int bar, char force);

    /**
     * The stand-in for the wrapper's parent control: throws MException "Error retrieving progress
     * control." (code 0) when there is neither a window nor an inline bar.
     */
    void CheckParentControl() const;

    /** Processes a batch of thread-pool tasks while the bar counts them (see below). */
    template <class List>
    void ProcessTasks(List& list, int priority, int first, int last);

    /** The progress window, or null. */
    MProgressWindowService* Window = nullptr;

    /** The label beside the inline bar, or null. */
    MProgressLabelService* Label = nullptr;

    /** The inline progress bar, or null. */
    MProgressBarService* Bar = nullptr;

    /** When the label was last repainted, in milliseconds of Clock (0: never). */
    std::atomic<long long> LastLabelRepaint{0};

    /** Milliseconds of the platform's absolute time (since 1 January 2001); tests replace it. */
    static long long (*Clock)() noexcept;
    /** The system's absolute time in milliseconds, Clock's default. */
    static long long SystemMilliseconds() noexcept;
};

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
