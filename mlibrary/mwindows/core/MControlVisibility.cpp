/*
 * Changes whether controls are visible, enabled or collapsed, and brings a window on screen. The
 * setters return early when nothing changes, then update the flags, carry the change to the
 * attached label or collapse group, move the focus away if needed, and finally redraw or lay out
 * again. Until the window is initialized, SetVisible and SetCollapsed stop before the layout work.
 * Show works in a fixed order: position, layout, native window, focus, owned windows, activation.
 */
#include "mwindows/core/MControl.h"

#include "platform/MWindowSystem.h"
#include "mwindows/core/MControl_p.h"
#include "mwindows/core/MRenderer.h"
#include "mwindows/styles/MStyle.h"
#include "mwindows/styles/MWindows.h"

//==============================================================================
// Visibility, enabling and collapsing, and showing a window.
//==============================================================================

using namespace MControlDetail;

namespace
{
/**
 * Applies a collapsed-state storage to a control's state: a bound storage rebinds it, one with a
 * value writes through the binding, an empty one binds the own byte again. True when anything
 * changed (the state is then marked changed, except for the rebinding to the own byte).
 */
bool ApplyCollapsed(MBoundByte& collapsed, const MTypeStorage<char, char>& value)
{
    if (value.IsBound())
    {
        // The control writes its state through this pointer later, so the const has to go and the
        // bound variable must outlive the binding.
        char* const target = const_cast<char*>(&value.Get());
        if (collapsed.IsBoundTo(target))
            return false;
        collapsed.Bind(target);
        collapsed.Changed = true;
        return true;
    }
    if (value.HasValue())
    {
        // Setting 1 on a state that is already 1 reports no change, which spares the caller a new
        // layout.
        if (collapsed.Get() == value.Get())
            return false;
        collapsed.Set(value.Get());
        return true;
    }
    if (!collapsed.IsBound())
        return false;
    collapsed.Bind(nullptr);
    return true;
}
} // namespace

//==============================================================================
// Visibility

bool MControl::IsVisible() const
{
    const MVector2DT<int> size = GetCurrentSize();
    // Only this control's own size is checked; for the ancestors just the Visible flag counts.
    return size.X > 0 && size.Y > 0 && IsVisibleButMayBeEmpty(true);
}

bool MControl::IsVisibleButMayBeEmpty(bool withWindow) const
{
    for (const MControl* control = this; control != nullptr; control = control->Parent)
    {
        // The control without a parent is the window itself. With withWindow false its flag is
        // ignored, so asking the window about itself gives true even when it is hidden.
        if (!withWindow && control->Parent == nullptr)
            break;
        if (!control->Flags.Visible)
            return false;
    }
    return true;
}

bool MControl::IsWindowVisible() const
{
    MWindowSystem* windowSystem = GetNativeWindowSystem(*this);
    // The answer comes from the native window, not from the Visible flags, and is false when there
    // is no window system.
    return windowSystem != nullptr && windowSystem->IsVisible(*Window);
}

bool MControl::SetVisible(bool visible)
{
    // Showable blocks only showing; a control without it can still be hidden.
    if (Flags.Visible == visible || (visible && !Flags.Showable))
        return false;
    // This must be read before the flag changes, because IsVisible depends on that flag. It keeps
    // NotifyHide from running for a control that was already out of sight through an ancestor or
    // an empty size.
    const bool wasVisible = IsVisible();
    Flags.Visible = visible;
    if (LabelControl != nullptr)
        LabelControl->Flags.Visible = visible;
    if (!visible && wasVisible)
        NotifyHide();
    if (!Window->Flags.Initialized)
        return true;
    if (!visible && IsOnFocusPath())
        FocusNextControl();
    if (Parent == nullptr)
        Invalidate();
    else
    {
        // Hiding or showing a child can change the layout of its siblings, so the parent is
        // initialized again, but only when it is itself on view.
        const MVector2DT<int> parentSize = Parent->GetCurrentSize();
        if (parentSize.X > 0 && parentSize.Y > 0 && Parent->IsVisibleButMayBeEmpty(true))
            Parent->Initialize();
    }
    return true;
}

void MControl::NotifyHide()
{
    if (Window->Renderer != nullptr)
        Window->Renderer->HideControl(*this);
    DispatchSimpleEvent(MSystemEventType::Hiding, this, MVector2DT<int>(0, 0), 0);
    // The loop walks a copy of the list, so a handler of the Hiding event may add or remove
    // children without upsetting the iteration. Children hidden on their own are skipped with
    // everything below them.
    MPointerList<MControl> children = SubControls;
    for (MControl* child : children)
        if (child->Flags.Visible)
            child->NotifyHide();
}

void MControl::Show()
{
    if (!Flags.HasSystemWindow)
        return;
    MWindowSystem* const windowSystem = GetWindowSystem();
    WindowFlags.Shown = true;
    Flags.Visible = true;
    if (windowSystem != nullptr)
    {
        // The native window reports where it is; nothing may re-initialise meanwhile.
        MControl* const window = Window;
        const bool initialized = window->Flags.Initialized;
        window->Flags.Initialized = false;
        const MRectT<int> rect = windowSystem->GetPositionAndSize(*this);
        Position = MVector2DT<int>(rect.Left, rect.Top);
        window->Flags.Initialized = initialized;
    }
    // A top-level window gets the full first initialization on every Show, others only while they
    // are uninitialized.
    if (!Window->Flags.Initialized || IsTopLevel())
        FirstInitialize();
    else
    {
        Invalidate();
        InitializeAllControls();
    }

    if (windowSystem != nullptr)
        windowSystem->Show(*this);
    // After the native window shows: showing tells the window its screen's DPI factor again, and
    // that change clears the focus pointers.
    if (FocusedControl == nullptr)
    {
        // A hosted view takes the focus itself; other windows give it to the first focusable
        // control in the chain.
        if (WindowFlags.HostedView)
        {
            Flags.TabStop = true;
            SetFocus();
        }
        else
        {
            MControl* control = this;
            do
            {
                if (control->IsFocusable())
                {
                    control->SetFocus();
                    break;
                }
                // The chain may end in null or lead back to this window; both stop the search, and
                // the focus then stays unset.
                control = control->NextInChain;
            } while (control != nullptr && control != this);
        }
    }

    // Only owned windows already marked as shown come back. Each one activates itself in its own
    // Show, so this window's activation comes last.
    MPointerList<MControl> owned = ModalChildren;
    for (MControl* child : owned)
        if (child->WindowFlags.Shown)
            child->Show();
    Activate();
}

//==============================================================================
// Enabling

void MControl::SetEnabled(bool enabled)
{
    if (Flags.Enabled == enabled)
        return;
    Flags.Enabled = enabled;
    Invalidate();
    // The label goes through the full setter, so it is redrawn and gives up the focus too, whereas
    // SetVisible only writes the label's flag.
    if (LabelControl != nullptr)
        LabelControl->SetEnabled(enabled);
    if (!enabled && IsOnFocusPath())
        FocusNextControl();
}

void MControlList::SetEnabled(bool enabled)
{
    for (MControl* control : *this)
        control->SetEnabled(enabled);
}

//==============================================================================
// Collapsing

void MControl::SetCollapsed(MTypeStorage<char, char> value)
{
    if (!ApplyCollapsed(Collapsed, value))
        return;
    OnCollapsedChanged();
    // The group is a chain that may close into a ring, hence both end conditions. The members take
    // the same state, but OnCollapsedChanged is not called for them from here.
    for (MControl* member = CollapseGroupNext; member != nullptr && member != this; member = member->CollapseGroupNext)
        ApplyCollapsed(member->Collapsed, value);

    MControl* const window = Window;
    // The new state is already stored, so the first initialization can pick it up.
    if (!window->Flags.Initialized)
        return;
    if (Parent == nullptr)
    {
        Flags.SizeDetected = false;
        Initialize();
        if (Flags.HasSystemWindow)
            UpdateSystemWindowPositionAndSize();
        return;
    }

    const bool collapsing = Collapsed.Get() != 0;
    // When expanding, this stays the size before the new layout and is compared with the result at
    // the end.
    MVector2DT<int> windowSize = window->GetCurrentSize();
    if (collapsing)
    {
        if (Flags.ShrinkWindowOnCollapse)
        {
            if (MStyle* style = GetStyle())
                style->SetMinimalSizeAfterCollapse(*window);
            window->WindowFlags.SaveWindowSize = false;
        }
        // Give back what the expansion added to the window.
        if (Flags.CollapsedShrinkX && Size.X - CollapsedSize.X > 0)
            windowSize.X -= Size.X - CollapsedSize.X;
        // The shrink flags come from the last expansion. If it widened the window, and the control
        // is 300 wide against 100 collapsed, a window of 800 goes down to 600. This must happen
        // before the new layout, while Size still holds the expanded size.
        if (Flags.CollapsedShrinkY && Size.Y - CollapsedSize.Y > 0)
            windowSize.Y -= Size.Y - CollapsedSize.Y;
        window->Size = windowSize;
    }
    window->Flags.SizeDetected = false;
    if (window->Flags.Initialized)
        window->FirstInitialize();
    if (!collapsing)
    {
        const MVector2DT<int> grown = window->GetCurrentSize();
        // A window that grew from 600 to 800 is marked to shrink at the next collapse. If the
        // control unfolded into spare room, the flag is cleared and the window keeps its size.
        Flags.CollapsedShrinkX = grown.X > windowSize.X;
        Flags.CollapsedShrinkY = grown.Y > windowSize.Y;
    }
}

bool MControl::IsShowCollapseButton() const
{
    // Both are needed: the control must be collapsable and its caption must include the collapse
    // button.
    return Flags.Collapsable && (CaptionButtons & MCaptionButtonBits::Collapse) != 0;
}
