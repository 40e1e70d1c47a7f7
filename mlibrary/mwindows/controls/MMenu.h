#pragma once

#include "kernel/MEvent.h"
#include "kernel/MList.h"
#include "kernel/MString.h"
#include "graphics/MTagSet.h"
#include "mwindows/controls/MListBox.h"
#include "mwindows/controls/MListBoxItem.h"

#include <cstdint>

//==============================================================================
// Popup menus: list boxes shown in borderless windows of their own. MMenuT is the template of
// every popup menu (its definitions are in MMenuTemplate.h, instantiated in MMenu.cpp for menu
// items); MMenu adds the XML definition and separators.
//==============================================================================

/**
 * One item of a popup menu: a content (icon cell and text), a 64-bit ID reported when the item
 * is chosen, and optionally a sub-menu that opens to the right of the item. Texts given to the
 * constructors are plain: they show as they are, whatever characters they hold.
 */
class MMenuItem : public MEventTarget, public MListBoxItemWithFeatures
{
public:
    /** A two-line item: the text in bold, below it the description dimmed; icon −1: none. */
    MMenuItem(const MStringT<60>& text, const MStringT<60>& description, MStdIcon::Enum icon, long long id);
    /** A one-line item, the text in bold when bold is set; icon −1: none. */
    MMenuItem(const MStringT<60>& text, MStdIcon::Enum icon, long long id, char bold);
    /** An item showing a content of the caller's (shared). */
    MMenuItem(const MContent& content, long long id);
    /** Deletes an owned sub-menu. */
    ~MMenuItem() override;

    /** A handle sharing the item's content. */
    MContent GetContent(MListBox& box, MListItemState::Set state) override;
    /** The content's minimal height in the list box's style. */
    int GetItemHeight(MListBox& box, int width, MListItemState::Set state) override;
    /**
     * From now on, the destruction of SubMenu by anyone else (the module deletes its windows
     * newest first, so sub-menus before their menus) clears SubMenu and OwnsSubMenu, so the item
     * never deletes it a second time. Menus call this for every item with a sub-menu when they
     * measure their items; whoever links a sub-menu that may go before the item calls it too.
     */
    void WatchSubMenu();

    long long ID;
    /** A popup menu opening to the right of the item; null when none. */
    MControl* SubMenu = nullptr;
    /** The item deletes its sub-menu. */
    char OwnsSubMenu = 0;
    MContent Content;
    /** Queued with the item as sender when the item is chosen. */
    MEvent<MOnNotifyParams> OnItem;
    /** Slots under which owners attach objects to the item. */
    MTagSet<8> Tags;

private:
    void OnSubMenuDestroyed(MOnNotifyParams& params);
};

/**
 * What the menus of one chain know of each other, whatever their item type: the links of the
 * chain of open menus and the result. Implemented by every MMenuT.
 */
class MPopupMenuLinks
{
public:
    virtual ~MPopupMenuLinks() = default;

    /** The menu's list box and window. */
    virtual MControl& GetMenuControl() noexcept = 0;
    /** Closes the chain from this menu downwards and ends the menu with value. */
    virtual void CloseMenuWindows(MModalValue::Enum value) = 0;
    /** Forgets the item chosen last. */
    virtual void ClearChosenItem() noexcept = 0;

    /** The links of a control that is a popup menu; null for any other control. */
    static MPopupMenuLinks* Of(MControl* control) noexcept;
    /** The first menu of the chain (following the parent links). */
    MPopupMenuLinks& GetRoot() noexcept;
    /** Hides every menu of the open chain below this one and clears the links on the way. */
    void HideOpenChain();
    /** Control is this menu, a menu of its open chain or one of its parent menus. */
    bool IsInChain(const MControl* control) noexcept;

    /** ID of the chosen item; −1 when the menu closed without a choice. */
    long long ChosenID = -1;
    /** Set by the size computation when some item has a sub-menu. */
    char HasSubMenus = 0;
    MControl* OpenSubMenu = nullptr;
    MControl* ParentMenu = nullptr;
    /** The control told when the menu closes (a menu bar); null for plain popups. */
    MControl* OwnerControl = nullptr;
    /** Pixels between an item's text and its sub-menu arrow. */
    int ArrowGap = 12;
    /** Queued on the root menu with the chosen ID as the notify value (no sender). */
    MEvent<MOnNotifyParams> OnMenu;
};

/**
 * A popup menu over a list L of items (MMenuItem or a class derived from it) that it owns. It is
 * created under the module's root control and made a native window owned by the opening
 * control's window; the current item follows the pointer and the keys, an item's sub-menu opens
 * when the item becomes current (its window then belongs to this menu), and choosing an item
 * (Return, a click, or the left button let go over it after a press elsewhere, such as on the
 * menu bar or on the item that opened the sub-menu) queues the item's event, then the root
 * menu's event with the ID, and closes the chain. Escape, a click outside the chain or losing
 * the activation closes the chain without a choice (ChosenID −1, no event). GUI thread only.
 */
template <class L>
class MMenuT : public MListBoxWithListT<MListBoxItemProvider_FromList<L>>, public MPopupMenuLinks
{
public:
    using Base = MListBoxWithListT<MListBoxItemProvider_FromList<L>>;
    using Item = typename MListBoxItemProvider_FromList<L>::Item;

    /** A menu named name opened by owner (whose window becomes the menu window's owner). */
    MMenuT(MControl& owner, const MStringT<60>& name);
    ~MMenuT() override;

    //==========================================================================
    // MListBox

    /** Rows of equal height in as many columns as the screen's height needs. */
    void GetMinimalClientAreaSize(int& width, int& height) override;
    int Event(const MSystemEventParams& event) override;
    /** Link over an item, "no" elsewhere. */
    MStdCursor::Enum GetCursor(MVector2DT<int> position, MCursor** cursor) override;
    /** The content left of an arrow column (when any item has a sub-menu), the arrow for items with one. */
    void PaintItemContent(MDrawer& drawer, MContent& content, MRectT<int> rect, MControlState::Set state,
                          int index) override;
    /** The list box's handling, then a left release over the current item chooses it. */
    void OnItemClick(const MSystemEventParams& event, int index) override;
    /**
     * Hides the menu until it is opened again. A window shown again shows again the windows it
     * owns that were shown, so a menu stays shown only while its opener wants it: otherwise a
     * sub-menu closed before its menu would come back with the menu, outside the menu's chain,
     * and take the activation from it.
     */
    void Hide() override;

    //==========================================================================
    // MPopupMenuLinks

    MControl& GetMenuControl() noexcept override { return *this; }
    void CloseMenuWindows(MModalValue::Enum value) override;
    void ClearChosenItem() noexcept override { ChosenItem = nullptr; }

    //==========================================================================
    // Showing, choosing and closing

    /** Takes styleSource's style (unless it is (MControl*)−1) and places the menu at the pointer. */
    void PrepareForDisplay(MControl* styleSource);
    /** Measures the menu, places it at the screen point and shows it for owner (a menu bar). */
    void ShowMenu(int x, int y, MControl* owner);
    /** The sub-menu of the item at index (null for a disabled item). */
    void ShowSubMenuByIndex(int index);
    /** Opens subMenu next to the item at index; null closes the open sub-menu. */
    void ShowSubMenu(MControl* subMenu, int index);
    /** Chooses the current item (an item with a sub-menu opens it instead). */
    void ExecuteSelected();
    /**
     * The menu window lost the activation to activated (null: to none of our windows). Outside
     * the chain, a plain popup closes its chain; a menu opened by an owner control passes the
     * loss on to the owner (an activation event naming the root menu and activated), which closes it.
     */
    void OnDeactivate(MControl* activated);
    /** The list box's selection changed: the current item's sub-menu opens. */
    void OnSelectMenuItem(MOnNotifyParams& params);

    /** The items (owned through the provider). */
    L& GetItems() { return Base::GetList(); }
    /** The item at index, or null. */
    Item* GetMenuItem(int index);

    /** The item chosen last (on the root menu of a chain). */
    Item* ChosenItem = nullptr;

private:
    /** Width of the arrow column: the gap and the "right" icon. */
    int GetArrowColumnWidth(MDrawer& drawer);
};

/** The ordinary popup menu, with an XML definition and separators. */
class MMenu : public MMenuT<MList<MMenuItem>>
{
public:
    MMenu(MControl& owner, const MStringT<60>& name);
    ~MMenu() override;

    /**
     * The list box's attributes; every "item" child (attributes "text", "icon" and "id") becomes
     * a one-line item; an item element with "item" children of its own also defines the item's
     * sub-menu (loaded the same way from it).
     */
    void LoadDefinition(MXmlItem& element) override;
    /** Appends a disabled horizontal line, unless the menu has no item yet. */
    void AddSeparator();
    /** Appends an item (owned by the menu) and returns it. */
    MMenuItem& AddItem(MMenuItem* item);
};

/**
 * Shows the menu at the pointer as the owner's module's one popup menu and paints it at once; the
 * module takes the menu. Without a module nothing can show it, and the menu is deleted.
 */
void MShowPopupMenu(MControl& owner, MMenu* menu);
