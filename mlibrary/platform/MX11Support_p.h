#pragma once

// The few X11 requests that SDL does not offer: the window at a point, raising a window
// without activating it, a pointer grab that still reports our other windows normally and that
// SDL's own requests do not end, a button release handed to SDL itself, the window manager's
// interactive move, reparenting into a foreign window, a window's background colour and waiting
// for the display. Each does nothing (false) when the window does not run on SDL's x11 driver.
// And the process's X error handler, which keeps an error about a window that is gone from ending
// the process, whichever of its display connections the error arrives on.

struct SDL_Window;

namespace MX11Support
{
/** What a grab of the pointer came to. */
enum class Grab
{
    /** The program holds the pointer. */
    Held,
    /** Another program holds it (the server answered AlreadyGrabbed or GrabFrozen). */
    Taken,
    /** The server refused it for another reason (the window is not viewable), or there is no X display. */
    Refused,
};

/**
 * Grabs the pointer with owner events on, for `window`, or for the root window when it is null:
 * presses on any window of this program arrive as usual, presses anywhere else arrive at that
 * window with a position outside it (at the root window: at no window SDL knows, so SDL counts
 * no button as held). `anyWindow` names the display. A grab for the window the pointer is in
 * makes the server report no crossing into that window, nor does its end. A grab the program
 * holds already (SDL's capture of a pressed pointer included) changes without a gap.
 */
Grab GrabPointer(SDL_Window* anyWindow, SDL_Window* window);

/**
 * While `keep` is on, the program's grab of the pointer ends only through UngrabPointer: SDL
 * asks the server to end every grab as the pointer enters one of its windows, as the keyboard
 * focus moves and as a pressed button comes up, and each such request of SDL's on the display of
 * `anyWindow` reaches the server as a request that does nothing. SDL's own grabs (its capture of a
 * pressed pointer) still replace the program's, as any grab of the same program does. GUI thread.
 */
void KeepPointerGrab(SDL_Window* anyWindow, bool keep);

/**
 * True when an SDL window-manager message reports that the keyboard focus left a window for a
 * grab of the keyboard (FocusOut in the mode NotifyGrab): another program takes every key now,
 * which SDL does not report.
 */
bool IsFocusTakenByGrab(const void* systemMessage);

/**
 * Puts a release of the SDL button (SDL_BUTTON_LEFT and so on) at the head of the window's
 * display queue, as if the server had reported it for the window: SDL counts the button as
 * released once it reads it. The message SDL makes of it is a put-back release.
 */
bool PutBackRelease(SDL_Window* window, int sdlButton);

/** True when an SDL window-manager message carries a release put back by PutBackRelease. */
bool IsPutBackRelease(const void* systemMessage);

/** The X window of an SDL window on the x11 driver; 0 for any other. */
unsigned long GetWindowId(SDL_Window* window);

/** What ended a wait for the display (WaitForEvents). */
enum class Wait
{
    /** The window does not run on SDL's x11 driver: nothing was waited for. */
    NoDisplay,
    /** The display has events to read, or Xlib holds some read already. */
    Events,
    /** The other descriptor became readable, or the time passed: the display sent nothing. */
    Other,
};

/**
 * Sends what is buffered for the display connection of the window, then waits until it has
 * events (at once when Xlib holds events read already), `other` (a descriptor; none when
 * negative) becomes readable or `milliseconds` (0 or more) have passed. Reads nothing from the
 * display beyond one look for events that arrived already.
 */
Wait WaitForEvents(SDL_Window* anyWindow, int other, int milliseconds);

/**
 * The X window that an SDL window-manager message (the `msg` of an SDL_SYSWMEVENT) reports
 * destroyed; false for any other message.
 */
bool ReadDestroyedWindow(const void* systemMessage, unsigned long& window);

/**
 * The root-window position of a pointer button press or release carried by an SDL window-manager
 * message (the `msg` of an SDL_SYSWMEVENT), and which of the two it is; false for any other
 * message. SDL keeps a button event's position inside the window it reports it for; a grab needs
 * to know where outside the window the press really was.
 */
bool ReadButton(const void* systemMessage, bool& pressed, int& rootX, int& rootY);

/**
 * True when an SDL window-manager message carries a raw button press of the X input extension,
 * which the display reports for a press anywhere on the screen (SDL asks for them), whether or
 * not a pointer grab of ours holds: SDL ends the grab whenever the pointer enters one of its
 * windows.
 */
bool IsRawButtonPress(const void* systemMessage);

/**
 * The pointer's position on the root window and the held buttons as an SDL button mask, asked
 * of the server now (SDL's own copy follows only device events, not warps). The core protocol
 * tells the left, middle and right buttons only: the side buttons never show as held. Every event
 * the server sent before its answer is in the display's queue when it returns.
 */
bool QueryPointer(SDL_Window* anyWindow, int& x, int& y, unsigned int& sdlButtons);

/**
 * The index of the window among `windows` that has the X input focus, as the server answers now
 * (after every request sent before, SDL's own included): the focus window or a window inside it;
 * -1 for none of them, -2 when they do not run on SDL's x11 driver.
 */
int FindInputFocus(SDL_Window* const* windows, int count);

/**
 * The index of the window among `windows` that lies at the root position, the topmost where they
 * overlap, as the server stacks them; -1 for none of them, -2 when they do not run on SDL's x11
 * driver.
 */
int FindWindowAt(SDL_Window* const* windows, int count, int rootX, int rootY);

/**
 * Puts the window above its siblings on the server, and nothing else: SDL's raise also asks a
 * window manager to activate the window.
 */
void Raise(SDL_Window* window);

/** Ends this program's pointer grab, and KeepPointerGrab with it. */
void UngrabPointer(SDL_Window* anyWindow);

/**
 * Asks the window manager (EWMH _NET_WM_MOVERESIZE) to move the window with the left button
 * now held at the root position; false when no window manager offers it.
 */
bool StartMove(SDL_Window* window, int rootX, int rootY);

/** Puts the window inside the X11 window `parent` at (0, 0), or back on the root window for 0. */
bool Reparent(SDL_Window* window, unsigned long parent);

/**
 * Makes the server fill the window with the colour (8 bits per channel) wherever it has nothing
 * else to show, such as when it maps, instead of leaving what lay there (black on a bare server).
 */
bool SetBackground(SDL_Window* window, unsigned char red, unsigned char green, unsigned char blue);

/**
 * Puts the process's X error handler in front of the one in place. BadWindow and BadDrawable say
 * that the window named no longer exists on the server: one destroyed while requests about it
 * were still on the way, or one destroyed by another client. They are written to the standard
 * error stream (nothing for a window the program watches, WatchWindow) and otherwise ignored;
 * every other error goes on to the handler that was in place at the first call (Xlib's default
 * one prints the error and calls exit()). The handler serves every display connection of the process, SDL's second one
 * (its wake-up messages) and those of its message boxes included.
 *
 * Called before SDL's x11 driver starts, ours becomes the handler that SDL's hands every error
 * on to and that SDL puts back before it closes its display connections, when the last errors
 * about its windows arrive; called again once the driver runs, ours is put in front of SDL's,
 * which then leaves the chain. GUI thread.
 */
void InstallErrorHandler();

/**
 * Puts back the handler that the first InstallErrorHandler found, when ours is still the one in
 * place; nothing when ours is not installed. After SDL's x11 driver has ended.
 */
void RemoveErrorHandler();

/**
 * Counts the X window of the SDL window as one of the program's own: as long as the program has
 * not destroyed it, BadWindow or BadDrawable about it (GLX's too) can only mean that another
 * client destroyed it, which the program learns from the window's DestroyNotify; the handler
 * writes nothing for those, and does not end the process for GLX's. A graphics context asked for
 * on it then was never made: the BadGC of its free is ignored too. GUI thread; the handler reads
 * the list on any thread.
 */
void WatchWindow(SDL_Window* window);

/** The program destroys the window itself now: errors about it are written again. */
void UnwatchWindow(SDL_Window* window);
} // namespace MX11Support
