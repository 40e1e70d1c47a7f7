#include "mwindows/styles/MWindows.h"

#include "kernel/MLock.h"
#include "mwindows/core/MControl.h"
#include "mwindows/styles/MStyle.h"

//==============================================================================
// MWindowsModule

MWindowsModule::MWindowsModule() = default;

MWindowsModule::~MWindowsModule() = default;

void MWindowsModule::InitMWindows()
{
    if (Root != nullptr)
        return;
    Root = std::make_unique<MControl>();
    Root->Flags.IsRoot = true;
    Root->Module = this;
    Root->ID = "Root";
}

//==============================================================================
// MWindows: the singleton and its switches

MWindows* MWindows::Instance = nullptr;
int MWindows::FPS = 40;
int MWindows::FlushMessagesEnabled = 1;
bool MWindows::EnableHDPI = true;
int MWindows::EnableGPU = 0;
bool MWindows::EnablePluginKeyboardInput = false;
bool MWindows::EnableColorize = true;
bool MWindows::EnableColorizePanels = true;
bool MWindows::AllowWindowsBiggerThanScreen = false;
bool MWindows::EnableTabletMode = false;
bool MWindows::EnableScrollingWithoutCtrl = false;
bool MWindows::RightClickDefault = false;
int MWindows::EnableDocumentation = 0;
double MWindows::MainDPIFactor = 1.0;

MWindows::MWindows() : GUIThread(MGetCurrentThreadID())
{
    Instance = this;
}

MWindows::~MWindows()
{
    WindowSystem.reset();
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
    return FPS;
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
    PerformQueuedInvalidations();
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

bool MWindows::ClosesOnOutsideClick(MControl& control)
{
    return control.WindowFlags.CloseModalWindowsOnDeactivation;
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
