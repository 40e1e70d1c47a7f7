/*
 * Implements the control tree of the window toolkit and the order in which a control is set up,
 * measured, attached to a style and torn down. Controls in one window share the Window pointer,
 * and that object holds the style, the renderer, the focused control and the Initialized flag that
 * gates initialisation of the tree below it. For a top-level control, Initialize goes through
 * FirstInitialize, which builds the focus ring, measures and places the window, and then
 * InitializeAllControls walks down from parent to child. Moving or deleting a control first cuts
 * the links that lead to it, while its old Parent and Window are still set.
 */
#include "mwindows/core/MControl.h"

#include "kernel/MException.h"
#include "platform/MWindowSystem.h"
#include "mwindows/core/MCaptionButton.h"
#include "mwindows/core/MContent.h"
#include "mwindows/core/MControl_p.h"
#include "mwindows/core/MRenderer.h"
#include "mwindows/layouts/MLayout.h"
#include "mwindows/styles/MStyle.h"
#include "mwindows/styles/MWindows.h"

#include <algorithm>

//==============================================================================
// Control object model and life cycle: construction, defaults, the tree, style attachment,
// initialisation and destruction.
//==============================================================================

using namespace MControlDetail;

namespace
{
/** True when control is candidate or lies below it. */
bool IsSelfOrDescendant(const MControl* control, const MControl* candidate) noexcept
{
    // Climbs from control through Parent, so the cost is the depth of the tree. A null control
    // gives false.
    for (; control != nullptr; control = control->Parent)
        if (control == candidate)
            return true;
    return false;
}

/** Takes the control out of its window's focus ring (Tab order), closing the gap it leaves. */
void LeaveControlChain(MControl& control) noexcept
{
    // Both neighbours are read before either is changed. In a ring A, B, C, removing B leaves A
    // pointing on to C and C pointing back to A.
    MControl* const previous = control.PrevInChain;
    MControl* const next = control.NextInChain;
    // A neighbour is rewritten only if it still points back here, so a half-built chain does not
    // damage another link. In a ring of one the neighbour is the control itself, and null is
    // stored instead of a link to itself.
    if (previous != nullptr && previous->NextInChain == &control)
        previous->NextInChain = next != &control ? next : nullptr;
    if (next != nullptr && next->PrevInChain == &control)
        next->PrevInChain = previous != &control ? previous : nullptr;
    control.NextInChain = nullptr;
    control.PrevInChain = nullptr;
}

/** The same for the control and every control below it. */
void LeaveControlChainWithSubtree(MControl& control) noexcept
{
    // The order of leaving does not matter, because each call closes its own gap.
    LeaveControlChain(control);
    for (MControl* child : control.SubControls)
        LeaveControlChainWithSubtree(*child);
}

/**
 * Leaves the control's window with nothing leading into it: the focus, capture and hover chains
 * of the ancestors that pass through the control are cut.
 */
void LeaveWindowChains(MControl& control) noexcept
{
    MControl* const parent = control.Parent;
    if (parent == nullptr)
        return;
    // The parent's FocusPath tells whether the focus runs through this control. If it does, the
    // path is cleared up to the top, since the ancestors would otherwise still lead towards a
    // control that has left.
    if (parent->FocusPath == &control)
    {
        control.Window->FocusedControl = nullptr;
        for (MControl* ancestor = parent; ancestor != nullptr; ancestor = ancestor->Parent)
            ancestor->FocusPath = nullptr;
    }
    if (parent->CaptureChild == &control)
        for (MControl* ancestor = parent; ancestor != nullptr; ancestor = ancestor->Parent)
            ancestor->CaptureChild = nullptr;
    // Unlike focus and capture, hover is cut only at the direct parent; the higher links end at
    // ancestors that stay in the tree.
    if (parent->MouseOverChild == &control)
        parent->MouseOverChild = nullptr;
}
} // namespace

//==============================================================================
// Construction and defaults

MControl::MControl()
{
    SetupStateDefaults();
    Window = this;
}

// A child of a root control becomes its own window: it takes over Module and Colorize but gets
// neither a Parent nor a place in SubControls. Under another parent it joins the tree and shares
// that parent's Window.
MControl::MControl(MControl& parent, const MStringT<60>& id)
{
    SetupStateDefaults();
    ID = id;
    Module = parent.Module;
    if (parent.Flags.IsRoot)
        Window = this;
    else
    {
        Parent = &parent;
        Window = parent.Window;
        parent.SubControls.Add(this);
    }
    // Must follow SetupStateDefaults, which sets a fixed Colorize that this replaces.
    Colorize = parent.Colorize;
}

// Resets flags, geometry, look and repaint state, but leaves the tree links, layouts and style
// alone; the constructors set Window afterwards.
void MControl::SetupStateDefaults()
{
    // ShownAsWindow is saved because the whole flag set is replaced below; it is the one window
    // flag that survives the reset.
    const bool shownAsWindow = WindowFlags.ShownAsWindow;
    Flags = MControlFlags();
    WindowFlags = MControlWindowFlags();
    WindowFlags.ShownAsWindow = shownAsWindow;
    WindowFlags.CloseModalWindowsOnDeactivation = CloseModalWindowsOnDeactivation;
    SpareFlags = 0;
    DocFlags = MDocumentationFlags();
    ID = "IDNotDefined";
    Position = MVector2DT<int>(0, 0);
    Size = MVector2DT<int>(0, 0);
    DPIFactor = 0;
    MinimalSize = MVector2DT<int>(0, 0);
    // The largest 32-bit int in both directions, so a size never exceeds this limit until a
    // smaller one is set.
    MaximalSize = MVector2DT<int>(2147483647, 2147483647);
    MinimalClientSize = MVector2DT<int>(0, 0);
    CollapsedSize = MVector2DT<int>(0, 0);
    ScrollOffset = MVector2DT<int>(0, 0);
    PlasticRatio = 1.0f;
    Collapsed.Set(0);
    LayoutParams = 0;
    LayoutRatio = MVector2DT<int>(100, 100);
    LayoutBorder = MVector2DT<int>(0, 0);
    LayoutPlacement = MAlignment::LeftCenter;
    CaptionType = MCaptionType::None;
    ControlType = MControlType::Control;
    Font = MStdFont::Normal;
    CaptionButtons = 0x1f;
    Colorize = MColor(0x80, 0x80, 0x80, 0);
    ModalResult = MModalValue::None;
    ResizeBorderSize = 24;
    ResetRepaintFields();
    FocusedControl = nullptr;
    FocusPath = nullptr;
    MouseOverChild = nullptr;
    CaptureChild = nullptr;
}

void MControl::ResetRepaintFields() noexcept
{
    // The pending lists and flags are reset together under the painting lock, so code holding the
    // same lock never sees them half cleared.
    MLockerT<1> locker(MPaintingInfo::Lock);
    // Edges are inclusive, as in ComputeVisibleRect, so a right edge one below the left means a
    // width of zero: an empty rectangle.
    InvalidRect = MRectT<int>(0, 0, -1, -1);
    RepaintRect = MRectT<int>(0, 0, -1, -1);
    InvalidPending = false;
    RepaintThisPass = false;
    SubtreeInvalidPending = false;
    SubtreeRepaintThisPass = false;
    PendingChildren.clear();
    RepaintChildren.clear();
    WindowInvalidRect = MRectT<int>(0, 0, -1, -1);
    WindowInvalidPending = false;
}

//==============================================================================
// Destruction

MControl::~MControl()
{
    // A root control only deletes its subcontrols; the work on window, style and layout below is
    // for the others.
    if (!Flags.IsRoot)
    {
        // No re-initialisation may run while the tree changes.
        MControl* const window = Window;
        // Deleting a child runs this destructor again while the flag is already false, so the
        // nested call saves false and puts false back. Only the outermost deletion in a window
        // restores the original value.
        const bool windowWasInitialized = window->Flags.Initialized;
        window->Flags.Initialized = false;

        // Handlers run while the parent, children and layouts are still in place, so they can
        // still look around the tree.
        MOnNotifyParams params;
        params.Sender = this;
        OnDestroy.ExecuteImmediately(params);
        // A thread may have queued this control after any flag could say so: always ask.
        if (MWindows::Instance != nullptr)
        {
            MWindows::Instance->NotifyDestroyControl(*this);
            // A drag from this control ends with it, so nobody later calls the control it left.
            if (MWindows::Instance->DragControl == this)
                MWindows::Instance->DragControl = nullptr;
        }

        // The children hide their system windows before the teardown below begins.
        for (MControl* child : SubControls)
            child->BeforeDestruction();

        // Nothing of the window may lead to the control once it is gone; its children leave in their turn.
        LeaveWindowChains(*this);
        LeaveControlChain(*this);
        window->FocusedControl = nullptr;
        ScrollOffset = MVector2DT<int>(0, 0);
        FocusedControl = nullptr;
        FocusPath = nullptr;
        MouseOverChild = nullptr;
        CaptureChild = nullptr;
        DefaultButtons.Clear();
        CaptionContent.reset();

        MWindowSystem* const windowSystem = GetWindowSystem();
        if (IsTopLevel() && Flags.HasSystemWindow && windowSystem != nullptr && windowSystem->IsVisible(*this))
            CloseWindow();

        // Needs Parent and OwnerLayout as they were, so it comes before the control is taken out
        // of its parent's list.
        LeaveParentLayout();
        ClearLayouts();
        // Finds the renderer and style through Window, so it must run while that pointer is valid.
        DetachFromStyle();
        UserCaptionButtons.Clear();

        // A child's destructor removes it from this list, so the first entry is always the next
        // one to delete. Without that removal the loop would not end.
        while (SubControls.Count > 0)
            delete SubControls[0];

        if (Parent != nullptr)
        {
            RemoveFirst(Parent->SubControls, this);
            // The parent's repaint lists hold plain pointers to its children, so they must be
            // cleared too, or a later paint would follow a deleted control.
            std::erase(Parent->PendingChildren, this);
            std::erase(Parent->RepaintChildren, this);
        }

        if (IsTopLevel())
        {
            DestroySystemWindow();
            // Closing the modal children saves nothing for them.
            WindowFlags.AutoSaveState = false;
            while (ModalChildren.Count > 0)
            {
                MControl* child = ModalChildren[0];
                // The entry is removed and the owner cleared before the close, so the loop
                // advances whatever CloseWindow does and the child no longer refers to this
                // window.
                ModalChildren.DeleteIndex(0);
                child->OwnerWindow = nullptr;
                child->CloseWindow();
            }
        }

        // A control that is its own window has nothing to restore, since the flag goes with it.
        if (window != this)
            window->Flags.Initialized = windowWasInitialized;
    }
    else
        while (SubControls.Count > 0)
            delete SubControls[0];
}

void MControl::BeforeDestruction()
{
    if (Flags.HasSystemWindow)
        Hide();
}

//==============================================================================
// The tree

void MControl::SetParent(MControl* parent)
{
    if (parent == Parent)
        return;
    // This and the style detachment work through the old Parent and Window, so both must come
    // before those pointers change.
    LeaveParentLayout();
    DeInitializeStyle();
    if (Parent != nullptr)
    {
        // Nothing of the old window may lead into a control that left it.
        LeaveWindowChains(*this);
        LeaveControlChainWithSubtree(*this);
        RemoveFirst(Parent->SubControls, this);
        std::erase(Parent->PendingChildren, this);
        std::erase(Parent->RepaintChildren, this);
    }
    if (parent != nullptr)
    {
        Parent = parent;
        Window = parent->Window;
        parent->SubControls.Add(this);
    }
    else
    {
        // Without a parent the control becomes its own window.
        Parent = nullptr;
        Window = this;
    }
    // A repaint pending in the moved branch stays reachable from its new ancestors.
    if (SubtreeInvalidPending)
    {
        SubtreeInvalidPending = false;
        MarkPendingBranch();
    }
    MControl* const window = Window;
    // Window must already hold the new value here, because the call copies it down the whole
    // branch. The lines after it drop the receiving window's focus, hover, capture and scroll
    // state; the focus ring is linked again when FirstInitialize runs.
    window->PropagateWindowToSubControls();
    window->NextInChain = nullptr;
    window->PrevInChain = nullptr;
    window->ScrollOffset = MVector2DT<int>(0, 0);
    window->FocusedControl = nullptr;
    window->FocusPath = nullptr;
    window->MouseOverChild = nullptr;
    window->CaptureChild = nullptr;
    window->DefaultButtons.Clear();
    window->DetectAcceptFiles();
}

void MControl::PropagateWindowToSubControls()
{
    for (MControl* child : SubControls)
    {
        child->Window = Window;
        child->PropagateWindowToSubControls();
    }
}

// Counts descendants at all depths and leaves out the control itself: two children with three
// children each give 8.
int MControl::GetSubControlTotalCount() const
{
    int count = SubControls.Count;
    for (const MControl* child : SubControls)
        count += child->GetSubControlTotalCount();
    return count;
}

// Builds the name from the control upwards, putting each ancestor's shortened ID in front. With
// length 3 and the IDs Main, Panel and Gain from top to bottom, the result grows from Gai to
// Pan_Gai to Mai_Pan_Gai. Empty IDs are skipped and leave no separator.
MStringT<60> MControl::GetCompoundID(int length) const
{
    MStringT<60> result;
    for (const MControl* control = this; control != nullptr; control = control->Parent)
    {
        if (control->ID.IsEmpty())
            continue;
        MStringT<60> part = control->ID.GetLength() > length ? control->ID.GetSubString(0, length) : control->ID;
        if (!result.IsEmpty())
            part << "_" << result;
        result = part;
    }
    return result;
}

// Links the branch in depth-first order, parent before children, and returns the last control
// linked so that the caller can go on from there. Children A (with A1) and B of a window W give W,
// A, A1, B. The chain is left open at the end; FirstInitialize closes it.
MControl* MControl::ActualiseControlChain(MControl* previous)
{
    if (previous != nullptr)
        previous->NextInChain = this;
    PrevInChain = previous;
    MControl* last = this;
    for (MControl* child : SubControls)
        last = child->ActualiseControlChain(last);
    return last;
}

void MControl::SetClientLayout(MControl* control)
{
    if (control == ClientLayoutControl)
        return;
    // The old client control loses InLayout before the new one gains it. ComputeVisibleRect uses
    // this flag to choose the clipping area.
    if (ClientLayoutControl != nullptr)
        ClientLayoutControl->Flags.InLayout = false;
    ClientLayoutControl = control;
    if (control != nullptr)
        control->Flags.InLayout = true;
}

void MControl::ClearLayouts()
{
    Layouts.Clear();
}

// Stops at the first descendant that accepts files and sets the flag on the window. It never
// clears the flag, so removing that descendant later does not turn it off here.
bool MControl::DetectAcceptFiles()
{
    for (MControl* child : SubControls)
        if (child->WindowFlags.AcceptsFiles || child->DetectAcceptFiles())
        {
            Window->WindowFlags.AcceptsFiles = true;
            return true;
        }
    return false;
}

// Deletes the children from the given index on but keeps the control itself, and returns whether
// the focused control was among them. With 0 the children all go and the control also leaves its
// style; with another value, children marked KeepOnDestroyControls stay.
bool MControl::DestroyControls(int from)
{
    MControl* const window = Window;
    if (window != this && window->CaptureChild != nullptr && IsSelfOrDescendant(window->CaptureChild, this))
    {
        for (MControl* step = this; step != nullptr; step = step->Parent)
            step->CaptureChild = nullptr;
        if (window->Flags.HasSystemWindow)
            if (MWindowSystem* windowSystem = GetWindowSystem())
                windowSystem->SetMouseCapture(*window, false);
    }
    // The layout references are dropped before the children, so no layout entry is left pointing
    // at a deleted control.
    if (ClientLayoutControl != nullptr)
    {
        ClientLayoutControl->Flags.InLayout = false;
        ClientLayoutControl = nullptr;
    }
    ClearLayouts();
    if (from == 0)
        DetachFromStyle();

    // Each deleted control clears the window's focus, so remember it first.
    MControl* const focused = window->FocusedControl;
    bool focusDeleted = false;
    int index = std::max(from, 0);
    // The index moves only past a kept child, because a deletion shifts the next one into its
    // place. With from 2 and five children of which number 3 is kept: 2 is deleted, 3 now sits at
    // index 2 and is passed, then 4 is deleted at index 3, leaving three.
    while (index < SubControls.Count)
    {
        MControl* child = SubControls[index];
        if (from != 0 && child->Flags.KeepOnDestroyControls)
        {
            ++index;
            continue;
        }
        if (focused != nullptr && IsSelfOrDescendant(focused, child))
            focusDeleted = true;
        if (CaptureChild == child)
        {
            CaptureChild = nullptr;
            if (window->Flags.HasSystemWindow)
                if (MWindowSystem* windowSystem = GetWindowSystem())
                    windowSystem->SetMouseCapture(*window, false);
        }
        // Starts at 0, so KeepOnDestroyControls protects direct children only; below a deleted
        // child nothing is kept.
        child->DestroyControls(0);
        delete child; // removes itself from SubControls
    }

    window->FocusedControl = nullptr;
    // The control itself survives but is out of the Tab order until the ring is built again.
    LeaveControlChain(*this);
    ScrollOffset = MVector2DT<int>(0, 0);
    FocusedControl = nullptr;
    FocusPath = nullptr;
    MouseOverChild = nullptr;
    CaptureChild = nullptr;
    DefaultButtons.Clear();
    return focusDeleted;
}

//==============================================================================
// Style attachment

MStyle* MControl::GetMainStyle() const
{
    // Only the window's own Style is looked at, so controls inside one window share it; the
    // module's current style is the fallback. Null comes back when neither exists.
    if (Window->Style != nullptr)
        return Window->Style;
    return Window->Module != nullptr ? Window->Module->CurrentStyle : nullptr;
}

MStyle* MControl::GetStyle() const
{
    // The main style may hand out a different style for a particular window, so the result can
    // differ from GetMainStyle and can change during set-up. FirstInitialize checks for that.
    MStyle* main = GetMainStyle();
    return main != nullptr ? main->GetStyleForWindow(*Window) : nullptr;
}

// For callers that cannot go on without a style: it throws where GetStyle would return null.
MStyle& MControl::RequireStyle() const
{
    MStyle* style = GetStyle();
    if (style == nullptr)
        throw MException::General("The control has no style to measure or lay it out with.");
    return *style;
}

void MControl::SetStyle(MStyle* style)
{
    if (GetStyle() == style)
        return;
    // Must run before Style changes, because DetachFromStyle looks the style up again and has to
    // reach the old one.
    DeInitializeStyle();
    Style = style;
    GetStyle();
    ReInitialize();
}

void MControl::SetStyle(MControl* other)
{
    if (other == nullptr || other->Window->Style == Window->Style)
        return;
    SetStyle(other->Window->Style);
}

void MControl::DeInitializeStyle()
{
    // Initialisation marks a parent before its children, so a branch whose top is not marked is
    // skipped as a whole.
    if (!Flags.StyleInitialized)
        return;
    DetachFromStyle();
    for (MControl* child : SubControls)
        child->DeInitializeStyle();
}

void MControl::DetachFromStyle()
{
    Flags.StyleInitialized = false;
    // The renderer lets go before the style, the reverse of the order in InitializeControl.
    if (Window->Renderer != nullptr)
        Window->Renderer->DestroyControl(*this);
    if (MStyle* style = GetStyle())
        style->DestroyControl(*this);
}

void MControl::LeaveParentLayout()
{
    // A control sits either in a layout or directly as its parent's client control; the second
    // case has no layout object, so the link and the flag are undone here.
    if (OwnerLayout != nullptr)
        OwnerLayout->Delete(*this);
    else if (Parent != nullptr && Parent->ClientLayoutControl == this)
    {
        Parent->ClientLayoutControl = nullptr;
        Flags.InLayout = false;
    }
}

void MControl::PrepareChangeStyle()
{
    PrepareStructuralChange();
    if (Flags.HasSystemWindow)
        if (MWindowSystem* windowSystem = GetWindowSystem())
            windowSystem->PrepareChangeStyle(*this);
    DeInitializeStyle();
    SetupDefaultSize();
    // Makes the next FirstInitialize measure the window again under the new style.
    Flags.SizeDetected = false;
}

MColor MControl::GetColor(MStdColor::Enum color)
{
    MStyle* style = GetStyle();
    return style != nullptr ? style->GetColor(color, this, GetControlState()) : MColor(0, 0, 0, 255);
}

MFont* MControl::GetFontObject()
{
    MStyle* style = GetStyle();
    return style != nullptr ? style->GetFont(Font, this, GetControlState()) : nullptr;
}

MColor MControl::GetColorizeValue() const
{
    // Relies on the order of the MControlType values: types up to Editor follow the panel switch
    // and later ones the general switch. Reordering the enumeration would change which setting
    // applies.
    const bool enabled = ControlType <= MControlType::Editor ? MWindows::EnableColorizePanels : MWindows::EnableColorize;
    MColor result = Colorize;
    // Only the alpha is cleared, in a copy, so the stored colour returns when the switch is turned
    // on again.
    if (!enabled)
        result.A = 0;
    return result;
}

// Returns the type of the nearest ancestor listed below, passing over the other types. The
// control's own type does not count, and without a match the answer is Window.
MControlType::Enum MControl::GetContainerType() const
{
    for (const MControl* control = Parent; control != nullptr; control = control->Parent)
        switch (control->ControlType)
        {
            case MControlType::Window:
            case MControlType::Panel:
            case MControlType::Control:
            case MControlType::Display:
            // Editors hold controls of their own look (knobs have descriptors for them).
            case MControlType::Editor:
            case MControlType::Edit:
            case MControlType::Menu:
                return control->ControlType;
            default:
                break;
        }
    return MControlType::Window;
}

//==============================================================================
// Initialisation

void MControl::Initialize()
{
    // While the window is not initialised this does nothing, so the first set-up has to come from
    // a direct call of FirstInitialize.
    if (!Window->Flags.Initialized)
        return;
    if (IsTopLevel())
        FirstInitialize();
    else if (Flags.Visible)
    {
        Invalidate();
        InitializeAllControls();
    }
}

void MControl::ReInitialize()
{
    // An automatically sized control gives up its size, so the old one does not act as a starting
    // value for the new measurement.
    if (Flags.AutoSize)
        Size = MVector2DT<int>(0, 0);
    // Before the window is set up only the minimal size is refreshed; the rest is left to the
    // first initialisation.
    if (!Window->Flags.Initialized)
    {
        DetectMinimalSize();
        return;
    }
    Flags.SizeDetected = false;
    Initialize();
}

// Sets up a whole window in one pass and starts over if the style changes on the way. Steps that
// have marked themselves done, such as loading the state and centring, are not repeated in the
// next pass.
void MControl::FirstInitialize()
{
    for (;;)
    {
        // Hooks called below may ask for initialisation again; this stops the recursion.
        // Initialized is cleared as well, so Initialize calls from inside return early.
        if (Flags.InFirstInitialize)
            return;
        Flags.Initialized = false;
        Flags.InFirstInitialize = true;
        MWindowSystem* const windowSystem = GetWindowSystem();
        if (Flags.HasSystemWindow && windowSystem != nullptr)
            windowSystem->InitializeWindowControl(*this);

        // A control shown as a top-level window takes the Window type, unless it is one of the
        // three types that keep their own.
        if (ControlType != MControlType::NoBackground && ControlType != MControlType::Window &&
            ControlType != MControlType::Menu)
            ControlType = MControlType::Window;

        bool stateJustLoaded = false;
        // StateLoaded limits loading to once. It comes before measuring and placing, which use
        // what was loaded.
        if (WindowFlags.AutoSaveState && !WindowFlags.StateLoaded)
        {
            LoadState();
            WindowFlags.StateLoaded = true;
            stateJustLoaded = true;
        }

        MStyle* const style = GetStyle();
        if (Collapsed.Get() && style != nullptr)
            CollapsedSize = style->GetCollapsedControlSize(*this);

        // The control is passed as its own predecessor, and the next two lines join the last
        // control to it, which turns the chain into a ring. A window without children points to
        // itself both ways.
        MControl* const last = ActualiseControlChain(this);
        PrevInChain = last;
        last->NextInChain = this;

        if (!Flags.SizeDetected && (Flags.AutoDetectMinimalWidth || Flags.AutoDetectMinimalHeight))
        {
            SetupDefaultSize();
            DetectMinimalSize();
            Flags.SizeDetected = true;
            if (WindowFlags.AutoDetectResizability)
            {
                // Bit 0 stands for width and bit 1 for height, so 3 means both and 2 height only.
                const std::uint8_t resizable = DetectResizability();
                WindowFlags.ResizableX = (resizable & 1) != 0;
                WindowFlags.ResizableY = (resizable & 2) != 0;
            }
        }

        // Set before the controls are initialised, because InitializeAllControls returns at once
        // while it is false.
        Flags.Initialized = true;

        if (Flags.HasSystemWindow && windowSystem != nullptr && windowSystem->IsMaximized(*this))
        {
            const bool resizableBoth = WindowFlags.ResizableX && WindowFlags.ResizableY;
            const bool mayMaximize = IsTopLevel() && (CaptionButtons & 2) != 0 && !Collapsed.Get() && resizableBoth;
            // Undoes a maximised state the window may no longer have. Resizable in width only, it
            // is restored to normal; resizable in neither direction, it is left as it is.
            if (!mayMaximize && (WindowFlags.ResizableX || WindowFlags.ResizableY))
            {
                windowSystem->SetMouseCapture(*this, false);
                windowSystem->UnMaximize(*this);
                ResizeMode = 0;
                WindowFlags.MoveMode = false;
            }
        }

        if (WindowFlags.MoveToScreenCenter)
        {
            // A position restored from the state loaded in this pass takes precedence over
            // centring.
            if (!(stateJustLoaded && WindowFlags.StateRestored) && windowSystem != nullptr)
            {
                const MRectT<int> screen = OwnerWindow != nullptr ? windowSystem->GetControlScreenRect(*OwnerWindow)
                                                                  : windowSystem->GetScreenRect(nullptr);
                int width = Size.X;
                int height = Size.Y;
                if (Collapsed.Get())
                {
                    width = std::max(CollapsedSize.X, Size.X);
                    height = CollapsedSize.Y;
                }
                // On a screen from 0 to 1919 a width of 800 gives 959 - 400 = 559. A width of 2400
                // would give -241 and is raised to 0, so the left edge stays in view.
                const int x = std::max(0, (screen.Left + screen.Right) / 2 - width / 2);
                const int y = std::max(0, (screen.Top + screen.Bottom) / 2 - height / 2);
                Position = MVector2DT<int>(x, y);
                if (Flags.HasSystemWindow)
                    windowSystem->SetPosition(*this, Position);
            }
            WindowFlags.MoveToScreenCenter = false;
        }

        // The style can depend on the window, and the steps above may have changed it.
        // Measurements made with the old style would then be wrong, so the pass is repeated.
        if (GetStyle() != style)
        {
            Flags.InFirstInitialize = false;
            continue;
        }
        InitializeAllControls();
        Flags.InFirstInitialize = false;
        Invalidate();
        if (Flags.HasSystemWindow)
            UpdateSystemWindowPositionAndSize();
        UpdateCursor();
        return;
    }
}

// Handles the parent before its children, because a child's visible area is cut from its parent's.
// Hidden children are skipped with everything below them, and the window flag is asked again at
// each level.
void MControl::InitializeAllControls()
{
    if (!Window->Flags.Initialized)
        return;
    InitializeControl();
    for (MControl* child : SubControls)
        if (child->Flags.Visible)
            child->InitializeAllControls();
    Flags.ControlsInitialized = true;
}

void MControl::InitializeControl()
{
    // Settles the caption buttons and the actual layout border before the style, renderer and
    // layout work with the control.
    InitializeState();
    for (MCaptionButton* button : UserCaptionButtons)
        button->InitializeControl();
    if (MStyle* style = GetStyle())
        style->InitControl(*this);
    if (Window->Renderer != nullptr)
        Window->Renderer->InitControl(*this);
    Flags.StyleInitialized = true;
    ExecuteLayout();
    ComputeVisibleRect();
}

// Works out which part of the control can be seen, in its own coordinates and with inclusive
// edges. In a parent visible from 0 to 99, a control at 80 with width 50 covers 80 to 129, is cut
// to 80 to 99 and ends as 0 to 19. A control fully outside gets a right edge below its left,
// meaning empty.
void MControl::ComputeVisibleRect()
{
    const MVector2DT<int> size = GetCurrentSize();
    if (Parent == nullptr)
    {
        VisibleRect = MRectT<int>(0, 0, size.X - 1, size.Y - 1);
        return;
    }
    const MVector2DT<int> origin = GetOffsetInParent();
    MRectT<int> rect(origin.X, origin.Y, origin.X + size.X - 1, origin.Y + size.Y - 1);
    auto intersect = [&rect](const MRectT<int>& other) {
        rect = MRectT<int>(std::max(rect.Left, other.Left), std::max(rect.Top, other.Top),
                           std::min(rect.Right, other.Right), std::min(rect.Bottom, other.Bottom));
    };
    intersect(Parent->VisibleRect);
    // Overlay controls may cover the parent's whole visible area; others are also held inside its
    // layout area, the full one if they take part in the layout.
    if (!Flags.OverlayControl)
        intersect(Flags.InLayout ? Parent->FullLayoutRect : Parent->LayoutRect);
    VisibleRect = MRectT<int>(rect.Left - origin.X, rect.Top - origin.Y, rect.Right - origin.X, rect.Bottom - origin.Y);
}

void MControl::InitializeState()
{
    // Drops the help button when there is no help to show. The bit is cleared in CaptionButtons
    // itself, so it stays off until someone sets it again.
    if (CaptionType != MCaptionType::None && (CaptionButtons & MCaptionButtonBits::Help) != 0 && !Flags.UseParentHelp &&
        !IsHelpAvailable(true))
        CaptionButtons &= static_cast<std::uint8_t>(~MCaptionButtonBits::Help);
    MStyle* style = GetStyle();
    const MVector2DT<int> border = style != nullptr ? style->GetDefaultLayoutBorder(*this) : MVector2DT<int>(0, 0);
    // The larger border wins for each direction separately: (4, 0) against a style border of (2,
    // 3) gives (4, 3). LayoutBorder keeps the requested value.
    LayoutBorderActual = MVector2DT<int>(std::max(LayoutBorder.X, border.X), std::max(LayoutBorder.Y, border.Y));
}

// Clears only sizes that are both automatic and governed by a layout, but visits the whole branch,
// so fixed controls keep theirs while those below them are still reached.
void MControl::SetupDefaultSize()
{
    if (Flags.AutoSize && Flags.InLayout)
        Size = MVector2DT<int>(0, 0);
    for (MControl* child : SubControls)
        child->SetupDefaultSize();
}

//==============================================================================
// Base behaviour of the virtual operations that other parts of the toolkit fill in


void MControl::AfterChangeSize(MVector2DT<int>, MVector2DT<int>) {}

bool MControl::HasHelpInfo()
{
    return false;
}

// Changes the branch for good; nothing here puts the earlier states back.
void MControl::PrepareGenerateDoc()
{
    // Pictures show the control expanded and usable, and documenting must not save states.
    SetCollapsed(MTypeStorage<char, char>(static_cast<char>(0)));
    SetEnabled(true);
    Flags.Enabled = true;
    WindowFlags.CloseModalWindowsOnDeactivation = false;
    WindowFlags.AutoSaveState = false;
    for (MControl* child : SubControls)
        child->PrepareGenerateDoc();
}

bool MControl::ForwardGenerateDoc(MDocumentationContext&)
{
    return false;
}

// The base control has no view to scroll, so this and ScrollViewBy leave everything in place and
// return a zero vector.
MVector2DT<int> MControl::ScrollToShow(const MRectT<int>&)
{
    return MVector2DT<int>(0, 0);
}

MVector2DT<int> MControl::ScrollViewBy(MVector2DT<int>)
{
    return MVector2DT<int>(0, 0);
}

void MControl::OnCollapsedChanged() {}
