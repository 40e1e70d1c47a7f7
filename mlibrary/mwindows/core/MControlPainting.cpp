#include "mwindows/core/MControl.h"

#include "kernel/MException.h"
#include "platform/MWindowSystem.h"
#include "mwindows/core/MControl_p.h"
#include "mwindows/core/MRenderer.h"
#include "mwindows/styles/MStyle.h"
#include "mwindows/styles/MWindows.h"

#include <algorithm>

//==============================================================================
// Painting and invalidation. A change is recorded twice: in the window's renderer (per-control
// repaint state) and as one accumulated rectangle of the window, which PerformInvalidate hands
// to the window system. Painting walks the tree parents first and lets the renderer paint
// each control that meets the repaint area. Every repaint field is read and written under
// MPaintingInfo::Lock, which a paint pass holds throughout. Invalidation from another thread only
// queues the control with the GUI singleton: the tree itself is never read off the GUI thread.
//==============================================================================


using namespace MControlDetail;

namespace
{

/** True when the caller runs on another thread than the GUI thread of a running GUI. */
bool IsAwayFromGUIThread() noexcept
{
    return MWindows::Instance != nullptr && !MWindows::Instance->IsGUIThread();
}

bool HasPositiveSize(const MControl& control) noexcept
{
    const MVector2DT<int> size = control.GetCurrentSize();
    return size.X > 0 && size.Y > 0;
}

/**
 * A control that takes no part in a pass drops what it and its subtree had pending. Branches
 * without a pending mark hold nothing to drop.
 */
void DropPending(MControl& control) noexcept
{
    control.InvalidPending = false;
    control.RepaintThisPass = false;
    control.InvalidRect = MRectT<int>(0, 0, -1, -1);
    if (!control.SubtreeInvalidPending)
        return;
    control.SubtreeInvalidPending = false;
    control.PendingChildren.clear();
    for (MControl* child : control.SubControls)
        DropPending(*child);
}
} // namespace

//==============================================================================
// Control state and the painting hooks

MControlState::Set MControl::GetControlState()
{
    unsigned char bits = 0;
    if (IsEnabled())
        bits |= MControlState::StateEnabled;
    if (Window->FocusedControl == this)
        bits |= MControlState::StateFocused;
    if (WindowFlags.MouseInside && Flags.TrackHover)
        bits |= MControlState::StateHover;
    if (Flags.LeftButtonDown && Flags.ShowPressed)
        bits |= MControlState::StatePressed;
    return MControlState::Set(bits);
}

bool MControl::PaintBackground(MDrawer& drawer)
{
    MStyle* style = GetStyle();
    return style != nullptr ? style->PaintBackground(*this, drawer) : true;
}

void MControl::Paint(MDrawer&) {}

void MControl::Actualise()
{
    Invalidate();
}

void MControl::OnPerformActualise(MOnNotifyParams&)
{
    Actualise();
}

//==============================================================================
// Invalidation

void MControl::Invalidate()
{
    if (IsAwayFromGUIThread())
    {
        MWindows::Instance->QueueInvalidation(*this);
        return;
    }
    InvalidateOnGUIThread(VisibleRect);
}

void MControl::Invalidate(MRectT<int> rect)
{
    // Off the GUI thread the whole control is queued: the rectangle would have to be read
    // against a tree that the GUI thread may be changing.
    if (IsAwayFromGUIThread())
    {
        MWindows::Instance->QueueInvalidation(*this);
        return;
    }
    InvalidateOnGUIThread(rect);
}

void MControl::InvalidateOnGUIThread(MRectT<int> rect)
{
    MControl* const window = Window;
    if (!window->Flags.HasSystemWindow || !window->Flags.Initialized || !HasPositiveSize(*this) ||
        !IsVisibleButMayBeEmpty(true))
        return;
    if (window->Flags.OpenGLInitialized)
    {
        MLockerT<1> locker(MPaintingInfo::Lock);
        window->WindowInvalidPending = true;
        return;
    }
    const MRectT<int> visible = Intersect(rect, VisibleRect);
    InvalidateControl(visible);
    if (visible.IsEmpty())
        return;
    // The window rectangle reaches one pixel beyond the right and bottom edges.
    const MRectT<int> inWindow(visible.Left + WindowPosition.X, visible.Top + WindowPosition.Y,
                               visible.Right + WindowPosition.X + 1, visible.Bottom + WindowPosition.Y + 1);
    MLockerT<1> locker(MPaintingInfo::Lock);
    if (!window->WindowInvalidPending || window->WindowInvalidRect.IsEmpty())
    {
        window->WindowInvalidRect = inWindow;
        window->WindowInvalidPending = true;
    }
    else
        window->WindowInvalidRect = Union(window->WindowInvalidRect, inWindow);
}

bool MControl::InvalidateControl(const MRectT<int>& rect)
{
    if (rect.IsEmpty() || Window->Flags.OpenGLInitialized)
        return false;
    MLockerT<1> locker(MPaintingInfo::Lock);
    return Window->Renderer != nullptr && Window->Renderer->InvalidateControl(*this, rect);
}

bool MControl::InvalidateControl()
{
    const MVector2DT<int> size = GetCurrentSize();
    return InvalidateControl(MRectT<int>(0, 0, size.X - 1, size.Y - 1));
}

void MControl::PerformInvalidate()
{
    MLockerT<1> locker(MPaintingInfo::Lock);
    if (!WindowInvalidPending)
        return;
    WindowInvalidPending = false;
    MRectT<int> rect = WindowInvalidRect;
    if (Flags.OpenGLInitialized)
    {
        const MVector2DT<int> size = GetCurrentSize();
        rect = MRectT<int>(0, 0, size.X - 1, size.Y - 1);
    }
    WindowInvalidRect = MRectT<int>(0, 0, -1, -1);
    if (MWindowSystem* windowSystem = GetWindowSystem())
        windowSystem->Invalidate(*this, rect);
}

void MControl::Update()
{
    MControl* const window = Window;
    if (!window->Flags.HasSystemWindow || !window->Flags.Initialized)
        return;
    window->PerformInvalidate();
    if (MWindowSystem* windowSystem = GetWindowSystem())
        windowSystem->Update(*window);
}

//==============================================================================
// Painting

void MControl::PerformPaintDispatch()
{
    MCatchAllGuard("MControl::PerformPaintDispatch", [this] {
        // Painting and invalidation are serialised: a renderer called from another thread
        // under the lock never sees a half-painted pass.
        MLockerT<1> locker(MPaintingInfo::Lock);
        if (!Window->Flags.OpenGLInitialized)
            Window->AcquireRepaintRectangle(nullptr);
        Window->PaintDispatch();
    });
}

void MControl::AcquireRepaintRectangle(const MRectT<int>* rect)
{
    MLockerT<1> locker(MPaintingInfo::Lock);
    RepaintThisPass = InvalidPending;
    RepaintRect = InvalidRect;
    if (rect != nullptr)
    {
        RepaintThisPass = true;
        if (RepaintRect.IsEmpty())
            RepaintRect = *rect;
        else if (!rect->IsEmpty())
            RepaintRect = Union(RepaintRect, *rect);
    }
    // Only the branches that the repaint area meets or that hold a pending repaint are visited:
    // a pass costs what it repaints, not the size of the tree. With nothing to repaint here and
    // one marked child, that child is the only branch to visit; otherwise the children are
    // walked in paint order.
    RepaintChildren.clear();
    const auto visit = [this](MControl& child, const MRectT<int>* local) {
        if (!HasPositiveSize(child) || !child.Flags.Visible)
        {
            DropPending(child);
            return;
        }
        child.AcquireRepaintRectangle(local);
        if (child.SubtreeRepaintThisPass)
            RepaintChildren.push_back(&child);
    };
    if (RepaintRect.IsEmpty() && PendingChildren.size() <= 1)
    {
        if (!PendingChildren.empty())
            visit(*PendingChildren.front(), nullptr);
    }
    else
        for (MControl* child : SubControls)
        {
            const MVector2DT<int> origin = child->GetOffsetInParent();
            const MVector2DT<int> size = child->GetCurrentSize();
            const MRectT<int> meet =
                Intersect(MRectT<int>(origin.X, origin.Y, origin.X + size.X - 1, origin.Y + size.Y - 1), RepaintRect);
            if (!meet.IsEmpty())
            {
                const MRectT<int> local = Offset(meet, MVector2DT<int>(-origin.X, -origin.Y));
                visit(*child, &local);
            }
            else if (child->SubtreeInvalidPending)
                visit(*child, nullptr);
        }
    SubtreeRepaintThisPass = RepaintThisPass || !RepaintChildren.empty();
    InvalidPending = false;
    SubtreeInvalidPending = false;
    PendingChildren.clear();
    InvalidRect = MRectT<int>(0, 0, -1, -1);
}

void MControl::MarkPendingBranch() noexcept
{
    // A marked control's ancestors are marked already.
    for (MControl* step = this; !step->SubtreeInvalidPending; step = step->Parent)
    {
        step->SubtreeInvalidPending = true;
        if (step->Parent == nullptr)
            return;
        step->Parent->PendingChildren.push_back(step);
    }
}

void MControl::PaintDispatch()
{
    if (IsVisibleButMayBeEmpty(true))
        PaintVisibleSubtree();
}

void MControl::PaintVisibleSubtree()
{
    if (!HasPositiveSize(*this))
        return;
    MRenderer* const renderer = Window->Renderer.get();
    MRectT<int> area(0, 0, -1, -1);
    if (Window->Flags.OpenGLInitialized)
        area = VisibleRect;
    else if (RepaintThisPass)
        area = Intersect(RepaintRect, VisibleRect);
    // A control outside the repaint area is neither prepared nor painted.
    if (!area.IsEmpty() && renderer != nullptr)
    {
        if (MStyle* style = GetStyle())
            style->PreparePainting(*this);
        // The style may change Inverted while the control paints.
        Flags.SavedInverted = Flags.Inverted;
        renderer->PaintControl(*this, area);
        Flags.Inverted = Flags.SavedInverted;
    }
    // OpenGL windows repaint whole; software passes descend only where the pass found
    // something to repaint.
    if (Window->Flags.OpenGLInitialized)
    {
        for (MControl* child : SubControls)
            if (child->Flags.Visible)
                child->PaintVisibleSubtree();
        return;
    }
    for (std::size_t i = 0; i < RepaintChildren.size(); ++i)
        if (RepaintChildren[i]->Flags.Visible)
            RepaintChildren[i]->PaintVisibleSubtree();
    RepaintChildren.clear();
}

void MControl::InitializeOpenGL(MDrawer&)
{
    MControl* const window = Window;
    window->Renderer = std::make_unique<MRenderer_ToWindow>();
    window->Flags.OpenGLInitialized = true;
}
