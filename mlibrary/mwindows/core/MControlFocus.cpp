/*
 * Tracks keyboard focus, mouse capture and hover as links from a parent to one child: FocusPath,
 * CaptureChild and MouseOverChild. Setting focus or capture walks up through Parent and rewrites
 * these links, and changes of focus or hover go out as events through DispatchSimpleEvent. The
 * cursor is found by descending the same tree to the deepest enabled control under the pointer. A
 * text drag keeps its source and text in the MWindows singleton from StartDragDrop until
 * FinishDragDrop, while offers of text or files climb from a control to its parents.
 */
#include "mwindows/core/MControl.h"

#include "kernel/MException.h"
#include "graphics/MCursor.h"
#include "platform/MWindowSystem.h"
#include "mwindows/core/MControl_p.h"
#include "mwindows/styles/MStyle.h"
#include "mwindows/styles/MWindows.h"

//==============================================================================
// The state that follows the pointer and the keyboard between events: the keyboard focus, the
// mouse capture, the hover chain, the cursor, and dragging text between controls and dropping
// files from outside.
//==============================================================================

using namespace MControlDetail;

namespace
{
/** The deepest enabled control under the window position, starting at control. */
MControl* DeepestEnabledControlAt(MControl& control, MVector2DT<int> position)
{
    // The same window position serves at each level, so no offset is subtracted on the way down.
    // If no enabled child lies there, control itself is returned, so the result is never null.
    MControl* deepest = &control;
    while (MControl* child = deepest->ControlAtPos(position, true))
        deepest = child;
    return deepest;
}
} // namespace

//==============================================================================
// Focus

bool MControl::IsFocusable() const
{
    if (!Flags.Enabled || !Flags.TabStop || !WindowFlags.AcceptsMouse || !IsEnabled())
        return false;
    if (IsVisible())
        return true;
    // A window that is not on the screen yet cannot tell what will be shown.
    MWindowSystem* windowSystem = GetNativeWindowSystem(*this);
    // A hidden control can still take the focus while its window is hidden too, which lets the
    // focus be chosen before the window is shown. Once the window is visible, a hidden control is
    // refused.
    return windowSystem == nullptr || !windowSystem->IsVisible(*Window);
}

void MControl::SetFocus()
{
    // Activation comes before the focus tests, so a top-level control is activated even if it
    // already has the focus or cannot take it.
    if (IsTopLevel())
        Activate();
    MControl* const window = Window;
    if (window->FocusedControl == this || !IsFocusable())
        return;
    MControl* const previous = window->FocusedControl;
    // All links change before either event is sent, so a FocusLost handler already sees the new
    // focused control.
    window->FocusedControl = this;
    // The path ends at this control, so a link left from an earlier focus deeper down is cut. The
    // loop then links the ancestors: for a window holding a panel holding this control, the window
    // points to the panel and the panel to this control.
    FocusPath = nullptr;
    for (MControl* child = this; child->Parent != nullptr; child = child->Parent)
        child->Parent->FocusPath = child;
    if (previous != nullptr)
        previous->DispatchSimpleEvent(MSystemEventType::FocusLost, previous, MVector2DT<int>(0, 0), 0);
    DispatchSimpleEvent(MSystemEventType::FocusGained, this, MVector2DT<int>(0, 0), 0);
}

void MControl::FocusNextControl()
{
    for (MControl* control = NextInChain; control != nullptr; control = control->NextInChain)
    {
        // Coming back to this control ends the search, so a chain closed into a ring is not walked
        // forever when no other control can take the focus. If the chain ends in null instead, the
        // focus stays where it is.
        if (control == this || control->IsFocusable())
        {
            control->SetFocus();
            return;
        }
    }
}

void MControl::FocusLastControl()
{
    for (MControl* control = PrevInChain; control != nullptr; control = control->PrevInChain)
    {
        if (control == this || control->IsFocusable())
        {
            control->SetFocus();
            return;
        }
    }
}

bool MControl::IsOnFocusPath() const noexcept
{
    // Walks down from the window, so the window, the ancestors of the focused control and that
    // control itself all match. The window is compared first and would match even without any
    // focus, hence the test of FocusedControl. Old FocusPath links in other branches are not
    // reached from here.
    for (const MControl* control = Window; control != nullptr; control = control->FocusPath)
        if (control == this)
            return Window->FocusedControl != nullptr;
    return false;
}

void MControl::Activate()
{
    MWindowSystem* windowSystem = GetNativeWindowSystem(*this);
    if (windowSystem == nullptr)
        return;
    MControl* const window = Window;
    if (window->OwnerWindow != nullptr)
    {
        // The owner is told that it is no longer active before this window comes forward, and
        // hover is ended in both so that neither keeps a control marked as under the pointer.
        MSystemEventParams deactivation;
        deactivation.Control = window->OwnerWindow;
        deactivation.Type = MSystemEventType::Activate;
        deactivation.Active = 0;
        deactivation.Activated = this;
        window->OwnerWindow->EventDispatcher(deactivation);
        window->OwnerWindow->LetMouseLeave();
        LetMouseLeave();
    }

    MControl* const exclusive = Module != nullptr ? Module->ExclusiveWindow : nullptr;
    if (exclusive != nullptr)
    {
        // An exclusive window outranks modal ones: while it exists, the modal search is skipped.
        // Only the exclusive window itself passes on to the activation below; a request from
        // another control brings the exclusive one forward.
        if (exclusive != this || !IsTopLevel())
        {
            windowSystem->Activate(*exclusive->Window);
            return;
        }
    }
    else if (MControl* modal = FindInnermostModalWindow(); modal != nullptr && modal != this)
    {
        // A window under a modal one brings the modal one to the front instead.
        windowSystem->Activate(*modal->Window);
        return;
    }

    windowSystem->Activate(*window);
    MSystemEventParams activated;
    activated.Control = window;
    activated.Type = MSystemEventType::PopupClosed;
    activated.Parameter = 1;
    Event(activated);
    // UpdateCursor reads this flag on the window: while it is unset, controls are normally not
    // asked for a cursor and the plain arrow is used.
    Flags.Active = true;
}

//==============================================================================
// Capture and hover

void MControl::SetCapture()
{
    // This control becomes the end of the capture chain, so a link to a child from an earlier
    // capture must go.
    CaptureChild = nullptr;
    MControl* top = this;
    for (MControl* child = this; child->Parent != nullptr; child = child->Parent)
    {
        MControl* const parent = child->Parent;
        parent->CaptureChild = child;
        // Hover has to follow the capture, so a different hovered branch is left first.
        // LetMouseLeave sets the parent's MouseOverChild to null, which is why the new link is
        // written after it.
        if (parent->MouseOverChild != child)
        {
            if (parent->MouseOverChild != nullptr)
                parent->MouseOverChild->LetMouseLeave();
            parent->MouseOverChild = child;
        }
        top = parent;
    }
    // The platform knows only windows, so the capture is requested for the top of the tree; the
    // CaptureChild links lead from there to this control.
    if (top->Flags.HasSystemWindow)
        if (MWindowSystem* windowSystem = GetWindowSystem())
            windowSystem->SetMouseCapture(*top, true);
}

void MControl::ReleaseCapture()
{
    // The whole chain through this control: up to the window and down to the capturing control.
    for (MControl* control = CaptureChild; control != nullptr;)
    {
        // The next link is read before it is cleared, otherwise the rest of the chain could not be
        // reached.
        MControl* const next = control->CaptureChild;
        control->CaptureChild = nullptr;
        control = next;
    }
    MControl* top = this;
    // With the part below already cleared, the walk upward removes the rest, so the call works
    // from any control on the chain and not only from the capturing one.
    for (MControl* control = this; control != nullptr; control = control->Parent)
    {
        control->CaptureChild = nullptr;
        top = control;
    }
    if (top->Flags.HasSystemWindow)
        if (MWindowSystem* windowSystem = GetWindowSystem())
            windowSystem->SetMouseCapture(*top, false);
}

void MControl::ActualiseCapture(MVector2DT<int> position, MControl* control)
{
    // Hover stays frozen during a capture or a window move. The capturing control has no
    // CaptureChild of its own, so it is recognised by its parent's link.
    if (CaptureChild != nullptr || WindowFlags.Moving || (Parent != nullptr && Parent->CaptureChild == this))
        return;
    // A caller that already knows the child under the position can pass it in; null means it is
    // looked up here.
    if (control == nullptr)
        control = ControlAtPos(position, true);
    if (control != MouseOverChild)
    {
        if (MouseOverChild != nullptr)
            MouseOverChild->LetMouseLeave();
        MouseOverChild = control;
    }
    MWindowSystem* windowSystem = GetWindowSystem();
    // Where the platform does not report enter and leave, leaving is detected here by the hit
    // test. The MouseInside flag makes sure that MouseLeave is sent once and not for each further
    // position outside.
    if (windowSystem != nullptr && (windowSystem->GetCapabilities() & MWindowSystem::ReportsEnterLeave) == 0 &&
        !IsHitBy(position))
    {
        if (WindowFlags.MouseInside)
            LetMouseLeave();
        return;
    }
    if (!WindowFlags.MouseInside)
        LetMouseEnter();
}

int MControl::DispatchSimpleEvent(int type, MControl* control, MVector2DT<int> position, std::uint8_t flags)
{
    // The event runs through this object's dispatcher, while control is only what the event names.
    // The two can differ: the hover events below are dispatched by the control entered or left but
    // name its window.
    MSystemEventParams event;
    event.Control = control;
    event.Type = type;
    event.Position = position;
    event.Flags = flags;
    return EventDispatcher(event);
}

void MControl::LetMouseEnter()
{
    // The flag and the parent's link are set before the event goes out, so its handlers find the
    // new hover state in place.
    WindowFlags.MouseInside = true;
    if (Parent != nullptr)
        Parent->MouseOverChild = this;
    MWindowSystem* windowSystem = GetNativeWindowSystem(*this);
    const MVector2DT<int> pointer = windowSystem != nullptr ? windowSystem->GetWindowMouseCursorPos(*Window) : MVector2DT<int>(0, 0);
    const std::uint8_t buttons = static_cast<std::uint8_t>(windowSystem != nullptr ? windowSystem->GetButtons() : 0);
    DispatchSimpleEvent(MSystemEventType::MouseEnter, Window, pointer, buttons);
    if (IsTopLevel() && windowSystem != nullptr)
        windowSystem->ProcessMouseEnterLeave(*this, true);
}

void MControl::LetMouseLeave()
{
    MWindowSystem* windowSystem = GetNativeWindowSystem(*this);
    if (IsTopLevel() && windowSystem != nullptr)
        windowSystem->ProcessMouseEnterLeave(*this, false);
    // The hovered child leaves first, so MouseLeave is sent from the inside out: for a button in a
    // panel in a window, the button comes first, then the panel, then the window.
    if (MouseOverChild != nullptr)
        MouseOverChild->LetMouseLeave();
    MouseOverChild = nullptr;
    WindowFlags.MouseInside = false;
    CaptureChild = nullptr;
    // The parent's link is cleared whichever child it names, so a caller that moves the hover to
    // another child must store the new link after this call.
    if (Parent != nullptr)
        Parent->MouseOverChild = nullptr;
    const MVector2DT<int> pointer = windowSystem != nullptr ? windowSystem->GetWindowMouseCursorPos(*Window) : MVector2DT<int>(0, 0);
    const std::uint8_t buttons = static_cast<std::uint8_t>(windowSystem != nullptr ? windowSystem->GetButtons() : 0);
    DispatchSimpleEvent(MSystemEventType::MouseLeave, Window, pointer, buttons);
}

void MControl::PrepareStructuralChange()
{
    // Drops the links to children before the tree changes, so that none is left pointing to a
    // control that goes away. The focus is cleared directly, without a FocusLost event.
    LetMouseLeave();
    FocusedControl = nullptr;
    FocusPath = nullptr;
}

//==============================================================================
// Cursors and the pointer

void MControl::UpdateCursor()
{
    MWindowSystem* windowSystem = GetNativeWindowSystem(*this);
    const MVector2DT<int> pointer = windowSystem != nullptr ? windowSystem->GetWindowMouseCursorPos(*Window) : MVector2DT<int>(0, 0);
    if (IsHitBy(pointer))
    {
        // The pointer is handed on in the target's own coordinates: a pointer at (50, 30) over a
        // target at (40, 20) becomes (10, 10).
        MControl* const target = DeepestEnabledControlAt(*this, pointer);
        target->UpdateCursor(pointer - target->WindowPosition);
        return;
    }
    if (windowSystem == nullptr)
        return;
    // The pointer is outside this control here. During a resize it can run past the border, and
    // the resize cursor must then stay.
    if (ResizeMode == 0)
    {
        windowSystem->SetDefaultMouseCursor(*Window);
        return;
    }
    const bool horizontal = (ResizeMode & MResizeBorder::Horizontal) != 0;
    const bool vertical = (ResizeMode & MResizeBorder::Vertical) != 0;
    const MStdCursor::Enum value = horizontal && vertical ? MStdCursor::Size
                                   : vertical             ? MStdCursor::ArrowUD
                                                          : MStdCursor::ArrowLR;
    if (MStyle* style = GetStyle())
        if (MCursor* cursor = style->GetCursor(value, this, GetControlState()))
            windowSystem->SetMouseCursor(*Window, *cursor, value);
}

void MControl::UpdateCursor(MVector2DT<int> position)
{
    MWindowSystem* windowSystem = GetNativeWindowSystem(*this);
    if (windowSystem == nullptr)
        return;
    MControl* const window = Window;
    MStdCursor::Enum value = MStdCursor::Arrow;
    MCursor* cursor = nullptr;
    MControl* const dragSource = MWindows::Instance != nullptr ? MWindows::Instance->DragControl : nullptr;
    // The cases are ranked: a running drag comes first, then a cursor set for the whole GUI, then
    // the plain arrow of an inactive window, and only then the controls' own wishes.
    if (dragSource != nullptr)
        value = CanDrop(dragSource, MWindows::Instance->DragText, position) ? MStdCursor::DragAccepted
                                                                           : MStdCursor::DropRefused;
    else if (MWindows::Instance != nullptr && MWindows::Instance->GetCursor() != MStdCursor::NoOpinion)
        value = MWindows::Instance->GetCursor();
    else if (!window->Flags.Active && !(!MWindows::EnablePluginKeyboardInput && window->WindowFlags.HostedView))
        value = MStdCursor::Arrow;
    else
    {
        // Ask from this control down through the controls drawn under the point until one answers.
        const MVector2DT<int> point = position + WindowPosition;
        for (MControl* asked = this; asked != nullptr; asked = asked->NextControlAtPos(point, true))
        {
            // An answer is either a value other than NoOpinion or a cursor object stored through
            // the pointer.
            value = asked->GetCursor(point - asked->WindowPosition, &cursor);
            if (value != MStdCursor::NoOpinion || cursor != nullptr)
                break;
        }
        if (value == MStdCursor::NoOpinion)
            value = MStdCursor::Arrow;
    }
    // A cursor object supplied by a control wins over the style's. If neither gives one, the
    // platform's cursor is left unchanged.
    if (cursor == nullptr)
        if (MStyle* style = GetStyle())
            cursor = style->GetCursor(value, this, GetControlState());
    if (cursor != nullptr)
        windowSystem->SetMouseCursor(*window, *cursor, value);
}

MStdCursor::Enum MControl::GetCursor(MVector2DT<int> position, MCursor** cursor)
{
    if (IsTopLevel())
    {
        // Only a top-level control has resize borders. At a corner both a horizontal and a
        // vertical bit are set, which gives Size.
        const std::uint8_t borders = IsResizePoint(position);
        const bool horizontal = (borders & MResizeBorder::Horizontal) != 0;
        const bool vertical = (borders & MResizeBorder::Vertical) != 0;
        if (horizontal && vertical)
            return MStdCursor::Size;
        if (horizontal)
            return MStdCursor::ArrowLR;
        if (vertical)
            return MStdCursor::ArrowUD;
        return MStdCursor::Arrow;
    }
    if (Flags.FireMouseDown)
        return MStdCursor::Link;
    // The position is moved into the parent's coordinates: (3, 4) in a control at (40, 20) becomes
    // (13, 19) for a parent at (30, 5).
    if (Flags.NoFocusRepaint && Parent != nullptr)
        return Parent->GetCursor(position + WindowPosition - Parent->WindowPosition, cursor);
    // Arrow counts as an answer, unlike NoOpinion, so the search in UpdateCursor stops here and
    // controls further down are not asked.
    return MStdCursor::Arrow;
}

MVector2DT<int> MControl::GetGlobalCursorPos() const
{
    MWindowSystem* windowSystem = GetNativeWindowSystem(*this);
    // Without a native window system the result is (0, 0), which a caller cannot tell from a real
    // position.
    return windowSystem != nullptr ? windowSystem->GetMouseCursorPos() : MVector2DT<int>(0, 0);
}

MVector2DT<int> MControl::GetLocalCursorPos() const
{
    MWindowSystem* windowSystem = GetNativeWindowSystem(*this);
    return windowSystem != nullptr ? windowSystem->GetWindowMouseCursorPos(*Window) - WindowPosition
                                   : MVector2DT<int>(0, 0);
}

MVector2DT<int> MControl::SetCursorPos(MVector2DT<int> position, MVector2DT<int> current, bool keep)
{
    // The result is where the pointer stands afterwards, in this control's coordinates: position
    // if it was moved, otherwise current. In tablet mode it is never moved.
    if (keep || MWindows::EnableTabletMode)
        return current;
    MWindowSystem* windowSystem = GetNativeWindowSystem(*this);
    if (windowSystem != nullptr && windowSystem->SetWindowMouseCursorPos(*Window, position + WindowPosition))
        return position;
    return current;
}

//==============================================================================
// Dragging text between controls

void MControl::StartDragDrop(const MStringT<60>& text)
{
    MCatchAllGuard("MControl::StartDragDrop", [&] {
        if (MWindows::Instance == nullptr)
            return;
        MWindows::Instance->DragText = text;
        // A non-null DragControl is what marks a drag as running; from then on UpdateCursor shows
        // whether the control under the pointer would take the text.
        MWindows::Instance->DragControl = this;
        ReleaseCapture();
    });
}

void MControl::FinishDragDrop(const MSystemEventParams& event)
{
    MCatchAllGuard("MControl::FinishDragDrop", [&] {
        MWindows* const windows = MWindows::Instance;
        if (windows == nullptr)
            return;
        MControl* const source = windows->DragControl;
        // The drag ends before any handler runs, so a nested call finds no source and cannot drop
        // the same text twice.
        windows->DragControl = nullptr;
        if (source != nullptr)
        {
            const MVector2DT<int> position = event.Position - WindowPosition;
            const bool dropped = ProcessDrop(source, windows->DragText, position);
            // The source is told the outcome even when the drop was refused; dropped is then
            // false.
            source->AfterDragDrop(this, windows->DragText, position, dropped);
            // The drag may have started in another control than the one it ends on, so the pressed
            // state and the capture are cleared on both.
            source->Flags.LeftButtonDown = false;
            source->ReleaseCapture();
            source->Invalidate();
        }
        Flags.LeftButtonDown = false;
        ReleaseCapture();
    });
}

MControl* MControl::GetDropWindowUnderPointer(MVector2DT<int>& position) const
{
    // While a button is held the platform reports the pointer to the window the drag started
    // in; the window the pointer is really over is found from the pointer on the screen.
    MWindowSystem* windowSystem = GetNativeWindowSystem(*this);
    if (windowSystem == nullptr || MWindows::Instance == nullptr)
        return nullptr;
    const MVector2DT<int> pointer = windowSystem->GetMouseCursorPos();
    const auto contains = [&pointer](const MRectT<int>& rect) {
        // The right and bottom edges count as inside.
        return pointer.X >= rect.Left && pointer.X <= rect.Right && pointer.Y >= rect.Top && pointer.Y <= rect.Bottom;
    };
    // Null also covers the pointer being over this control's own window. The position is written
    // only when another window is found.
    if (contains(windowSystem->GetPositionAndSize(*Window)))
        return nullptr;
    const MPointerList<MControl>& windows = MWindows::Instance->Windows;
    // The list is searched from its end, so where windows overlap the later entry wins.
    for (int i = windows.Count - 1; i >= 0; --i)
    {
        MControl* const candidate = windows[i];
        if (candidate == Window || !candidate->Flags.HasSystemWindow || !windowSystem->IsVisible(*candidate))
            continue;
        const MRectT<int> rect = windowSystem->GetPositionAndSize(*candidate);
        if (contains(rect))
        {
            // Turns the screen position into one relative to the window found: a pointer at (500,
            // 300) over a window at (450, 280) gives (50, 20).
            position = MVector2DT<int>(pointer.X - rect.Left, pointer.Y - rect.Top);
            return candidate;
        }
    }
    return nullptr;
}

bool MControl::CanDrop(MControl* source, const MStringT<60>& text, MVector2DT<int> position)
{
    // The question climbs until a parent overrides the answer; past the top of the tree the drop
    // is refused.
    return Parent != nullptr && Parent->CanDrop(source, text, position);
}

bool MControl::ProcessDrop(MControl* source, const MStringT<60>& text, MVector2DT<int> position)
{
    return Parent != nullptr && Parent->ProcessDrop(source, text, position);
}

void MControl::AfterDragDrop(MControl*, const MStringT<60>&, MVector2DT<int>, bool) {}

//==============================================================================
// Files dropped from outside

bool MControl::AcceptFiles(MStringList& paths)
{
    // A control marked AcceptsFiles that does not handle the files itself passes them to its
    // parents, whether or not these carry the mark.
    return Parent != nullptr && Parent->AcceptFiles(paths);
}

int MControl::PerformAcceptFiles(MStringList& paths)
{
    // Only the window in front takes drops: the exclusive one, or the innermost modal one.
    if (MControl* const exclusive = Module != nullptr ? Module->ExclusiveWindow : nullptr; exclusive != nullptr)
    {
        if (exclusive != this)
            return 0;
    }
    else if (MControl* const modal = FindInnermostModalWindow(); modal != nullptr && modal != this)
        return 0;
    // The call brings no position, so the pointer is read now. From the control under it upward,
    // the first one marked AcceptsFiles decides, and its refusal is final.
    MWindowSystem* windowSystem = GetNativeWindowSystem(*this);
    const MVector2DT<int> pointer = windowSystem != nullptr ? windowSystem->GetWindowMouseCursorPos(*Window) : MVector2DT<int>(0, 0);
    // No control up to the window may accept files: the drop is then refused.
    for (MControl* control = DeepestEnabledControlAt(*this, pointer); control != nullptr; control = control->Parent)
        if (control->WindowFlags.AcceptsFiles)
            return control->AcceptFiles(paths) ? 1 : 0;
    return 0;
}
