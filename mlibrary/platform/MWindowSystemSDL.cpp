// Start-up, screens and native windows of the SDL window system; programs run as root and the quit
// routing. X11's screen origin is the top left like the toolkit's, so positions only scale.

#include "platform/MSDLFunctions_p.h"
#include "platform/MWindowSystemSDL.h"

#include "kernel/MException.h"
#include "kernel/MStringFormatter.h"
#include "platform/MOpenGLContext.h"
#include "platform/MOpenGLRenderer.h"
#include "platform/MPrivilegedRun.h"
#include "platform/MSDLVideo.h"
#include "platform/MWindowGeometry.h"
#include "platform/MWindowSystemSDL_p.h"
#include "platform/MX11Support_p.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace
{
/** The function that a request to quit calls while the quit routing is installed. */
std::function<void()>& GetQuitCallback()
{
    static std::function<void()> callback;
    return callback;
}

MPointFrame GetFrame(SDL_Window* window)
{
    MPointFrame frame;
    MSDL::GetWindowPosition(window, &frame.X, &frame.Y);
    MSDL::GetWindowSize(window, &frame.Width, &frame.Height);
    return frame;
}

/** A new hidden, borderless SDL window of the frame (points), for OpenGL or for the software drawer; null when SDL cannot make one. */
SDL_Window* MakeView(const char* title, const MPointFrame& frame, bool openGL)
{
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALLOW_HIGHDPI;
    if (openGL)
    {
        MOpenGLContext::PrepareWindowAttributes();
        flags |= SDL_WINDOW_OPENGL;
    }
    return MSDL::CreateWindow(title, frame.X, frame.Y, frame.Width, frame.Height, flags);
}

MPointFrame UsableBounds(int display)
{
    SDL_Rect bounds = {0, 0, 0, 0};
    if (MSDL::GetDisplayUsableBounds(display, &bounds) != 0)
        return {};
    return {bounds.x, bounds.y, bounds.w, bounds.h};
}
} // namespace

//==============================================================================
// MSDLWindowDescriptor

MSDLWindowDescriptor::MSDLWindowDescriptor() noexcept : Drawer(&BackBuffer)
{
}

MSDLWindowDescriptor::~MSDLWindowDescriptor()
{
    if (System)
        System->Forget(*this);
    if (View)
    {
        MSDL::SetWindowData(View, MSDLWindowData, nullptr);
        // Errors about a window another client destroyed stay expected: SDL still asks about it
        // as it destroys its record.
        if (!Gone)
            MX11Support::UnwatchWindow(View);
        MSDL::DestroyWindow(View);
    }
}

SDL_Window* MSDLWindowDescriptor::GetView()
{
    if (!ViewPending)
        return View;
    View = MakeView(PendingTitle.c_str(), PendingFrame, false);
    if (!View)
        throw MException("", MStringT<60>::Format("Could not create a window: {0}").arg(MStringT<60>(MSDL::GetError())), MException::CodeGeneral);
    ViewPending = false;
    PendingTitle = std::string();
    MSDL::SetWindowData(View, MSDLWindowData, this);
    MX11Support::WatchWindow(View);
    return View;
}

bool MSDLIsShown(SDL_Window* window)
{
    if (!window || (MSDL::GetWindowFlags(window) & SDL_WINDOW_SHOWN) == 0)
        return false;
    const auto* descriptor = static_cast<const MSDLWindowDescriptor*>(MSDL::GetWindowData(window, MSDLWindowData));
    return !descriptor || !descriptor->Gone;
}

//==============================================================================
// Start-up and screens

MWindowSystemSDL::MWindowSystemSDL(MSDLVideo::Run run) : VideoRun(run)
{
}

MWindowSystemSDL::~MWindowSystemSDL()
{
    // Records that outlive the window system (their controls still exist) lose their windows now,
    // while SDL still runs.
    for (MSDLWindowDescriptor* descriptor : Descriptors)
    {
        descriptor->System = nullptr;
        descriptor->DrawerOpenGL.Clear();
        if (descriptor->View)
        {
            if (!descriptor->Gone)
                MX11Support::UnwatchWindow(descriptor->View);
            MSDL::DestroyWindow(std::exchange(descriptor->View, nullptr));
        }
    }
    // The OpenGL textures and the shared context go while SDL still runs: once SDL's video has
    // ended no context can be made current to delete them in. A later release finds nothing.
    if (MOpenGLContext::Exists())
        MCatchAllGuard(MStringT<60>("MWindowSystemSDL::~MWindowSystemSDL"), [] { MDrawerOpenGL::ReleaseGlobals(); });
    if (&MPlatformServices::Get() == &PlatformServices)
        MPlatformServices::Set(PlatformServices.Previous);
    for (SDL_Cursor*& cursor : SystemCursors)
        if (cursor)
            MSDL::FreeCursor(std::exchange(cursor, nullptr));
    if (VideoStarted)
        MSDLVideo::Stop();
    // A probe nobody took the answer of (a run that ended before its first window) goes too.
    MOpenGLRenderer::Stop();
}

int MWindowSystemSDL::GetCapabilities() const
{
    return ReportsEnterLeave | LiveResize;
}

MWindowSystemInfo MWindowSystemSDL::GetInfo() const
{
    return {0, "Kestowe window system on SDL2 (X11 or offscreen)", "Copyright the Kestowe developers"};
}

void MWindowSystemSDL::Initialize(MWindowSystemClient& client)
{
    Client = &client;
    GenerateEvents[0] = GenerateEvents[1] = true;
    // The renderer's probe answers while SDL starts and the program builds its first window,
    // which takes the answer (IsOpenGLWorthUsing).
    if (VideoRun == MSDLVideo::Run::Windowed && Client->IsGPUEnabled() && MSDLVideo::HasDisplay() && !IsSoftwareOpenGLAccepted())
        MOpenGLRenderer::Start();
    MSDLVideo::Start(VideoRun);
    VideoStarted = true;
    PlatformServices.Previous = &MPlatformServices::Get();
    MPlatformServices::Set(&PlatformServices);
    if (Client->IsHDPIEnabled())
    {
        // X11 reports no backing scale: every screen has the configured factor, and the window
        // system's factor is the largest of them.
        ScreenFactor = MSDLVideo::ReadScaleFactor();
        DPIFactor = ScreenFactor;
        Client->SetIntegerScale(static_cast<int>(DPIFactor));
    }
}

MRectT<int> MWindowSystemSDL::GetControlScreenRect(MControl& control)
{
    MSDLWindowDescriptor* descriptor = FindDescriptor(control);
    if (!descriptor)
        return GetScreenRect(nullptr);
    SDL_Window* view = descriptor->GetView();
    const int display = view ? MSDL::GetWindowDisplayIndex(view) : -1;
    if (display < 0)
        return GetScreenRect(nullptr);
    return MWindowGeometry::FrameToPixels(UsableBounds(display), FromXPixels(DPIFactor), FromXPixels(descriptor->DPIFactor));
}

MRectT<int> MWindowSystemSDL::GetScreenRect(const MVector2DT<int>* point)
{
    if (point)
    {
        const int count = MSDL::GetNumVideoDisplays();
        for (int display = 0; display < count; ++display)
        {
            const MRectT<int> rect = MWindowGeometry::ScreenFrameToPixels(UsableBounds(display), FromXPixels(DPIFactor));
            if (point->X >= rect.Left && point->X <= rect.Right && point->Y >= rect.Top && point->Y <= rect.Bottom)
                return rect;
        }
    }
    return MWindowGeometry::ScreenFrameToPixels(UsableBounds(0), FromXPixels(DPIFactor));
}

void MWindowSystemSDL::SetGenerateEvents(bool first, bool second)
{
    GenerateEvents[0] = first;
    GenerateEvents[1] = second;
}

//==============================================================================
// Native windows

MSDLWindowDescriptor* MWindowSystemSDL::FindDescriptor(MControl& control)
{
    if (!Client)
        return nullptr;
    return dynamic_cast<MSDLWindowDescriptor*>(Client->GetTags(control).GetObject(DescriptorTag));
}

void MWindowSystemSDL::CreateWindowControl(MControl& control, const MStringT<60>& caption, bool, const MVector2DT<int>& position,
                                           const MVector2DT<int>& size, bool embedded, bool mainWindow)
{
    if (FindDescriptor(control))
        DestroyWindowControl(control);

    auto owned = std::make_unique<MSDLWindowDescriptor>();
    MSDLWindowDescriptor& descriptor = *owned;
    const double own = Client->GetDPIFactor(control);
    descriptor.DPIFactor = own > 0 ? own : DPIFactor;
    descriptor.MainWindow = mainWindow;
    descriptor.Embedded = embedded;

    // Positions round, sizes are cut, both at the window's factor: a window whose factor is the
    // screens' is as many X pixels as it has toolkit pixels, and shows its picture 1:1.
    const double inverse = 1.0 / FromXPixels(descriptor.DPIFactor);
    const int x = MWindowGeometry::Round(position.X * inverse);
    const int y = MWindowGeometry::Round(position.Y * inverse);
    const int width = std::max(1, MWindowGeometry::Cut(size.X * inverse));
    const int height = std::max(1, MWindowGeometry::Cut(size.Y * inverse));
    const std::string title = caption.GetSTDString();
    const MPointFrame frame{embedded ? 0 : x, embedded ? 0 : y, width, height};
    // A silent run never shows its windows: they paint in software, so that such a run loads no
    // OpenGL library and no driver.
    if (VideoRun == MSDLVideo::Run::Windowed && Client->IsGPUEnabled())
    {
        // While the renderer's probe has not answered, the window waits for nothing: it is made
        // for the software drawer and learns the answer when it is first shown (SettleDrawer).
        descriptor.DrawerPending = !IsSoftwareOpenGLAccepted() && !MSDLVideo::IsOffscreen() && MOpenGLRenderer::IsAsking();
        if (!descriptor.DrawerPending && IsOpenGLWorthUsing())
        {
            descriptor.View = MakeView(title.c_str(), frame, true);
            descriptor.OpenGL = descriptor.View != nullptr;
        }
    }
    if (descriptor.View)
    {
        MSDL::SetWindowData(descriptor.View, MSDLWindowData, &descriptor);
        MX11Support::WatchWindow(descriptor.View);
    }
    else
    {
        // Without OpenGL the window paints in software: it is never left blank. A silent run
        // makes it when it is first needed, which a run that only works never does.
        descriptor.ViewPending = true;
        descriptor.PendingTitle = title;
        descriptor.PendingFrame = frame;
        if (VideoRun == MSDLVideo::Run::Windowed)
            descriptor.GetView();
    }

    Client->GetTags(control).SetObject(DescriptorTag, std::move(owned));
    descriptor.Control = &control;
    descriptor.System = this;
    Descriptors.push_back(&descriptor);
    Client->SetHasSystemWindow(control, true);
}

bool MWindowSystemSDL::IsSoftwareOpenGLAccepted()
{
    const char* accept = std::getenv(SoftwareOpenGLVariable);
    return accept && std::strcmp(accept, "1") == 0;
}

bool MWindowSystemSDL::IsOpenGLWorthUsing()
{
    if (IsSoftwareOpenGLAccepted())
        return true;
    // Without a display nobody sees the windows, and no renderer of one can be asked.
    if (MSDLVideo::IsOffscreen())
        return false;
    // A renderer that cannot be asked (no OpenGL at all, a probe that failed) leaves the window to
    // the software drawer, as one whose OpenGL fails later does.
    return MOpenGLRenderer::Get() == MOpenGLRenderer::Kind::Accelerated;
}

void MWindowSystemSDL::SettleDrawer(MSDLWindowDescriptor& descriptor)
{
    if (!std::exchange(descriptor.DrawerPending, false) || !Client->IsGPUEnabled() || !IsOpenGLWorthUsing())
        return;
    // A window attached to this one as a dialog names this one's X window, which goes now: both
    // keep the software drawer then.
    for (const MSDLWindowDescriptor* other : Descriptors)
        if (other->SheetParent == descriptor.Control)
            return;
    // Nobody has seen the window yet: it is made again for OpenGL, in its place, size and title.
    SDL_Window* view = MakeView(MSDL::GetWindowTitle(descriptor.View), GetFrame(descriptor.View), true);
    if (!view)
        return;
    MSDL::SetWindowData(descriptor.View, MSDLWindowData, nullptr);
    MX11Support::UnwatchWindow(descriptor.View);
    MSDL::DestroyWindow(descriptor.View);
    descriptor.View = view;
    descriptor.OpenGL = true;
    descriptor.BackBuffer = MBitmap();
    MSDL::SetWindowData(view, MSDLWindowData, &descriptor);
    MX11Support::WatchWindow(view);
}

void MWindowSystemSDL::DestroyWindowControl(MControl& control)
{
    // The record's destructor does the rest.
    if (FindDescriptor(control))
        Client->GetTags(control).Remove(DescriptorTag);
}

void MWindowSystemSDL::Forget(MSDLWindowDescriptor& descriptor) noexcept
{
    std::erase(Descriptors, &descriptor);
    if (ActiveWindow == descriptor.Control)
        ActiveWindow = nullptr;
    if (ClosingPressWindow == descriptor.Control)
        ClosingPressWindow = nullptr;
    std::erase(ActivatedWhileLosing, descriptor.Control);
    // Destroying the window ends a grab it held; the next popup, if any, takes it, or the buttons
    // held are matched as the chain's grab ends.
    if (GrabWindow == descriptor.Control || ReleaseHoldWindow == descriptor.Control)
    {
        if (ReleaseHoldWindow == descriptor.Control)
        {
            ReleaseHoldWindow = nullptr;
            ReleasePending = true;
        }
        MCatchAllGuard(MStringT<60>("MWindowSystemSDL::Forget"), [this] { UpdatePointerGrab(); });
    }
}

void MWindowSystemSDL::InitializeWindowControl(MControl&)
{
}

double MWindowSystemSDL::GetDPIFactor(MControl& control)
{
    if (!Client || !Client->IsHDPIEnabled())
        return DPIFactor;
    if (MSDLWindowDescriptor* descriptor = FindDescriptor(control))
        return descriptor->DPIFactor;
    const double own = Client->GetDPIFactor(control);
    return own > 0 ? own : DPIFactor;
}

double MWindowSystemSDL::GetDPIFactorOfCurrentScreen(MControl&)
{
    if (!Client || !Client->IsHDPIEnabled())
        return DPIFactor;
    return ScreenFactor;
}

void MWindowSystemSDL::UpdateDPIFactor(MControl& control, bool force)
{
    MSDLWindowDescriptor* descriptor = FindDescriptor(control);
    if (!Client || !Client->IsHDPIEnabled() || !descriptor)
        return;
    const double previous = descriptor->DPIFactor;
    const double current = ScreenFactor;
    if (current <= 0 || (!force && std::fabs(current - previous) < 1e-10))
        return;
    descriptor->DPIFactor = current;
    Client->SetDPIFactor(control, current);
    descriptor->ChangingDPI = true;
    Client->DPIChanged(control, previous, current);
    // The handler may have destroyed the window.
    if (MSDLWindowDescriptor* still = FindDescriptor(control))
        still->ChangingDPI = false;
}

void MWindowSystemSDL::PrepareChangeStyle(MControl& control)
{
    if (FindDescriptor(control))
        ShowArrow();
}

void MWindowSystemSDL::SetParent(MControl&, MControl*, bool)
{
}

void MWindowSystemSDL::SetSystemParent(MControl& control, void* parentView, void*)
{
    MSDLWindowDescriptor* descriptor = FindDescriptor(control);
    if (!descriptor || !descriptor->GetView())
        return;
    if (parentView)
    {
        if (!MSDLIsShown(descriptor->View))
            SettleDrawer(*descriptor);
        descriptor->Embedded = true;
        MX11Support::Reparent(descriptor->GetView(), reinterpret_cast<unsigned long>(parentView));
        MSDL::ShowWindow(descriptor->GetView());
        UpdateDPIFactor(control, false);
    }
    else
    {
        MSDL::HideWindow(descriptor->GetView());
        MX11Support::Reparent(descriptor->GetView(), 0);
    }
}

void* MWindowSystemSDL::GetSystemHandle(MControl& control)
{
    MSDLWindowDescriptor* descriptor = FindDescriptor(control);
    return descriptor && !descriptor->Embedded ? descriptor->GetView() : nullptr;
}

void* MWindowSystemSDL::GetSystemViewHandle(MControl& control)
{
    MSDLWindowDescriptor* descriptor = FindDescriptor(control);
    return descriptor ? descriptor->GetView() : nullptr;
}

bool MWindowSystemSDL::IsVisible(MControl& control)
{
    MSDLWindowDescriptor* descriptor = FindDescriptor(control);
    return descriptor && MSDLIsShown(descriptor->View);
}

void MWindowSystemSDL::SetCaption(MControl& control)
{
    MSDLWindowDescriptor* descriptor = FindDescriptor(control);
    if (descriptor && !descriptor->Embedded)
        MSDL::SetWindowTitle(descriptor->GetView(), Client->GetCaptionText(control).GetSTDString().c_str());
}

void MWindowSystemSDL::SetPosition(MControl& control, const MVector2DT<int>& position)
{
    MSDLWindowDescriptor* descriptor = FindDescriptor(control);
    if (descriptor && !descriptor->Embedded)
    {
        const MVector2DT<int> place = MWindowGeometry::PositionToPoints(position, FromXPixels(DPIFactor));
        MSDL::SetWindowPosition(descriptor->GetView(), place.X, place.Y);
    }
    if (Client)
        Client->StoreWindowPosition(control, position);
}

void MWindowSystemSDL::SetPositionAndSize(MControl& control, const MRectT<int>& rect)
{
    MSDLWindowDescriptor* descriptor = FindDescriptor(control);
    if (!descriptor)
        return;
    const MPointFrame frame = MWindowGeometry::RectToPoints(rect, FromXPixels(DPIFactor), FromXPixels(descriptor->DPIFactor));
    const MPointFrame current = GetFrame(descriptor->GetView());
    if (!descriptor->Embedded && (frame.X != current.X || frame.Y != current.Y))
        MSDL::SetWindowPosition(descriptor->GetView(), frame.X, frame.Y);
    if (frame.Width != current.Width || frame.Height != current.Height)
        MSDL::SetWindowSize(descriptor->GetView(), std::max(1, frame.Width), std::max(1, frame.Height));
}

MRectT<int> MWindowSystemSDL::GetPositionAndSize(MControl& control)
{
    MSDLWindowDescriptor* descriptor = FindDescriptor(control);
    if (descriptor && !descriptor->Embedded)
        return MWindowGeometry::FrameToPixels(GetFrame(descriptor->GetView()), FromXPixels(DPIFactor), FromXPixels(descriptor->DPIFactor));
    const MVector2DT<int> size = Client ? Client->GetClientSize(control) : MVector2DT<int>();
    return {0, 0, size.X - 1, size.Y - 1};
}

bool MWindowSystemSDL::StartWindowMoving(MControl& control)
{
    MSDLWindowDescriptor* descriptor = FindDescriptor(control);
    // A window manager takes the pointer for the move, which an open popup chain holds: the core
    // moves a window of the chain itself.
    if (!descriptor || descriptor->Embedded || !descriptor->LeftPressDispatching || BelongsToPopupChain(control))
        return false;
    int x = 0, y = 0;
    ReadGlobalPointer(x, y);
    return MX11Support::StartMove(descriptor->GetView(), x, y);
}

void MWindowSystemSDL::Maximize(MControl& control)
{
    MSDLWindowDescriptor* descriptor = FindDescriptor(control);
    if (!descriptor || descriptor->Embedded || descriptor->Maximized)
        return;
    descriptor->Maximized = true;
    descriptor->RestoreRect = GetPositionAndSize(control);
    MControl* window = Client->GetWindowControl(control);
    const MRectT<int> screen = window ? GetControlScreenRect(*window) : GetScreenRect(nullptr);
    Client->SetWindowPositionAndSize(control, screen);
}

void MWindowSystemSDL::UnMaximize(MControl& control)
{
    MSDLWindowDescriptor* descriptor = FindDescriptor(control);
    if (!descriptor || descriptor->Embedded)
        return;
    if (MSDL::GetWindowFlags(descriptor->GetView()) & SDL_WINDOW_MINIMIZED)
    {
        MSDL::RestoreWindow(descriptor->GetView());
        MSDL::RaiseWindow(descriptor->GetView());
        descriptor->Maximized = false;
        return;
    }
    if (!descriptor->Maximized)
        return;
    descriptor->Maximized = false;
    if (!descriptor->RestoreRect.IsEmpty())
        Client->SetWindowPositionAndSize(control, descriptor->RestoreRect);
}

void MWindowSystemSDL::Minimize(MControl& control)
{
    MSDLWindowDescriptor* descriptor = FindDescriptor(control);
    if (descriptor && !descriptor->Embedded)
        MSDL::MinimizeWindow(descriptor->GetView());
}

bool MWindowSystemSDL::IsMaximized(MControl& control)
{
    MSDLWindowDescriptor* descriptor = FindDescriptor(control);
    return descriptor && descriptor->Maximized;
}

bool MWindowSystemSDL::IsMinimized(MControl& control)
{
    MSDLWindowDescriptor* descriptor = FindDescriptor(control);
    return descriptor && !descriptor->Embedded && (MSDL::GetWindowFlags(descriptor->GetView()) & SDL_WINDOW_MINIMIZED) != 0;
}

void MWindowSystemSDL::Show(MControl& control)
{
    MSDLWindowDescriptor* descriptor = FindDescriptor(control);
    if (!descriptor || descriptor->Gone)
        return;
    if (descriptor->Embedded)
    {
        AttachSheets = true;
        return;
    }
    if (!MSDLIsShown(descriptor->View))
        SettleDrawer(*descriptor);
    if (Client->IsShownModally(control))
    {
        // A modal window is attached to (X11: transient for) the topmost window of its owner
        // chain, unless it is the main window, no main window has been shown modally yet, or
        // that window has a dialog attached already.
        const MRectT<int> place = GetPositionAndSize(control);
        descriptor->SheetParent = nullptr;
        if (descriptor->MainWindow)
            AttachSheets = true;
        else if (AttachSheets)
        {
            MControl* top = &control;
            while (MControl* owner = Client->GetOwnerWindow(*top))
                top = owner;
            MSDLWindowDescriptor* parent = top != &control ? FindDescriptor(*top) : nullptr;
            for (MSDLWindowDescriptor* other : Descriptors)
                if (parent && other != descriptor && other->SheetParent == top && MSDLIsShown(other->View))
                    parent = nullptr;
            if (parent && !parent->Embedded && MSDL::SetWindowModalFor(descriptor->GetView(), parent->GetView()) == 0)
                descriptor->SheetParent = top;
        }
        descriptor->Sheet = true;
        Client->SetWindowPosition(control, {place.Left, place.Top});
    }
    else
        descriptor->Sheet = false;

    if (MControl* window = Client->GetWindowControl(control))
        UpdateDPIFactor(*window, true);
    // The DPI handler may have destroyed the window.
    descriptor = FindDescriptor(control);
    if (!descriptor)
        return;
    const MVector2DT<int> size = Client->GetClientSize(control);
    const MRectT<int> whole{0, 0, size.X - 1, size.Y - 1};
    // A window mapped before its first frame is painted shows black (or what lay below) for as
    // long as that frame takes, the first frame of OpenGL most of all (shaders, textures). So the
    // frame is painted before the window maps, and the server fills the window with the frame's
    // colour until the frame itself arrives: at once for a software window, whose frame is
    // presented as it maps; an OpenGL window, ready by then, paints again on the screen.
    const bool mapping = !MSDLIsShown(descriptor->View);
    if (mapping)
    {
        descriptor->Dirty = whole;
        MColor colour;
        if (descriptor->OpenGL && PaintOpenGL(*descriptor, false))
        {
            descriptor = FindDescriptor(control);
            if (!descriptor)
                return;
            MDrawerOpenGL& drawer = descriptor->DrawerOpenGL;
            colour = drawer.ReadPixel({drawer.GetWidth() / 2, drawer.GetHeight() / 2});
        }
        else
        {
            PaintWindow(*descriptor);
            descriptor = FindDescriptor(control);
            if (!descriptor)
                return;
            const MBitmap& frame = descriptor->BackBuffer;
            if (!frame.IsEmpty())
                colour = frame.Pixel(frame.GetWidth() / 2, frame.GetHeight() / 2);
        }
        MX11Support::SetBackground(descriptor->GetView(), colour.R, colour.G, colour.B);
    }
    MSDL::ShowWindow(descriptor->GetView());
    MSDL::RaiseWindow(descriptor->GetView());
    if (mapping && !descriptor->OpenGL && descriptor->BackBuffer.Size == size)
        Present(*descriptor, whole);
    else
    {
        // Painted whole now when it maps, else when the loop next paints (or at once through Update).
        descriptor->Dirty = whole;
        if (mapping)
        {
            PaintWindow(*descriptor);
            descriptor = FindDescriptor(control);
            if (!descriptor)
                return;
        }
    }
    UpdatePointerGrab();
    SetActiveWindow(&control, false);
}

void MWindowSystemSDL::Hide(MControl& control)
{
    MSDLWindowDescriptor* descriptor = FindDescriptor(control);
    if (!descriptor)
        return;
    if (!descriptor->Embedded)
    {
        descriptor->Sheet = false;
        descriptor->SheetParent = nullptr;
        HideNative(*descriptor);
    }
    descriptor->ScaleCheck = true;
}

void MWindowSystemSDL::Activate(MControl& control)
{
    if (Losing)
    {
        if (std::find(ActivatedWhileLosing.begin(), ActivatedWhileLosing.end(), &control) == ActivatedWhileLosing.end())
            ActivatedWhileLosing.push_back(&control);
        return;
    }
    MSDLWindowDescriptor* descriptor = FindDescriptor(control);
    if (!descriptor || (!descriptor->Embedded && !MSDLIsShown(descriptor->View)))
        return;
    if (!descriptor->Embedded)
    {
        MSDL::RaiseWindow(descriptor->GetView());
        RaiseOwnedPopups(control);
    }
    SetActiveWindow(&control, true);
}

void MWindowSystemSDL::RaiseOwnedPopups(MControl& owner)
{
    // Down from the owner through the windows each raised one owns: every window goes up after
    // the window it belongs to, and once at most, whatever order the windows were made in.
    std::vector<MControl*> raised{&owner};
    const auto isRaised = [&raised](MControl* window) { return std::find(raised.begin(), raised.end(), window) != raised.end(); };
    for (bool more = true; more;)
    {
        more = false;
        for (MSDLWindowDescriptor* descriptor : Descriptors)
        {
            MControl& window = *descriptor->Control;
            if (descriptor->Embedded || !MSDLIsShown(descriptor->View) || isRaised(&window) ||
                !isRaised(Client->GetOwnerWindow(window)) || !BelongsToPopupChain(window))
                continue;
            MX11Support::Raise(descriptor->GetView());
            raised.push_back(&window);
            more = true;
        }
    }
}

MControl* MWindowSystemSDL::GetActiveWindow()
{
    return ActiveWindow;
}

//==============================================================================
// Privileged programs and the quit routing

int MWindowSystemSDL::RunWithPrivileges(const std::vector<std::string>& command, const char* logPath)
{
    return MPrivilegedRunner().Run(command, logPath);
}

void MWindowSystemSDL::SetAppIconVisible(bool visible)
{
    if (visible)
        QuitRoutingInstalled = true;
}

void MWindowSystemSDL::QuitRequested()
{
    if (!QuitRoutingInstalled)
    {
        MainLoopStopped = true;
        return;
    }
    // The callback decides; the request itself ends nothing. A copy survives the callback
    // replacing itself.
    if (std::function<void()> callback = GetQuitCallback())
        MCatchAllGuard(MStringT<60>("MWindowSystemSDL::QuitRequested"), callback);
}

void SetMacQuitCallback(std::function<void()> callback)
{
    std::function<void()> previous = std::exchange(GetQuitCallback(), std::move(callback));
}

void MWindowSystemSDL::Services::ShowMessageBox(const MStringT<60>& text)
{
    // Without a display (offscreen) the console default reports the text.
    const std::string message = text.GetSTDString();
    if (MSDLVideo::IsOffscreen() || MSDL::ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, "", message.c_str(), nullptr) != 0)
        Previous->ShowMessageBox(text);
}
