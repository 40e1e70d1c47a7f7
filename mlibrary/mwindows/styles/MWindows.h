#pragma once

#include "kernel/MKernelServices.h"
#include "kernel/MList.h"
#include "kernel/MLock.h"
#include "kernel/MModule.h"
#include "kernel/MXmlStore.h"
#include "kernel/MString.h"
#include "platform/MTimer.h"
#include "platform/MWindowSystem.h"
#include "mwindows/MWindowsForward.h"
#include "mwindows/core/MControlServices.h"

#include <atomic>
#include <cstdint>
#include <memory>

class MXmlItem;

//==============================================================================
// The GUI module and the GUI singleton. A GUI program's module owns a hidden root control (the
// parent of all its windows) and a current style; all modules of a process share one singleton,
// which holds the window system, the list of windows, the registry of shared styles, the frame
// timer that drives the event-processing and repainting pass, the queue of controls to
// invalidate at the next pass, and, as static members, the switches of "GPU.xml". The singleton
// is also the window system's client: it hands platform callbacks to the controls.
//
// The implementation is split by topic: MWindows.cpp (the singleton, the pass and the window
// system's client), MWindowsModule.cpp (the module, start-up, the style registry and the style
// settings) and MWindowsSettings.cpp ("GPU.xml").
//==============================================================================

/**
 * The module of a GUI program: its hidden root control, its current style (the fallback of
 * windows without a style of their own) and where its style settings come from. Every module
 * holds one reference on the GUI singleton, which the first module creates and the last one
 * deletes. Not copyable; used on the GUI thread except for construction and destruction.
 */
class MWindowsModule : public MModule
{
public:
    /** Creates the GUI singleton when none exists (which reads "GPU.xml") and counts this module on it. */
    MWindowsModule();
    MWindowsModule(const MWindowsModule&) = delete;
    MWindowsModule& operator=(const MWindowsModule&) = delete;
    /** The popup menu, CloseMWindows, then the module's reference on the singleton (the last one deletes it). */
    ~MWindowsModule() override;

    /**
     * Starts the GUI for the module; every argument may be null. Installs the window system
     * (the given one, else the SDL window system) unless one is in use, creates the root control
     * unless it exists, and, unless the module has a style: installs the given style (registered,
     * then initialised), else creates the module's style from the style package built into the
     * program, falling back to the style settings file (LoadAndInitializeStyleConfiguration).
     * definition is merged into the package's root element or into the style settings. A failure
     * is shown in the fatal-error box ("Could not initialize the GUI subsystem.\n\nError: " and the
     * message), leaves the module without root control and style, and is thrown again.
     * The window system passed in is owned by the singleton from then on.
     */
    void InitMWindows(MXmlItem* definition = nullptr, MStyle* style = nullptr, MWindowSystem* windowSystem = nullptr);
    /** Destroys the module's windows (newest first) and its root control, and releases the module's style. Never throws. */
    void CloseMWindows() noexcept;
    /** MWindows::UpdateStyle of the given style, or of the module's own when null; nothing when both are null. */
    void UpdateStyle(MStyle* style = nullptr) noexcept;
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
    /** Makes the menu the module's one popup menu; the previous one is prepared for destruction and deleted. */
    void SetPopupMenu(MControl* menu);
    MControl* GetPopupMenu() const noexcept { return PopupMenu.get(); }
    /** A popup menu being destroyed by someone else stops being the module's (it is not deleted again). */
    void ForgetPopupMenu(const MControl& menu) noexcept
    {
        if (PopupMenu.get() == &menu)
            (void)PopupMenu.release();
    }

    //==========================================================================
    // Style settings ("StyleSettingsV13.cfg")

    /** The settings file in the per-user data folder of the module (own) or of the company (the shared file). */
    MStringT<60> GetStyleSettingsPath(bool own) const;
    /**
     * Loads the module's own settings file when the module wants one and it exists (source 1,
     * result false), else the shared file (source 0; result true when the module wanted its own).
     * Throws the file layer's MException when the chosen file cannot be read.
     */
    bool LoadStyleConfiguration(MXmlItem& item);
    /** Names the item "StyleConfiguration" and lets the module's style write its configuration into it. */
    void SaveStyleSettings(MXmlItem& item);
    /**
     * Writes the module style's settings to the module's own file (1), the shared file (0) or,
     * for a negative value, the file the per-module flag chooses; the file is replaced in one step.
     */
    void SaveStyleSettings(int own);
    /** Creates or chooses the module's style: the built-in package first, then the style settings. */
    void LoadAndInitializeStyleConfiguration(MXmlItem* definition);

    //==========================================================================
    // Fields

    /** The style of windows without one of their own; the module holds one registration on it when it installed it. */
    MStyle* CurrentStyle = nullptr;
    /** Where the style settings were last read from: 1 the module's own file, 0 the shared one, -1 reading failed. */
    int StyleSettingsSource = 0;
    /** A window that takes every input while shown (the module's top modal window); null after construction. */
    MControl* ExclusiveWindow = nullptr;
    /** Look for the module's own style settings file first. */
    bool PerModuleStyleSettings = true;
    /**
     * The module's windows are never shown (a run without a window): the style built into the
     * program is made without its images (MBaseStyle::LoadsImages), which only painting needs.
     * Set before InitMWindows.
     */
    bool WindowsNeverShown = false;
    /** The style settings are to be written because reading them failed; cleared after every successful read. */
    bool StyleSettingsUnsaved = false;

private:
    /** Releases the module's style (when it holds a registration on it) and clears it. */
    void ReleaseModuleStyle() noexcept;
    /** Installs a style as the module's: registered, its module set, initialised. */
    void InstallStyle(MStyle& style);
    /** Tries the package built into the program; false (the module without style) when it cannot be used. */
    bool TryBuiltInStyle(MXmlItem* definition);
    /** Configures the module's style from the settings, or chooses a shared one for them. */
    void ConfigureStyle(MXmlItem& settings);
    void DestroyPopupMenu() noexcept;

    std::unique_ptr<MControl> Root;
    std::unique_ptr<MControl> PopupMenu;
    /** The module holds a registration on CurrentStyle (styles set from outside are not released). */
    bool HoldsStyle = false;
};

/**
 * The GUI singleton: one per process, created on the GUI thread (which it remembers), normally
 * by the first GUI module. It owns the window system, implements the window system's client
 * interface by passing each call on to the control concerned, runs the event-processing and
 * repainting pass from its frame timer, and serves the kernel as its GUI (MGUIServices). As an
 * event target it lends its pass as a handler: to the frame timers of modal loops
 * (OnTimerHandler) and to events raised while the GUI thread waits (OnProcessEvents).
 */
class MWindows final : public MEventTarget, public MWindowSystemClient, public MTimer, public MGUIServices
{
public:
    /** The process's instance; null while none exists. Set by the constructor, cleared by the destructor. */
    static MWindows* Instance;

    //==========================================================================
    // The switches of "GPU.xml" (MWindowsSettings.cpp); the values are those at load, which stay
    // when the file cannot be read.

    /** Windows paint through OpenGL when not 0 ("Enable"). */
    static int EnableGPU;
    /** Windows follow their screen's DPI factor ("HDPI"). */
    static bool EnableHDPI;
    /**
     * Frames per second of the frame timers ("FPS"). A file's value is bounded to 1..1000, one that
     * is no number reads as 40; the timers bound a value set here the same way (GetFrameRate).
     */
    static int FPS;
    static bool EnablePluginKeyboardInput;
    /** Scroll containers take the wheel without a modifier ("EnableScrollingWithoutCtrl"). */
    static bool EnableScrollingWithoutCtrl;
    static bool PluginSleepOnSilence;
    static bool CheckForUpdates;
    static bool SaturationAntialiasing;
    static int SamplePreloadingLength;
    static int SampleMaxMemory;
    static bool SampleMinimizeSize;
    static int ParallelLoadingThreads;
    static int RealtimeThreads;
    /** The sample root folder; empty at load. */
    static MStringT<60> SampleRoot;
    /**
     * The default sample root: the user's documents folder joined with "Samples". Empty at load;
     * worked out by UpdateSampleRootDefault, which the GUI singleton's start and every reading or
     * writing of the settings call.
     */
    static MStringT<60> SampleRootDefault;
    /** Value drags never ask the window system to keep the pointer in place ("TabletMode"). */
    static bool EnableTabletMode;
    static bool UsePerformanceCoresSetting;
    static bool EnableColorize;
    static bool EnableColorizePanels;
    static bool DefaultCollapsePluginToolbar;
    static bool SilenceWhenBusy;
    /**
     * A plain right click resets a value to its default and Command with a right click opens the
     * value's menu; clear: the reverse ("RightClickDefault").
     */
    static bool RightClickDefault;
    // Read from the file only, never written.
    /** The documentation tools may be reached from the help caption button ("Doc"). */
    static int EnableDocumentation;
    static bool EnableAutomationCompatibilityCheck;
    /** The preset manager shows its hidden functions ("SecretFeatures"). */
    static bool EnableSecretFeatures;
    static bool EnableTestFeatures;
    static bool PluginToolbarAlways;

    //==========================================================================
    // Other process-wide state

    /** While set, the pass does nothing; nothing in the toolkit sets it. */
    static bool StopProcessingEvents;
    /** While 0 (it is lowered during UpdateStyle), FlushMessages does not run the platform's event loop. */
    static int FlushMessagesEnabled;
    /** The control the documentation generator limits itself to; null for all. */
    static MControl* TheOnlyRelevantControl;
    static bool AllowWindowsBiggerThanScreen;
    /** The DPI factor of the main screen (device pixels per point); the window system keeps it. */
    static double MainDPIFactor;
    /** The piano keyboard's layout per semitone from C: two horizontal positions and 1 for a black key. */
    static const int PianoKeys[12][3];

    static double GetMainDPIFactor() noexcept { return MainDPIFactor; }

    /**
     * Makes this the instance, registers it as the kernel's GUI, reads "GPU.xml" (a missing or
     * damaged file leaves the values at load) and starts the frame timer at 1000 / FPS ms.
     */
    MWindows();
    MWindows(const MWindows&) = delete;
    MWindows& operator=(const MWindows&) = delete;
    /**
     * Removes the singleton's handlers from every event first (their calls on other threads
     * end before anything goes), deletes the window system, releases the OpenGL drawer's shared
     * textures; clears Instance. Styles stay with their holders.
     */
    ~MWindows() override;

    /**
     * Takes the window system when none is stored yet and initialises it with this client; when
     * Initialize throws, the window system is deleted and the exception passes on.
     */
    void Initialize(std::unique_ptr<MWindowSystem> windowSystem);
    MWindowSystem* GetWindowSystem() const noexcept { return WindowSystem.get(); }

    /** The calling thread is the GUI thread (the thread that created the singleton). */
    bool IsGUIThread() const noexcept override;

    //==========================================================================
    // "GPU.xml" (MWindowsSettings.cpp)

    /** The file's path in the per-user data root (only looked up: the folder may not exist yet). */
    static MStringT<60> GetGPUSettingsPath();
    /** Reads (bit 0 clear) or writes (set) the file's keys from or into the store's item. */
    static void StoreGPUSettings(MXmlStore& store);
    /**
     * Writes the switches into "GPU.xml", keeping the attributes it does not know (a damaged file
     * is kept aside as MDamagedFile says, reported, and counts as empty); the file is replaced in
     * one step, waiting for the disk, and one that holds the switches already is left as it
     * stands. Restarts the frame timer. Throws the file layer's MException when the file cannot
     * be written.
     */
    void StoreGPUSettings();
    /**
     * Works out SampleRootDefault, then reads "GPU.xml" and the keys that are only read; a missing
     * or damaged file changes no switch, and a damaged one is kept aside and reported
     * (MDamagedFile).
     */
    static void LoadGPUSettings();
    /** The file default of "ParallelLoadingThreads" for a processor count: the count, taken as at least 4, minus 2. */
    static int GetDefaultParallelLoadingThreads(int processors) noexcept;
    /** The frame rate every frame timer runs at: FPS bounded to 1..1000. */
    static int GetFrameRate() noexcept;
    /** The frame timers' period: 1000 / GetFrameRate() ms (integer division). */
    static int GetFramePeriod() noexcept;
    /**
     * Sets SampleRootDefault from the user's documents folder (only looked up, never created);
     * nothing does this while the program loads.
     */
    static void UpdateSampleRootDefault();

    //==========================================================================
    // The style registry (MWindowsModule.cpp)

    /** Adds a registration; the style appears once in the registry however often it is registered. */
    void RegisterStyle(MStyle& style);
    /** Drops a registration; the last one removes the style from the registry and deletes it (also when it was not listed). */
    void ReleaseStyle(MStyle& style);
    /**
     * Before a style's configuration changes: its windows prepare for the change; a style held by
     * one holder is returned as it is, a shared one is copied (registered once, the caller's
     * registration moving to it) with the same configuration and initialised for the same module.
     */
    MStyle* PrepareChangeStyle(MStyle& style);
    /**
     * After a style's configuration changed: every window of that style is re-initialised, the
     * others initialised. FlushMessagesEnabled is lowered meanwhile and restored in every case;
     * no exception leaves.
     */
    void UpdateStyle(MStyle& style) noexcept;
    /** A registered style whose configuration equals the settings (one more registration), else a new textured style for them. */
    MStyle* GetStyleBySettings(MWindowsModule& module, MXmlItem& settings);
    /** The registered styles, each once. */
    const MPointerList<MStyle>& GetStyles() const noexcept { return Styles; }

    //==========================================================================
    // The pass

    /**
     * One event-processing and repainting pass, on the GUI thread only: the queued events of
     * MEventProcessor::Global, the queued invalidations, then each window hands its invalid area
     * on to be repainted. Passes never overlap; a pass started from within one runs at once.
     * Nothing while StopProcessingEvents is set. No exception leaves.
     */
    void ProcessEvents() override;
    /** The frame timer's tick: a pass, then the timer's notify event. */
    void OnTimer() override;
    /**
     * OnTimer as a handler: every modal loop attaches it to the notify event of its own frame
     * timer (AttachFrameTimer), so each tick runs a pass and the singleton's notify event.
     */
    void OnTimerHandler(MOnNotifyParams& params);
    /** ProcessEvents as a handler, for an event raised while the GUI thread waits for other work. */
    void OnProcessEvents(MOnNotifyParams& params);
    bool UsePerformanceCores() const override { return UsePerformanceCoresSetting; }

    /** Queues the control to be invalidated at the next pass (any thread). */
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

    /** Modules counted on the singleton. */
    std::atomic<std::int32_t> ModuleCount{0};
    /** The singleton was created by a module (and is deleted by the last one). */
    bool CreatedByModule = false;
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
    /** Attaches OnTimerHandler to the modal loop's frame timer. */
    void AttachFrameTimer(MTimer& timer) override;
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
    MControl* GetPopupChainRoot(MControl& window) override;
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
    void WindowDestroyed(MControl& window) override;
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

    /** The toolkit's control services, registered while the singleton lives unless others were. */
    MControlServices* GetToolkitServices() const noexcept { return ToolkitServices.get(); }

private:
    std::unique_ptr<MWindowSystem> WindowSystem;
    std::unique_ptr<MControlServices> ToolkitServices;
    std::uint32_t GUIThread;
    /** The registered styles, each once. */
    MPointerList<MStyle> Styles;
    /** Controls to invalidate at the next pass; guarded by QueueLock. */
    MPointerList<MControl> InvalidationQueue;
    MLock QueueLock;
};
