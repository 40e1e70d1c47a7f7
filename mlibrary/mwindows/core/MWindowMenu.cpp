/*
 * Runs a popup window as a menu. The constructor builds a window without a caption, and ShowMenu
 * sizes, positions and opens it. A click on an item goes through OnItemClick, which reads the
 * item's ID from its tag, to MenuItemClick, which closes the window before it raises OnMenuItem.
 */
#include "mwindows/core/MWindowMenu.h"

#include "platform/MWindowSystem.h"
#include "mwindows/core/MControl_p.h"
#include "mwindows/styles/MWindows.h"

using namespace MControlDetail;

MWindowMenu::MWindowMenu(MControl& control, const MStringT<60>& id)
    : MControl(*control.Module->GetRootControl(), id)
{
    MakeWindow(&control, MStringT<60>(), true, MVector2DT<int>(0, 0), MVector2DT<int>(1, 1), false, false);
    // A menu never moves or saves its state, and closes when it loses the activation.
    WindowFlags.MoveByCaption = false;
    WindowFlags.MoveToScreenCenter = false;
    WindowFlags.AutoSaveState = false;
    WindowFlags.Bit18 = true;
    WindowFlags.CloseModalWindowsOnDeactivation = true;
    CaptionType = MCaptionType::None;
    Initialize();
    ControlType = MControlType::Menu;
}

MWindowMenu::~MWindowMenu()
{
    if (Module != nullptr)
        Module->ForgetPopupMenu(*this);
}

void MWindowMenu::ShowMenu()
{
    DetectMinimalSize();
    MWindowSystem* windowSystem = GetNativeWindowSystem(*this);
    // Without a native window there is no pointer position to ask for, so the menu falls back to
    // the origin.
    SetMenuPosition(windowSystem != nullptr ? windowSystem->GetMouseCursorPos() : MVector2DT<int>(0, 0));
    ShowModal();
}

void MWindowMenu::MenuItemClick(std::int64_t id)
{
    // The modal result holds only the low 32 bits of the ID, while the event value carries it at
    // pointer width.
    const auto result = static_cast<MModalValue::Enum>(static_cast<std::int32_t>(id));
    ModalResult = result;
    Close();
    // Closing a popup reports "cancel"; the item chosen is the menu's result.
    ModalResult = result;
    MOnNotifyParams params;
    params.Sender = this;
    params.Value = static_cast<std::intptr_t>(id);
    OnMenuItem.Execute(MEventProcessor::Global, params);
}

void MWindowMenu::OnItemClick(MOnClickParams& params)
{
    MControl* const item = params.GetControl();
    if (item == nullptr)
        return;
    MenuItemClick(static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(item->Tags.GetPointer(ItemIDTag))));
}
