/*
 * Builds a menu window as columns: a horizontal layout holds one container per section, and each
 * container has a vertical layout with its title, a small gap and then its item buttons.
 * AddSection makes its container and layout the current ones, and AddItem appends to whichever are
 * current, so the order of calls decides where an item lands. Each button carries its ID as a tag
 * and hands its click to the base class MWindowMenu.
 */
#include "mwindows/controls/MMenuWithSections.h"

#include "kernel/MException.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MPanel.h"
#include "mwindows/controls/MStatic.h"
#include "mwindows/layouts/MLayoutSide.h"
#include "mwindows/markup/MSTML.h"
#include "mwindows/styles/MStyle.h"

#include <cstdint>

MMenuWithSections::MMenuWithSections(MControl& owner, const MStringT<60>& caption) : MWindowMenu(owner, MStringT<60>())
{
    // The base class was given an empty caption, so a real one is set here. Without one, the
    // window is initialised at once only if the owner's window already is.
    if (!caption.IsEmpty())
        SetCaption(caption, MCaptionType::Normal);
    else
    {
        CaptionType = MCaptionType::None;
        if (owner.Window != nullptr && owner.Window->Flags.Initialized)
            Initialize();
    }
    CreateCloseButton(nullptr);
    SectionLayout = new MLayoutHorizontal(*this);
}

MMenuWithSections::~MMenuWithSections() = default;

MControl& MMenuWithSections::AddSection(MContent title)
{
    auto* section = new MContainer(*this, title.GetText());
    section->ControlType = MControlType::Empty;
    section->Flags.TabStop = false;
    section->Flags.UseParentHelp = true;
    section->LayoutRatio.X = 0;
    // From here on AddItem fills this section. CurrentSection and CurrentItemLayout must change
    // together, since the button is created in the one and arranged by the other.
    CurrentSection = section;
    SectionLayout->Add(*section);
    CurrentItemLayout = new MLayoutVertical(*section);

    title.Change().SetBorderSize(ItemBorder);
    auto* label = new MStaticInverted(*section, "Label", title);
    label->ContentAlpha = 180;
    label->Flags.TabStop = false;
    label->ControlType = MControlType::NoBackground;
    label->SetFont(MStdFont::Large1);
    label->LayoutRatio = MVector2DT<int>(100, 0);
    CurrentItemLayout->Add(*label);

    auto* spacer = new MSpacer(*section, MStringT<60>(), 5, 5);
    spacer->ControlType = MControlType::Empty;
    spacer->LayoutRatio = MVector2DT<int>(0, 0);
    CurrentItemLayout->Add(*spacer);
    return *section;
}

MButton& MMenuWithSections::AddItem(MContent content, int id)
{
    if (CurrentSection == nullptr || CurrentItemLayout == nullptr)
        throw MException(MStringT<60>(), "A menu item needs a section to be added first.", 0);
    auto* button = new MButton(*CurrentSection, content.GetText(), content, MButton::ClickHandler());
    MContentData& data = button->GetContentRef().Change();
    data.Alignment = MAlignment::LeftCenter;
    data.SetBorderSize(ItemBorder);
    // The ID is widened to pointer size before the cast, so a negative one such as -1 keeps its
    // value when the tag is narrowed back to int.
    button->Tags.SetPointer(ItemIDTag, reinterpret_cast<void*>(static_cast<std::intptr_t>(id)));
    button->OnClick.Add(static_cast<MWindowMenu*>(this), &MWindowMenu::OnItemClick);
    button->LayoutRatio.Y = 0;
    button->ButtonFlags |= MButton::Emphasized;
    button->ControlType = MControlType::NoBackground;
    CurrentItemLayout->Add(*button);
    return *button;
}

MButton& MMenuWithSections::AddItem(const MStringT<60>& text, const MStringT<60>& help, MStdIcon::Enum icon, int id)
{
    MContent content;
    // The markup shows the text as it is (it escapes it); the help is a plain text.
    content.Change().SetSTML(MSTML::GetMenuSTML(text, icon, false));
    MButton& button = AddItem(content, id);
    button.SetHelpMessage(help);
    return button;
}
