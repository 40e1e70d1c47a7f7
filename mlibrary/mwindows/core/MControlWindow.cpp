#include "mwindows/core/MControl.h"

#include "platform/MWindowSystem.h"
#include "mwindows/core/MControl_p.h"
#include "mwindows/core/MRenderer.h"
#include "mwindows/styles/MStyle.h"
#include "mwindows/styles/MWindows.h"

#include <algorithm>

//==============================================================================
// Windows, events and interaction: the least the control tree needs to live in native windows
// and to answer the window system. Event routing, focus, capture, cursors, modality, saved
// state and interactive move and resize build on these operations.
//==============================================================================

using namespace MControlDetail;

//==============================================================================
// Native windows

void MControl::CreateSystemWindow(const MStringT<60>& caption, bool style, MVector2DT<int> position,
                                  MVector2DT<int> size, MControl* owner, bool hosted, bool mainWindow)
{
    CaptionText = caption;
    const int step = MWindows::Instance != nullptr ? MWindows::Instance->WindowSizeStep : 1;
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
    if (Renderer == nullptr)
        Renderer = std::make_unique<MRenderer_MBitmap>(256);
    OwnerWindow = nullptr;
    Flags.HasSystemWindow = true;
    SetParentWindow(owner);
    Flags.Visible = false;
    if (MWindows::Instance != nullptr)
        MWindows::Instance->Windows.Add(this);
}

void MControl::DestroySystemWindow()
{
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
    if (OwnerWindow == owner)
        return;
    if (OwnerWindow != nullptr)
        RemoveFirst(OwnerWindow->ModalChildren, this);
    OwnerWindow = owner;
    if (owner != nullptr)
        owner->ModalChildren.Add(this);
}

void MControl::Hide()
{
    if (!Flags.HasSystemWindow)
        return;
    Flags.Modal = false;
    for (MControl* child : ModalChildren)
        child->Hide();
    if (MWindowSystem* windowSystem = GetWindowSystem())
        windowSystem->Hide(*this);
    Flags.Visible = false;
    if (Renderer != nullptr)
        Renderer->HideControl(*this);
}

void MControl::CloseWindow()
{
    for (int i = 0; i < ModalChildren.Count; ++i)
        ModalChildren[i]->CloseWindow();
    if (!Flags.Visible)
        return;
    Hide();
    WindowFlags.Shown = false;
    ExecuteOnClose();
}

bool MControl::ExecuteOnClose()
{
    MOnNotifyParams params;
    params.Sender = this;
    return OnClose.Execute(MEventProcessor::Global, params);
}

void MControl::Close()
{
    for (int i = 0; i < ModalChildren.Count; ++i)
        ModalChildren[i]->Close();
    CloseWindow();
}

MModalValue::Enum MControl::DoModal()
{
    MWindowSystem* windowSystem = GetWindowSystem();
    if (windowSystem == nullptr || !Flags.HasSystemWindow)
        return MModalValue::None;
    Flags.Modal = true;
    ModalResult = MModalValue::None;
    windowSystem->DoModal(*this);
    Flags.Modal = false;
    return ModalResult;
}

void MControl::ShowModal()
{
    Flags.Modal = true;
}

void MControl::StartResize(MVector2DT<int>, MSet<char>) {}

MVector2DT<int> MControl::ModifyResize(MVector2DT<int> size)
{
    return size;
}

int MControl::GetCurrentResizingBorderSize() const
{
    return ResizeBorderSize;
}

bool MControl::LoadState()
{
    return true;
}

bool MControl::SaveState()
{
    return true;
}

void MControl::UpdateSystemWindowPositionAndSize()
{
    std::int32_t expected = 0;
    if (!UpdatingSystemWindow.compare_exchange_strong(expected, 1))
        return;
    struct Release
    {
        std::atomic<std::int32_t>& Guard;
        ~Release() { Guard.store(0); }
    } release{UpdatingSystemWindow};
    if (!Flags.HasSystemWindow)
        return;
    if (MWindowSystem* windowSystem = GetWindowSystem())
    {
        const MVector2DT<int> size = GetCurrentSize();
        windowSystem->SetPositionAndSize(
            *this, MRectT<int>(Position.X, Position.Y, Position.X + size.X - 1, Position.Y + size.Y - 1));
    }
}

void MControl::UpdateCursor() {}

//==============================================================================
// What the window system asks of a window

int MControl::EventDispatcher(const MSystemEventParams& event)
{
    if (MStyle* style = GetStyle())
        if (style->Event(*this, event))
            return 1;
    return Event(event);
}

MStringT<60> MControl::GetCaptionText() const
{
    return CaptionText;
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
    SetSize(MVector2DT<int>(std::max(size.X, MinimalSize.X), std::max(size.Y, MinimalSize.Y)));
}

void MControl::UpdateWindowPositionAndSize(bool withSize)
{
    MWindowSystem* windowSystem = GetWindowSystem();
    if (windowSystem == nullptr || !Flags.HasSystemWindow)
        return;
    const MRectT<int> rect = windowSystem->GetPositionAndSize(*this);
    Position = MVector2DT<int>(rect.Left, rect.Top);
    if (withSize)
        AcceptResize(MVector2DT<int>(rect.Right - rect.Left + 1, rect.Bottom - rect.Top + 1));
}

MControl* MControl::GetModalChild() const
{
    for (MControl* child : ModalChildren)
        if (child->Flags.Modal && child->Flags.Visible)
            return child;
    return nullptr;
}

MControl* MControl::GetTopLevelModalChild() const
{
    MControl* innermost = nullptr;
    for (MControl* child = GetModalChild(); child != nullptr; child = child->GetModalChild())
        innermost = child;
    return innermost;
}

void MControl::EndModal(MModalValue::Enum value)
{
    if (!Flags.HasSystemWindow)
        return;
    if (Flags.Modal && !WindowFlags.Modeless)
    {
        if (MWindowSystem* windowSystem = GetWindowSystem())
            windowSystem->EndModal(*this, value);
        return;
    }
    ModalResult = value;
    CloseWindow();
}

void MControl::Activate()
{
    if (Flags.HasSystemWindow)
        if (MWindowSystem* windowSystem = GetWindowSystem())
            windowSystem->Activate(*Window);
}

int MControl::PerformAcceptFiles(MStringList& paths)
{
    for (MControl* control = this; control != nullptr; control = control->Parent)
        if (control->WindowFlags.AcceptsFiles && control->AcceptFiles(paths))
            return 1;
    return 0;
}

bool MControl::IsEnabled() const
{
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

void MControl::LetMouseLeave()
{
    if (MouseOverChild != nullptr)
        MouseOverChild->LetMouseLeave();
    MouseOverChild = nullptr;
    WindowFlags.MouseInside = false;
}

void MControl::PrepareStructuralChange()
{
    LetMouseLeave();
    FocusedControl = nullptr;
    FocusPath = nullptr;
}
