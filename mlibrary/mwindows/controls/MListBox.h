#pragma once

#include "kernel/MEvent.h"
#include "kernel/MList.h"
#include "kernel/MString.h"
#include "mwindows/controls/MListBoxItem.h"
#include "mwindows/core/MControl.h"
#include "mwindows/values/MTypeStorage.h"

#include <cstdint>

class MScrollBar;

//==============================================================================
// MListBoxBase and MListBox: scrolling item views. The list box's data, geometry, selection,
// keys and painting are in MListBox.cpp; its mouse handling, item moving, help and saved state in
// MListBoxMouse.cpp.
//==============================================================================

/**
 * The common base of scrolling item views: a vertical scroll bar at the right edge ("VScrollBar",
 * its position the scroll offset in pixels), one row height for every item, a minimum number of
 * visible rows and the geometry of item check boxes. GUI thread only.
 */
class MListBoxBase : public MControl
{
public:
    MListBoxBase(MControl& parent, const MStringT<60>& id);
    ~MListBoxBase() override;

    /** The control's attributes, then "itemchecks", "itemheight" and "minvisiblerows". */
    void LoadDefinition(MXmlItem& element) override;
    /** Resizable both ways. */
    std::uint8_t DetectResizability() override { return 3; }
    bool HasHelpInfo() override { return true; }

    /** The larger of the style font's height and the fixed item height. */
    void CalculateItemHeight();

    /** The row height in pixels; 0 until measured. */
    int ItemHeight = 0;
    MScrollBar* ScrollBar = nullptr;
    /** A change of the selection or the current item (queued, Sender: the list box). */
    MEvent<MOnNotifyParams, MHandlerNoAdditionals> OnSelect;
    /** Return in a single-selection list (queued). */
    MEvent<MOnNotifyParams, MHandlerNoAdditionals> OnEnterKey;
    /** Items with a check box show it. */
    bool ItemChecks = false;
    /** FixedItemHeight is in pixels (else in the style's standard units). */
    bool ItemHeightInPixels = false;
    /** From the style's "ListBoxItemCheckBoxSize"; 0 until measured. */
    int CheckBoxSize = 0;
    /** The gap on each side of an item's check box. */
    int CheckBoxMargin = 4;
    int MinVisibleRows = 2;
    /** A fixed item height; 0 or less: the items are measured. */
    int FixedItemHeight = 0;
};

/**
 * A list of items that a provider supplies, in one or more columns (item i in column i mod
 * columns, row i / columns), with single or multiple selection, a current item (the one the
 * keyboard moves; in a single-selection list the selection), item check boxes, keys, painting
 * through the items and the style, and reordering by dragging. Indexes outside the list, a
 * missing provider and events without items are ignored. Nothing throws. GUI thread only.
 */
class MListBox : public MListBoxBase
{
public:
    /** Bits of Switches. */
    enum SwitchBits : std::uint16_t
    {
        /** The list box deletes its provider. */
        OwnsProvider = 0x1,
        /** Several items can be selected; the selection is the items' own flags. */
        MultiSelect = 0x2,
        /** In a multiple-selection list, Actualise selects the current item when none is. */
        KeepSelection = 0x4,
        /** Moving the pointer over an item acts as a press on it; the wheel does not scroll (menus). */
        SelectOnMove = 0x8,
        /** Items can be reordered by dragging. */
        ItemMovable = 0x10,
        /** Dragging a draggable item starts a drag-and-drop operation. */
        DragItemsOut = 0x20,
        /** Actualise chooses the column count from the widest item. */
        ComputeColumnCount = 0x40,
        /** Presses on disabled items are ignored; Actualise moves the current item past them. */
        SkipDisabledItems = 0x80,
    };

    MListBox(MControl& parent, const MStringT<60>& id);
    /** Deletes an owned provider. */
    ~MListBox() override;

    bool HasSwitch(std::uint16_t bit) const noexcept { return (Switches & bit) != 0; }
    void SetSwitch(std::uint16_t bit, bool on) noexcept
    {
        Switches = static_cast<std::uint16_t>(on ? Switches | bit : Switches & ~bit);
    }

    //==========================================================================
    // MControl

    /** The base's attributes, then "multiselect", "selectonmove", "itemmovable", "columncount", "columnwidth", "computecolumncount", "selected". */
    void LoadDefinition(MXmlItem& element) override;
    /** Width (2 × margin + check-box size) × columns, height minimal rows × item height. */
    void GetMinimalClientAreaSize(int& width, int& height) override;
    /** Resets the move indexes, then Actualise. */
    void InitializeControl() override;
    void Paint(MDrawer& drawer) override;
    /** Clamps the current item, measures, lays out the columns and sets up the scroll bar. */
    void Actualise() override;
    void GetHelpInfo(MXmlItem& help) override;
    int Event(const MSystemEventParams& event) override;
    void AfterDragDrop(MControl* other, const MStringT<60>& text, MVector2DT<int> position, bool dropped) override;
    MStdCursor::Enum GetCursor(MVector2DT<int> position, MCursor** cursor) override;
    /** The current item ("selected") and checked or selected items ("item") by their IDs. */
    bool SaveState(MXmlItem& item) override;
    void LoadState(MXmlItem& item) override;

    //==========================================================================
    // Operations a derived list may replace

    /** The index of the item at a point (own coordinates); −1 for none. */
    virtual int GetItemAtPos(const MVector2DT<int>& point);
    /** The rectangle of an item; (0, 0, −1, −1) outside the list. */
    virtual MRectT<int> GetItemRect(int index);
    virtual void PaintItemContent(MDrawer& drawer, MContent& content, MRectT<int> rect, MControlState::Set state,
                                  int index);
    virtual void PaintItem(MDrawer& drawer, MRectT<int> rect, int index);
    /** A click, key or pointer move that selects the item. */
    virtual void OnItemClick(const MSystemEventParams& event, int index);
    virtual bool ProcessLClick(int) { return false; }
    virtual bool ProcessLDblClick(int) { return false; }
    virtual bool ProcessRClick(int) { return false; }
    /** The forward Delete key; false passes it on. */
    virtual bool OnDeleteKey() { return false; }

    //==========================================================================
    // Items, selection and checks

    int GetCount() const;
    /** The item at a valid index, else null. */
    MListBoxItem* GetItem(int index) const;
    bool IsValidIndex(int index) const { return index >= 0 && index < GetCount(); }
    /** The current item's index (may lie outside the list before Actualise). */
    int GetCurrent() const noexcept { return Current.Get(); }
    /**
     * Sets or binds the current item: a bound storage binds the list box to the owner's integer,
     * one holding a value with its flag set writes it, one without the flag returns to the own
     * integer. The value read must be a valid index. After a change the anchor follows, the item
     * is made visible and OnSelect fires when notify is set.
     */
    void SetSelected(const MTypeStorage<int, int>& current, char notify);
    /** In a multiple-selection list: one item's selected flag (OnSelect when notify). */
    void SetSelected(int index, char select, char notify);
    /** Makes the item the only selected one and the current item. */
    void SetSelectedOnly(int index, char notify);
    /** In a multiple-selection list: every item's selected flag. */
    void SelectAll(char select, char notify);
    bool IsSelectedAll() const;
    /** The item's state; only Enabled outside the list. */
    MListItemState::Set GetItemState(int index) const;
    /** Sets the check value when it differs; OnItemCheck when notify. */
    void SetItemCheck(int index, int check, char notify);
    /** In a multiple-selection list: SetItemCheck on every selected, enabled item. */
    void SetSelectionCheck(char check, char notify);
    void ToggleCheck(int index, char notify);
    /** The first item whose ID equals the text (case and diacritics ignored); −1 when none or items have no IDs. */
    int GetItemByID(const MStringT<60>& id) const;
    /** Takes the provider (owned when OwnsProvider is set). */
    void SetProvider(MListBoxItemProvider* provider) noexcept { Provider = provider; }

    //==========================================================================
    // Geometry

    /** Scrolls the item into view; before the item height is known it is done by the next Actualise. */
    void EnsureVisible(int index);
    void InvalidateItem(int index);
    /** Measures the row height (every item unless a fixed height is set) and the check-box size. */
    void ActualiseItemHeight();
    /** The check square of an item (as painted); empty when it shows none. */
    MRectT<int> GetCheckRect(int index);

    /** Repaints the list box (the scroll bar's change event). */
    void OnScrollBarMove(MOnNotifyParams& params);

    //==========================================================================
    // Data

    MListBoxItemProvider* Provider = nullptr;
    MTypeStorage<int, int> Current;
    /** The item a Shift-click range extends from. */
    int Anchor = 0;
    /** The left button went down inside the client area and is held. */
    bool Pressed = false;
    bool DoubleClickPress = false;
    /** Where an item move started and where it has reached; −1: no move. */
    int MoveStart = -1;
    int MoveEnd = -1;
    /** An item EnsureVisible could not scroll to yet; −1: none. */
    int DeferredMakeVisible = -1;
    /** Where in its rectangle the pressed item was grabbed; −1: not on a movable item. */
    MVector2DT<int> GrabOffset{-1, -1};
    /** An item's check changed (queued; Item: the item). */
    MEvent<MOnItemParams<MListBoxItem*>, MHandlerNoAdditionals> OnItemCheck;
    /** Items are being moved: (move start, current index), immediately. */
    MEvent<MOnItemParams<MVector2DT<int>>, MHandlerNoAdditionals> OnItemMoving;
    /** A move ended: (move start, move end), queued. */
    MEvent<MOnItemParams<MVector2DT<int>>, MHandlerNoAdditionals> OnItemMoved;
    std::uint16_t Switches = OwnsProvider | KeepSelection;
    /** The format of drag-and-drop operations the list box starts. */
    MStringT<60> DragFormat;
    int ColumnCount = 1;
    /** Client width / columns, recomputed by every Actualise. */
    int ColumnWidth = 10;

protected:
    /** Queues OnSelect with the list box as sender. */
    void FireSelect();
    /** A move that took place ends: OnItemMoved, OnSelect, repaint. */
    void FinishMove();
    /** Moves every selected item by delta, keeping their order (multiple selection). */
    void MoveSelectedItems(int delta);
    /** The grabbed item follows the pointer. */
    bool IsDraggingItem() const noexcept { return HasSwitch(ItemMovable) && Pressed && GrabOffset.X >= 0; }
    int MouseEvent(const MSystemEventParams& event);
    int KeyDown(const MSystemEventParams& event);
    int KeyUp(const MSystemEventParams& event);
    /** The pointer in own coordinates from the window system; (0, 0) without a native window. */
    MVector2DT<int> GetPointerPosition() const;
    /** The event's point in own coordinates. */
    MVector2DT<int> ToLocal(MVector2DT<int> windowPoint) const;
    MListItemState::Set MeasuringState(int index) const;
    bool InsideClient(MVector2DT<int> point) const;
};

/** A list box that creates its provider P over a new list that the provider owns. */
template <class P>
class MListBoxWithListT : public MListBox
{
public:
    using ListType = std::remove_pointer_t<decltype(P::List)>;

    MListBoxWithListT(MControl& parent, const MStringT<60>& id) : MListBox(parent, id)
    {
        Provider = new P(new ListType(), true);
        SetSwitch(OwnsProvider, true);
    }
    /** The provider's list, to which owners append new-allocated items. */
    ListType& GetList() { return *static_cast<P*>(Provider)->List; }
};

/** A list box over an MList of items L. */
template <class L>
class MListBoxT : public MListBoxWithListT<MListBoxItemProvider_FromList<L>>
{
public:
    using MListBoxWithListT<MListBoxItemProvider_FromList<L>>::MListBoxWithListT;
};
