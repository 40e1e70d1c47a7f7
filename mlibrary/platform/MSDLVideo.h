#pragma once

// Start-up of SDL's video: with a display (DISPLAY set) the x11 driver, without one the
// offscreen driver, so a silent run builds and paints its windows without an X server through
// the same code. A run that shows no window also goes on offscreen when its display cannot be
// reached; a run that shows windows needs the display and stops with a clear error.

/** The process's SDL video subsystem. GUI thread only. */
namespace MSDLVideo
{
/** What a run does with its windows. */
enum class Run
{
    /** Windows are shown: the display must be reachable when one is named. */
    Windowed,
    /** No window is ever shown (an installer's silent run): any display will do, or none. */
    Silent,
};

/**
 * Starts SDL's video and event subsystems (counted: every Start needs a Stop). Throws
 * MException "Could not start the display: {0}" with SDL's message when SDL cannot start. A
 * silent run whose display cannot be reached writes one line to the standard error stream and
 * starts on the offscreen driver instead. From the start of SDL's x11 driver until its display
 * connections have closed in the last Stop, an X error about a window that no longer exists, on
 * any connection of the process, is written to the standard error stream (unless it is one of the
 * window system's own windows, whose destruction by another client the window system reports
 * itself) and ignored instead of ending the process; every other X error goes on to the handler
 * that was in place before. A silent run's Start before anything has called SDL is made at SDL's
 * first call (which throws then what Start would have thrown), so that a run that never calls it
 * never loads the library; it counts as started all the same.
 */
void Start(Run run = Run::Windowed);

/** Ends one Start; nothing when every Start has been ended. */
void Stop() noexcept;

/**
 * True when the process names a display (DISPLAY set and not empty) on which windows can be shown
 * to a user; without one Start draws on the offscreen driver, which nobody sees.
 */
bool HasDisplay() noexcept;

/** True between a Start and its Stop (whatever else of the process may run SDL's video). */
bool IsStarted() noexcept;

/** True while SDL's video runs on the offscreen driver (no display). */
bool IsOffscreen() noexcept;

/** True when the process can reach a system clipboard (SDL's video runs on a display). */
bool HasSystemClipboard() noexcept;

/**
 * The scale factor of the screens (pixels per point): the environment variable "KESTOWE_DPI"
 * as a positive number, 1.0 when it is unset or not one.
 */
double ReadScaleFactor() noexcept;
} // namespace MSDLVideo
