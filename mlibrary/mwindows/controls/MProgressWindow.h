#pragma once

#include "kernel/MKernelServices.h"
#include "kernel/MProgressWindowOrBar.h"
#include "kernel/MString.h"
#include "platform/MTimer.h"
#include "mwindows/core/MContent.h"
#include "mwindows/core/MControl.h"

#include <cstdint>

class MButton;
class MContainer;
class MProgressBar;
class MStatic;

//==============================================================================
// The progress window of a long operation that holds the GUI thread: a message and a bar for
// each of up to four nested levels of work, the elapsed, estimated and remaining time, and an
// optional Cancel button. The operation drives it with its reports; each report repaints the
// window at most every 100 ms (unless forced) and then lets the window system deliver pending
// input, so that the window stays alive and Cancel can be clicked. A confirmed Cancel reaches
// the operation as the MException "Processing has been cancelled." (code 0) thrown by its next
// report, and by every report after it.
//==============================================================================

/**
 * The progress window. Calling order: construct, Show, any number of reports (Set, Increase,
 * SetText, SetAll), destroy. Each level's bar shows its own value plus the completed fraction of
 * the level below it as one unit of its own range. A report for a level outside 0 … 3, or at or
 * above the level count, changes nothing. GUI thread only (asserted); nothing is locked.
 *
 * The elapsed time counts from the start time (whole seconds of the local date and time), which
 * construction sets and a report that starts level 0 from its minimum resets; deeper levels
 * starting again leave it alone, so nested work does not restart the whole operation's estimate.
 * The throttles read the GUI clock (MGUIClock) in milliseconds and let a report through when
 * it moved 100 ms either way.
 */
class MProgressWindow : public MWindow, public MTimer, public MProgressWindowService
{
public:
    static constexpr int MaximalLevels = 4;

    /** A source of whole seconds of the local date and time. */
    using SecondsSource = std::int64_t (*)() noexcept;
    /** Where the elapsed time is read; tests replace it. */
    static SecondsSource Seconds;
    /** The local date and time in whole seconds, Seconds' default. */
    static std::int64_t LocalSeconds() noexcept;

    /**
     * Builds the window (not shown): message above level 0's bar, every bar over minimum …
     * maximum, level 0 at value, levels levels (held to 1 … 4), Cancel shown when cancellable, the
     * caption (none, and the title "Wait please...", when empty). Its window is owned by parent's
     * window. Throws MException when parent belongs to no started GUI module.
     */
    MProgressWindow(MControl& parent, MContent message, double minimum, double maximum, double value, char cancellable,
                    int levels, MStringT<60> caption);
    /** Stops the statistics timer, then the window and its controls go. */
    ~MProgressWindow() override;

    /** Shows the window in the modal state without a loop of its own (the caller goes on) and paints it at once. */
    void Show();

    //==========================================================================
    // Reports (each throws the cancel exception once Cancel has been confirmed)

    /** Sets the level count (below 2: 1, above 4: 4); only the used levels' texts and bars show. */
    void SetProgressBarCount(int levels);
    /**
     * Sets the level's value, held to its bar's range (a value that is no number counts as the
     * minimum); a changed value resets the deeper levels to their minima and updates the window.
     */
    void Set(double value, int level, char force) override;
    /** Set with the level's value plus step. */
    void Increase(double step, int level, char force) override;
    /** Replaces the level's text; it repaints at most every 100 ms unless forced. */
    void SetText(MContent text, int level, char force);
    /** The text on one line (text flags 24). */
    void SetText(const MStringT<60>& text, int level, char force) override;
    /** Sets the level's text (never forced), range and value together, then updates the window. */
    void SetAll(MContent text, double minimum, double maximum, double value, int level, char force);
    /** The text on one line (text flags 24). */
    void SetAll(const MStringT<60>& text, char force, double minimum, double maximum, double value,
                int level) override;
    int GetBarCount() const override { return LevelCount; }
    /** Sets the bars from the level values and the statistics; repaints and delivers input when due. */
    void UpdateValues(char force);
    /** Rewrites the statistics text. */
    void UpdateStatistics();
    /** Throws MException "Processing has been cancelled." (code 0) once Cancel has been confirmed. */
    void TestCancelledState();

    //==========================================================================
    // MControl and MTimer

    /** Starts the statistics timer (every 1000 ms) and shows the values at once. */
    void InitializeControl() override;
    /** The statistics timer's tick: UpdateStatistics. */
    void OnTimer() override;

    /** The Cancel button's click: asks whether to cancel; Yes marks the operation cancelled for good. */
    void OnCancel(MOnClickParams& params);

    //==========================================================================
    // Data

    int LevelCount = 1;
    /** Level i's bar ("progress") and the text above it ("info"); children of the window. */
    MProgressBar* Bars[MaximalLevels] = {};
    MStatic* Infos[MaximalLevels] = {};
    MButton* CancelButton = nullptr;
    MContainer* StatisticsContainer = nullptr;
    MStatic* Statistics = nullptr;
    /** A second statistics text; it stays empty. */
    MStatic* CustomStatistics = nullptr;
    /** Whole seconds (Seconds) at which the elapsed time starts. */
    std::int64_t StartTime = 0;
    double LevelValues[MaximalLevels] = {};
    /** Set when the user confirmed Cancel; never cleared. */
    bool CancelRequested = false;
    bool CancellationThrows = true;
    bool ShowStatistics = true;
    /** GUI clock milliseconds of the last repaint of the bars and of the texts. */
    std::int64_t LastRepaint = 0;
    std::int64_t LastTextRepaint = 0;

private:
    bool IsUsedLevel(int level) const noexcept { return level >= 0 && level < LevelCount; }
    /** The level's text takes the content; with force, or 100 ms after the last one, it repaints now. */
    void ShowText(const MContent& text, int level, char force);
};

/**
 * The window form of the progress wrapper: builds and owns a progress window, shows it, and
 * reports to it through the wrapper's operations (the wrapper's Window). Its destruction prepares
 * the window for it and deletes it. GUI thread only.
 */
class MProgressWindowOwner : public MProgressWindowOrBar
{
public:
    /** Builds the window with exactly these arguments (see MProgressWindow) and shows it. */
    MProgressWindowOwner(MControl& parent, MContent message, double minimum, double maximum, double value,
                         char cancellable, int levels, MStringT<60> caption);
    MProgressWindowOwner(const MProgressWindowOwner&) = delete;
    MProgressWindowOwner& operator=(const MProgressWindowOwner&) = delete;
    ~MProgressWindowOwner();

    /** The window this wrapper made; null once it is gone. */
    MProgressWindow* OwnedWindow = nullptr;
};
