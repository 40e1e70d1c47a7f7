/*
 * Routes window system events through a tree of controls by recursion: EventDispatcher sorts them
 * into mouse, key and other events, and mouse and key events descend by calling the same method on
 * a child. A nonzero result means the event was taken, while 0 lets the parent try it next. Where
 * an event stops, HandleOwnEvent runs the fixed handling before and after the virtual Event. The
 * levels share CaptureChild and FocusPath, which choose the way down, the button flags, which link
 * a release to its press, and the running drag in MWindows::Instance. Positions stay in window
 * coordinates during the descent, and each control subtracts its own WindowPosition when it needs
 * a local point.
 */
#include "mwindows/core/MControl.h"

#include "kernel/MException.h"
#include "platform/MWindowSystem.h"
#include "mwindows/core/MControl_p.h"
#include "mwindows/styles/MStyle.h"
#include "mwindows/styles/MWindows.h"

#include <cmath>

//==============================================================================
// Event dispatch: how one event of the window system travels through the control tree (the
// window's style first, then down the capture, hit or focus path, then back up through each
// level's shortcuts, default buttons and help keys), the hit tests it relies on, and the
// handling common to every control.
//
// Keyboard shortcuts: a handler of OnKeyboardShortcut carries an MKeyboardShortcut whose
// Character slot says when it is tried: 1 while the key travels down, before the focused
// control sees it; 0 on the way back, after the controls left it. The parameters carry the
// phase in the same slot.
//==============================================================================

using namespace MControlDetail;

namespace
{
// The test compares a range, so it depends on the order of the enumerators: a new mouse event must
// be declared between LeftButtonDown and MouseLeave, or EventDispatcher will not route it as one.
bool IsMouseEvent(int type) noexcept
{
    return type >= MSystemEventType::LeftButtonDown && type <= MSystemEventType::MouseLeave;
}

bool IsKeyEvent(int type) noexcept
{
    return type >= MSystemEventType::KeyDown && type <= MSystemEventType::Character;
}

bool IsPress(int type) noexcept
{
    return type >= MSystemEventType::LeftButtonDown && type <= MSystemEventType::OtherButtonDown;
}

// Both edges belong to the rectangle: with Left 10 and Right 20, X values 10 and 20 are inside and
// 21 is not.
bool Contains(const MRectT<int>& rect, MVector2DT<int> point) noexcept
{
    return point.X >= rect.Left && point.X <= rect.Right && point.Y >= rect.Top && point.Y <= rect.Bottom;
}

// Gives null both when no MWindows object exists and when nothing is dragged, so callers may use
// MWindows::Instance without a further test once the result is non-null.
MControl* DragSource() noexcept
{
    return MWindows::Instance != nullptr ? MWindows::Instance->DragControl : nullptr;
}

/** Queues a click event of the control with the window position of the event. */
void ExecuteClick(MEvent<MOnClickParams>& clickEvent, MControl& control, const MSystemEventParams& event)
{
    MOnClickParams params;
    params.Sender = &control;
    params.Position = event.Position;
    params.Flags = event.Flags;
    clickEvent.Execute(MEventProcessor::Global, params);
}
} // namespace

//==============================================================================
// Hit tests

bool MControl::IsEnabled() const
{
    // The own flag is tested first, then each step up to the root. A step passes only if the
    // parent is enabled and one of three things permits it: this control fills the remainder, the
    // parent enables its subcontrols, or this control follows its parent. One failing step
    // anywhere above disables the control, even if its own flag is set.
    if (!Flags.Enabled)
        return false;
    for (const MControl* control = this; control->Parent != nullptr; control = control->Parent)
    {
        const MControl* parent = control->Parent;
        const bool stepAllowed = control->Flags.FillRemainder || parent->WindowFlags.EnabledSubControls ||
                                 control->WindowFlags.FollowParentEnable;
        if (!stepAllowed || !parent->Flags.Enabled)
            return false;
    }
    return true;
}

bool MControl::IsHitBy(MVector2DT<int> position) const
{
    // VisibleRect is relative to the control, so the window position has to be converted before
    // the comparison.
    const MVector2DT<int> local = position - WindowPosition;
    if (!Contains(VisibleRect, local))
        return false;
    if (!Flags.CircularHitArea)
        return true;
    // The centre and the radius use integer halves. For a size of 41 by 30 the centre is (20, 15)
    // and the radius 15: local point (32, 24) gives dx 12, dy 9 and distance 15, a hit, while (33,
    // 24) gives about 15.8, a miss.
    const MVector2DT<int> size = GetCurrentSize();
    const double dx = local.X - size.X / 2;
    const double dy = local.Y - size.Y / 2;
    return std::sqrt(dx * dx + dy * dy) <= std::min(size.X, size.Y) / 2;
}

MControl* MControl::ControlAtPos(MVector2DT<int> position, bool enabledOnly) const
{
    // Searches from the end of the list, so where children overlap the one added later in
    // SubControls wins. Only direct children are tested; a caller wanting the deepest control
    // repeats the call on the result, with the same position.
    for (int i = SubControls.Count - 1; i >= 0; --i)
    {
        MControl* const child = SubControls[i];
        if (child->Flags.Visible && !child->Flags.MouseTransparent && (!enabledOnly || child->IsEnabled()) &&
            child->IsHitBy(position))
            return child;
    }
    return nullptr;
}

MControl* MControl::NextControlAtPos(MVector2DT<int> position, bool enabledOnly) const
{
    if (Parent == nullptr)
        return nullptr;
    const MPointerList<MControl>& siblings = Parent->SubControls;
    // Continues the search of ControlAtPos below this control: it starts one index before its own,
    // so siblings later in the list are not considered. For the control at index 0 the loop does
    // not run and the result is null.
    for (int i = IndexOf(siblings, this) - 1; i >= 0; --i)
    {
        MControl* const sibling = siblings[i];
        if (sibling->Flags.Visible && !sibling->Flags.MouseTransparent && (!enabledOnly || sibling->IsEnabled()) &&
            sibling->IsHitBy(position))
            return sibling;
    }
    return nullptr;
}

//==============================================================================
// The dispatcher

int MControl::EventDispatcher(const MSystemEventParams& event)
{
    if (IsMouseEvent(event.Type))
        return DispatchMouseEvent(event);
    if (IsKeyEvent(event.Type))
        return DispatchKeyEvent(event);

    if (MStyle* style = GetStyle(); style != nullptr && style->Event(*this, event))
        return 1;
    // Focus and activation events get here. They are not passed down by the dispatcher; Event
    // itself hands an activation on to the children.
    if (const int result = HandleOwnEvent(event); result != 0)
        return result;
    return FinishDispatch(event, 0);
}

int MControl::DispatchMouseEvent(const MSystemEventParams& event)
{
    // A drag that left its window: the window under the pointer takes the move and the release.
    if (IsTopLevel() && DragSource() != nullptr &&
        (event.Type == MSystemEventType::MouseMove || event.Type == MSystemEventType::LeftButtonUp))
    {
        MVector2DT<int> position;
        if (MControl* other = GetDropWindowUnderPointer(position))
        {
            // The event is copied because its position must be expressed in the coordinates of the
            // other window, which then dispatches it as its own. This window does nothing more
            // with it.
            MSystemEventParams moved = event;
            moved.Control = other;
            moved.Position = position;
            return other->EventDispatcher(moved);
        }
    }

    MControl* const hit = ControlAtPos(event.Position, true);
    // A child that does not accept the mouse is not entered, so this control handles the event
    // itself, as if the pointer were over its own area.
    const bool routable = hit != nullptr && hit->IsEnabled() && hit->WindowFlags.AcceptsMouse;
    // This has to come before CaptureChild is read below, so that a change to the capture already
    // counts for the current event.
    if (event.Type <= MSystemEventType::Wheel)
        ActualiseCapture(event.Position, hit);

    if (MStyle* style = GetStyle(); style != nullptr && style->Event(*this, event))
        return 1;
    // Handlers of OnSystemEvent see a left release only after the controls have processed it, and
    // other mouse events before. A handler can therefore keep a press from the controls, but
    // taking a left release merely skips FinishDispatch.
    const bool leftRelease = event.Type == MSystemEventType::LeftButtonUp;
    if (!leftRelease && RunSystemEventHandlers(event))
        return 1;

    int result = 0;
    // A nonzero PreEvent skips the children and this control's own handling. The result stays 0 in
    // that case, so FinishDispatch still runs.
    if (PreEvent(hit, event) == 0)
    {
        bool handled = false;
        bool offeredToChild = false;
        if (CaptureChild != nullptr)
        {
            // The captured child is final: even if it returns 0, this control does not handle the
            // event itself. This keeps moves and releases with the pressed control after the
            // pointer has left it.
            result = CaptureChild->EventDispatcher(event);
            handled = true;
        }
        else if (routable && hit->IsVisible() && !(Parent != nullptr && Parent->CaptureChild == this))
        {
            // Reached only without a captured child. The last condition of the test stops the
            // descent at the control that holds the capture: its parent points to it, so it
            // handles the event itself even when the pointer is over one of its children.
            result = hit->EventDispatcher(event);
            handled = result != 0;
            offeredToChild = true;
        }
        if (!handled)
        {
            bool handleOwn = true;
            switch (event.Type)
            {
                // A release is handled only by a control that saw the press. If the button goes
                // down on one control and the release arrives at another, the second has no
                // LeftButtonDown flag and queues no click. During a drag the release means a drop
                // instead.
                case MSystemEventType::LeftButtonUp:
                    if (DragSource() != nullptr)
                    {
                        FinishDragDrop(event);
                        handleOwn = false;
                    }
                    else
                        handleOwn = Flags.LeftButtonDown;
                    break;
                case MSystemEventType::RightButtonUp:
                    handleOwn = Flags.RightButtonDown;
                    break;
                case MSystemEventType::OtherButtonUp:
                    handleOwn = Flags.MiddleButtonDown;
                    break;
                case MSystemEventType::MouseMove:
                    // CanDrop gets the position relative to this control. The move is still
                    // handled normally afterwards.
                    if (MControl* source = DragSource())
                        CanDrop(source, MWindows::Instance->DragText, event.Position - WindowPosition);
                    break;
                default:
                    break;
            }
            if (handleOwn && !Flags.MouseTransparent)
            {
                // Works on a copy so that the button bits added here, which reflect presses this
                // control has seen, do not reach the event used by the rest of the dispatch.
                MSystemEventParams own = event;
                if (Flags.LeftButtonDown)
                    own.Flags |= MSystemEventFlags::LeftButton;
                if (Flags.RightButtonDown)
                    own.Flags |= MSystemEventFlags::RightButton;
                if (Flags.MiddleButtonDown)
                    own.Flags |= MSystemEventFlags::MiddleButton;
                result = PerformEvent(own, false);
            }
            // If a child was offered the event, the cursor was its concern at its own level;
            // updating it here as well would replace the child's choice with the parent's.
            if (!offeredToChild && !Flags.MouseTransparent)
                UpdateCursor(event.Position - WindowPosition);
        }
    }

    if (leftRelease && RunSystemEventHandlers(event))
        return 1;
    if (result != 0)
        return result;
    return FinishDispatch(event, 0);
}

int MControl::DispatchKeyEvent(const MSystemEventParams& event)
{
    if (MStyle* style = GetStyle(); style != nullptr && style->Event(*this, event))
        return 1;
    // PreEvent runs at each level before the descent, so an early shortcut of an outer control is
    // tried before one of an inner control, and a match keeps the key from the focused control.
    if (const int taken = PreEvent(FocusPath, event); taken != 0)
        return taken;
    // FocusPath is the next control on the way to the focused one. Where it is null the path ends
    // and this control handles the key; a window without a focused control handles it directly.
    const int result = Window->FocusedControl != nullptr && FocusPath != nullptr ? FocusPath->EventDispatcher(event)
                                                                                 : HandleOwnEvent(event);
    if (result != 0)
        return result;
    return FinishDispatch(event, 0);
}

int MControl::FinishDispatch(const MSystemEventParams& event, int result)
{
    // Replaces the result passed in, which is harmless because callers pass 0, having returned
    // earlier for a taken event. Character events do not run shortcuts.
    if (event.Type == MSystemEventType::KeyDown || event.Type == MSystemEventType::KeyUp)
        result = ExecuteKeyboardShortcuts(event, false);

    if (IsTopLevel() && result == 0)
    {
        // The loop uses a copy of the list, since PostEvent of a button may run code that changes
        // DefaultButtons. The first button to return nonzero ends the search, and only if none
        // does is the window's own PostEvent tried.
        MPointerList<MControl> buttons = DefaultButtons;
        for (MControl* button : buttons)
            if ((result = button->PostEvent(event)) != 0)
                break;
        if (result == 0)
            result = PostEvent(event);
    }

    // Does not look at result, so help also opens when a late shortcut or a default button has
    // just taken the same key. A control that took the key during the descent prevents it, as
    // FinishDispatch is then not called.
    if (IsTopLevel() && Flags.HelpKeys && event.Type == MSystemEventType::KeyDown &&
        (event.KeyCode == MKeyCode::F1 ||
         (event.KeyCode == 'H' && (event.Flags & MSystemEventFlags::Command) != 0)))
    {
        // Help is for the control under the pointer, enabled or not.
        MControl* target = this;
        while (MControl* child = target->ControlAtPos(event.Position, false))
            target = child;
        DoHelp(MHelpReason::KeyOrMenu, target);
    }

    // A control filling the remainder lets unhandled presses through to its parent. Other controls
    // report right and middle presses as taken, so the parent does not process them too.
    if (Flags.FillRemainder)
        return result;
    if (event.Type == MSystemEventType::RightButtonDown || event.Type == MSystemEventType::OtherButtonDown)
        return 1;
    // With MoveByCaption a left press on a child ends at the child and does not reach the window's
    // PostEvent. Without it the press travels up unhandled, so a movable window can be dragged by
    // such a child.
    if (event.Type == MSystemEventType::LeftButtonDown && Window->WindowFlags.MoveByCaption)
        return 1;
    return result;
}

bool MControl::RunSystemEventHandlers(const MSystemEventParams& event)
{
    // Handlers receive a copy and take the event by setting its Type to -1. Other changes they
    // make to it are dropped. The call must be immediate, because the answer is read on the next
    // line.
    MSystemEventParams copy = event;
    MOnSystemEventParams params;
    params.Sender = this;
    params.Event = &copy;
    OnSystemEvent.ExecuteImmediately(params);
    return copy.Type == -1;
}

int MControl::ExecuteKeyboardShortcuts(const MSystemEventParams& event, bool beforeControls)
{
    MOnKeyboardShortcutParams params;
    params.Sender = this;
    params.KeyCode = event.KeyCode;
    params.Modifiers = event.Flags;
    params.Character = beforeControls ? 1 : 0;
    // Only the key press runs the shortcut. The release merely asks whether a handler matches, so
    // that it is taken as well without running the handler a second time.
    if (event.Type == MSystemEventType::KeyDown)
        return OnKeyboardShortcut.Execute(MEventProcessor::Global, params) ? 1 : 0;
    if (event.Type == MSystemEventType::KeyUp)
        return OnKeyboardShortcut.HasMatchingHandler(params) ? 1 : 0;
    return 0;
}

int MControl::HandleOwnEvent(const MSystemEventParams& event)
{
    // The order matters: a press sets its button flag before Event runs, and a release clears it
    // after, so Event sees the flag set in both cases. Clicks are queued only after Event has
    // returned.
    BasicEventProcessing(event);
    return BasicEventPostProcessing(event, Event(event));
}

int MControl::PerformEvent(const MSystemEventParams& event, bool toWindow)
{
    const int result = HandleOwnEvent(event);
    // With toWindow set, an event this control does not take starts again at the window's
    // dispatcher. DispatchMouseEvent passes false, because it is already inside such a dispatch.
    if (result == 0 && toWindow)
        return Window->EventDispatcher(event);
    return result;
}

int MControl::ResendEvent(MControl& target, MSystemEventParams event)
{
    if (event.Type <= MSystemEventType::MouseLeave)
        event.Position = event.Position + WindowPosition + Window->Position - target.WindowPosition -
                         target.Window->Position;
    return target.EventDispatcher(event);
}

//==============================================================================
// Built-in handling

void MControl::BasicEventProcessing(const MSystemEventParams& event)
{
    const bool hoverRepaint = Flags.TrackHover && !Flags.NoFocusRepaint;
    switch (event.Type)
    {
        case MSystemEventType::LeftButtonDown:
            SetFocus();
            // The capture and the button flag follow even when the press lies outside ClientRect;
            // only OnMouseDown depends on the position.
            if (Flags.FireMouseDown && Contains(ClientRect, event.Position - WindowPosition))
                ExecuteClick(OnMouseDown, *this, event);
            if (!WindowFlags.NoMouseCapture)
                SetCapture();
            Flags.LeftButtonDown = true;
            break;
        case MSystemEventType::RightButtonDown:
        case MSystemEventType::OtherButtonDown:
            SetFocus();
            SetCapture();
            if (event.Type == MSystemEventType::RightButtonDown)
                Flags.RightButtonDown = true;
            else
                Flags.MiddleButtonDown = true;
            break;
        case MSystemEventType::LeftDoubleClick:
            SetCapture();
            // Double clicks set the button flag like presses do, otherwise the release that
            // follows would fail the test in DispatchMouseEvent and leave the capture in place.
            Flags.LeftButtonDown = true;
            break;
        case MSystemEventType::RightDoubleClick:
            SetCapture();
            Flags.RightButtonDown = true;
            break;
        case MSystemEventType::OtherDoubleClick:
            SetCapture();
            Flags.MiddleButtonDown = true;
            break;
        case MSystemEventType::MouseEnter:
            break;
        case MSystemEventType::FocusGained:
        case MSystemEventType::FocusLost:
            if (!Flags.NoFocusRepaint)
                Invalidate();
            // Returns at once because the repaint, if wanted, has already been requested; the
            // hover repaint at the end is for mouse events.
            return;
        case MSystemEventType::Activate:
            if (event.Active != 0)
            {
                Flags.Active = true;
                UpdateCursor();
            }
            else
            {
                if (MControl* focused = Window->FocusedControl)
                {
                    // The focused control is told directly through Event, without its dispatcher
                    // or basic handling. Window->FocusedControl is not changed here, so the window
                    // still knows its focused control while it is inactive.
                    MSystemEventParams lost;
                    lost.Control = this;
                    lost.Type = MSystemEventType::FocusLost;
                    focused->Event(lost);
                }
                Flags.Active = false;
            }
            Invalidate();
            return;
        default:
            return;
    }
    // The presses, double clicks and the mouse entering repaint a control that shows hovering.
    if (hoverRepaint)
        Invalidate();
}

int MControl::BasicEventPostProcessing(const MSystemEventParams& event, int result)
{
    const bool hoverRepaint = Flags.TrackHover && !Flags.NoFocusRepaint;
    // Meaningful only for mouse events, the only cases below that use it. The capture can bring a
    // release here from outside the control, and such a release clears the flag but queues no
    // click.
    const bool inside = Contains(ClientRect, event.Position - WindowPosition);
    switch (event.Type)
    {
        case MSystemEventType::LeftButtonUp:
        case MSystemEventType::RightButtonUp:
        case MSystemEventType::OtherButtonUp:
        {
            // Starts with the left button's event; the branches for the other two buttons replace
            // it.
            MEvent<MOnClickParams>* click = &OnClick;
            if (event.Type == MSystemEventType::LeftButtonUp)
                Flags.LeftButtonDown = false;
            else if (event.Type == MSystemEventType::RightButtonUp)
            {
                Flags.RightButtonDown = false;
                click = &OnRightClick;
            }
            else
            {
                Flags.MiddleButtonDown = false;
                click = &OnMiddleClick;
            }
            ReleaseCapture();
            if (hoverRepaint)
                Invalidate();
            if (inside)
                ExecuteClick(*click, *this, event);
            break;
        }
        case MSystemEventType::LeftDoubleClick:
            if (inside)
                ExecuteClick(OnDoubleClick, *this, event);
            break;
        case MSystemEventType::RightDoubleClick:
            if (inside)
                ExecuteClick(OnRightDoubleClick, *this, event);
            break;
        case MSystemEventType::OtherDoubleClick:
            if (inside)
                ExecuteClick(OnMiddleDoubleClick, *this, event);
            break;
        case MSystemEventType::MouseLeave:
            // Forgetting the buttons here means that a release arriving after the mouse has left
            // finds no flag set and is not handled as a click.
            Flags.LeftButtonDown = false;
            Flags.RightButtonDown = false;
            Flags.MiddleButtonDown = false;
            if (hoverRepaint)
                Invalidate();
            break;
        default:
            break;
    }
    // The result of Event passes through unchanged, so clicks are queued whether or not Event took
    // the release.
    return result;
}

//==============================================================================
// The base versions of the virtual event operations

int MControl::PreEvent(MControl*, const MSystemEventParams& event)
{
    if (IsPress(event.Type))
    {
        // A press anywhere ends a drag silently.
        if (MWindows::Instance != nullptr)
        {
            MWindows::Instance->DragControl = nullptr;
            MWindows::Instance->DragText = MStringT<60>();
        }
        return 0;
    }
    if (event.Type == MSystemEventType::KeyDown || event.Type == MSystemEventType::KeyUp)
    {
        UpdateCursor();
        // The 1 phase: a nonzero result makes DispatchKeyEvent return before it goes down to the
        // focused control.
        return ExecuteKeyboardShortcuts(event, true);
    }
    // Only the window itself resizes or moves. While it does so, a true result keeps the move or
    // the release from the children under the pointer.
    if (IsTopLevel())
    {
        if (event.Type == MSystemEventType::LeftButtonUp)
            return FinishResizeMove(event.Position) ? 1 : 0;
        if (event.Type == MSystemEventType::MouseMove)
            return ProcessMouseMoveForResizeMove(event.Position) ? 1 : 0;
    }
    return 0;
}

int MControl::PostEvent(const MSystemEventParams& event)
{
    // Called once nothing else has taken the event, so a press gets this far only if no control
    // wanted it. For controls that are not top level the base version does nothing, which includes
    // default buttons that do not override it.
    if (!IsTopLevel() || event.Type != MSystemEventType::LeftButtonDown)
        return 0;
    const MVector2DT<int> position = event.Position;
    // Resizing is tested before moving, so a press on a border of a movable window resizes it. A
    // collapsed window cannot be resized this way, but may still be moved.
    if (!Collapsed.Get() && (WindowFlags.ResizableX || WindowFlags.ResizableY))
        if (const std::uint8_t borders = IsResizePoint(position); borders != 0)
        {
            StartResize(position, MSet<char>(static_cast<char>(borders)));
            return 1;
        }
    if (!WindowFlags.Movable || WindowFlags.HasSystemParent)
        return 0;
    if (WindowFlags.MoveByCaption)
    {
        MStyle* style = GetStyle();
        // Without a style there is no caption to test, so a window that moves by its caption then
        // stays where it is.
        if (style == nullptr || !style->IsInsideControlCaption(*this, position - WindowPosition))
            return 0;
    }
    // The press may have set the mouse capture in BasicEventProcessing, so it is given up before
    // the window starts to move.
    ReleaseCapture();
    StartMove(position);
    return 1;
}

int MControl::Event(const MSystemEventParams& event)
{
    switch (event.Type)
    {
        case MSystemEventType::RightButtonUp:
            // The help menu is only a fallback: a control with its own OnRightClick handler gets
            // the click instead, queued afterwards by BasicEventPostProcessing.
            if (!IsTopLevel() && !HelpText.IsEmpty() && OnRightClick.GetHandlerCount() == 0)
            {
                OnRMouseButtonMenu();
                return 1;
            }
            return 0;
        case MSystemEventType::KeyDown:
            switch (event.KeyCode)
            {
                case MKeyCode::Tab:
                    if ((event.Flags & MSystemEventFlags::Shift) != 0)
                        FocusLastControl();
                    else
                        FocusNextControl();
                    return 1;
                case MKeyCode::Left:
                case MKeyCode::Up:
                    FocusLastControl();
                    return 1;
                case MKeyCode::Right:
                case MKeyCode::Down:
                    FocusNextControl();
                    return 1;
                case MKeyCode::Escape:
                    // Escape cancels a running drag first and closes the window only when there is
                    // none. DragControl is cleared before AfterDragDrop, so that the source is
                    // called with the drag already over; the final false reports that nothing was
                    // dropped.
                    if (MControl* source = DragSource())
                    {
                        const MStringT<60> text = MWindows::Instance->DragText;
                        MWindows::Instance->DragControl = nullptr;
                        source->AfterDragDrop(this, text, MVector2DT<int>(0, 0), false);
                        return 1;
                    }
                    if (!Window->Flags.CloseOnEscape)
                        return 0;
                    // The key counts as taken even if CanClose refuses, so it does not go on to
                    // outer controls or late shortcuts.
                    if (Window->CanClose())
                        Window->Close();
                    return 1;
                default:
                    return 0;
            }
        // Takes the releases that belong to the presses taken above, so that no outer control sees
        // a release without its press. Escape depends on CloseOnEscape in both cases.
        case MSystemEventType::KeyUp:
            switch (event.KeyCode)
            {
                case MKeyCode::Tab:
                case MKeyCode::Left:
                case MKeyCode::Up:
                case MKeyCode::Right:
                case MKeyCode::Down:
                    return 1;
                case MKeyCode::Escape:
                    return Window->Flags.CloseOnEscape ? 1 : 0;
                default:
                    return 0;
            }
        case MSystemEventType::Activate:
            if (event.Active == 0 && IsTopLevel() && Flags.Modal)
            {
                // A popup closes when the activation leaves its chain: the popup and the windows
                // opened from it (a modal child taking the activation stays within it). A modal
                // child still running its loop holds the activation itself.
                const MControl* activated = event.Activated;
                MControl* popup = FindOpenPopup();
                if (popup == this)
                {
                    // A child whose ModalResult is still None is running its loop, so the popup
                    // stays open. Once the child has a result, the popup closes if the activated
                    // window is outside its chain.
                    const MControl* child = GetModalChild();
                    if (!IsInPopupChain(activated) && (child == nullptr || child->ModalResult != MModalValue::None))
                        EndModal(MModalValue::Cancel);
                }
                else if (popup != nullptr && !popup->IsInPopupChain(activated))
                {
                    // This window was opened from the popup: it closes with the windows between
                    // it and the popup, and the popup hears that the activation left its chain.
                    VisitOwners(this, [popup](MControl& window) {
                        if (&window == popup)
                            return true;
                        // Ends the windows up to the popup but not the popup itself, for which the
                        // visitor returns true first.
                        window.EndModal(MModalValue::Cancel);
                        return false;
                    });
                    // The popup receives the event under its own name and applies its own test in
                    // the branch above, including the one for a running modal child.
                    MSystemEventParams lost = event;
                    lost.Control = popup;
                    popup->EventDispatcher(lost);
                }
            }
            {
                // Children get Event directly, so neither their style nor their basic handling
                // runs. The base version repeats this step for its own children, which carries the
                // activation down the tree. The copied list allows a child to change SubControls
                // meanwhile.
                MPointerList<MControl> children = SubControls;
                for (MControl* child : children)
                    child->Event(event);
            }
            return 0;
        default:
            return 0;
    }
}

//==============================================================================
// Help

void MControl::OnRMouseButtonMenu()
{
    MControlServices* services = MControlServices::Get();
    // Without control services there is nothing to show the menu, and the right click has no
    // effect, though Event still reports it as taken.
    if (services == nullptr)
        return;
    MPopupMenuItem help;
    help.Text = "Help";
    help.Description = "Displays information about the control.";
    help.Icon = MStdIcon::Help;
    // Must match the value tested in OnRMouseButtonMenuHandler, or choosing the item does nothing.
    help.ID = 2;
    services->ShowControlMenu(*this, "Menu", {help}, &MControl::OnRMouseButtonMenuHandler);
}

void MControl::OnRMouseButtonMenuHandler(MOnNotifyParams& params)
{
    if (params.Value == 2)
        DoHelp(MHelpReason::KeyOrMenu, this);
}

void MControl::DoHelp(MHelpReason::Enum reason, MControl* control)
{
    MControl* top = this;
    // Climbs until a window is its own Window, which marks the outermost one. Each Window on the
    // way must be set, as the loop does not test for null.
    while (top->Window != top)
        top = top->Window;
    // The module of the outermost window provides the help; if it has none, the request is
    // dropped.
    if (top->Module != nullptr)
        top->Module->DoHelp(reason, control);
}

void MControl::ExecuteOnChangeImmediately()
{
    MOnNotifyParams params;
    params.Sender = this;
    // The handlers have run by the time this returns, unlike clicks, which ExecuteClick queues.
    OnChange.ExecuteImmediately(params);
}

// Gives Invalidate the signature of a notification handler; the parameters are not needed.
void MControl::OnPerformInvalidate(MOnNotifyParams&)
{
    Invalidate();
}
