/*
 * Keeps a caption button's switch state, saves and restores it under the button's ID, and lets a
 * derived button drive the enabling of a target control. That button pushes Value to its target at
 * construction, in InitializeControl and on a click. LoadState changes Value alone, so a restored
 * state reaches the target only with the next of these calls.
 */
#include "mwindows/core/MCaptionButton.h"

#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"

//==============================================================================
// MCaptionButton

MCaptionButton::MCaptionButton(const MStringT<60>& id, bool switchable, const MTypeStorage<char, char>& value)
    : ID(id)
{
    Value.Adopt(value, 0);
    if (switchable)
        ButtonFlags |= MCaptionButtonFlags::Switchable;
}

MCaptionButton::MCaptionButton(const MStringT<60>& id, const MContent& content, bool switchable,
                               const MTypeStorage<char, char>& value)
    : MCaptionButton(id, switchable, value)
{
    Content = content;
}

MCaptionButton::~MCaptionButton() = default;

void MCaptionButton::InitializeControl() {}

bool MCaptionButton::SaveState(MXmlItem& item)
{
    if (!IsSwitchable())
        return false;
    item.SetAttribute(ID, MVariant(static_cast<std::int8_t>(Value.Get() != 0 ? 1 : 0)));
    return true;
}

void MCaptionButton::LoadState(MXmlItem& item)
{
    if (!IsSwitchable())
        return;
    const char value =
        item.HasAttribute(ID) ? static_cast<char>(item.GetAttribute().GetInt32()) : Value.Get();
    // An equal value is not written again, but the storage is marked as set either way.
    if (Value.Get() != value)
        Value.Write(value);
    Value.MarkSet();
}

//==============================================================================
// MCaptionButtonEnable

MCaptionButtonEnable::MCaptionButtonEnable(const MTypeStorage<char, char>& value, MControl* target, bool childrenOnly)
    : MCaptionButton("Enable", true, value), Target(target), ChildrenOnly(childrenOnly)
{
    // With childrenOnly on its own owner, switching off would otherwise disable this button too,
    // leaving no way to switch back on. The flags go from 0x1f3 to 0x1e3.
    ButtonFlags &= static_cast<std::uint16_t>(~MCaptionButtonFlags::FollowOwnerEnable);
    ButtonFlags |= MCaptionButtonFlags::EnableButton;
    Order = 10;
    Apply();
    OnClick.Add(this, &MCaptionButtonEnable::OnEnableClick);
}

void MCaptionButtonEnable::InitializeControl()
{
    Apply();
}

void MCaptionButtonEnable::Apply()
{
    if (Target == nullptr)
        return;
    const bool enabled = Value.Get() != 0;
    if (ChildrenOnly)
        Target->WindowFlags.EnabledSubControls = enabled;
    else
        Target->SetEnabled(enabled);
}

void MCaptionButtonEnable::OnEnableClick(MOnItemParams<MCaptionButton*>&)
{
    // Applied first, so that the target initialises with its new enabled state.
    Apply();
    if (Target != nullptr)
        Target->Initialize();
}
