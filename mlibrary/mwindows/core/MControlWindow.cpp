/*
 * Lets a control act as a native top-level window: it keeps the control's own flags, position and
 * size and passes the native side to MWindowSystem. MakeWindow prepares the control and
 * CreateSystemWindow registers it, hidden, after which Show, ShowModal or DoModal can open it.
 * OwnerWindow and ModalChildren link the windows into a tree: closing and hiding run down it,
 * popup searches run up it. Screen rectangles are inclusive, so a width is Right - Left + 1. A
 * mouse drag runs from StartMove or StartResize through ProcessMouseMoveForResizeMove to
 * FinishResizeMove, and these share DragStart, DragStartSize and ResizeMode.
 */
#include "mwindows/core/MControl.h"

#include "kernel/MException.h"
#include "platform/MWindowSystem.h"
#include "mwindows/core/MControl_p.h"
#include "mwindows/core/MRenderer.h"
#include "mwindows/styles/MStyle.h"
#include "mwindows/styles/MWindows.h"

#include <algorithm>
#include <cmath>

//==============================================================================
// Top-level windows: the native window, owners, modal loops and popups, closing, placement on
// the screen, and the interactive move and resize with the mouse.
//==============================================================================

using namespace MControlDetail;

namespace
{
/**
 * Holds CloseModalWindowsOnDeactivation off while a window is being shown. The window system saw
 * the window shown without it: it is told when the switch is back, so that a popup is one for the
 * window system too (it sees presses outside the program) from the moment it is open.
 */
class DeactivationCloseHeldOff
{
public:
    // Saved takes the flag in the initializer list, before the body clears it, so nested holders
    // each put back the value they found.
    explicit DeactivationCloseHeldOff(MControl& window)
        : Window(window), Saved(window.WindowFlags.CloseModalWindowsOnDeactivation)
    {
        window.WindowFlags.CloseModalWindowsOnDeactivation = false;
    }
    DeactivationCloseHeldOff(const DeactivationCloseHeldOff&) = delete;
    DeactivationCloseHeldOff& operator=(const DeactivationCloseHeldOff&) = delete;
    ~DeactivationCloseHeldOff()
    {
        Window.WindowFlags.CloseModalWindowsOnDeactivation = Saved;
        if (MWindowSystem* windowSystem = GetNativeWindowSystem(Window))
            windowSystem->UpdatePopupState(Window);
    }

private:
    MControl& Window;
    bool Saved;
};

/**
 * The window, met walking up from `start`, is an open popup: one that closes on deactivation,
 * shown unless it is `start` itself (a popup counts from the moment it is shown).
 */
bool IsOpenPopupOf(const MControl& window, const MControl& start)
{
    return window.WindowFlags.CloseModalWindowsOnDeactivation && (&window == &start || window.IsWindowVisible());
}

/** Sets a module's exclusive window for a scope and restores the previous one, also on an exception. */
class ExclusiveWindowScope
{
public:
    // A null module makes both ends of the scope do nothing, so callers can pass Module without
    // testing it.
    ExclusiveWindowScope(MWindowsModule* module, MControl* window) : Module(module)
    {
        if (Module == nullptr)
            return;
        Saved = Module->ExclusiveWindow;
        Module->ExclusiveWindow = window;
    }
    ExclusiveWindowScope(const ExclusiveWindowScope&) = delete;
    ExclusiveWindowScope& operator=(const ExclusiveWindowScope&) = delete;
    ~ExclusiveWindowScope()
    {
        if (Module != nullptr)
            Module->ExclusiveWindow = Saved;
    }

private:
    MWindowsModule* Module;
    MControl* Saved = nullptr;
};
} // namespace

//==============================================================================
// Native windows

void MControl::MakeWindow(MControl* owner, const MStringT<60>& caption, bool style, MVector2DT<int> position,
                          MVector2DT<int> size, bool hosted, bool mainWindow)
{
    // Stays null unless the window of `owner` is native and not a root; in that case the new
    // window is created without an owner.
    MControl* ownerWindow = nullptr;
    if (owner != nullptr && owner->Window->Flags.HasSystemWindow && !owner->Window->Flags.IsRoot)
    {
        ownerWindow = owner->Window;
        if (ownerWindow->Style != nullptr)
            SetStyle(ownerWindow->Style->GetStyleForWindow(*ownerWindow));
    }

    // From here on the control is its own top-level window, so calls that go through Window reach
    // this object and no longer a former parent.
    Window = this;
    WindowFlags.Movable = true;
    if (WindowFlags.AutoDetectResizability)
    {
        WindowFlags.ResizableX = true;
        WindowFlags.ResizableY = true;
    }
    Flags.TabStop = false;
    Flags.Modal = false;

    if (ControlType != MControlType::Empty && ControlType != MControlType::NoBackground &&
        ControlType != MControlType::Menu)
        ControlType = MControlType::Window;
    if (CaptionType == MCaptionType::None)
        CaptionType = MCaptionType::Large;

    // One positive coordinate is enough for the position to count; with (0, 0) both the position
    // and the size passed in are ignored. A width below 2 keeps the present Size: position (0, 40)
    // with size (1, 300) moves the window and leaves its size alone. The height is not tested,
    // only raised to at least 1 after the style has converted it.
    if (position.X > 0 || position.Y > 0)
    {
        Position = position;
        if (size.X >= 2)
        {
            MStyle* windowStyle = GetStyle();
            const int width = windowStyle != nullptr ? windowStyle->ConvertStandardX(size.X) : size.X;
            const int height = windowStyle != nullptr ? windowStyle->ConvertStandardY(size.Y) : size.Y;
            Size = MVector2DT<int>(std::max(width, 1), std::max(height, 1));
        }
    }
    CreateSystemWindow(caption, style, Position, Size, ownerWindow, hosted, mainWindow);
}

void MControl::CreateSystemWindow(const MStringT<60>& caption, bool style, MVector2DT<int> position,
                                  MVector2DT<int> size, MControl* owner, bool hosted, bool mainWindow)
{
    CaptionText = caption;
    const int step = MWindows::Instance != nullptr ? MWindows::Instance->WindowSizeStep : 1;
    // Raises an extent to at least 16 and then up to a multiple of the step. With a step of 8, 10
    // becomes 16 and 101 becomes (101 + 7) / 8 * 8 = 104. The result goes to the window system
    // only; Size is not written here.
    auto raise = [step](int extent) {
        extent = std::max(extent, 16);
        if (step > 1)
            extent = (extent + step - 1) / step * step;
        return extent;
    };
    size = MVector2DT<int>(raise(size.X), raise(size.Y));
    if (MWindowSystem* windowSystem = GetWindowSystem())
        windowSystem->CreateWindowControl(*this, caption, style, position, size, hosted, mainWindow);
    WindowFlags.HostedView = hosted;
    // A window that is created again keeps the renderer it already has.
    if (Renderer == nullptr)
        Renderer = std::make_unique<MRenderer_MBitmap>(256);
    // DestroySystemWindow leaves OwnerWindow set although it takes the window off the owner's
    // list. Without this reset, creating the window again under the same owner would make
    // SetParentWindow return early, and the window would be missing from ModalChildren.
    // HasSystemWindow has to be set before that call too, or the window system is not told about
    // the owner.
    OwnerWindow = nullptr;
    Flags.HasSystemWindow = true;
    SetParentWindow(owner);
    Flags.Visible = false;
    if (MWindows::Instance != nullptr)
        MWindows::Instance->Windows.Add(this);
}

void MControl::DestroySystemWindow()
{
    // A second call does nothing. The flag is cleared before the native window goes, so methods
    // that test it, such as Hide and EndModal, already return early while the window system is
    // destroying it.
    if (!Flags.HasSystemWindow)
        return;
    Flags.HasSystemWindow = false;
    if (MWindows::Instance != nullptr)
        RemoveFirst(MWindows::Instance->Windows, this);
    if (OwnerWindow != nullptr)
        RemoveFirst(OwnerWindow->ModalChildren, this);
    if (MWindowSystem* windowSystem = GetWindowSystem())
        windowSystem->DestroyWindowControl(*this);
}

void MControl::SetParentWindow(MControl* owner)
{
    // Any control may be passed, since its top-level window becomes the owner; null detaches the
    // window. Setting the present owner again changes nothing, not even the style.
    MControl* const newOwner = owner != nullptr ? owner->Window : nullptr;
    if (newOwner == OwnerWindow)
        return;
    if (OwnerWindow != nullptr)
        RemoveFirst(OwnerWindow->ModalChildren, this);
    OwnerWindow = newOwner;
    // OwnerWindow is set in any case, but the owner lists this window only if MWindows accepts it
    // as a valid window. Closing or hiding an owner reaches just the windows on its list.
    if (newOwner != nullptr && MWindows::Instance != nullptr && MWindows::Instance->IsValidWindow(newOwner))
        newOwner->ModalChildren.Add(this);
    SetStyle(newOwner);
    if (Flags.HasSystemWindow)
        if (MWindowSystem* windowSystem = GetWindowSystem())
            windowSystem->SetParent(*this, newOwner, WindowFlags.Bit19);
}

void MControl::SetSystemParent(void* parentView, void* extra)
{
    if (Flags.HasSystemWindow)
        if (MWindowSystem* windowSystem = GetWindowSystem())
            windowSystem->SetSystemParent(*this, parentView, extra);
    // The flag follows `parentView` even without a native window. While it is set, the left and
    // top borders cannot be dragged, ApplyResize changes the size but not the position, and
    // IsMinimizable returns false.
    WindowFlags.HasSystemParent = parentView != nullptr;
}

//==============================================================================
// Showing, modality and closing

void MControl::ShowModal()
{
    // Returns as soon as the window is shown. Modeless records that no loop runs for it, so
    // EndModal and Close store the result and close the window directly instead of asking the
    // window system to end a loop.
    Flags.Modal = true;
    WindowFlags.Modeless = true;
    ModalResult = MModalValue::None;
    DeactivationCloseHeldOff heldOff(*this);
    Show();
}

MModalValue::Enum MControl::DoModal()
{
    // Blocks until the window system's modal loop ends. A control without a native window cannot
    // be shown, so the caller gets Cancel at once.
    if (!Flags.HasSystemWindow)
        return MModalValue::Cancel;
    {
        // A nested modal loop must be able to reach its own window: no other window stays exclusive.
        ExclusiveWindowScope exclusive(Module, nullptr);
        Flags.Modal = true;
        WindowFlags.Modeless = false;
        ModalResult = MModalValue::None;
        {
            // The inner scope ends before the loop starts, so a popup closes on deactivation again
            // while its loop runs and only the showing itself is protected.
            DeactivationCloseHeldOff heldOff(*this);
            Show();
        }
        if (MWindowSystem* windowSystem = GetWindowSystem())
            windowSystem->DoModal(*this);
        WindowFlags.Shown = false;
        Flags.Modal = false;
        Hide();
        // A popup owner whose chain closed while this loop ran keeps the result it closed with
        // and is not activated again.
        if (OwnerWindow != nullptr &&
            !(OwnerWindow->WindowFlags.CloseModalWindowsOnDeactivation && !OwnerWindow->IsWindowVisible()))
        {
            // An owner whose own modal loop still runs keeps a result it was given meanwhile: its
            // loop was stopped with it and returns it once this one has returned.
            if (!OwnerWindow->Flags.Modal || OwnerWindow->WindowFlags.Modeless)
                OwnerWindow->ModalResult = MModalValue::None;
            OwnerWindow->Activate();
        }
    }
    return ModalResult;
}

void MControl::EndModal(MModalValue::Enum value)
{
    if (!Flags.HasSystemWindow)
        return;
    // With a running loop this only asks the window system to end it; DoModal hides the window and
    // activates the owner after the loop has returned. In the other cases no loop is there to do
    // that, so the result is stored and the window closed here.
    if (Flags.Modal && !WindowFlags.Modeless)
    {
        if (MWindowSystem* windowSystem = GetWindowSystem())
            windowSystem->EndModal(*this, value);
        return;
    }
    ModalResult = value;
    CloseWindow();
}

void MControl::Close()
{
    // Closing may hide, re-activate or end loops of other windows: work on a copy of the list.
    MPointerList<MControl> owned = ModalChildren;
    for (MControl* child : owned)
        child->Close();
    // Three cases follow once the owned windows are closed: a window that is not modal just
    // closes, one with a running loop has that loop ended with Cancel, and one from ShowModal gets
    // Cancel as its result and closes directly.
    if (!Flags.Modal)
        CloseWindow();
    else if (!WindowFlags.Modeless)
    {
        if (Flags.HasSystemWindow)
            if (MWindowSystem* windowSystem = GetWindowSystem())
                windowSystem->EndModal(*this, MModalValue::Cancel);
    }
    else if (Flags.HasSystemWindow)
    {
        ModalResult = MModalValue::Cancel;
        CloseWindow();
    }
}

bool MControl::CanClose()
{
    if (!WindowFlags.ConfirmClose)
        return true;
    MControlServices* services = MControlServices::Get();
    // Without the dialog nobody can be asked: the window stays open rather than close unconfirmed.
    return services != nullptr &&
           services->ShowYesNo(*this, "Are you sure you want to close the application?", 0x18, true, MStringT<60>(),
                               false);
}

void MControl::CloseWindow()
{
    // Owned windows close first, even if this window is already hidden. The Visible test below
    // then ends the call, so OnClose does not run again for a window that has been closed before.
    MPointerList<MControl> owned = ModalChildren;
    for (MControl* child : owned)
        child->CloseWindow();
    if (!Flags.Visible)
        return;
    Hide();
    WindowFlags.Shown = false;
    if (OwnerWindow != nullptr)
        OwnerWindow->Activate();
    // Has to come after Hide: this window must no longer count as visible when the check for
    // remaining visible windows decides whether the program ends.
    if (MWindows::Instance != nullptr && MWindows::Instance->EndOnLastWindow &&
        !MWindows::Instance->IsThereVisibleWindow())
        if (MWindowSystem* windowSystem = GetWindowSystem())
            windowSystem->EndMWindows();
    ExecuteOnClose();
}

bool MControl::ExecuteOnClose()
{
    MOnNotifyParams params;
    params.Sender = this;
    // CloseWindow ignores this result. The window is hidden by then, so a handler cannot keep it
    // open through its return value.
    return OnClose.Execute(MEventProcessor::Global, params);
}

void MControl::Hide()
{
    if (!Flags.HasSystemWindow)
        return;
    Flags.Modal = false;
    // The state is saved while the window is still shown. With SaveOnlyIfAccepted, a ModalResult
    // of Cancel or any value ordered after it skips the saving, while None and the values before
    // Cancel save. New results must therefore be placed in MModalValue with this comparison in
    // mind.
    if (IsTopLevel() && WindowFlags.AutoSaveState &&
        !(WindowFlags.SaveOnlyIfAccepted && ModalResult >= MModalValue::Cancel))
        SaveState();
    MPointerList<MControl> owned = ModalChildren;
    for (MControl* child : owned)
        child->Hide();
    ReleaseCapture();
    if (MWindowSystem* windowSystem = GetWindowSystem())
        windowSystem->Hide(*Window);
    Flags.Visible = false;
    NotifyHide();
}

MControl* MControl::GetModalChild() const
{
    // Searches depth first and tests a child before its own children, so the result is the
    // outermost modal window of a branch. Children that are hidden or not modal are passed
    // through, and a visible modal window below them is still found.
    for (MControl* child : ModalChildren)
    {
        if (child->Flags.Modal && child->IsVisible())
            return child;
        if (MControl* deeper = child->GetModalChild())
            return deeper;
    }
    return nullptr;
}

MControl* MControl::GetTopLevelModalChild() const
{
    // An exclusive window takes precedence over the owner chain. DoModal clears it for its
    // duration for that reason, and FlushMessagesOfThisWindow sets it to the window being flushed.
    if (Module != nullptr && Module->ExclusiveWindow != nullptr)
        return Module->ExclusiveWindow;
    return FindInnermostModalWindow();
}

MControl* MControl::FindOpenPopup() const
{
    // The visitor stops at the first match, which gives the nearest popup, this window included.
    // If popup C belongs to popup B and B to the ordinary window A, the call on C returns C.
    MControl* popup = nullptr;
    VisitOwners(this, [this, &popup](MControl& window) {
        if (IsOpenPopupOf(window, *this))
            popup = &window;
        return popup != nullptr;
    });
    return popup;
}

MControl* MControl::FindPopupChainRoot() const
{
    // The visitor never stops the walk, so each match replaces the one before and the outermost
    // open popup remains. If popup C belongs to popup B and B to the ordinary window A, the call
    // on C returns B. An owner in between that is no popup does not end the search.
    MControl* root = nullptr;
    VisitOwners(this, [this, &root](MControl& window) {
        if (IsOpenPopupOf(window, *this))
            root = &window;
        return false;
    });
    return root;
}

bool MControl::IsInPopupChain(const MControl* control) const
{
    // Tests whether this window is the control's own window or one of its owners. No popup flag is
    // looked at, so it holds for ordinary windows as well; a null control gives false.
    bool found = false;
    if (control != nullptr)
        VisitOwners(control->Window, [this, &found](MControl& window) {
            found = &window == this;
            return found;
        });
    return found;
}

MControl* MControl::FindInnermostModalWindow() const
{
    // From the first modal window up the owner chain (or the last one of the chain) down to the
    // innermost modal window shown over it.
    const MControl* start = this;
    // Say main window M owns modal dialog D, which owns modal dialog E. From M the walk stays at M
    // and goes down through D to E; from D, already modal, it also gives E. From E there is
    // nothing further down, so the result is null: no modal window lies over it.
    while (!start->Flags.Modal && start->OwnerWindow != nullptr)
        start = start->OwnerWindow;
    MControl* innermost = nullptr;
    for (MControl* child = start->GetModalChild(); child != nullptr; child = child->GetModalChild())
        innermost = child;
    return innermost;
}

void MControl::FlushMessagesOfThisWindow()
{
    MCatchAllGuard("MControl::FlushMessagesOfThisWindow", [this] {
        // During the flush, GetTopLevelModalChild returns this window for controls of the same
        // module. The scope ends inside the guarded lambda, so the previous exclusive window is
        // back even when the flush throws.
        ExclusiveWindowScope exclusive(Module, this);
        if (MWindowSystem* windowSystem = GetNativeWindowSystem(*this))
            windowSystem->FlushMessages(*Window);
    });
}

bool MControl::IsMinimizable() const
{
    // Goes up to the owner only from a modal window, so the first window that is not modal is the
    // last one checked. A modal dialog over a window with a system parent is thus not minimizable
    // either.
    for (const MControl* window = Window; window != nullptr;
         window = window->Flags.Modal ? window->OwnerWindow : nullptr)
        if (window->WindowFlags.HasSystemParent)
            return false;
    return true;
}

bool MControl::IsMaximized() const
{
    MWindowSystem* windowSystem = GetNativeWindowSystem(*this);
    return windowSystem != nullptr && windowSystem->IsMaximized(*Window);
}

void MControl::Maximize()
{
    SetMaximized(true);
}

void MControl::UnMaximize()
{
    SetMaximized(false);
}

void MControl::SetMaximized(bool maximized)
{
    MWindowSystem* windowSystem = GetNativeWindowSystem(*this);
    // One resizable axis is enough, and the same condition applies to restoring the window.
    if (windowSystem == nullptr || !(WindowFlags.ResizableX || WindowFlags.ResizableY))
        return;
    // The capture is given up and the drag state below cleared, so that a move or resize in
    // progress does not go on with coordinates from before the size changed.
    windowSystem->SetMouseCapture(*Window, false);
    if (maximized)
        windowSystem->Maximize(*Window);
    else
        windowSystem->UnMaximize(*Window);
    ResizeMode = 0;
    WindowFlags.MoveMode = false;
}

//==============================================================================
// Placing windows

void MControl::MoveToScreenCenter()
{
    MWindowSystem* windowSystem = GetWindowSystem();
    if (windowSystem == nullptr)
        return;
    // An owned window is centred on the screen of its owner, not on the owner itself. On a screen
    // from 0 to 1919 the centre is 959, so a window 800 wide starts at 959 - 400 = 559; one 2000
    // wide would start below 0 and is put at 0.
    const MRectT<int> screen =
        OwnerWindow != nullptr ? windowSystem->GetControlScreenRect(*OwnerWindow) : windowSystem->GetScreenRect(nullptr);
    const MVector2DT<int> size = GetCurrentSize();
    const int centreX = (screen.Left + screen.Right) / 2;
    const int centreY = (screen.Top + screen.Bottom) / 2;
    const int x = centreX > size.X / 2 ? centreX - size.X / 2 : 0;
    const int y = centreY > size.Y / 2 ? centreY - size.Y / 2 : 0;
    if (Flags.HasSystemWindow)
        windowSystem->SetPosition(*this, MVector2DT<int>(x, y));
}

void MControl::PlaceWindowOverControl(MControl& anchor, bool below)
{
    WindowFlags.MoveToScreenCenter = false;
    WindowFlags.SaveWindowPos = false;
    // The size has to be known before the position is worked out, because the window is centred on
    // the anchor by its width.
    DetectMinimalSize();
    Flags.SizeDetected = true;

    MWindowSystem* windowSystem = GetWindowSystem();
    MVector2DT<int> origin(0, 0);
    // The same cursor position, once on the screen and once inside the anchor's window, gives that
    // window's origin by subtraction: (500, 400) minus (120, 80) puts it at (380, 320). Without a
    // native window system the origin stays (0, 0).
    if (MWindowSystem* anchorSystem = GetNativeWindowSystem(anchor))
        origin = anchorSystem->GetMouseCursorPos() - anchorSystem->GetWindowMouseCursorPos(*anchor.Window);

    const MVector2DT<int> size = GetCurrentSize();
    const MVector2DT<int> anchorSize = anchor.GetCurrentSize();
    // For an origin of 380 and an anchor 100 wide at 20, a window 300 wide starts at 380 + 20 + 50
    // - 150 = 300. With `below` false its top lines up with the anchor's, so it covers the anchor.
    int x = origin.X + anchor.WindowPosition.X + anchorSize.X / 2 - size.X / 2;
    int y = origin.Y + anchor.WindowPosition.Y + (below ? anchorSize.Y : 0);
    if (windowSystem != nullptr)
    {
        const MRectT<int> screen = windowSystem->GetControlScreenRect(*anchor.Window);
        x = FitStart(x, size.X, screen.Left, screen.Right);
        y = FitStart(y, size.Y, screen.Top, screen.Bottom);
    }
    Position = MVector2DT<int>(x, y);
    AcceptResize(size);
    UpdateSystemWindowPositionAndSize();
}

void MControl::SetMenuPosition(MVector2DT<int> position)
{
    MWindowSystem* windowSystem = GetWindowSystem();
    if (windowSystem == nullptr)
        return;
    const MRectT<int> screen = windowSystem->GetScreenRect(&position);
    const MVector2DT<int> size = GetCurrentSize();
    // A menu that would pass the bottom is moved up by the excess: at y 900 with height 300 its
    // last row is 1199, so on a screen ending at 1079 it moves up by 120 to 780. The right edge
    // works alike. The left and top limits are applied last, so a menu larger than the screen
    // keeps its beginning visible.
    int y = position.Y;
    if (y + size.Y - 1 > screen.Bottom)
        y -= y + size.Y - 1 - screen.Bottom;
    int x = position.X;
    if (x + size.X - 1 > screen.Right)
        x = screen.Right - size.X + 1;
    const MVector2DT<int> placed(std::max(x, screen.Left), std::max(y, screen.Top));
    if (Flags.HasSystemWindow)
        windowSystem->SetPosition(*this, placed);
}

void MControl::SetWindowPosition(MVector2DT<int> position)
{
    if (!Flags.HasSystemWindow)
        return;
    if (MWindowSystem* windowSystem = GetWindowSystem())
        windowSystem->SetPosition(*this, position);
}

void MControl::SetWindowPositionAndSize(const MRectT<int>& rect)
{
    Position = MVector2DT<int>(rect.Left, rect.Top);
    AcceptResize(MVector2DT<int>(rect.Right - rect.Left + 1, rect.Bottom - rect.Top + 1));
    UpdateSystemWindowPositionAndSize();
}

void MControl::AcceptResize(MVector2DT<int> size)
{
    // A size that is not positive on both axes means the minimal size. An unchanged size returns
    // before Initialize, so repeating a request costs no new layout. A collapsed window keeps its
    // expanded Size but is still initialized.
    if (size.X <= 0 || size.Y <= 0)
        Size = MinimalSize;
    else if (size == Size)
        return;
    else if (!Collapsed.Get())
    {
        MControl* const window = Window;
        const bool initialized = window->Flags.Initialized;
        // Initialized is lowered on the top-level window while Size changes and then put back to
        // what it was, so Initialize below works with the final size. Each axis is limited on its
        // own: (50, 400) with a minimum of (200, 100) becomes (200, 400).
        window->Flags.Initialized = false;
        Size = MVector2DT<int>(std::max(size.X, MinimalSize.X), std::max(size.Y, MinimalSize.Y));
        window->Flags.Initialized = initialized;
    }
    Initialize();
}

void MControl::UpdateSystemWindowPositionAndSize()
{
    std::int32_t expected = 0;
    // Lets one update run at a time. A nested or simultaneous call returns without effect and is
    // not repeated later; Release frees the guard on every way out, including an exception.
    if (!UpdatingSystemWindow.compare_exchange_strong(expected, 1))
        return;
    struct Release
    {
        std::atomic<std::int32_t>& Guard;
        ~Release() { Guard.store(0); }
    } release{UpdatingSystemWindow};
    MWindowSystem* windowSystem = GetWindowSystem();
    if (!Flags.HasSystemWindow || windowSystem == nullptr)
        return;

    // A collapsed window shows its collapsed size; Size keeps the expanded one.
    const MVector2DT<int> current = GetCurrentSize();
    MRectT<int> rect(Position.X, Position.Y, Position.X + current.X - 1, Position.Y + current.Y - 1);
    const MRectT<int> screen = windowSystem->GetControlScreenRect(*this);
    // Only a window larger than the screen is fitted and cut here; a smaller one may lie partly
    // outside it. On a screen from 0 to 1919, a window 2000 wide has its right edge limited to
    // 1919.
    if (!MWindows::AllowWindowsBiggerThanScreen &&
        (current.X > screen.Right - screen.Left + 1 || current.Y > screen.Bottom - screen.Top + 1))
    {
        const int left = FitStart(rect.Left, current.X, screen.Left, screen.Right);
        const int top = FitStart(rect.Top, current.Y, screen.Top, screen.Bottom);
        rect = MRectT<int>(left, top, std::min(left + current.X - 1, screen.Right),
                           std::min(top + current.Y - 1, screen.Bottom));
    }
    MVector2DT<int> size(rect.Right - rect.Left + 1, rect.Bottom - rect.Top + 1);
    const int step = MWindows::Instance != nullptr ? MWindows::Instance->WindowSizeStep : 1;
    if (step > 1)
    {
        // Rounding follows the cut, so the step also holds for a size limited by the screen: 1366
        // with a step of 4 becomes 1368. The right and bottom edges are derived again from the
        // rounded size.
        size = MVector2DT<int>((size.X + step - 1) / step * step, (size.Y + step - 1) / step * step);
        rect.Right = rect.Left + size.X - 1;
        rect.Bottom = rect.Top + size.Y - 1;
    }
    const MVector2DT<int> previous = Size;
    // Compared with the size on show, not with Size, since the two differ while collapsed. Only a
    // size altered by the screen limit or the step needs the change notification and a new layout.
    const bool changed = size != current;
    if (changed && !Collapsed.Get())
        Size = size;
    Position = MVector2DT<int>(rect.Left, rect.Top);
    windowSystem->SetPositionAndSize(*this, rect);
    if (!changed)
        return;
    AfterChangeSize(previous, Size);
    if (Flags.Initialized)
        Initialize();
}

void MControl::UpdateWindowPositionAndSize(bool withSize)
{
    MWindowSystem* windowSystem = GetWindowSystem();
    if (windowSystem == nullptr || !Flags.HasSystemWindow)
        return;
    // Works in the opposite direction to UpdateSystemWindowPositionAndSize: the native window is
    // the source and the control follows it.
    const MRectT<int> rect = windowSystem->GetPositionAndSize(*this);
    Position = MVector2DT<int>(rect.Left, rect.Top);
    if (!withSize)
        return;
    const MVector2DT<int> size(rect.Right - rect.Left + 1, rect.Bottom - rect.Top + 1);
    if (Collapsed.Get())
    {
        // While collapsed, the native size is that of the collapsed window and must not overwrite
        // the expanded Size. An unchanged one returns without a new layout.
        if (size == CollapsedSize)
            return;
        CollapsedSize = size;
    }
    else
        SetSize(MVector2DT<int>(std::max(size.X, MinimalSize.X), std::max(size.Y, MinimalSize.Y)));
    Initialize();
}

//==============================================================================
// Interactive move and resize

bool MControl::IsResizable(bool both) const
{
    if (Collapsed.Get())
        return false;
    return both ? WindowFlags.ResizableX && WindowFlags.ResizableY : WindowFlags.ResizableX || WindowFlags.ResizableY;
}

std::uint8_t MControl::IsResizePoint(MVector2DT<int> position)
{
    if (Collapsed.Get() || !(WindowFlags.ResizableX || WindowFlags.ResizableY) || IsMaximized())
        return 0;
    const MVector2DT<int> size = GetCurrentSize();
    // Distances to the nearer vertical and horizontal edge. In a 400 x 300 window with a border of
    // 16, (396, 292) is 4 and 8 away, so the full border applies and gives Right and Bottom. At
    // (390, 150) the border shrinks to 4 and nothing is hit, while (398, 150) gives Right.
    const int dx = std::min(position.X, size.X - position.X);
    const int dy = std::min(position.Y, size.Y - position.Y);
    MStyle* style = GetStyle();
    int border = style != nullptr ? style->ConvertStandardX(GetCurrentResizingBorderSize())
                                  : GetCurrentResizingBorderSize();
    // The full width applies only near a corner; along an edge the border is a quarter as wide.
    if (dx > border || dy > border)
        border /= 4;
    std::uint8_t borders = 0;
    if (WindowFlags.ResizableX)
    {
        if (position.X > size.X - border)
            borders |= MResizeBorder::Right;
        else if (position.X < border && !WindowFlags.HasSystemParent)
            borders |= MResizeBorder::Left;
    }
    if (WindowFlags.ResizableY)
    {
        if (position.Y > size.Y - border)
            borders |= MResizeBorder::Bottom;
        else if (position.Y < border && !WindowFlags.HasSystemParent)
            borders |= MResizeBorder::Top;
    }
    // A child control under the pointer takes precedence over the border, so controls that reach
    // the window's edge can still be clicked there.
    if (borders != 0 && ControlAtPos(position, true) != nullptr)
        return 0;
    return borders;
}

void MControl::StartMove(MVector2DT<int> position)
{
    if (IsMaximized())
        return;
    MWindowSystem* windowSystem = GetNativeWindowSystem(*this);
    if (windowSystem != nullptr)
    {
        const MRectT<int> rect = windowSystem->GetPositionAndSize(*this);
        Position = MVector2DT<int>(rect.Left, rect.Top);
        // If the window system takes over the move, no drag state is set and no mouse is captured,
        // so the later mouse methods do not treat it as a move of their own.
        if (windowSystem->StartWindowMoving(*this))
            return;
    }
    // During a move DragStart is the grabbed point inside the window. During a resize the same
    // field holds the top left corner of the new rectangle.
    DragStart = position;
    WindowFlags.Moving = true;
    WindowFlags.MoveMode = true;
    SetCapture();
}

void MControl::StartResize(MVector2DT<int> position, MSet<char> borders)
{
    ReleaseCapture();
    // A child under the mouse is told that it left before the pointer is cleared, since the drag
    // takes the mouse away from it.
    if (MouseOverChild != nullptr)
        MouseOverChild->LetMouseLeave();
    MouseOverChild = nullptr;

    const std::uint8_t bits = static_cast<std::uint8_t>(borders.GetBits());
    const MVector2DT<int> size = GetCurrentSize();
    // Keeps the gap between the pointer and the right or bottom edge, so the edge does not jump to
    // the pointer. Pressed at 396 in a window 400 wide, the gap is 4, and moving to 450 gives a
    // width of 454.
    MControlResizeAdd = MVector2DT<int>((bits & MResizeBorder::Horizontal) != 0 ? size.X - position.X : 0,
                                        (bits & MResizeBorder::Vertical) != 0 ? size.Y - position.Y : 0);
    if (IsMaximized())
        return;
    MWindowSystem* windowSystem = GetNativeWindowSystem(*this);
    if (windowSystem != nullptr)
    {
        const MRectT<int> rect = windowSystem->GetPositionAndSize(*this);
        Position = MVector2DT<int>(rect.Left, rect.Top);
    }
    // Must be set before ActualiseResizingPos, which reads the dragged borders from it.
    ResizeMode = bits;
    ActualiseResizingPos(position);
    if (windowSystem != nullptr && (windowSystem->GetCapabilities() & MWindowSystem::LiveResize) == 0)
    {
        DragStartSize = ModifyResize(DragStartSize);
        DrawResizeOutline(true);
    }
    WindowFlags.Moving = true;
    SetCapture();
}

MVector2DT<int> MControl::ModifyResize(MVector2DT<int> size)
{
    return size;
}

int MControl::GetCurrentResizingBorderSize() const
{
    return ResizeBorderSize;
}

void MControl::ActualiseResizingPos(MVector2DT<int> position)
{
    // One axis at a time: the start and extent the dragged borders give, within the limits.
    const auto axis = [](int origin, int extent, int minimal, int maximal, bool resizable, int add, int pointer,
                             bool low, bool high, int& start) {
        // Dragging the low side moves the start and keeps the far edge: origin 100, extent 400 and
        // pointer 50 give start 150 and length 350. With a minimum of 200, pointer 350 would leave
        // only 50, so the start stops at 300 and the far edge stays at 500.
        start = origin;
        int length = extent;
        if (low)
        {
            start = origin + pointer;
            length = extent - pointer;
            if (length < minimal)
            {
                start = origin + extent - minimal;
                length = minimal;
            }
        }
        else if (high)
            length = add + pointer;
        // An axis that cannot be resized ends up at its minimal length. The minimum is applied
        // last, so it wins over a smaller maximum.
        length = std::min(length, resizable ? maximal : minimal);
        return std::max(length, minimal);
    };
    int x = 0;
    int y = 0;
    const int width = axis(Position.X, Size.X, MinimalSize.X, MaximalSize.X, WindowFlags.ResizableX,
                           MControlResizeAdd.X, position.X, (ResizeMode & MResizeBorder::Left) != 0,
                           (ResizeMode & MResizeBorder::Right) != 0, x);
    const int height = axis(Position.Y, Size.Y, MinimalSize.Y, MaximalSize.Y, WindowFlags.ResizableY,
                            MControlResizeAdd.Y, position.Y, (ResizeMode & MResizeBorder::Top) != 0,
                            (ResizeMode & MResizeBorder::Bottom) != 0, y);
    DragStart = MVector2DT<int>(x, y);
    DragStartSize = MVector2DT<int>(width, height);
}

bool MControl::ProcessMouseMoveForResizeMove(MVector2DT<int> position)
{
    MWindowSystem* windowSystem = GetNativeWindowSystem(*this);
    if (WindowFlags.MoveMode)
    {
        // The cursor's screen position minus the grabbed point is the new corner: grabbed at (30,
        // 10) with the cursor at (530, 210), the window goes to (500, 200).
        if (windowSystem != nullptr)
            windowSystem->SetPosition(*this, windowSystem->GetMouseCursorPos() - DragStart);
        return true;
    }
    if (ResizeMode == 0)
        return false;
    // With live resizing, or without a native window system, each mouse move changes the window
    // itself. Otherwise only an outline follows the mouse and the size is applied in
    // FinishResizeMove.
    if (windowSystem == nullptr || (windowSystem->GetCapabilities() & MWindowSystem::LiveResize) != 0)
    {
        ActualiseResizingPos(position);
        ApplyResize();
        return true;
    }
    DragStartSize = ModifyResize(DragStartSize);
    // The old outline has to be erased before ActualiseResizingPos overwrites DragStart and
    // DragStartSize, from which its rectangle is drawn.
    DrawResizeOutline(false);
    ActualiseResizingPos(position);
    DrawResizeOutline(true);
    return true;
}

bool MControl::FinishResizeMove(MVector2DT<int> position)
{
    if (WindowFlags.MoveMode)
    {
        // Nothing is left to apply, because each mouse move has already placed the window.
        WindowFlags.Moving = false;
        WindowFlags.MoveMode = false;
        ReleaseCapture();
        return true;
    }
    if (ResizeMode == 0)
        return false;
    MWindowSystem* windowSystem = GetNativeWindowSystem(*this);
    if (windowSystem != nullptr && (windowSystem->GetCapabilities() & MWindowSystem::LiveResize) == 0)
        DrawResizeOutline(false);
    ActualiseResizingPos(position);
    ApplyResize();
    Invalidate();
    if (windowSystem != nullptr && Flags.Initialized)
    {
        PerformInvalidate();
        windowSystem->Update(*this);
    }
    // Cleared only after the final position is worked out, since ActualiseResizingPos still needs
    // the dragged borders.
    ResizeMode = 0;
    WindowFlags.Moving = false;
    ReleaseCapture();
    return true;
}

void MControl::ApplyResize()
{
    DragStartSize = ModifyResize(DragStartSize);
    // Inside a system parent only the size is applied. Elsewhere Position and Size are set first,
    // because UpdateSystemWindowPositionAndSize builds the native rectangle from them.
    if (WindowFlags.HasSystemParent)
    {
        SetSize(DragStartSize);
        return;
    }
    Position = DragStart;
    AcceptResize(DragStartSize);
    UpdateSystemWindowPositionAndSize();
}

void MControl::DrawResizeOutline(bool draw)
{
    if (MWindowSystem* windowSystem = GetNativeWindowSystem(*this))
        windowSystem->DrawResizeRect(*this, DragStart.X, DragStart.Y, DragStart.X + DragStartSize.X - 1,
                                     DragStart.Y + DragStartSize.Y - 1, draw);
}
