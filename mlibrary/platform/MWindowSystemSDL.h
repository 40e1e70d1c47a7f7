#pragma once

// The window system on SDL2: X11 windows through SDL's x11 driver, or, with no display, the
// same windows on SDL's offscreen driver, so that silent runs build, paint and run their modal
// loops without an X server.
//
// Every toolkit window is one borderless SDL window; a run that shows no window makes it only when
// something first needs it, so that a silent run that only works loads no SDL. Its record
// (MSDLWindowDescriptor) lives in the control's tag set; the SDL window carries a pointer back to
// the record. Events are read by the window system's own loops (the main loop, each modal loop,
// FlushMessages), which also run the GUI thread's timers (MTimerQueue) and present what was
// painted; they wait on the display connection themselves, so that SDL sends no wake-up message to
// a window. An open popup chain (a shown window that closes on outside clicks, and the windows
// opened from it) holds a pointer grab while any of its windows is shown, so that a press outside
// the program reaches the window system and no other program; such a press, and the program losing
// the X focus to another one, deactivate the program as a window manager would, which closes the
// chain. SDL asks the server to end every grab as the pointer enters one of its windows, as the
// focus moves and as a button comes up; while the chain holds the pointer those requests do
// nothing, so that no other program can take it in between. Should another program hold the
// pointer all the same, or grab the keyboard, the chain closes, and so does a chain whose window
// is iconified. A press on a window of the program below an open popup closes the popup and goes
// no further, whether it reaches the program or a window manager first. SDL counts a button as
// held from its press until it reads a release: whenever a chain's grab ends, the window system
// keeps the pointer until SDL has heard the release of every button it counts as held, or hands
// SDL the release of one the server says is up, so that no later press is taken for one held.
// The window system tells its own focus changes from the display's: a focus event that the
// display's focus already agrees with the window it activated is an echo of its own request. A
// window whose X window another client destroyed is told once to the control core, which closes it;
// nothing is sent to it any more. A window made while the GPU switch is on paints whole through its
// OpenGL drawer on every frame, where the OpenGL renderer is a graphics processor's; any other
// window (and one whose OpenGL fails) paints into a back buffer through the software drawer, whose
// changed part is copied to the window's surface. A software renderer (Mesa's llvmpipe on a machine
// without a GPU) draws a frame slower than the software drawer, and compiles the OpenGL drawer's
// states for a second or more at a first start. Which renderer it is, a probe process says
// (MOpenGLRenderer): the OpenGL library and its driver are loaded only by a process that paints
// through them.

#include "graphics/MBitmap.h"
#include "kernel/MPlatformServices.h"
#include "platform/MDrawerOpenGL.h"
#include "platform/MSDLInput.h"
#include "platform/MSDLVideo.h"
#include "platform/MWindowGeometry.h"
#include "platform/MWindowSystem.h"
#include "raster/MDrawerToMBitmap.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct SDL_Window;
union SDL_Event;
struct SDL_MouseButtonEvent;
struct SDL_TouchFingerEvent;
class MWindowSystemSDL;
struct SDL_Cursor;

/**
 * The window system's record of one toolkit window: its SDL window, back buffer and drawer, its
 * scale factor and the state the operations keep. Owned by the control's tag set under
 * MWindowSystem::DescriptorTag; destroying it destroys the SDL window when one is left.
 */
class MSDLWindowDescriptor : public MTaggedObject
{
public:
    MSDLWindowDescriptor() noexcept;
    ~MSDLWindowDescriptor() override;
    MSDLWindowDescriptor(const MSDLWindowDescriptor&) = delete;
    MSDLWindowDescriptor& operator=(const MSDLWindowDescriptor&) = delete;

    /** The software drawer; its target is always BackBuffer. */
    MDrawerToMBitmap Drawer;
    /**
     * The SDL window paints through OpenGL: made while the GPU switch was on in a run that shows
     * windows, where OpenGL is worth using (IsOpenGLWorthUsing), and OpenGL works.
     */
    bool OpenGL = false;
    /**
     * Made while the GPU switch was on and the renderer's probe had not answered yet: it paints
     * in software until it is first shown (or embedded), which takes the answer and, where OpenGL
     * is worth using, makes the SDL window again, still hidden, for OpenGL.
     */
    bool DrawerPending = false;
    /** Set once the control has been handed DrawerOpenGL. */
    bool OpenGLInitialized = false;
    /** The OpenGL drawer of the window (with the process's one shared context current). */
    MDrawerOpenGL DrawerOpenGL;
    /** The window's image in the toolkit's pixels, R G B A; (re)made at the client size when painting. */
    MBitmap BackBuffer;
    /** The window control. */
    MControl* Control = nullptr;
    /** The window system that keeps this record in its list; null once that has ended. */
    MWindowSystemSDL* System = nullptr;
    /**
     * The SDL window (the native view); it is also the native window unless Embedded. A run that
     * shows no window makes it when something first needs it (GetView): null until then, so that
     * such a run that only asks whether its windows are shown never loads SDL.
     */
    SDL_Window* View = nullptr;
    /** View is still to be made, for the software drawer, with PendingTitle and PendingFrame (points). */
    bool ViewPending = false;
    std::string PendingTitle;
    MPointFrame PendingFrame;

    /** View, made now if it is pending; throws MException "Could not create a window: {0}" when SDL makes none. */
    SDL_Window* GetView();
    /** The window lives inside a foreign native window (SetSystemParent) instead of on its own. */
    bool Embedded = false;
    /** Toolkit pixels per point of this window. */
    double DPIFactor = 1.0;
    /** Set while the control handles a change of DPIFactor. */
    bool ChangingDPI = false;
    /** Set at creation and by Hide; kept for the OpenGL painting path. */
    bool ScaleCheck = true;
    /** The rectangle before Maximize; (0, 0, -1, -1) when none. */
    MRectT<int> RestoreRect{0, 0, -1, -1};
    bool Maximized = false;
    /** The window is shown modally. */
    bool Sheet = false;
    /** The window it is attached to as a dialog (X11: transient for it); null when none. */
    MControl* SheetParent = nullptr;
    /** The application's main window. */
    bool MainWindow = false;
    /** The part of BackBuffer (toolkit pixels) changed since it was last shown. */
    MRectT<int> Dirty{0, 0, -1, -1};
    /** Set while a left press on the window is being dispatched (StartWindowMoving may drag with it). */
    bool LeftPressDispatching = false;
    /** Another client destroyed the X window: it is neither shown, painted nor asked anything again. */
    bool Gone = false;
    /** The last pointer position over the window, in points (drops happen there). */
    int PointerX = 0;
    int PointerY = 0;
};

/**
 * MWindowSystem on SDL2. One per process, created and used on the GUI thread (only
 * RunWithPrivileges may run on another thread).
 */
class MWindowSystemSDL : public MWindowSystem
{
public:
    /**
     * `run` says whether the process shows windows: a silent run starts without a reachable
     * display too, and its windows paint in software whatever the GPU switch says.
     */
    explicit MWindowSystemSDL(MSDLVideo::Run run = MSDLVideo::Run::Windowed);
    /** Ends SDL's video (the windows are destroyed with their controls before). */
    ~MWindowSystemSDL() override;

    //==========================================================================
    // Start-up and screens (MWindowSystemSDL.cpp)

    int GetCapabilities() const override;
    MWindowSystemInfo GetInfo() const override;
    /**
     * Starts SDL's video (x11 with a display, offscreen without), reads the screens and, while
     * HDPI is on, takes the screens' factor from "KESTOWE_DPI". Throws MException when the
     * display cannot be opened (a silent run goes on offscreen instead).
     */
    void Initialize(MWindowSystemClient& client) override;
    MRectT<int> GetControlScreenRect(MControl& control) override;
    MRectT<int> GetScreenRect(const MVector2DT<int>* point) override;
    void SetGenerateEvents(bool first, bool second) override;

    //==========================================================================
    // Native windows (MWindowSystemSDL.cpp)

    void CreateWindowControl(MControl& control, const MStringT<60>& caption, bool style, const MVector2DT<int>& position,
                             const MVector2DT<int>& size, bool embedded, bool mainWindow) override;
    void DestroyWindowControl(MControl& control) override;
    void InitializeWindowControl(MControl& control) override;
    double GetDPIFactor(MControl& control) override;
    double GetDPIFactorOfCurrentScreen(MControl& control) override;
    void UpdateDPIFactor(MControl& control, bool force) override;
    void PrepareChangeStyle(MControl& control) override;
    void SetParent(MControl& control, MControl* parent, bool flag) override;
    /** `parentView` is an X11 window id; null takes the view out again (hidden). */
    void SetSystemParent(MControl& control, void* parentView, void* extra) override;
    /** The SDL_Window; null for an embedded view. */
    void* GetSystemHandle(MControl& control) override;
    /** The SDL_Window. */
    void* GetSystemViewHandle(MControl& control) override;
    bool IsVisible(MControl& control) override;
    void SetCaption(MControl& control) override;
    void SetPosition(MControl& control, const MVector2DT<int>& position) override;
    void SetPositionAndSize(MControl& control, const MRectT<int>& rect) override;
    MRectT<int> GetPositionAndSize(MControl& control) override;
    /**
     * Hands the press being dispatched to the window manager's move (EWMH); false without a window
     * manager that offers it, and for a window of an open popup chain, which holds the pointer.
     */
    bool StartWindowMoving(MControl& control) override;
    void Maximize(MControl& control) override;
    void UnMaximize(MControl& control) override;
    void Minimize(MControl& control) override;
    bool IsMaximized(MControl& control) override;
    bool IsMinimized(MControl& control) override;
    void Show(MControl& control) override;
    void Hide(MControl& control) override;
    /**
     * Brings the window to the front and activates it, except while the program loses the
     * activation because the user turned away from it: a popup that closes for that reason gives
     * the activation back to its owner, which would take the focus back from the other program.
     * The window then stays inactive and is told so. A window that is not shown is not activated.
     */
    void Activate(MControl& control) override;
    /** The window this window system last activated (it keeps track itself, with or without a window manager). */
    MControl* GetActiveWindow() override;

    //==========================================================================
    // Loops (MWindowSystemSDLEvents.cpp)

    bool FlushMessages(MControl& control) override;
    void DoModal(MControl& control) override;
    /**
     * When the control's modal result is still None: stores the value, hides the window and stops
     * the modal loop that DoModal runs for this control. That loop returns once the loops nested
     * inside it have ended. A control without a running loop keeps the result for a later one.
     */
    void EndModal(MControl& control, MModalValue::Enum value) override;
    void DoMWindows() override;
    /** With the quit routing installed (SetAppIconVisible) calls the quit callback; otherwise ends the main loop. */
    void EndMWindows() override;

    //==========================================================================
    // Painting (MWindowSystemSDLPaint.cpp)

    void DrawResizeRect(MControl& control, int left, int top, int right, int bottom, bool draw) override;
    void Invalidate(MControl& control, MRectT<int> rect) override;
    void Update(MControl& control) override;
    MDrawer* GetDrawer(MControl& control) override;
    /**
     * The window's image with opaque alpha: the back buffer (after a full repaint), or for an
     * OpenGL window a frame painted and read back from OpenGL (false while it is hidden). No
     * file, no window server.
     */
    bool GetScreenshot(MControl& control, MBitmap& bitmap) override;

    //==========================================================================
    // Privileged programs and the quit routing (MWindowSystemSDL.cpp)

    /** MPrivilegedRunner on the calling thread. */
    int RunWithPrivileges(const std::vector<std::string>& command, const char* logPath) override;
    /**
     * There is no dock or menu bar: showing the icon installs the quit routing (a request to quit,
     * from the session or EndMWindows, calls the quit callback and ends nothing by itself).
     */
    void SetAppIconVisible(bool visible) override;

    //==========================================================================
    // Pointer and cursors (MWindowSystemSDLPointer.cpp)

    /** Off ends a value drag: the pointer returns to where the drag began and shows again. */
    void SetMouseCapture(MControl& control, bool capture) override;
    void SetMouseCursor(MControl& control, MCursor& cursor, MStdCursor::Enum value) override;
    MVector2DT<int> GetMouseCursorPos() override;
    MVector2DT<int> GetWindowMouseCursorPos(MControl& control) override;
    /**
     * The value-drag step: the first call saves the pointer position and hides the pointer;
     * later calls warp the pointer back there when it comes within 40 points of its display's
     * top or bottom edge (true then).
     */
    bool SetWindowMouseCursorPos(MControl& control, MVector2DT<int> position) override;
    void ProcessMouseEnterLeave(MControl& control, bool inside) override;
    /** Buttons and modifiers; Ctrl is the Command flag and a Ctrl+left press stays left. */
    int GetButtons() override;

    //==========================================================================
    // Popups (MWindowSystemSDLEvents.cpp)

    /**
     * A shown window of a popup chain takes the pointer grab of the open popup (the newest such
     * window holds it); one that no longer belongs to a chain gives it up.
     */
    void UpdatePopupState(MControl& control) override;

    //==========================================================================

    /**
     * The environment variable that, set to "1", has windows made while the GPU switch is on
     * paint through OpenGL also when its renderer draws in software (the OpenGL drawer's tests
     * and benchmarks on Mesa's llvmpipe).
     */
    static constexpr char SoftwareOpenGLVariable[] = "KESTOWE_SOFTWARE_OPENGL";

    /**
     * The frames put on screen so far, of every window: each part of a back buffer copied to its
     * window and each OpenGL frame swapped. Tests count what a window at rest draws with it.
     */
    std::uint64_t GetFramesShown() const noexcept { return FramesShown; }

    /**
     * The times the loops have come back from waiting (for the display, a timer's deadline or a
     * wake-up from another thread). Tests count what a window at rest costs with it.
     */
    std::uint64_t GetWakeUps() const noexcept { return WakeUps; }

    /** The window system's factor: the largest of the screens' (1.0 while HDPI is off). */
    double GetSystemDPIFactor() const noexcept { return DPIFactor; }

    /** The record of the control's window; null when it has none. */
    MSDLWindowDescriptor* FindDescriptor(MControl& control);

private:
    friend class MSDLWindowDescriptor;
    struct ModalLoop;

    /** Takes a record that is being destroyed off the list and out of the activation and grab state. */
    void Forget(MSDLWindowDescriptor& descriptor) noexcept;
    /**
     * Whether a window made while the GPU switch is on paints through OpenGL: when the renderer
     * is a graphics processor's, or a software one is accepted (SoftwareOpenGLVariable). The
     * renderer is asked once per process, by its probe (MOpenGLRenderer), which Initialize starts;
     * waits for its answer; false without a display, without OpenGL and when the probe gives none.
     */
    bool IsOpenGLWorthUsing();
    /** SoftwareOpenGLVariable is "1". */
    static bool IsSoftwareOpenGLAccepted();
    /**
     * Takes the renderer's answer for a window made before it came (DrawerPending), before the
     * window is first shown or embedded: where OpenGL is worth using, the SDL window is made again
     * for OpenGL. A window that another has been attached to as a dialog keeps the software drawer.
     */
    void SettleDrawer(MSDLWindowDescriptor& descriptor);

    // Events (MWindowSystemSDLEvents.cpp)
    void RunLoop(const bool& stop);
    /**
     * The next event, waiting for the display at most `milliseconds`; false when none came. On
     * x11 the wait is on the display connection itself, beside the timers' wake-up
     * (MTimerQueue::GetWakeUpHandle): SDL's own wait would name a window for its wake-up message,
     * one the program may destroy before the server reads the message. The display is read only
     * when it sent something, and at every wake-up for a while after it did (SettlingEnd).
     */
    bool WaitForEvent(SDL_Event& event, int milliseconds);
    void HandleEvent(SDL_Event& event);
    /** A message of the display itself (SDL_SYSWMEVENT): a destroyed window, a press and where it went. */
    void HandleSystemMessage(const void* message);
    /**
     * A press anywhere on the screen while a popup chain is open, read before the press reaches
     * any window (a window manager's included): outside the program it deactivates the program;
     * on a window of the program below a popup chain it closes the chains there, and the press
     * itself goes no further when it arrives.
     */
    void HandleRawPress();
    /**
     * The innermost modal window over `window` when it belongs to a popup chain that `window`
     * is not part of (a press on `window` closes that chain); null otherwise.
     */
    MControl* FindPopupToClose(MControl& window);
    /**
     * A press on `window`: the popup chain over it (FindPopupToClose) hears that the activation
     * went to `window` and closes; a modal window that remains shown over it comes forward.
     */
    void ClosePopupsOver(MControl& window);
    /** The window belongs to an open popup chain (the client names the chain's first window). */
    bool BelongsToPopupChain(MControl& window) { return Client->GetPopupChainRoot(window) != nullptr; }
    /** The newest shown window of an open popup chain; null when none is open. */
    MSDLWindowDescriptor* FindNewestPopup();
    /**
     * Another program took the input (it holds the pointer, or grabbed the keyboard): the
     * program loses the activation, and an open popup chain closes, also one whose window was not
     * the active one.
     */
    void LoseActivationToAnotherProgram();
    /** LoseActivationToAnotherProgram once a chain could not grab the pointer (PointerTaken), while one is open. */
    void CloseChainsOfTakenPointer();
    /** Another client destroyed the window's X window: says so once, sends nothing more to it and tells the control core. */
    void LoseView(MSDLWindowDescriptor& descriptor);
    void HandleWindowEvent(const SDL_Event& event, MSDLWindowDescriptor& descriptor);
    void HandleButton(MSDLWindowDescriptor& reported, const SDL_MouseButtonEvent& event);
    /**
     * After SDL reported a release, whichever window it named (none, when the pointer was over no
     * window of ours): with no button held any more, the open chain takes its grab again (SDL's
     * capture of the pressed pointer took its place) and a grab that waited for the releases ends.
     */
    void FinishRelease();
    /** A pointer position (a move, a release) that SDL put on the window's edge, from the display's pointer. */
    void UnclampPointer(MSDLWindowDescriptor& descriptor, int& x, int& y);
    /** `contact` 0 is the mouse; a touch contact's event carries the left button of its finger, not the mouse's buttons. */
    int ProcessMouseEvent(MSDLWindowDescriptor& descriptor, MSystemEventType::Enum type, int x, int y, int wheelDelta, std::uint8_t contact = 0);
    /** A finger down, move or lift as a left press, move or release of its touch contact. */
    void HandleFinger(const SDL_TouchFingerEvent& event);
    bool ProcessKeyEvent(MSDLWindowDescriptor& descriptor, const SDL_Event& event);
    /** Text without a key press: one character event per UTF-16 unit. */
    void ProcessTextInput(MSDLWindowDescriptor& descriptor, const char* utf8);
    /** One character event per unit of text for the window; true when any was taken. */
    bool DeliverText(MSDLWindowDescriptor& descriptor, const MStringT<60>& text, std::uint8_t flags);
    static MStringT<60> DecodeText(const char* utf8);
    void FinishDrop(MSDLWindowDescriptor* descriptor);
    /** The press reported to `descriptor` at (x, y), as the display reports it, went to none of our windows. */
    bool IsOutsideGrab(MSDLWindowDescriptor& descriptor, int x, int y);
    /**
     * Brings the buttons SDL counts as held in line with the server, whenever the chain's grab
     * or another grab of the pointer ends (and once a window shows again when none could take a
     * release). SDL counts a button as held from the press it reported until it reads a release,
     * and would take the next press of a button it counts as held for that one and drop it; a
     * release goes to the window under the pointer once no grab holds the pointer: another
     * program's, or none. So, without the chain's grab, a button SDL counts as held has its release
     * come through a grab for a shown window of ours (HoldPointerForRelease), and SDL hears the
     * release of one that the server says is up (left, middle and right: the others it cannot
     * tell), and of those in `pressedOutside` (SDL button mask), pressed outside the program, at
     * once. With nothing held any more the grab ends.
     */
    void MatchHeldButtons(std::uint32_t pressedOutside);
    /** Grabs the pointer for a shown window of ours until the buttons SDL counts as held come up (ReleaseHoldWindow). */
    void HoldPointerForRelease();
    /**
     * The global position (points) of the display's own report of a press waiting in SDL's queue
     * before any further raw press; false when none does.
     */
    bool FindQueuedPress(int& globalX, int& globalY);
    /** The shown window of ours at the global point (points), the topmost where they overlap; null when none. */
    MSDLWindowDescriptor* FindShownWindowAt(int globalX, int globalY);
    /**
     * The window that takes a pointer move or release that SDL reported to `descriptor` at
     * (x, y), and (x, y) in that window. SDL keeps a pressed pointer with the window pressed on;
     * while a popup is open, a position outside that window goes to the open popup under the
     * pointer instead, as the popup's grab reports every window of ours: so a press on a menu
     * item dragged onto the item's sub-menu reaches the sub-menu. Otherwise `descriptor`.
     */
    MSDLWindowDescriptor& RoutePointer(MSDLWindowDescriptor& descriptor, int& x, int& y);
    /** The open popup that the pointer is over now (above every other window of ours there); null when none. */
    MSDLWindowDescriptor* FindPopupUnderPointer();
    void QuitRequested();
    MSDLWindowDescriptor* FindDescriptor(uint32_t windowId);
    bool IsLive(const MControl* window) const noexcept;

    // Activation without a window manager: the window system decides which window is active
    // and tells both sides, naming the other window.
    void SetActiveWindow(MControl* window, bool tellAlways);
    /**
     * The user turned away from the program (a press outside it, another program's window took
     * the focus): no window of ours is active, and the window that was hears it (an open popup
     * closes). Windows the control core activates meanwhile (Activate), such as the owner of a
     * popup that closes, stay inactive and take no focus from the program the user turned to.
     */
    void LoseActivation();
    /**
     * Tells the window that the program lost the activation (an Activate event naming no window),
     * and so the windows the control core activates meanwhile.
     */
    void TellActivationLost(MControl& window);
    /** Marks the program as losing the activation for a scope (Activate then only records the window). */
    class LosingActivation
    {
    public:
        explicit LosingActivation(MWindowSystemSDL& system) noexcept : System(system), Saved(system.Losing)
        {
            system.Losing = true;
        }
        ~LosingActivation() { System.Losing = Saved; }
        LosingActivation(const LosingActivation&) = delete;
        LosingActivation& operator=(const LosingActivation&) = delete;

    private:
        MWindowSystemSDL& System;
        bool Saved;
    };
    /**
     * Which of our own (not embedded) windows has the X focus now, as the display answers after
     * every request sent before; `known` is false where the display cannot tell (no X11).
     */
    MControl* GetFocusedWindow(bool& known);
    void HideNative(MSDLWindowDescriptor& descriptor);
    /**
     * Puts the shown popups that `owner` owns, and theirs, back above it (a sub-menu above the
     * menu it belongs to), without activating them: a raised window would cover them.
     */
    void RaiseOwnedPopups(MControl& owner);
    /**
     * Grabs the pointer while a window of a popup chain is shown, kept from SDL's requests to end
     * it (MX11Support::KeepPointerGrab), or ends the grab through MatchHeldButtons; `renew` grabs
     * again where the grab may have ended (its window was hidden, SDL's capture of a pressed
     * pointer took its place). Without `renew`, a grab taken for the newest shown window of the
     * chain already costs no request. The grab is for the window of ours the pointer is in, or
     * for the root window when it is in none: so taking it makes the server report the pointer
     * entering none of SDL's windows, which SDL would take for the pointer's own move. A grab that
     * another program holds sets PointerTaken.
     */
    void UpdatePointerGrab(bool renew = false);

    // Painting (MWindowSystemSDLPaint.cpp)
    void PaintWindow(MSDLWindowDescriptor& descriptor);
    bool PaintOpenGL(MSDLWindowDescriptor& descriptor, bool present);
    void PaintPending();
    void Present(MSDLWindowDescriptor& descriptor, MRectT<int> rect);

    // Pointer (MWindowSystemSDLPointer.cpp)
    SDL_Cursor* GetSystemCursor(int index);
    /** The pointer's global position (points) and SDL button mask as the display has them now. */
    uint32_t ReadGlobalPointer(int& x, int& y);
    void ShowArrow();

    /** The factor that turns X pixels into toolkit pixels where the toolkit's factor is `factor` pixels per point. */
    double FromXPixels(double factor) const noexcept { return factor / ScreenFactor; }

    MWindowSystemClient* Client = nullptr;
    MSDLVideo::Run VideoRun;
    double DPIFactor = 1.0;
    /**
     * The scale factor every screen reports ("KESTOWE_DPI"; 1.0 while HDPI is off): X pixels per
     * point. X11 knows no points, so the window system takes X pixels as a high-density screen's
     * device pixels: at factor f a window of w points is f · w X pixels wide.
     */
    double ScreenFactor = 1.0;
    bool GenerateEvents[2] = {false, false};
    bool AttachSheets = false;
    bool VideoStarted = false;
    /** GetFramesShown. */
    std::uint64_t FramesShown = 0;
    /** GetWakeUps. */
    std::uint64_t WakeUps = 0;
    /** Until when the loops read the display at every wake-up after the last event (WaitForEvent). */
    std::chrono::steady_clock::time_point SettlingEnd;

    /** Every window record, in creation order. */
    std::vector<MSDLWindowDescriptor*> Descriptors;
    /** The running modal loops, innermost last. */
    std::vector<ModalLoop*> ModalLoops;
    bool MainLoopStopped = false;
    /** A request to quit goes to the quit callback (SetAppIconVisible(true)) instead of ending the main loop. */
    bool QuitRoutingInstalled = false;
    /**
     * The window this window system activated, and so gave the X focus to: a focus event that
     * the display's focus (read after every request sent before) agrees with is an echo.
     */
    MControl* ActiveWindow = nullptr;
    /** Set while the program loses the activation (TellActivationLost), and the windows the control core activated meanwhile. */
    bool Losing = false;
    std::vector<MControl*> ActivatedWhileLosing;
    /**
     * The last press outside an open popup chain that closed the chain, read from the display
     * before SDL delivers it: the window of ours it went to (ClosingPressWindow), or none of
     * them (ClosingPressOutside). The press goes no further when it arrives.
     */
    MControl* ClosingPressWindow = nullptr;
    bool ClosingPressOutside = false;
    /** The newest shown window of the popup chain while the pointer is grabbed for the chain; null when it is not grabbed. */
    MControl* GrabWindow = nullptr;
    /** The window the pointer is grabbed for while no chain holds it, until SDL hears the releases of the buttons it counts as held. */
    MControl* ReleaseHoldWindow = nullptr;
    /** SDL counts a button as held that no grab brings the release of (no window was shown): UpdatePointerGrab matches the buttons again. */
    bool ReleasePending = false;
    /** A chain could not grab the pointer because another program held it: the chain closes at the loop's next turn. */
    bool PointerTaken = false;
    /**
     * Where (global points) the X button event went that SDL's next button event comes from, read
     * from the display's own event, and whether that was a press; known until that event is handled.
     */
    int ButtonX = 0;
    int ButtonY = 0;
    bool ButtonPressed = false;
    bool ButtonKnown = false;

    /** The contact numbers of the fingers that are down. */
    MSDLInput::TouchContacts Fingers;

    /** Files of the drop in progress (between DROPBEGIN and DROPCOMPLETE). */
    std::vector<std::string> DroppedFiles;
    /** The characters that key presses typed, by scancode, for their releases. */
    char16_t TypedByScancode[512] = {};

    /** The value drag's saved pointer position (global points) and whether one is saved. */
    int CaptureX = 0;
    int CaptureY = 0;
    bool Captured = false;

    SDL_Cursor* SystemCursors[16] = {};

    /** The message box of MShowMessageBox on SDL; the picture loading stays with the services registered before. */
    class Services : public MPlatformServices
    {
    public:
        void ShowMessageBox(const MStringT<60>& text) override;
        MBitmap* LoadDirectoryIcon(const MStringT<60>& path) override { return Previous->LoadDirectoryIcon(path); }
        MBitmap* LoadFileIcon(MFileIcon::Enum icon) override { return Previous->LoadFileIcon(icon); }
        void ReleaseBitmap(MBitmap* bitmap) noexcept override { Previous->ReleaseBitmap(bitmap); }
        MPlatformServices* Previous = nullptr;
    };
    Services PlatformServices;
};

//==============================================================================
// Free functions

/**
 * Installs the function called when the user or the session asks the application to quit
 * while the quit routing is installed (SetAppIconVisible); replaces (and destroys) the previous one.
 */
void SetMacQuitCallback(std::function<void()> callback);
