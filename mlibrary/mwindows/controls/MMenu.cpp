/*
 * Gives menu items their content, keeps track of which menus of a chain are open, and builds menu
 * trees from XML. A chain is linked both ways: OpenSubMenu leads down and ParentMenu leads up, and
 * the walks over it stop after a fixed number of steps. LoadDefinition calls itself for nested
 * items and hands each finished sub-menu to its item, which then watches for the sub-menu's
 * destruction. MShowPopupMenu gives the menu to the module before it places and shows it.
 */
#include "mwindows/controls/MMenu.h"

#include "kernel/MEscapeConvertor.h"
#include "kernel/MException.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "mwindows/controls/MMenuTemplate.h"
#include "mwindows/markup/MSTML.h"
#include "mwindows/styles/MWindows.h"
#include "platform/MWindowSystem.h"
#include "mwindows/values/MKeywordTables.h"

#include <memory>
#include <utility>

namespace
{
/** A content showing the markup, without borders of its own. */
MContent MenuContent(const MStringT<60>& markup)
{
    MContent content;
    MContentData& data = content.Change();
    data.SetSTML(markup);
    data.SetBorderSize(MVector2DT<int>(0, 0));
    return content;
}

/** Nesting depth of the menu definition being loaded on this thread. */
thread_local int MenuDefinitionDepth = 0;
/** Sub-menus nest this deep at most: each level is a window of its own. */
constexpr int MaximalMenuDepth = 32;
} // namespace

//==============================================================================
// MMenuItem

MMenuItem::MMenuItem(const MStringT<60>& text, const MStringT<60>& description, MStdIcon::Enum icon, long long id)
    // The markup escapes the text; the description is ours to escape: it shows as it is.
    : ID(id), Content(MenuContent(MSTML::GetMenuSTML(text, MEscapeConvertor::ConvertToXML(description), icon, false)))
{
}

MMenuItem::MMenuItem(const MStringT<60>& text, MStdIcon::Enum icon, long long id, char bold)
    : ID(id), Content(MenuContent(MSTML::GetMenuSTML(text, icon, bold != 0)))
{
}

MMenuItem::MMenuItem(const MContent& content, long long id) : ID(id), Content(content) {}

MMenuItem::~MMenuItem()
{
    // SubMenu is already null when the delete runs, so OnSubMenuDestroyed, if called during it,
    // finds a different sender and changes nothing.
    if (OwnsSubMenu != 0)
        delete std::exchange(SubMenu, nullptr);
}

void MMenuItem::WatchSubMenu()
{
    // Menus call this each time they measure their items, so the handler must not pile up.
    if (SubMenu != nullptr)
        SubMenu->OnDestroy.AddAvoidDuplicates(this, &MMenuItem::OnSubMenuDestroyed);
}

void MMenuItem::OnSubMenuDestroyed(MOnNotifyParams& params)
{
    // A sub-menu replaced since keeps its handler; only the current one is forgotten.
    if (params.Sender != static_cast<void*>(SubMenu))
        return;
    SubMenu = nullptr;
    OwnsSubMenu = 0;
}

MContent MMenuItem::GetContent(MListBox&, MListItemState::Set)
{
    return Content;
}

int MMenuItem::GetItemHeight(MListBox& box, int, MListItemState::Set)
{
    MControlMeasuringDrawer drawer(box);
    return Content.GetMinimalHeight(drawer.Get());
}

//==============================================================================
// MPopupMenuLinks

MPopupMenuLinks* MPopupMenuLinks::Of(MControl* control) noexcept
{
    return dynamic_cast<MPopupMenuLinks*>(control);
}

MPopupMenuLinks& MPopupMenuLinks::GetRoot() noexcept
{
    MPopupMenuLinks* menu = this;
    // A chain is short; the bound only guards against a link that points back.
    for (int step = 0; step < 1000; ++step)
    {
        // Stopping at the starting menu ends a closed ring: with A and B as each other's parent, A
        // gets B as its root.
        MPopupMenuLinks* parent = Of(menu->ParentMenu);
        if (parent == nullptr || parent == this)
            break;
        menu = parent;
    }
    return *menu;
}

void MPopupMenuLinks::HideOpenChain()
{
    MControl* menu = OpenSubMenu;
    OpenSubMenu = nullptr;
    for (int step = 0; menu != nullptr && step < 1000; ++step)
    {
        // The next menu is read before the links are cleared, and the links are cleared before
        // Hide, so code running during Hide no longer finds this menu in the chain.
        MPopupMenuLinks* links = Of(menu);
        MControl* next = links != nullptr ? links->OpenSubMenu : nullptr;
        if (links != nullptr)
        {
            links->OpenSubMenu = nullptr;
            links->ParentMenu = nullptr;
        }
        menu->Hide();
        menu = next;
    }
}

bool MPopupMenuLinks::IsInChain(const MControl* control) noexcept
{
    if (control == nullptr)
        return false;
    // The count runs on from the upward walk into the downward one: the first stops at 1000, so
    // the second still has at least 1000 steps before 2000.
    int steps = 0;
    for (MPopupMenuLinks* menu = this; menu != nullptr && steps < 1000; menu = Of(menu->ParentMenu), ++steps)
        if (&menu->GetMenuControl() == control)
            return true;
    for (MControl* menu = OpenSubMenu; menu != nullptr && steps < 2000; ++steps)
    {
        if (menu == control)
            return true;
        MPopupMenuLinks* links = Of(menu);
        menu = links != nullptr ? links->OpenSubMenu : nullptr;
    }
    return false;
}

//==============================================================================
// MMenu

template class MMenuT<MList<MMenuItem>>;

MMenu::MMenu(MControl& owner, const MStringT<60>& name) : MMenuT<MList<MMenuItem>>(owner, name) {}

MMenu::~MMenu() = default;

MMenuItem& MMenu::AddItem(MMenuItem* item)
{
    GetItems().Add(item);
    return *item;
}

void MMenu::AddSeparator()
{
    if (Provider == nullptr || GetCount() == 0)
        return;
    MContent line;
    MContentData& data = line.Change();
    data.SetSTML("<hline>");
    data.Alignment = MAlignment::LeftCenter;
    // The separator has ID 0, as do items defined without an id, so the ID alone does not tell
    // them apart.
    auto* separator = new MMenuItem(line, 0);
    separator->SetEnabled(0);
    AddItem(separator);
}

void MMenu::LoadDefinition(MXmlItem& element)
{
    // The outermost call sees depth 0 and the 32nd sees 31; a 33rd sees 32 and throws before the
    // counter is raised, so it has nothing to undo.
    if (MenuDefinitionDepth >= MaximalMenuDepth)
        throw MException(MStringT<60>(), "The menu definition nests sub-menus more than 32 levels deep.", 0);
    // From here on DepthScope lowers the counter on return and on an exception alike; otherwise a
    // failed load would leave later ones on this thread less depth.
    ++MenuDefinitionDepth;
    struct DepthScope
    {
        ~DepthScope() { --MenuDefinitionDepth; }
    } depthScope;

    MListBox::LoadDefinition(element);
    for (MXmlItem* child = element.GetFirstChild(); child != nullptr; child = child->GetNext())
    {
        if (child->GetName() != "item")
            continue;
        const MStringT<60> text = child->GetAttribute("text", MStringT<60>());
        // GetAttribute without a name reads the attribute HasAttribute has just found, so the two
        // calls must stay together.
        const MStdIcon::Enum icon =
            child->HasAttribute("icon") ? MStdIcon::ParseString(child->GetAttribute().GetString()) : MStdIcon::Enum(-1);
        // A missing id gives 0, which stays distinct from the −1 of a menu closed without a
        // choice.
        const long long id = child->HasAttribute("id") ? child->GetAttribute().GetInt32() : 0;
        MMenuItem& item = AddItem(new MMenuItem(text, icon, id, 0));
        if (child->GetExistingSubItem("item") == nullptr)
            continue;
        // The unique_ptr frees a half-loaded sub-menu when the recursion throws; the item takes it
        // over only once it is complete.
        auto subMenu = std::make_unique<MMenu>(*this, MStringT<60>());
        subMenu->LoadDefinition(*child);
        item.SubMenu = subMenu.release();
        item.OwnsSubMenu = 1;
        item.WatchSubMenu();
    }
}

void MShowPopupMenu(MControl& owner, MMenu* menu)
{
    // Until SetPopupMenu takes the menu it is this function's to delete. With a module, menu must
    // not be null.
    if (owner.Module == nullptr)
    {
        delete menu;
        return;
    }
    owner.Module->SetPopupMenu(menu);
    menu->PrepareForDisplay(&owner);
    menu->ShowModal();
    if (menu->Flags.Initialized && menu->IsWindowVisible())
    {
        menu->PerformInvalidate();
        if (MWindows::Instance != nullptr && MWindows::Instance->GetWindowSystem() != nullptr)
            MWindows::Instance->GetWindowSystem()->Update(*menu);
    }
}
