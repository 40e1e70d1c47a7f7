/*
 * Implements three variants of the edit field by adding child controls and switches to MEdit. The
 * combo edit owns a separate menu window: its button or an arrow key opens the menu, and the
 * chosen entry's index comes back through OnMenu to replace the text. The menu can be destroyed
 * before the edit, so its OnDestroy event clears DropDown and the methods that run later test it.
 * The password edit switches its mask character with a toggle button and bypasses MEdit when
 * saving or loading state.
 */
#include "mwindows/controls/MEditVariants.h"

#include "kernel/MStringAndHash.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "platform/MWindowSystem.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MControlsSupport_p.h"
#include "mwindows/controls/MMenuTemplate.h"
#include "mwindows/layouts/MLayoutSide.h"
#include "mwindows/styles/MWindows.h"

// Emits the menu template's members for this item type here, so that code which sees only their
// declarations can link against them.
template class MMenuT<MList<MComboEdit::MenuItem>>;

//==============================================================================
// MComboEdit

MComboEdit::MenuItem::MenuItem(const MStringT<60>& text, long long id)
    : MMenuItem(text, static_cast<MStdIcon::Enum>(-1), id, 0), Text(text)
{
}

MComboEdit::MComboEdit(MControl& parent, const MStringT<60>& name, const MStringT<60>& text)
    : MEdit(parent, name, text, 1)
{
    // Has to exist before InitMenuButton, which subscribes to its OnMenu.
    DropDown = new DropDownMenu(parent, MStringT<60>());
    // The module deletes its windows newest first when it closes: the menu may go before the edit.
    DropDown->OnDestroy.Add(this, &MComboEdit::OnDropDownDestroyed);
    InitMenuButton();
}

MComboEdit::~MComboEdit()
{
    if (DropDown != nullptr)
    {
        // The handler goes first, so that destroying the menu cannot call back into an edit that
        // is itself being destroyed.
        DropDown->OnDestroy.RemoveHandlers(this);
        DropDown->BeforeDestruction();
        delete DropDown;
    }
}

void MComboEdit::OnDropDownDestroyed(MOnNotifyParams&)
{
    DropDown = nullptr;
}

void MComboEdit::InitMenuButton()
{
    MenuButton = new MButton(*this, "Menu", MContent(MStdIcon::DownTriangle));
    MenuButton->Flags.UseParentHelp = true;
    MenuButton->OnClick.Add(this, &MComboEdit::OnMenuButtonClick);
    (new MLayoutRight(*this))->Add(*MenuButton);
    DropDown->OnMenu.Add(this, &MComboEdit::OnShowMenuHandler);
}

void MComboEdit::SetList(const MStringList& texts)
{
    if (DropDown == nullptr)
        return;
    MList<MenuItem>& items = DropDown->GetItems();
    items.Clear();
    // Each entry's ID is its position in texts, so the value OnShowMenuHandler looks up is the
    // same number either way: the second text has ID 1.
    for (int i = 0; i < texts.Count; ++i)
        items.Add(new MenuItem(texts[i], i));
    DropDown->Actualise();
}

void MComboEdit::OpenMenu()
{
    if (DropDown == nullptr)
        return;
    DropDown->PrepareForDisplay(reinterpret_cast<MControl*>(-1));
    DropDown->ShowModal();
    // Invalidates the menu and then updates it at once, instead of leaving the painting to a later
    // repaint.
    if (DropDown->Flags.Initialized && DropDown->IsWindowVisible())
    {
        DropDown->PerformInvalidate();
        if (MWindows::Instance != nullptr && MWindows::Instance->GetWindowSystem() != nullptr)
            MWindows::Instance->GetWindowSystem()->Update(*DropDown);
    }
}

void MComboEdit::OnMenuButtonClick(MOnClickParams&)
{
    OpenMenu();
}

void MComboEdit::OnShowMenuHandler(MOnNotifyParams& params)
{
    // A negative value names no entry; like a value without a matching item, it leaves the text
    // alone.
    if (DropDown == nullptr || params.Value < 0)
        return;
    if (MenuItem* item = DropDown->GetMenuItem(static_cast<int>(params.Value)))
        SetText(item->Text);
}

int MComboEdit::Event(const MSystemEventParams& event)
{
    const bool arrow = event.KeyCode == MKeyCode::Up || event.KeyCode == MKeyCode::Down;
    if (arrow && event.Type == MSystemEventType::KeyDown)
    {
        OpenMenu();
        return 1;
    }
    // The release is swallowed too, so MEdit does not see the end of a key press whose start it
    // was not given.
    if (arrow && event.Type == MSystemEventType::KeyUp)
        return 1;
    return MEdit::Event(event);
}

void MComboEdit::LoadDefinition(MXmlItem& element)
{
    MEdit::LoadDefinition(element);
    MStringList texts;
    MXmlItem* items = element.GetSubItem(MStringT<60>("items"));
    // Children with other names are skipped, and without a matching child the menu becomes empty.
    for (MXmlItem* child = items->GetFirstChild(); child != nullptr; child = child->GetNext())
        if (child->GetName() == MStringT<60>("item"))
            texts.Add(child->GetExistingAttribute("text").GetString());
    SetList(texts);
}

void MComboEdit::GetHelpInfo(MXmlItem& help)
{
    MEdit::GetHelpInfo(help);
    MControlsDetail::SetHelpText(help, HelpInfoControlName, "Combo-edit");
    MControlsDetail::SetHelpText(help, HelpInfoControlAttribute,
                "Combo-edit control is editable like a normal editor, however you can use button located on the "
                "right-hand side to show a menu containing the predefined values.");
    help.AddSubItem(HelpInfoControlItemElement)
        ->SetValue(MVariant(MStringT<60>("<control>Up, Down or Space key</control> or a click on the button shows the menu.")));
}

//==============================================================================
// MEditPassword

MEditPassword::MEditPassword(MControl& parent, const MStringT<60>& name, const MStringT<60>& text, char keyboardButton)
    : MEdit(parent, name, text, keyboardButton)
{
    PasswordCharacter = '#';
    // The button gets the address of ShowSwitch, and OnChangeShowPassword relies on it holding the
    // new state when OnClick runs.
    ShowButton = new MButton(*this, "Show", MContent("Show", MSet<char>(24)), &ShowSwitch);
    ShowButton->OnClick.Add(this, &MEditPassword::OnChangeShowPassword);
    (new MLayoutRight(*this))->Add(*ShowButton);
}

MEditPassword::~MEditPassword() = default;

void MEditPassword::OnChangeShowPassword(MOnClickParams&)
{
    PasswordCharacter = ShowSwitch != 0 ? 0 : '#';
}

bool MEditPassword::SaveState(MXmlItem& item)
{
    // Calls MControl directly, past MEdit, because the text must stay out of the saved state.
    MControl::SaveState(item);
    return true;
}

void MEditPassword::LoadState(MXmlItem& item)
{
    MControl::LoadState(item);
    // With MEdit::LoadState bypassed, the change mark is set and OnStateLoaded is raised here by
    // hand.
    Changed = 1;
    MOnNotifyParams params;
    params.Sender = this;
    OnStateLoaded.ExecuteImmediately(params);
}

//==============================================================================
// MEditMultiLine

MEditMultiLine::MEditMultiLine(MControl& parent, const MStringT<60>& name, const MStringT<60>& text, char keyboardButton)
    : MEdit(parent, name, text, keyboardButton)
{
    // Set on top of what the MEdit constructor did. The weight of 100 and the five lines are the
    // same values the text dialogs assign to their multi-line fields.
    Switches |= MultiLine;
    LayoutRatio.Y = 100;
    MinimalLines = 5;
}

MEditMultiLine::~MEditMultiLine() = default;
