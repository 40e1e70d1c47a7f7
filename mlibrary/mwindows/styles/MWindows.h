#pragma once

#include "kernel/MList.h"
#include "kernel/MLock.h"
#include "kernel/MString.h"
#include "platform/MWindowSystem.h"
#include "mwindows/MWindowsForward.h"
#include "mwindows/core/MControlServices.h"

#include <cstdint>
#include <memory>

//==============================================================================
// The GUI module and the GUI singleton, as far as the control core needs them: the current
// style and hidden root control of a module; the window system, the list of windows, the
// process-wide switches and the queue of controls to invalidate at the next event pass. The
// singleton is also the window system's client: it hands platform callbacks to the controls.
//==============================================================================

/**
 * The module of a GUI program: its current style (the fallback of windows without a style of
 * their own) and its hidden root control. Not copyable.
 */
class MWindowsModule
{
public:
    MWindowsModule();
    MWindowsModule(const MWindowsModule&) = delete;
    MWindowsModule& operator=(const MWindowsModule&) = delete;
    virtual ~MWindowsModule();

    /** Creates the hidden root control (IsRoot) under which windows are created; once. */
    void InitMWindows();
    /** The root control; null before InitMWindows. */
    MControl* GetRootControl() const noexcept { return Root.get(); }

    /**
     * Shows the help page of control (or of the ancestor it borrows help from) in the details
     * window and returns when it is closed; from there the page may open as documentation in the
     * web browser. Without any help, a caption button's request shows a short notice and a key's
     * request shows nothing. A null control does nothing. GUI thread.
     */
    void DoHelp(MHelpReason::Enum reason, MControl* control);
    /** The markup listing the help of control's caption buttons and visible sub-controls; empty when none. */
    MStringT<60> GetSubControlHelp(MHelpReason::Enum reason, MControl& control);

    /** The name of the module's folder in the user's data folder (the data root when empty). */
    MStringT<60> ModuleName;
    /** The style of windows without one of their own; not owned here. */
    MStyle* CurrentStyle = nullptr;
    /** A window that takes every input while shown; null after construction. */
    MControl* ExclusiveWindow = nullptr;

private:
    std::unique_ptr<MControl> Root;
};

/**
 * The GUI singleton: one per process, created on the GUI thread (which it remembers). It owns
 * the window system and implements the window system's client interface by passing each call on
 * to the control concerned.
 */
class MWindows final : public MWindowSystemClient
{
public:
    /** The process's instance; null while none exists. Set by the constructor, cleared by the destructor. */
    static MWindows* Instance;

    // Process-wide switches.
    static int FPS;
    static int FlushMessagesEnabled;
    static bool EnableHDPI;
    static int EnableGPU;
    static bool EnablePluginKeyboardInput;
    static bool EnableColorize;
    static bool EnableColorizePanels;
    static bool AllowWindowsBiggerThanScreen;
    /**
     * A plain right click resets a value to its default and Command with a right click opens the
     * value's menu; clear: the reverse ("RightClickDefault").
     */
    static bool RightClickDefault;
    /** Value drags never ask the window system to keep the pointer in place ("TabletMode"). */
    static bool EnableTabletMode;
    /** Scroll containers take the wheel without a modifier key ("ScrollingWithoutCtrl"). */
    static bool EnableScrollingWithoutCtrl;
    /** The documentation tools may be reached from the help caption button. */
    static int EnableDocumentation;
    /** The DPI factor of the main screen (device pixels per point); the window system keeps it. */
    static double MainDPIFactor;

    static double GetMainDPIFactor() noexcept { return MainDPIFactor; }

    MWindows();
    MWindows(const MWindows&) = delete;
    MWindows& operator=(const MWindows&) = delete;
    /** Deletes the window system; clears Instance. */
    ~MWindows() override;

    /**
     * Takes the window system when none is stored yet and initialises it with this client; when
     * Initialize throws, the window system is deleted and the exception passes on.
     */
    void Initialize(std::unique_ptr<MWindowSystem> windowSystem);
    MWindowSystem* GetWindowSystem() const noexcept { return WindowSystem.get(); }

    /** The calling thread is the GUI thread (the thread that created the singleton). */
    bool IsGUIThread() const noexcept;

    /** Queues the control to be invalidated at the next pass (any thread); sets its InvalidationQueued. */
    void QueueInvalidation(MControl& control);
    /** The control is a registered window. */
    bool IsValidWindow(const MControl* control) const noexcept;
    /** Some registered window is visible on the screen. */
    bool IsThereVisibleWindow() const;
    /** The cursor forced on every window (the wait cursor), MStdCursor::NoOpinion when none. */
    MStdCursor::Enum GetCursor() const noexcept { return ForcedCursor; }

    /** Removes the control from the queue (a control being destroyed). */
    void NotifyDestroyControl(MControl& control);
    /** Invalidates every queued control (GUI thread), then every window hands its repaint rectangle on. */
    void PerformQueuedInvalidations();

    /** The registered windows, in creation order. */
    MPointerList<MControl> Windows;
    /** The largest whole screen scale factor; window sizes are rounded up to multiples of it. */
    int IntegerScale = 1;
    /** Window sizes are raised to multiples of this step. */
    std::int32_t WindowSizeStep = 1;
    /** Closing the last visible window ends the GUI loop. */
    bool EndOnLastWindow = false;
    /** The source control of the drag in progress; null when none. */
    MControl* DragControl = nullptr;
    /** The text being dragged. */
    MStringT<60> DragText;
    /** The cursor forced on every window; NoOpinion when none. */
    MStdCursor::Enum ForcedCursor = MStdCursor::NoOpinion;

    //==========================================================================
    // MWindowSystemClient

    int GetFramesPerSecond() const override;
    bool IsHDPIEnabled() const override;
    bool IsGPUEnabled() const override;
    bool IsFlushMessagesEnabled() const override;
    void SetIntegerScale(int scale) override;
    void OnFrameTimer() override;
    MTagSet<16>& GetTags(MControl& control) override;
    MVector2DT<int> GetClientSize(MControl& control) override;
    double GetDPIFactor(MControl& control) override;
    void SetDPIFactor(MControl& control, double factor) override;
    void SetHasSystemWindow(MControl& control, bool hasWindow) override;
    void StoreWindowPosition(MControl& control, MVector2DT<int> position) override;
    MControl* GetWindowControl(MControl& control) override;
    MControl* GetOwnerWindow(MControl& control) override;
    MStringT<60> GetCaptionText(MControl& control) override;
    MModalValue::Enum GetModalResult(MControl& control) override;
    void SetModalResult(MControl& control, MModalValue::Enum value) override;
    bool IsShownModally(MControl& control) override;
    bool AcceptsFiles(MControl& control) override;
    bool ClosesOnOutsideClick(MControl& control) override;
    bool CountsAsActive(MControl& window) override;
    bool RepaintsWholeWindow(MControl& window) override;
    MStyleQueries* GetWindowStyle(MControl& window) override;
    int DispatchEvent(MControl& window, const MSystemEventParams& event) override;
    void DPIChanged(MControl& window, double previousFactor, double newFactor) override;
    void UpdateWindowPositionAndSize(MControl& window, bool resized) override;
    void SetWindowPosition(MControl& window, MVector2DT<int> position) override;
    void SetWindowPositionAndSize(MControl& window, const MRectT<int>& rect) override;
    void AcceptResize(MControl& window, MVector2DT<int> size) override;
    void CloseRequested(MControl& window) override;
    MControl* GetTopLevelModalChild(MControl& window) override;
    MControl* GetModalChild(MControl& window) override;
    void EndModal(MControl& window, MModalValue::Enum value) override;
    void Activate(MControl& window) override;
    void UpdateCursor(MControl& window) override;
    int PerformAcceptFiles(MControl& window, MStringList& paths) override;
    void InvalidateControl(MControl& control) override;
    void InvalidateControl(MControl& control, const MRectT<int>& rect) override;
    void Invalidate(MControl& control) override;
    void Update(MControl& control) override;
    void PerformPaintDispatch(MControl& window) override;
    void InitializeOpenGL(MControl& window, MDrawer& openGLDrawer) override;

private:
    std::unique_ptr<MWindowSystem> WindowSystem;
    std::uint32_t GUIThread;
    /** Controls to invalidate at the next pass; guarded by QueueLock. */
    MPointerList<MControl> InvalidationQueue;
    MLock QueueLock;
};
