#pragma once

#include "kernel/MKernelForward.h"
#include "kernel/MString.h"
#include "graphics/MGraphicsForward.h"
#include "graphics/MRect.h"
#include "graphics/MStyleEnums.h"
#include "graphics/MTagSet.h"

#include <cstdint>
#include <string>
#include <vector>

class MControl;
class MTimer;

//==============================================================================
// The window system: what the GUI toolkit needs from the platform (native windows, events,
// modal loops, painting surfaces, cursors and the pointer), behind one abstract class, and the
// narrow interface through which the platform calls back into the toolkit. This header is
// portable: no platform header is included, and the toolkit's control class is only named.
//
// Units: positions, sizes and rectangles are device pixels of the toolkit's coordinate system
// (origin at the top left of the main screen, y growing downwards); rectangles are inclusive
// on all four sides. Everything here runs on the GUI thread unless an operation says otherwise.
//==============================================================================

//==============================================================================
// System events

/** The kinds of system event (MSystemEventParams::Type). */
namespace MSystemEventType
{
enum Enum : int
{
    LeftButtonDown = 0,
    RightButtonDown = 1,
    OtherButtonDown = 2,
    LeftButtonUp = 3,
    RightButtonUp = 4,
    OtherButtonUp = 5,
    LeftDoubleClick = 6,
    RightDoubleClick = 7,
    OtherDoubleClick = 8,
    /** The pointer moved, with or without a button held. */
    MouseMove = 9,
    /** The wheel turned; WheelDelta is 120 per step and never 0. */
    Wheel = 10,
    MouseEnter = 11,
    MouseLeave = 12,
    KeyDown = 13,
    KeyUp = 14,
    /** A typed character (Character), sent before the key-down event of the same key. */
    Character = 15,
    FocusGained = 16,
    FocusLost = 17,
    /** The window was activated (Active 1) or deactivated (Active 0). */
    Activate = 18,
    /** The control is being hidden (sent down the tree). */
    Hiding = 19,
    /** A popup window closed (Parameter: the MModalValue it closed with) or the window was activated. */
    PopupClosed = 21,
};
} // namespace MSystemEventType

/** Bits of MSystemEventParams::Flags: pressed buttons and held modifier keys. */
namespace MSystemEventFlags
{
inline constexpr std::uint8_t LeftButton = 1;
inline constexpr std::uint8_t MiddleButton = 2;
inline constexpr std::uint8_t RightButton = 4;
/** The platform's command modifier (Ctrl on Linux). */
inline constexpr std::uint8_t Command = 0x10;
/** The platform's option modifier (Alt on Linux). */
inline constexpr std::uint8_t Option = 0x20;
inline constexpr std::uint8_t Shift = 0x40;
} // namespace MSystemEventFlags

/**
 * The toolkit's key codes (MSystemEventParams::KeyCode). Letters are the upper-case letter's
 * code (65 to 90); any other character key is its character code.
 */
namespace MKeyCode
{
inline constexpr int Home = 1;
inline constexpr int End = 4;
inline constexpr int Insert = 5;
inline constexpr int Backspace = 8;
inline constexpr int Tab = 9;
inline constexpr int PageUp = 11;
inline constexpr int PageDown = 12;
inline constexpr int Return = 13;
inline constexpr int Escape = 27;
inline constexpr int Left = 28;
inline constexpr int Right = 29;
inline constexpr int Up = 30;
inline constexpr int Down = 31;
inline constexpr int Space = 32;
inline constexpr int Help = 114;
inline constexpr int Delete = 127;
/** Keypad digits 0 to 9 are Keypad0 + digit. */
inline constexpr int Keypad0 = 256;
inline constexpr int KeypadMultiply = 266;
inline constexpr int KeypadAdd = 267;
inline constexpr int KeypadSubtract = 268;
inline constexpr int KeypadDecimal = 269;
inline constexpr int KeypadDivide = 270;
/** F1 to F12 are F1 + n - 1. */
inline constexpr int F1 = 300;
inline constexpr int PrintScreen = 321;
} // namespace MKeyCode

/**
 * One system event as the window system delivers it to the control tree. Every field that an
 * event does not name is zero. Copied by value.
 */
struct MSystemEventParams
{
    /** The control the event is for (the window control when the window system sends it). */
    MControl* Control = nullptr;
    /** An MSystemEventType value. */
    int Type = 0;
    /** The pointer in the window's pixels (mouse and key events). */
    MVector2DT<int> Position{0, 0};
    /** MSystemEventFlags bits. */
    std::uint8_t Flags = 0;
    /** An MKeyCode value (key events). */
    int KeyCode = 0;
    /** The character (Character events; 16-bit code unit). */
    char16_t Character = 0;
    /** 120 per wheel step, signed (Wheel events). */
    int WheelDelta = 0;
    /** Activate events: 1 activated, 0 deactivated. */
    std::uint8_t Active = 0;
    /**
     * Activate events with Active 0: the window taking the activation (or a control in it); null
     * when none of the program's windows takes it, as when the user turned to another program.
     */
    MControl* Activated = nullptr;
    /** PopupClosed: the MModalValue the popup closed with, or 1 when the window was activated. */
    std::intptr_t Parameter = 0;
    /**
     * The pointer that made a mouse event: 0 the mouse, 1 to MaxContact a touch contact. Layers
     * that keep a record per pointer ignore any other number.
     */
    std::uint8_t Contact = 0;
    static constexpr int MaxContact = 15;
};

//==============================================================================
// MWindowSystemClient

/**
 * What the window system asks of and tells the control core. The GUI singleton implements it
 * and hands itself to MWindowSystem::Initialize. Every call comes on the GUI thread; a control
 * passed is one for which the window system created a window (CreateWindowControl), or, for
 * the read-only questions, any control of such a window. Calls that reach into the control
 * core (events, painting, moving) may run arbitrary handlers, which may create or destroy other
 * windows; the window system must not hold iterators over its own window records across them.
 */
class MWindowSystemClient
{
public:
    //==========================================================================
    // GUI-wide settings

    /** Frames per second of each modal loop's frame timer (40 by default): period 1000 / fps ms. */
    virtual int GetFramesPerSecond() const = 0;
    /** Windows follow their screen's DPI factor (on by default); off, every factor is the window system's own. */
    virtual bool IsHDPIEnabled() const = 0;
    /** Windows paint through OpenGL (off until the GUI settings switch it on). */
    virtual bool IsGPUEnabled() const = 0;
    /** FlushMessages may run the platform's event loop (on by default). */
    virtual bool IsFlushMessagesEnabled() const = 0;
    /** Records the window system's largest screen scale factor, truncated; window sizes are rounded up to it. */
    virtual void SetIntegerScale(int scale) = 0;
    /**
     * One frame's pass of queued events, queued invalidations and repainting, for a loop that
     * runs its frames itself rather than through a frame timer. A pass started from within a
     * pass (a nested loop) runs at once.
     */
    virtual void OnFrameTimer() = 0;
    /**
     * A modal loop made a frame timer of its own: the client attaches its per-frame handler to
     * the timer's notify event. The loop then starts the timer at 1000 / fps ms and destroys it,
     * handler and all, when the loop ends.
     */
    virtual void AttachFrameTimer(MTimer& timer) = 0;

    //==========================================================================
    // A window control's data

    /** The control's tag set; the window system keeps its per-window record there (MWindowSystem::DescriptorTag). */
    virtual MTagSet<16>& GetTags(MControl& control) = 0;
    /** The control's client size in pixels (what its native view shows). */
    virtual MVector2DT<int> GetClientSize(MControl& control) = 0;
    /** The control's own DPI factor (pixels per point); 0 or less when it has none. */
    virtual double GetDPIFactor(MControl& control) = 0;
    /** Stores the DPI factor of the control's screen; DPIChanged follows when it differs from the old one. */
    virtual void SetDPIFactor(MControl& control, double factor) = 0;
    /** Marks the control as having (or no longer having) a native window. */
    virtual void SetHasSystemWindow(MControl& control, bool hasWindow) = 0;
    /** Records where the native window now lies on the screen, without moving anything. */
    virtual void StoreWindowPosition(MControl& control, MVector2DT<int> position) = 0;
    /** The window that contains the control (the control itself for a window). */
    virtual MControl* GetWindowControl(MControl& control) = 0;
    /** The window that owns this window (dialogs are owned by the window they were opened from); null at the top. */
    virtual MControl* GetOwnerWindow(MControl& control) = 0;
    /** The text shown as the window's title. */
    virtual MStringT<60> GetCaptionText(MControl& control) = 0;
    /** The window's modal result: MModalValue::None while its modal loop runs. */
    virtual MModalValue::Enum GetModalResult(MControl& control) = 0;
    virtual void SetModalResult(MControl& control, MModalValue::Enum value) = 0;
    /** The window is being shown modally. */
    virtual bool IsShownModally(MControl& control) = 0;
    /** The window (or some control in it) accepts dropped files. */
    virtual bool AcceptsFiles(MControl& control) = 0;
    /**
     * The first window (the outermost popup) of the open popup chain that the window belongs to:
     * a popup is a modal child that ends with MModalValue::Cancel when the user turns away from
     * it, and the windows opened from it belong to its chain. Null when the window belongs to no
     * open chain. A press outside the chain closes the whole chain.
     */
    virtual MControl* GetPopupChainRoot(MControl& window) = 0;
    /**
     * The window counts as active for drawing and cursors: it is active, or it takes no keyboard
     * input of its own while plugin keyboard input is off.
     */
    virtual bool CountsAsActive(MControl& window) = 0;
    /** The window repaints whole on every pass (OpenGL windows), so invalidated rectangles do not matter. */
    virtual bool RepaintsWholeWindow(MControl& window) = 0;
    /** The style that paints the window (the OpenGL drawer takes the inactive shade from it). */
    virtual MStyleQueries* GetWindowStyle(MControl& window) = 0;

    //==========================================================================
    // Telling the control core

    /** Delivers one event to the window's control tree (its style sees it first); nonzero when it was used. */
    virtual int DispatchEvent(MControl& window, const MSystemEventParams& event) = 0;
    /** The window's screen changed its DPI factor (already stored with SetDPIFactor); the tree lays itself out again. */
    virtual void DPIChanged(MControl& window, double previousFactor, double newFactor) = 0;
    /** The native window moved (moved false) or changed size; reads the rectangle back through GetPositionAndSize. */
    virtual void UpdateWindowPositionAndSize(MControl& window, bool resized) = 0;
    /** Places the window through the window system and records the position (used by maximising and sheets). */
    virtual void SetWindowPosition(MControl& window, MVector2DT<int> position) = 0;
    /** Places and sizes the window through SetPositionAndSize and updates the control. */
    virtual void SetWindowPositionAndSize(MControl& window, const MRectT<int>& rect) = 0;
    /** The native view took a new client size in pixels; the control adopts it. */
    virtual void AcceptResize(MControl& window, MVector2DT<int> size) = 0;
    /** The user asked the platform to close the window (window manager, close key); the core closes it as its own close button would. */
    virtual void CloseRequested(MControl& window) = 0;
    /**
     * Another program destroyed the window's native window (a desktop logging out, a crashed
     * window manager): nothing shows it any more, and the window system sends nothing to it. The
     * core closes the window as a closed window, without asking.
     */
    virtual void WindowDestroyed(MControl& window) = 0;
    /** The innermost modal child window of the window's top-level modal window; null when none. */
    virtual MControl* GetTopLevelModalChild(MControl& window) = 0;
    /** The visible modal window opened from this window (searching its sub-windows); null when none. */
    virtual MControl* GetModalChild(MControl& window) = 0;
    /** Ends the window's modal loop with the value, through MWindowSystem::EndModal. */
    virtual void EndModal(MControl& window, MModalValue::Enum value) = 0;
    /** Activates the window through MWindowSystem::Activate. */
    virtual void Activate(MControl& window) = 0;
    /** Sets the cursor for the control under the pointer through MWindowSystem::SetMouseCursor. */
    virtual void UpdateCursor(MControl& window) = 0;
    /** Offers dropped file paths to the control under the drop and its ancestors; nonzero when taken. */
    virtual int PerformAcceptFiles(MControl& window, MStringList& paths) = 0;
    /** Marks the whole control for repainting. */
    virtual void InvalidateControl(MControl& control) = 0;
    /** Marks a rectangle of the control (its own coordinates) for repainting. */
    virtual void InvalidateControl(MControl& control, const MRectT<int>& rect) = 0;
    /** Invalidates the control's visible area (MControl::Invalidate). */
    virtual void Invalidate(MControl& control) = 0;
    /** Repaints what is invalid in the control's window now. */
    virtual void Update(MControl& control) = 0;
    /**
     * Paints every invalid part of the window's controls into the window's drawer
     * (MWindowSystem::GetDrawer), parents before children. Never throws.
     */
    virtual void PerformPaintDispatch(MControl& window) = 0;
    /**
     * The window's OpenGL drawer exists (once per native view): the core paints the window
     * straight into that drawer from now on and repaints the whole window on every pass. The
     * window system does the GL work itself (texture limits, frame buffer binding) around this call.
     */
    virtual void InitializeOpenGL(MControl& window, MDrawer& openGLDrawer) = 0;

protected:
    MWindowSystemClient() noexcept = default;
    MWindowSystemClient(const MWindowSystemClient&) noexcept = default;
    MWindowSystemClient& operator=(const MWindowSystemClient&) noexcept = default;
    virtual ~MWindowSystemClient() = default;
};

//==============================================================================
// MWindowSystem

/** What GetInfo reports: a number (0), a descriptive name and a copyright line. */
struct MWindowSystemInfo
{
    int Number = 0;
    MStringT<60> Name;
    MStringT<60> Copyright;
};

/**
 * The platform's window system: one instance per process, owned by the GUI singleton, created
 * before the first window and initialised once. The operations are listed in their fixed
 * order. An operation that takes a control is used only for controls that have a window record
 * (CreateWindowControl ran for them); an implementation ignores calls for other controls and
 * answers them with zeros, except where an operation says otherwise. Booleans are results of
 * type bool here. No operation throws unless it says so; none is synchronised.
 */
class MWindowSystem
{
public:
    /** Bits of GetCapabilities. */
    enum Capability : int
    {
        /** The window system reports pointer enter and leave itself; the core skips its own hit test. */
        ReportsEnterLeave = 1,
        /** Windows are moved and resized live; the core draws no resize outline. */
        LiveResize = 2,
    };

    /** The tag ("W3WD" in memory order) under which a window's record lives, owned, in its control's tag set. */
    static constexpr std::uint32_t DescriptorTag = MTagSet<16>::MakeTag("W3WD");

    MWindowSystem() noexcept = default;
    MWindowSystem(const MWindowSystem&) = delete;
    MWindowSystem& operator=(const MWindowSystem&) = delete;
    /** Releases nothing of the windows: they are destroyed with their controls first. */
    virtual ~MWindowSystem() = default;

    //==========================================================================
    // Start-up and screens

    /** A Capability bit set. */
    virtual int GetCapabilities() const = 0;
    virtual MWindowSystemInfo GetInfo() const = 0;
    /** Platform start-up: remembers the client, reads the screens and tells the client the integer scale. */
    virtual void Initialize(MWindowSystemClient& client) = 0;
    /** The usable area of the screen that shows the control's window. */
    virtual MRectT<int> GetControlScreenRect(MControl& control) = 0;
    /** The usable area of the screen containing the point, or of the main screen for null or a point on no screen. */
    virtual MRectT<int> GetScreenRect(const MVector2DT<int>* point) = 0;
    /** Records two switches for the platform; neither changes what the core sees. */
    virtual void SetGenerateEvents(bool first, bool second) = 0;

    //==========================================================================
    // Native windows

    /**
     * Creates the window record, the view and, unless embedded, a borderless window with the
     * caption at the position and client size, then marks the control as having a native
     * window. style is not used; mainWindow marks the application's main window.
     */
    virtual void CreateWindowControl(MControl& control, const MStringT<60>& caption, bool style,
                                     const MVector2DT<int>& position, const MVector2DT<int>& size, bool embedded,
                                     bool mainWindow) = 0;
    /** Releases window and view and deletes the record. */
    virtual void DestroyWindowControl(MControl& control) = 0;
    /** Called once per first initialisation of a window that has a native window. */
    virtual void InitializeWindowControl(MControl& control) = 0;
    /** The window's scale factor (pixels per point). */
    virtual double GetDPIFactor(MControl& control) = 0;
    /** The scale factor of the screen that shows the window now. */
    virtual double GetDPIFactorOfCurrentScreen(MControl& control) = 0;
    /** Re-reads the window's scale; when it changed (or force) stores it and calls the client's DPIChanged. */
    virtual void UpdateDPIFactor(MControl& control, bool force) = 0;
    /** Before a style change: the view forgets its cursor. */
    virtual void PrepareChangeStyle(MControl& control) = 0;
    virtual void SetParent(MControl& control, MControl* parent, bool flag) = 0;
    /** Embeds the control's view into a foreign native view, or takes it out (null). */
    virtual void SetSystemParent(MControl& control, void* parentView, void* extra) = 0;
    /** The native window; null for an embedded view. */
    virtual void* GetSystemHandle(MControl& control) = 0;
    /** The native view, created when missing. */
    virtual void* GetSystemViewHandle(MControl& control) = 0;
    virtual bool IsVisible(MControl& control) = 0;
    /** Copies the control's caption text to the window's title. */
    virtual void SetCaption(MControl& control) = 0;
    /** Moves the window; records the position in the control in every case. */
    virtual void SetPosition(MControl& control, const MVector2DT<int>& position) = 0;
    /** Places and sizes the window (or sizes an embedded view); an unchanged rectangle is left alone. */
    virtual void SetPositionAndSize(MControl& control, const MRectT<int>& rect) = 0;
    /** The window's rectangle on the screen; (0, 0, width - 1, height - 1) without a native window. */
    virtual MRectT<int> GetPositionAndSize(MControl& control) = 0;
    /** Lets the platform drag the window with the current press; false when the core must move it itself. */
    virtual bool StartWindowMoving(MControl& control) = 0;
    /** Fills the usable screen area, remembering the rectangle. */
    virtual void Maximize(MControl& control) = 0;
    /** Restores the remembered rectangle, or de-minimises. */
    virtual void UnMaximize(MControl& control) = 0;
    virtual void Minimize(MControl& control) = 0;
    virtual bool IsMaximized(MControl& control) = 0;
    virtual bool IsMinimized(MControl& control) = 0;
    virtual void Show(MControl& control) = 0;
    virtual void Hide(MControl& control) = 0;
    /** Brings the window to the front and dispatches an Activate event (Active 1) to the control. */
    virtual void Activate(MControl& control) = 0;
    /** The active toolkit window, or null when the platform does not tell. */
    virtual MControl* GetActiveWindow() = 0;

    //==========================================================================
    // Loops

    /** Delivers the platform events already queued; false (doing nothing) when flushing is switched off. */
    virtual bool FlushMessages(MControl& control) = 0;
    /**
     * Runs a nested modal loop for the window, with its own frame timer (the client's handler
     * attached by AttachFrameTimer) ticking every 1000 / fps ms, until EndModal. The result is
     * left in the control.
     */
    virtual void DoModal(MControl& control) = 0;
    /**
     * When the control's modal result is still None: stores the value, hides the window and
     * stops the innermost running modal loop. Otherwise does nothing (the first result stands).
     */
    virtual void EndModal(MControl& control, MModalValue::Enum value) = 0;
    /** Runs the application's main loop until EndMWindows. */
    virtual void DoMWindows() = 0;
    virtual void EndMWindows() = 0;

    //==========================================================================
    // Painting

    /** Draws or erases a resize outline (nothing when windows resize live). */
    virtual void DrawResizeRect(MControl& control, int left, int top, int right, int bottom, bool draw) = 0;
    /** Marks a rectangle of the window (window pixels) for repainting; the whole window when it repaints whole. */
    virtual void Invalidate(MControl& control, MRectT<int> rect) = 0;
    /** Paints what is marked, now (through the client's PerformPaintDispatch). */
    virtual void Update(MControl& control) = 0;
    /** The window's drawer with its clip set to the whole window; renderers paint controls through it. */
    virtual MDrawer* GetDrawer(MControl& control) = 0;
    /** Copies the window's image into the bitmap (opaque); false when there is none. */
    virtual bool GetScreenshot(MControl& control, MBitmap& bitmap) = 0;

    //==========================================================================
    // Privileged programs and the application icon

    /**
     * Runs the command (a program by its absolute path, then its arguments) with administrator
     * rights, asking for them, logging to the log path. May be called from any thread. Returns
     * the program's exit status (0 success), -128 when the user dismissed the prompt, or another
     * negative value when it could not run.
     */
    virtual int RunWithPrivileges(const std::vector<std::string>& command, const char* logPath) = 0;
    virtual void SetAppIconVisible(bool visible) = 0;

    //==========================================================================
    // Pointer and cursors

    /** Native mouse capture on or off for the window. */
    virtual void SetMouseCapture(MControl& control, bool capture) = 0;
    /** Shows the cursor over the window; standard values map to native cursors, others use the image. */
    virtual void SetMouseCursor(MControl& control, MCursor& cursor, MStdCursor::Enum value) = 0;
    /** Does nothing unless a window system needs it. */
    virtual void SetDefaultMouseCursor(MControl& control) { (void)control; }
    /** The pointer on the screen. */
    virtual MVector2DT<int> GetMouseCursorPos() = 0;
    /** The pointer in the window. */
    virtual MVector2DT<int> GetWindowMouseCursorPos(MControl& control) = 0;
    /** Keeps the pointer in place during a value drag; true only when it moved the pointer. */
    virtual bool SetWindowMouseCursorPos(MControl& control, MVector2DT<int> position) = 0;
    virtual void ProcessMouseEnterLeave(MControl& control, bool inside) = 0;
    /** The pressed buttons and held modifiers as MSystemEventFlags bits. */
    virtual int GetButtons() = 0;

    //==========================================================================
    // Popups

    /**
     * The client's GetPopupChainRoot answer for the shown window may have changed (ShowModal
     * and DoModal hold it off while they show the window): the window system takes the present
     * answer up at once, so that an open popup sees the next press outside the program. The
     * window system asks only as a window is shown or hidden and when told here, so a client whose
     * answer changes for a shown window otherwise says so here too. Does nothing unless a window
     * system needs it.
     */
    virtual void UpdatePopupState(MControl& control) { (void)control; }
};
