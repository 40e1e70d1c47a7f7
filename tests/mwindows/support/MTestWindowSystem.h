#pragma once

#include "graphics/MBitmap.h"
#include "graphics/MTagSet.h"
#include "raster/MDrawerToMBitmap.h"
#include "platform/MWindowSystem.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

//==============================================================================
// MTestWindowSystem: a headless window system for tests. Windows are records with a bitmap
// surface painted by the software drawer; screens, DPI factors, the pointer and the buttons
// are scripted; every operation is logged as one text line; modal loops run from a queue of
// events and actions, with one frame pass after each.
//
// It reaches the control core only through MWindowSystemClient, like the real window system.
//==============================================================================

class MTestWindowSystem : public MWindowSystem
{
public:
    /** The record of one window, kept in its control's tag set under DescriptorTag. */
    struct Window final : MTaggedObject
    {
        MControl* Control = nullptr;
        MStringT<60> Caption;
        /** On the screen (pixels, inclusive). */
        MRectT<int> Rect{0, 0, -1, -1};
        MRectT<int> RestoreRect{0, 0, -1, -1};
        double DPIFactor = 1.0;
        bool Visible = false;
        bool Maximized = false;
        bool Minimized = false;
        bool Embedded = false;
        bool MainWindow = false;
        bool Captured = false;
        /**
         * The window is an open popup for the window system (the one that would see presses
         * outside the program): whether the client's GetPopupChainRoot named a chain when the
         * window was shown or UpdatePopupState last asked; false once hidden.
         */
        bool Popup = false;
        /** Union of the invalidated rectangles since the last paint (window pixels). */
        MRectT<int> Pending{0, 0, -1, -1};
        /** What the window shows. */
        MBitmap Surface;
        MDrawerToMBitmap Drawer{&Surface};
    };

    /** One entry of the modal loop's queue: an event for a window, or an action. */
    struct QueuedItem
    {
        MControl* Window = nullptr;
        MSystemEventParams Event;
        std::function<void()> Action;
    };

    MTestWindowSystem();
    ~MTestWindowSystem() override;

    //==========================================================================
    // Scripting

    /** Screens (the first is the main one) with their scale factors. */
    std::vector<MRectT<int>> Screens{MRectT<int>(0, 0, 1919, 1079)};
    std::vector<double> ScreenFactors{1.0};
    /** The window system's own factor (the largest screen factor after Initialize). */
    double SystemDPIFactor = 1.0;
    /** Pointer on the screen, and the buttons and modifiers as MSystemEventFlags bits. */
    MVector2DT<int> Pointer{0, 0};
    int Buttons = 0;
    /** Answers of SetWindowMouseCursorPos, oldest first (false when empty). */
    std::deque<bool> WarpAnswers;
    /** GetCapabilities' answer. */
    int Capabilities = ReportsEnterLeave | LiveResize;
    /** Events and actions that the next modal loops consume. */
    std::deque<QueuedItem> Queue;
    /**
     * FlushMessages delivers the queued items (each followed by a frame pass), as the platform
     * delivers input while a long operation holds the GUI thread; off: it delivers nothing.
     */
    bool FlushDeliversQueue = false;

    /** Queues an event for the window's control tree. */
    void Post(MControl& window, const MSystemEventParams& event);
    /** Queues an action to run inside the modal loop (e.g. ending it, resizing, changing the DPI). */
    void PostAction(std::function<void()> action);
    /**
     * Queues a script, one event per line ('#' starts a comment):
     *   press X Y [right|middle]    release X Y [right|middle]    double X Y
     *   move X Y    wheel DELTA X Y    key CODE    keyup CODE    char C
     *   activate 0|1    dpi FACTOR    resize W H    flags BITS (for the following events)
     * Positions are window pixels. Throws std::invalid_argument on a line it cannot read.
     */
    void PostScript(MControl& window, const std::string& script);
    /** Delivers every queued item now (outside any modal loop), each followed by a frame pass. */
    void RunQueue();
    /** Moves a window to another scale factor as the platform would: stores it and tells the client. */
    void ChangeDPI(MControl& window, double factor);

    //==========================================================================
    // What happened

    /** One line per operation called, e.g. "Invalidate Main (10,10,40,40)". */
    std::vector<std::string> Calls;
    /** Whether Calls is written (benchmarks switch it off). */
    bool Logging = true;
    /** The lines that start with the operation name. */
    std::vector<std::string> CallsOf(const std::string& operation) const;
    /**
     * Frame passes run by modal loops and RunQueue: one after each scripted item, through the
     * innermost modal loop's frame timer (whose handler the client attached) or, outside modal
     * loops, through the client's OnFrameTimer.
     */
    int FramePasses = 0;
    /** The window's record; null when the control has none. */
    Window* Find(MControl& control) const;
    /** Paints every window with pending invalidations (as the platform does when it next displays). */
    void PaintPending();
    MWindowSystemClient* GetClient() const noexcept { return Client; }

    //==========================================================================
    // MWindowSystem

    int GetCapabilities() const override;
    MWindowSystemInfo GetInfo() const override;
    void Initialize(MWindowSystemClient& client) override;
    MRectT<int> GetControlScreenRect(MControl& control) override;
    MRectT<int> GetScreenRect(const MVector2DT<int>* point) override;
    void SetGenerateEvents(bool first, bool second) override;
    void CreateWindowControl(MControl& control, const MStringT<60>& caption, bool style, const MVector2DT<int>& position,
                             const MVector2DT<int>& size, bool embedded, bool mainWindow) override;
    void DestroyWindowControl(MControl& control) override;
    void InitializeWindowControl(MControl& control) override;
    double GetDPIFactor(MControl& control) override;
    double GetDPIFactorOfCurrentScreen(MControl& control) override;
    void UpdateDPIFactor(MControl& control, bool force) override;
    void PrepareChangeStyle(MControl& control) override;
    void SetParent(MControl& control, MControl* parent, bool flag) override;
    void SetSystemParent(MControl& control, void* parentView, void* extra) override;
    void* GetSystemHandle(MControl& control) override;
    void* GetSystemViewHandle(MControl& control) override;
    bool IsVisible(MControl& control) override;
    void SetCaption(MControl& control) override;
    void SetPosition(MControl& control, const MVector2DT<int>& position) override;
    void SetPositionAndSize(MControl& control, const MRectT<int>& rect) override;
    MRectT<int> GetPositionAndSize(MControl& control) override;
    bool StartWindowMoving(MControl& control) override;
    void Maximize(MControl& control) override;
    void UnMaximize(MControl& control) override;
    void Minimize(MControl& control) override;
    bool IsMaximized(MControl& control) override;
    bool IsMinimized(MControl& control) override;
    void Show(MControl& control) override;
    void Hide(MControl& control) override;
    void Activate(MControl& control) override;
    MControl* GetActiveWindow() override;
    bool FlushMessages(MControl& control) override;
    void DoModal(MControl& control) override;
    void EndModal(MControl& control, MModalValue::Enum value) override;
    void DoMWindows() override;
    void EndMWindows() override;
    void DrawResizeRect(MControl& control, int left, int top, int right, int bottom, bool draw) override;
    void Invalidate(MControl& control, MRectT<int> rect) override;
    void Update(MControl& control) override;
    MDrawer* GetDrawer(MControl& control) override;
    bool GetScreenshot(MControl& control, MBitmap& bitmap) override;
    int RunWithPrivileges(const std::vector<std::string>& command, const char* logPath) override;
    void SetAppIconVisible(bool visible) override;
    void SetMouseCapture(MControl& control, bool capture) override;
    void SetMouseCursor(MControl& control, MCursor& cursor, MStdCursor::Enum value) override;
    MVector2DT<int> GetMouseCursorPos() override;
    MVector2DT<int> GetWindowMouseCursorPos(MControl& control) override;
    bool SetWindowMouseCursorPos(MControl& control, MVector2DT<int> position) override;
    void ProcessMouseEnterLeave(MControl& control, bool inside) override;
    int GetButtons() override;
    void UpdatePopupState(MControl& control) override;

private:
    void Log(const std::string& line);
    std::string NameOf(MControl& control) const;
    void PaintWindow(Window& window);
    void Deliver(QueuedItem& item);
    bool RunOne();

    MWindowSystemClient* Client = nullptr;
    MControl* ActiveWindow = nullptr;
    /** Modal loops currently running, innermost last; a loop ends when its entry is cleared. */
    std::vector<MControl*> ModalStack;
    std::vector<bool> ModalEnded;
    /** The frame timers of the running modal loops, innermost last; the innermost ticks after each item. */
    std::vector<MTimer*> ModalTimers;
    /** Controls with a window record, in creation order. */
    std::vector<MControl*> KnownWindows;
    bool MainLoopEnded = false;
    std::uint8_t ScriptFlags = 0;
};
