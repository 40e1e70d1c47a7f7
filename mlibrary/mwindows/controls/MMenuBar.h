#pragma once

#include "kernel/MEvent.h"
#include "kernel/MList.h"
#include "graphics/MTagSet.h"
#include "mwindows/controls/MListBoxItem.h"
#include "mwindows/controls/MMenu.h"
#include "mwindows/core/MContent.h"
#include "mwindows/core/MControl.h"

#include <cstdint>

//==============================================================================
// Menu bars: a row of items in a window, each dropping down a popup menu below itself or acting
// as a command of its own.
//==============================================================================

/** What a menu bar reports (Sender: the bar). */
struct MOnMenuParams : MOnNotifyParams
{
    /** The bar; always the sender. */
    MControl* Bar = nullptr;
    /** Always 0. */
    int Reserved = 0;
    /** The menu that was open; null when an item without menu was clicked. */
    MControl* Menu = nullptr;
    /** The chosen MMenuItem of the menu, or the bar's own item (MMenuBarT::Item) when it has no menu. */
    MEventTarget* ChosenItem = nullptr;
};

/**
 * A menu bar over popup menus of class Menu. Item i occupies the slot from x(i) to
 * x(i) + L + w(i) + R − 1 (L, R: the style's "MenuBarLeftSize" and "MenuBarRightSize", w(i) the
 * item's width), x(0) the client's left edge and x(i + 1) = x(i) + L + w(i) + R − O (O:
 * "MenuBarOverlapSize"); where slots overlap the first item wins the hit test. A click opens the
 * menu under the pointer, moving over other items then switches the open menu, and a choice is
 * reported through OnMenu after the item's own event. GUI thread only.
 */
template <class Menu>
class MMenuBarT : public MControl
{
public:
    /** One item of the bar: a caption and a menu, or a command of its own. */
    class Item : public MEventTarget
    {
    public:
        /** Shares the caption; a menu learns of the item so that destroying the menu clears Menu. */
        Item(MContent caption, Menu* menu, char ownsMenu, char enabled);
        Item(const Item&) = delete;
        Item& operator=(const Item&) = delete;
        /** Deletes an owned menu. */
        ~Item() override;

        bool IsEnabled() const noexcept { return (ItemFlags & EnabledBit) != 0; }

        static constexpr std::uint8_t OwnsMenuBit = 1;
        static constexpr std::uint8_t EnabledBit = 2;

        MContent Content;
        /** Null for a command item, and once the menu was destroyed. */
        Menu* ItemMenu = nullptr;
        std::uint8_t ItemFlags = 0;
        /** The caption's size from ComputeItemSizes. */
        int Width = 0;
        int Height = 0;
        MListItemOwnerData Data;
        /** Queued with the item as sender when the item is clicked as a command. */
        MEvent<MOnNotifyParams> OnItem;
    };

    /** Lives in the menu's tags under "MbIC": the menu's end clears the item's pointer to it. */
    class ItemCorrector final : public MTaggedObject
    {
    public:
        explicit ItemCorrector(Item& item) noexcept : Owner(item) {}
        ~ItemCorrector() override { Owner.ItemMenu = nullptr; }

        Item& Owner;
    };

    static constexpr std::uint32_t CorrectorTag = MTagSet<16>::MakeTag("MbIC");

    MMenuBarT(MControl& parent, const MStringT<60>& id);
    ~MMenuBarT() override;

    //==========================================================================
    // MControl

    /** The slots side by side, as high as the highest caption; 0 by 0 without items. */
    void GetMinimalClientAreaSize(int& width, int& height) override;
    /** Lets captions grow to the bar's height where they can. */
    void InitializeControl() override;
    /** Every item but the selected one, then the selected one on top. */
    void Paint(MDrawer& drawer) override;
    int Event(const MSystemEventParams& event) override;
    MStdCursor::Enum GetCursor(MVector2DT<int> position, MCursor** cursor) override;

    /** Paints an item's caption into rect in the control state. */
    virtual void PaintItemContent(MDrawer& drawer, int index, MRectT<int> rect, MControlState::Set state);

    //==========================================================================
    // Items and menus

    /** Appends an item (owned by the bar). */
    Item& AddItem(Item* item);
    /** Measures every caption (centred); a caption that can wrap grows to height. */
    void ComputeItemSizes(int height);
    /** The item whose slot holds x (first wins), y inside the client area; −1 for none. */
    int GetItemAtPos(int x, int y);
    /** The left edge of an item's slot. */
    int GetItemStart(int index);
    /** Highlights an item (−1: none); in menu mode its menu drops down. */
    void SetSelected(int index);
    /** Drops down the item's menu below the bar (menu mode, enabled item with a menu only). */
    void ShowSubMenu(int index);

    MList<Item> Items;
    int Selected = -1;
    /** Menu mode: selecting an item opens its menu. */
    char MenusOpen = 0;
    char SubMenuShown = 0;
    /** A command item was clicked or an item of an open menu chosen (queued). */
    MEvent<MOnMenuParams, MHandlerNoAdditionals> OnMenu;

private:
    int LeftSize();
    int RightSize();
    int Overlap();
    bool IsValidItem(int index) const noexcept { return index >= 0 && index < Items.Count; }
    /** The menu of an enabled item that has one, else null. */
    Menu* GetOpenableMenu(int index);
    /** The menu of one of this bar's items that control is; null for any other control. */
    Menu* FindItemMenu(const MControl* control);
    /** In menu mode, the selected item's menu is on the screen. */
    bool IsMenuShown();
    /** A menu of this bar closed (type 21). */
    void OnMenuClosed(const MSystemEventParams& event);
    /** The open menu's chain lost the activation to activated (null: to no window of ours). */
    void OnMenuDeactivated(MControl* activated);
};

/** The bar of a window definition ("menubar"): items from its "item" children. */
class MMenuBar : public MMenuBarT<MMenu>
{
public:
    MMenuBar(MControl& parent, const MStringT<60>& id);
    ~MMenuBar() override;

    /**
     * The control's attributes; each "item" child becomes an enabled item whose caption comes
     * from its content attributes and whose menu, when it has "item" children of its own, is an
     * MMenu loaded from it.
     */
    void LoadDefinition(MXmlItem& element) override;
};
