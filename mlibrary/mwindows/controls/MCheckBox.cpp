/*
 * Keeps a check value in a char that may belong to the box or to its caller, and lets a group hold
 * several boxes to one choice. Event turns input into Click or Default; a click or a reset goes
 * through ApplyCheck, which writes the value and, if it changed, repaints and has the group select
 * the box, and then the change event runs. Loading a state and restoring the default write to the
 * storage directly, without those steps. Box and group point at each other, and Add, Remove and
 * both destructors keep these pointers in step.
 */
#include "mwindows/controls/MCheckBox.h"

#include "kernel/MException.h"
#include "kernel/MStringAndHash.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "platform/MWindowSystem.h"
#include "mwindows/core/MControlServices.h"
#include "mwindows/styles/MWindows.h"

#include <algorithm>

namespace
{
/** A check value as a box keeps it: negative reads as on, anything above grayed as grayed. */
char Normalised(int value) noexcept
{
    // Takes an int so that a large number is limited before it is narrowed: -1 gives 1, 7 gives 2,
    // and 256 gives 2 where narrowing first would give 0.
    return static_cast<char>(value < 0 ? 1 : std::min(value, 2));
}
} // namespace

//==============================================================================
// MCheckBox

MCheckBox::MCheckBox(MControl& parent, const MStringT<60>& name, const MContent& content,
                     const MTypeStorage<char, char>& check)
    : MControlContent(parent, name, content)
{
    Check.Adopt(check, 0);
    // Written through the binding, so a caller's char holding 5 becomes 2 as well. The default
    // state is read afterwards and is therefore already normalised.
    Check.Write(Normalised(Check.Get()));
    DefaultState = Check.Get();
    ControlType = MControlType::CheckBox;
    LayoutRatio.Y = 0;
    Flags.TrackHover = true;
    Flags.UpperCase = false;
    ContentAlpha = 180;
}

MCheckBox::~MCheckBox()
{
    // Without this the group would keep a pointer to the destroyed box among its members, and
    // perhaps as its selection.
    if (Group != nullptr)
        Group->Remove(*this);
}

void MCheckBox::SetCheck(const MTypeStorage<char, char>& check)
{
    // The address tells which char the box is bound to. Comparing it as well as the value makes a
    // move to another char count as a change even when both hold the same number.
    const char* const boundBefore = &Check.Get();
    const char valueBefore = Check.Get();
    // An empty storage returns the box to its own char holding the value shown now.
    Check.Adopt(check, valueBefore);
    Check.Write(Normalised(Check.Get()));
    if (&Check.Get() == boundBefore && Check.Get() == valueBefore)
        return;
    AfterCheckChanged();
}

void MCheckBox::ApplyCheck(char value)
{
    if (value == Check.Get())
        return;
    // In a group, a click on the checked member writes 0 here, and Select then puts it back to 1,
    // so the change event that follows finds it still checked.
    Check.Write(value);
    AfterCheckChanged();
}

void MCheckBox::AfterCheckChanged()
{
    Invalidate();
    if (Group != nullptr)
        Group->Select(*this);
}

MContent* MCheckBox::GetImage(int state)
{
    switch (state)
    {
        case 0: return HasUncheckedImage != 0 ? &UncheckedImage : nullptr;
        case 1: return HasCheckedImage != 0 ? &CheckedImage : nullptr;
        case 2: return HasGrayedImage != 0 ? &GrayedImage : nullptr;
        default: throw MException(MStringT<60>(), "Invalid checkbox state to get image to.", 0);
    }
}

void MCheckBox::Click(const MVector2DT<int>&)
{
    const char value = Check.Get();
    // With three states the value runs 0, 1, 2 and back to 0. With two, anything but 0 goes to 0,
    // so a grayed box is switched off by its first click.
    const char next = (BoxFlags & ThreeState) != 0 ? static_cast<char>((value + 1) % 3) : (value == 0 ? 1 : 0);
    ApplyCheck(next);
    // Also when nothing changed: a click on the checked member of a group still notifies.
    ExecuteOnChangeImmediately();
}

void MCheckBox::Reset()
{
    if (DefaultState == Check.Get())
        return;
    // DefaultState may hold an unlimited number from the definition, so it is normalised before
    // use.
    ApplyCheck(Normalised(DefaultState));
    ExecuteOnChangeImmediately();
    Actualise();
}

void MCheckBox::Default(const MSystemEventParams* event)
{
    if (event != nullptr)
    {
        constexpr std::uint8_t modifiers =
            MSystemEventFlags::Command | MSystemEventFlags::Option | MSystemEventFlags::Shift;
        // True for Command without Option or Shift; other flags are masked out. With
        // RightClickDefault on, Command and right click opens the menu and a plain right click
        // resets; with it off, the two are swapped.
        const bool commandAlone = (event->Flags & modifiers) == MSystemEventFlags::Command;
        if (commandAlone == MWindows::RightClickDefault)
        {
            DefaultMenu();
            return;
        }
    }
    Reset();
}

void MCheckBox::DefaultMenu()
{
    MControlServices* services = MControlServices::Get();
    if (services == nullptr)
        return;
    std::vector<MPopupMenuItem> items;
    // The numbers 1 and 2 in the items come back as params.Value in OnDefaultMenuHandler, so both
    // places must change together.
    items.push_back({"Default value", "Resets the parameter to its default value.", MStdIcon::Reset, 1, {}});
    if (!HelpText.IsEmpty())
        items.push_back({"Help", "Displays information about the parameter.", MStdIcon::Help, 2, {}});
    services->ShowControlMenu(*this, "Menu", items,
                              static_cast<MControlServices::MenuHandler>(&MCheckBox::OnDefaultMenuHandler));
}

void MCheckBox::OnDefaultMenuHandler(MOnNotifyParams& params)
{
    if (params.Value == 1)
        Reset();
    else if (params.Value == 2)
        DoHelp(MHelpReason::KeyOrMenu, this);
}

void MCheckBox::LoadDefinition(MXmlItem& item)
{
    MControlContent::LoadDefinition(item);
    // Changes the bit only when the attribute is present, so an absent one leaves the flag as it
    // was.
    const auto setFlag = [this](MXmlItem& element, const MStringAndHashT<24>& name, std::uint8_t bit) {
        if (element.HasAttribute(name))
            BoxFlags = static_cast<std::uint8_t>(element.GetAttribute().GetInt8() != 0 ? BoxFlags | bit
                                                                                       : BoxFlags & ~bit);
    };
    setFlag(item, "threestate", ThreeState);
    if (item.HasAttribute("default"))
        DefaultState = item.GetAttribute().GetInt8();
    // Going through SetCheck normalises the value and repaints, but raises no change event and
    // leaves DefaultState alone.
    if (item.HasAttribute("check"))
        SetCheck(MTypeStorage<char, char>(static_cast<char>(item.GetAttribute().GetInt8())));
    setFlag(item, "radiobutton", Radio);
}

int MCheckBox::Event(const MSystemEventParams& event)
{
    switch (event.Type)
    {
        case MSystemEventType::LeftButtonDown:
            if (IsHitBy(event.Position))
                Click(event.Position);
            // The press counts as handled even when it misses the box's hit area.
            return 1;
        case MSystemEventType::RightButtonUp:
            Default(&event);
            return 1;
        case MSystemEventType::KeyDown:
            if (event.KeyCode != MKeyCode::Return)
                break;
            Click(event.Position);
            return 1;
        case MSystemEventType::KeyUp:
            if (event.KeyCode != MKeyCode::Return)
                break;
            // The release is taken too, so the base class does not see the end of a Return press
            // that the box has already acted on.
            return 1;
        default:
            break;
    }
    return MControlContent::Event(event);
}

MStdCursor::Enum MCheckBox::GetCursor(MVector2DT<int>, MCursor**)
{
    return MStdCursor::Link;
}

bool MCheckBox::SaveState(MXmlItem& item)
{
    MControlContent::SaveState(item);
    item.SetAttribute("check", MVariant(static_cast<std::int32_t>(Check.Get())));
    return true;
}

void MCheckBox::LoadState(MXmlItem& item)
{
    MControlContent::LoadState(item);
    // A damaged state file's number is held to the three states, as the constructor holds a value.
    Check.Write(Normalised(item.HasAttribute("check") ? item.GetAttribute().GetInt32() : DefaultState));
}

void MCheckBox::SetDefaultState()
{
    MControlContent::SetDefaultState();
    // A bound caller's char receives the default as well.
    Check.Write(Normalised(DefaultState));
}

//==============================================================================
// MCheckBoxGroup

MCheckBoxGroup::~MCheckBoxGroup()
{
    // Cleared so that a box outliving the group does not call Remove on it from its own
    // destructor.
    for (MCheckBox* box : Members)
        box->Group = nullptr;
}

void MCheckBoxGroup::Add(MCheckBox& box)
{
    if (box.Group == this)
        return;
    // A box belongs to one group at a time. If it was the old group's selection, that group is
    // left with none.
    if (box.Group != nullptr)
        box.Group->Remove(box);
    Members.push_back(&box);
    box.Group = this;
    // The earlier selection wins: adding boxes with values 0, 1 and 1 in turn selects the second
    // and sets the third to 0.
    if (Selection != nullptr)
        box.Check.Write(0);
    else if (box.Check.Get() != 0)
        Selection = &box;
}

void MCheckBoxGroup::Select(MCheckBox& box)
{
    for (MCheckBox* member : Members)
    {
        const char value = member == &box ? 1 : 0;
        if (member->Check.Get() == value)
            continue;
        // Written directly, since ApplyCheck would call Select again. The members changed here
        // raise no change event of their own.
        member->Check.Write(value);
        member->Invalidate();
    }
    Selection = &box;
}

void MCheckBoxGroup::Remove(MCheckBox& box) noexcept
{
    std::erase(Members, &box);
    box.Group = nullptr;
    // No other member takes over, and the removed box keeps its check value.
    if (Selection == &box)
        Selection = nullptr;
}
