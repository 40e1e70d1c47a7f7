#pragma once

#include "kernel/MKernelServices.h"
#include "mwindows/core/MControl.h"

#include <atomic>
#include <cstdint>

//==============================================================================
// MProgressBar: how far a long operation has come, a bar over a range with the percentage
// written on it. The style paints the bar as the control's background; the control paints the
// percentage.
//==============================================================================

/**
 * A progress bar that long operations update while they run, on the GUI thread or on a worker
 * (the download thread drives the status bar). Value, range and the time of the last update are
 * relaxed atomics, so any thread may set them; a value may be painted a moment late and two
 * threads' values may interleave, never tear.
 *
 * Every value change runs the throttled update: at most every 100 ms (of the GUI clock, in
 * either direction) unless forced, the bar is repainted and, on the GUI thread, one event pass
 * runs so that the window stays responsive while the caller holds the thread. From any other
 * thread the update only queues the repaint: painting and queued events stay with the GUI
 * thread's next pass. An atomic busy flag lets one update run at a time, so an update that the
 * event pass would start inside itself is skipped and only its value is kept.
 */
class MProgressBar : public MControl, public MProgressBarService
{
public:
    /** A bar over minimum … maximum showing the minimum. */
    MProgressBar(MControl& parent, const MStringT<60>& id, double minimum, double maximum);
    ~MProgressBar() override;

    //==========================================================================
    // MControl

    /** The common attributes, then "min", "max" and "value" (each only when present; no repaint). */
    void LoadDefinition(MXmlItem& element) override;
    /** The size of "100%" in the control's font. */
    void GetMinimalClientAreaSize(int& width, int& height) override;
    std::uint8_t DetectResizability() override { return 3; }
    /** The percentage over the client rectangle (the style has painted the bar). */
    void Paint(MDrawer& drawer) override;
    void GetHelpInfo(MXmlItem& help) override;
    bool HasHelpInfo() override { return true; }

    //==========================================================================
    // Values (any thread)

    /** Stores the value unless it differs by less than 1e-10, then the throttled update. */
    void SetValue(double value, char force) override;
    /** Adds delta (below 1e-10 in magnitude: nothing) as SetValue does; returns value + delta. */
    double Increase(double delta, char force) override;
    /**
     * Stores the range; a value changed by at least 1e-10 is stored and updated; then one more
     * throttled update, so that a changed range alone shows too.
     */
    void SetAll(double minimum, double maximum, double value, char force);
    /** Stores the range; when it changed, one unforced throttled update. */
    void SetRange(double minimum, double maximum) override;
    /** (x − minimum) / (maximum − minimum); 1 for a range below 1e-10 in magnitude. */
    double GetRatio(double x) const noexcept;
    /** The percentage painted for the current values, rounded to the nearest integer. */
    int GetPercentage() const noexcept;

    double GetMinimum() const noexcept { return Minimum.load(std::memory_order_relaxed); }
    double GetMaximum() const noexcept { return Maximum.load(std::memory_order_relaxed); }
    double GetValue() const noexcept { return Value.load(std::memory_order_relaxed); }

    /** Handler of a notify event: Increase(1, forced), then the first window's queued native messages. */
    void OnIncrease(MOnNotifyParams& params);

private:
    /** The throttled update (see the class comment). */
    void UpdateThrottled(char force);

    std::atomic<double> Minimum;
    std::atomic<double> Maximum;
    std::atomic<double> Value;
    /** GUI clock milliseconds of the last shown update; starts at construction. */
    std::atomic<std::int64_t> LastUpdateTime;
    /** 1 while an update runs; changed only by compare-and-exchange. */
    std::atomic<std::int32_t> Busy{0};
};
