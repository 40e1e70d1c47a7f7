#pragma once

// What the kernel needs of the GUI layers above it, as narrow interfaces that those layers
// register at start-up. Until something is registered the kernel uses headless defaults, so the
// kernel library links and runs without any GUI.

#include "kernel/MString.h"

//==================================================================================================
// GUI module

/**
 * Services of the GUI module. The default (headless) implementation drains
 * MEventProcessor::Global in ProcessEvents and does nothing else; the GUI module derives from it
 * and registers itself with MKernelServices::SetGUI.
 */
class MGUIServices
{
public:
    virtual ~MGUIServices() = default;

    /**
     * One pass of the GUI loop on the GUI thread: runs MEventProcessor::Global's ExecuteEvents (the
     * only place where the global processor is drained), then whatever the GUI does after it.
     * An exception of the pass is caught: an MException is dropped, any other is reported as
     * "SYSTEM EXCEPTION! {0}".
     */
    virtual void ProcessEvents();

    /**
     * Tells the GUI thread's loop, from any thread, that work was queued for its next pass
     * (MEventProcessor::Global calls it for every execution queued there), so that a loop at rest
     * wakes for it instead of waiting for a timer. Never throws; nothing in the headless default.
     */
    virtual void WakeUp() noexcept {}

    /**
     * Whether the calling thread is the GUI thread, the only one on which ProcessEvents may run
     * (reports from other threads leave their repaints to the GUI thread's next pass). True in
     * the headless default.
     */
    virtual bool IsGUIThread() const noexcept { return true; }

    /** The GUI setting that lets thread pools create user-interactive workers; false by default. */
    virtual bool UsePerformanceCores() const { return false; }

    /** Creates the control XML loader of the process globals when there is none yet. */
    virtual void CreateControlXmlLoader() {}

    /** Called by the process globals' teardown before the repositories are deleted. */
    virtual void DestroyMWindows() {}

    /** Called by the process globals' teardown right after DestroyMWindows. */
    virtual void DestroyMWindowsAfterModules() {}
};

//==================================================================================================
// Progress displays (the kernel reports through the wrapper of kernel/MProgressWindowOrBar.h)

/**
 * A progress bar as the kernel's long operations drive it (implemented by the basic controls'
 * progress bar). Repaints are throttled by the bar: at most every 100 ms unless forced.
 */
class MProgressBarService
{
public:
    /** Adds `amount` (below 1e-10 in magnitude: nothing) and returns the new value. */
    virtual double Increase(double amount, char force) = 0;

    /** Sets the value when it differs by at least 1e-10. */
    virtual void SetValue(double value, char force) = 0;

    /** Sets the bar's range. */
    virtual void SetRange(double minimum, double maximum) = 0;

protected:
    ~MProgressBarService() = default;
};

/**
 * A progress window with one or more bars and a text per bar (implemented by the dialogs'
 * progress window). Set, Increase and SetText throw MException "Processing has been cancelled."
 * (code 0) when the window is cancellable and its user has pressed Cancel.
 */
class MProgressWindowService
{
public:
    /** Sets bar `bar` to `value`, limited to the bar's range. */
    virtual void Set(double value, int bar, char force) = 0;

    /** Adds `amount` to bar `bar`. */
    virtual void Increase(double amount, int bar, char force) = 0;

    /** Sets the text of bar `bar`. */
    virtual void SetText(const MStringT<60>& text, int bar, char force) = 0;

    /** Sets text, range and value of bar `bar` at once. */
    virtual void SetAll(const MStringT<60>& text, char force, double minimum, double maximum, double value, int bar) = 0;

    /** The number of bars (the last one counts finished tasks of a batch). */
    virtual int GetBarCount() const = 0;

protected:
    ~MProgressWindowService() = default;
};

/** A text label next to an inline progress bar; repaints are throttled by the caller. */
class MProgressLabelService
{
public:
    /** Sets the label's text. */
    virtual void SetText(const MStringT<60>& text) = 0;

    /** Repaints the label now. */
    virtual void Repaint() = 0;

protected:
    ~MProgressLabelService() = default;
};

//==================================================================================================
// Registry

/** Where the layers above the kernel register their services. */
class MKernelServices
{
public:
    /** The registered GUI services, or the headless default. Any thread may call it. */
    static MGUIServices& GetGUI() noexcept;

    /**
     * Registers the GUI services (null restores the default). The object must outlive its
     * registration; the GUI module registers itself once at start-up.
     */
    static void SetGUI(MGUIServices* services) noexcept;
};
