#pragma once

// Start-up of SDL's video: with a display (DISPLAY set) the x11 driver, without one the
// offscreen driver, so a silent run builds and paints its windows without an X server through
// the same code.

/** The process's SDL video subsystem. GUI thread only. */
namespace MSDLVideo
{
/**
 * Starts SDL's video and event subsystems (counted: every Start needs a Stop). Throws
 * MException "Could not start the display: {0}" with SDL's message when SDL cannot start.
 */
void Start();

/** Ends one Start. */
void Stop() noexcept;

/** True while SDL's video runs. */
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
