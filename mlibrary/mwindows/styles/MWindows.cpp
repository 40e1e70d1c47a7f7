#include "mwindows/styles/MWindows.h"

#include "kernel/MException.h"
#include "kernel/MLock.h"
#include "kernel/MSystemInfo.h"
#include "platform/MDrawerOpenGL.h"
#include "mwindows/controls/MToolkitControlServices.h"
#include "mwindows/core/MControl.h"
#include "mwindows/presets/MPresetManager.h"
#include "mwindows/styles/MStyle.h"

#include <cassert>

//==============================================================================
// MWindows: the singleton, the event-processing and repainting pass, and the window system's
// client. The module, the style registry and the style settings are in MWindowsModule.cpp,
// "GPU.xml" in MWindowsSettings.cpp.
//==============================================================================

MWindows* MWindows::Instance = nullptr;
bool MWindows::StopProcessingEvents = false;
int MWindows::FlushMessagesEnabled = 1;
MControl* MWindows::TheOnlyRelevantControl = nullptr;
bool MWindows::AllowWindowsBiggerThanScreen = false;
double MWindows::MainDPIFactor = 1.0;

// Octave units of the piano painter: first position, second position, black key.
const int MWindows::PianoKeys[12][3] = {{9, 15, 0},  {19, 15, 1}, {27, 31, 0}, {37, 31, 1},  {46, 46, 0},  {55, 62, 0},
                                        {65, 62, 1}, {73, 78, 0}, {83, 78, 1}, {91, 94, 0}, {101, 94, 1}, {110, 110, 0}};

MWindows::MWindows() : ToolkitServices(std::make_unique<MToolkitControlServices>()), GUIThread(MGetCurrentThreadID())
{
    Instance = this;
    // The controls reach buttons, menus and the other services through the registration; a
    // registration made before (a test's double) stays in charge.
    if (MControlServices::Get() == nullptr)
        MControlServices::Set(ToolkitServices.get());
    MKernelServices::SetGUI(this);
    // Packages that deliver presets merge them into the user's files through the preset manager.
    MPresetManager::RegisterWithResourceLibrary(true);
    LoadGPUSettings();
    Start(GetFramePeriod());
}

MWindows::~MWindows()
{
    // The handlers use the window system and the window list: they go before those do, not in
    // the event target's own destructor, which runs after every member is gone.
    ClearEventTarget();
    if (MControlServices::Get() == ToolkitServices.get())
        MControlServices::Set(nullptr);
    MPresetManager::RegisterWithResourceLibrary(false);
    Stop();
    WindowSystem.reset();
    MDrawerOpenGL::ReleaseGlobals();
    if (&MKernelServices::GetGUI() == this)
        MKernelServices::SetGUI(nullptr);
    if (Instance == this)
        Instance = nullptr;
}

void MWindows::Initialize(std::unique_ptr<MWindowSystem> windowSystem)
{
    if (WindowSystem != nullptr || windowSystem == nullptr)
        return;
    WindowSystem = std::move(windowSystem);
    try
    {
        WindowSystem->Initialize(*this);
    }
    catch (...)
    {
        WindowSystem.reset();
        throw;
    }
}

bool MWindows::IsGUIThread() const noexcept
{
    return MGetCurrentThreadID() == GUIThread;
}

//==============================================================================
// The pass

namespace
{
/** The pass lock, held for the whole of a pass; recursive, so a nested pass runs at once. */
MLock& GetPassLock() noexcept
{
    static MLock lock;
    return lock;
}
} // namespace

void MWindows::ProcessEvents()
{
    if (StopProcessingEvents)
        return;
    // Queued handlers and painting belong to the GUI thread; other threads queue work for it.
    assert(IsGUIThread() && "the event pass runs on the GUI thread only");
    if (!IsGUIThread())
        return;
    MLockerT<1> pass(GetPassLock());
    MCatchAllGuard(MStringT<60>("MWindows::ProcessEvents"), [this] {
        MSetDenormalsAreZeroAndFlushToZero();
        MEventProcessor::Global.ExecuteEvents();
        PerformQueuedInvalidations();
    });
}

void MWindows::OnTimer()
{
    ProcessEvents();
    MTimer::OnTimer();
}

void MWindows::OnTimerHandler(MOnNotifyParams&)
{
    OnTimer();
}

void MWindows::OnProcessEvents(MOnNotifyParams&)
{
    ProcessEvents();
}

bool MWindows::IsValidWindow(const MControl* control) const noexcept
{
    for (const MControl* window : Windows)
        if (window == control)
            return true;
    return false;
}

bool MWindows::IsThereVisibleWindow() const
{
    if (WindowSystem == nullptr)
        return false;
    for (MControl* window : Windows)
        if (WindowSystem->IsVisible(*window))
            return true;
    return false;
}

//==============================================================================
// The invalidation queue

void MWindows::QueueInvalidation(MControl& control)
{
    MLockerT<1> locker(QueueLock);
    for (MControl* queued : InvalidationQueue)
        if (queued == &control)
            return;
    InvalidationQueue.Add(&control);
}

void MWindows::NotifyDestroyControl(MControl& control)
{
    MLockerT<1> locker(QueueLock);
    for (int i = InvalidationQueue.Count - 1; i >= 0; --i)
        if (InvalidationQueue[i] == &control)
            InvalidationQueue.DeleteIndex(i);
}

void MWindows::PerformQueuedInvalidations()
{
    MPointerList<MControl> queued;
    {
        MLockerT<1> locker(QueueLock);
        InvalidationQueue.MoveTo(queued);
    }
    // Controls are never called while the queue lock is held: an invalidation may queue again.
    for (MControl* control : queued)
        control->Invalidate();
    for (int i = 0; i < Windows.Count; ++i)
        Windows[i]->PerformInvalidate();
}

//==============================================================================
// MWindowSystemClient

int MWindows::GetFramesPerSecond() const
{
    // The modal loops' timers follow the singleton's own rule.
    return GetFrameRate();
}

bool MWindows::IsHDPIEnabled() const
{
    return EnableHDPI;
}

bool MWindows::IsGPUEnabled() const
{
    return EnableGPU != 0;
}

bool MWindows::IsFlushMessagesEnabled() const
{
    return FlushMessagesEnabled != 0;
}

void MWindows::SetIntegerScale(int scale)
{
    IntegerScale = scale;
}

void MWindows::OnFrameTimer()
{
    ProcessEvents();
}

void MWindows::AttachFrameTimer(MTimer& timer)
{
    timer.NotifyEvent.Add(this, &MWindows::OnTimerHandler);
}

MTagSet<16>& MWindows::GetTags(MControl& control)
{
    return control.Tags;
}

MVector2DT<int> MWindows::GetClientSize(MControl& control)
{
    return control.GetCurrentSize();
}

double MWindows::GetDPIFactor(MControl& control)
{
    return control.DPIFactor;
}

void MWindows::SetDPIFactor(MControl& control, double factor)
{
    control.DPIFactor = factor;
}

void MWindows::SetHasSystemWindow(MControl& control, bool hasWindow)
{
    control.Flags.HasSystemWindow = hasWindow;
}

void MWindows::StoreWindowPosition(MControl& control, MVector2DT<int> position)
{
    control.Position = position;
}

MControl* MWindows::GetWindowControl(MControl& control)
{
    return control.Window;
}

MControl* MWindows::GetOwnerWindow(MControl& control)
{
    return control.OwnerWindow;
}

MStringT<60> MWindows::GetCaptionText(MControl& control)
{
    return control.GetCaptionText();
}

MModalValue::Enum MWindows::GetModalResult(MControl& control)
{
    return control.ModalResult;
}

void MWindows::SetModalResult(MControl& control, MModalValue::Enum value)
{
    control.ModalResult = value;
}

bool MWindows::IsShownModally(MControl& control)
{
    return control.Flags.Modal;
}

bool MWindows::AcceptsFiles(MControl& control)
{
    return control.WindowFlags.AcceptsFiles;
}

MControl* MWindows::GetPopupChainRoot(MControl& window)
{
    return window.Window->FindPopupChainRoot();
}

bool MWindows::CountsAsActive(MControl& window)
{
    return window.Flags.Active || (window.Flags.NoKeyboardInput && !EnablePluginKeyboardInput);
}

bool MWindows::RepaintsWholeWindow(MControl& window)
{
    return window.Flags.OpenGLInitialized;
}

MStyleQueries* MWindows::GetWindowStyle(MControl& window)
{
    return window.GetStyle();
}

int MWindows::DispatchEvent(MControl& window, const MSystemEventParams& event)
{
    return window.EventDispatcher(event);
}

void MWindows::DPIChanged(MControl& window, double previousFactor, double newFactor)
{
    window.DPIChanged(previousFactor, newFactor);
}

void MWindows::UpdateWindowPositionAndSize(MControl& window, bool resized)
{
    window.UpdateWindowPositionAndSize(resized);
}

void MWindows::SetWindowPosition(MControl& window, MVector2DT<int> position)
{
    window.SetWindowPosition(position);
}

void MWindows::SetWindowPositionAndSize(MControl& window, const MRectT<int>& rect)
{
    window.SetWindowPositionAndSize(rect);
}

void MWindows::AcceptResize(MControl& window, MVector2DT<int> size)
{
    window.AcceptResize(size);
}

void MWindows::CloseRequested(MControl& window)
{
    if (window.CanClose())
        window.Close();
}

void MWindows::WindowDestroyed(MControl& window)
{
    // Nobody sees the window any more to be asked whether it may close.
    window.Close();
}

MControl* MWindows::GetTopLevelModalChild(MControl& window)
{
    return window.GetTopLevelModalChild();
}

MControl* MWindows::GetModalChild(MControl& window)
{
    return window.GetModalChild();
}

void MWindows::EndModal(MControl& window, MModalValue::Enum value)
{
    window.EndModal(value);
}

void MWindows::Activate(MControl& window)
{
    window.Activate();
}

void MWindows::UpdateCursor(MControl& window)
{
    window.UpdateCursor();
}

int MWindows::PerformAcceptFiles(MControl& window, MStringList& paths)
{
    return window.PerformAcceptFiles(paths);
}

void MWindows::InvalidateControl(MControl& control)
{
    control.InvalidateControl();
}

void MWindows::InvalidateControl(MControl& control, const MRectT<int>& rect)
{
    control.InvalidateControl(rect);
}

void MWindows::Invalidate(MControl& control)
{
    control.Invalidate();
}

void MWindows::Update(MControl& control)
{
    control.Update();
}

void MWindows::PerformPaintDispatch(MControl& window)
{
    window.PerformPaintDispatch();
}

void MWindows::InitializeOpenGL(MControl& window, MDrawer& openGLDrawer)
{
    window.InitializeOpenGL(openGLDrawer);
}
