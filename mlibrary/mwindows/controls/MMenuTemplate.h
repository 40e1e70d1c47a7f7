/*
 * Measures, paints and runs popup menus built on a list box whose rows are menu items. Selecting a
 * row opens its sub-menu, and the open menus form a chain linked through ParentMenu and
 * OpenSubMenu, whose root records the choice. A choice or Escape ends in the root's
 * CloseMenuWindows, which sends an event to OwnerControl if one is set and otherwise ends the
 * modal run. PrepareForDisplay or ShowMenu therefore has to set these links before the menu takes
 * input. Measuring also fixes the row height, the column count and the arrow column that painting
 * relies on.
 */
#pragma once

// The definitions of MMenuT. Included by the files that instantiate the template for an item
// type (MMenu.cpp for MMenuItem).

#include "graphics/MAlphaMask.h"
#include "graphics/MDrawer.h"
#include "platform/MWindowSystem.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MMenu.h"
#include "mwindows/controls/MScrollBar.h"
#include "mwindows/core/MControlContent.h"
#include "mwindows/core/MControl_p.h"
#include "mwindows/layouts/MLayoutCorner.h"
#include "mwindows/layouts/MLayoutSide.h"
#include "mwindows/styles/MStyle.h"
#include "mwindows/styles/MWindows.h"

#include <algorithm>
#include <climits>
#include <cstdint>

// Creates the menu as a child of the module's root control, while owner supplies the window
// relation. The list box is switched to select on mouse move and to skip disabled items, which is
// what lets hovering drive the sub-menus.
template <class L>
MMenuT<L>::MMenuT(MControl& owner, const MStringT<60>& name) : Base(*owner.Module->GetRootControl(), name)
{
    this->MakeWindow(&owner, MStringT<60>(), true, MVector2DT<int>(0, 0), MVector2DT<int>(1, 1), false, false);
    this->SetSwitch(MListBox::OwnsProvider, true);
    this->SetSwitch(MListBox::SelectOnMove, true);
    this->SetSwitch(MListBox::SkipDisabledItems, true);
    this->MinVisibleRows = 0;
    this->ScrollBar->Flags.Visible = false;
    this->CaptionType = MCaptionType::None;
    this->ControlType = MControlType::Menu;
    this->MinimalClientSize.X = 100;
    this->ResizeBorderSize = 0;
    MControlWindowFlags& flags = this->WindowFlags;
    flags.AutoDetectResizability = false;
    flags.ResizableX = false;
    flags.ResizableY = false;
    flags.MoveByCaption = false;
    flags.MoveToScreenCenter = false;
    flags.AutoSaveState = false;
    // Losing the activation closes the menu (OnDeactivate decides how far).
    flags.CloseModalWindowsOnDeactivation = true;

    auto* close = new MButton(*this, "Close", MButton::Preset::Close);
    close->ControlType = MControlType::NoBackground;
    // The button is for the mouse: the keys belong to the menu from the moment it opens (the
    // window takes no focus itself, so they reach its own event handling).
    close->Flags.TabStop = false;
    (new MLayoutBottom(*this))->Add(*close);
    new MLayoutOccupyBorder(*this, 0, 0, 0, 8);
    // When the owner's window is already initialized, the menu initializes itself here.
    if (owner.Window != nullptr && owner.Window->Flags.Initialized)
        this->Initialize();
    // Selection by mouse or keys arrives at OnSelectMenuItem, which opens or closes sub-menus to
    // match.
    this->OnSelect.Add(this, &MMenuT::OnSelectMenuItem);
}

template <class L>
MMenuT<L>::~MMenuT()
{
    if (this->Module != nullptr)
        this->Module->ForgetPopupMenu(*this);
}

// Returns null for an index outside the list. Callers pass GetCurrent() straight in and test the
// result, so having no current item needs no separate check.
template <class L>
typename MMenuT<L>::Item* MMenuT<L>::GetMenuItem(int index)
{
    if (!this->IsValidIndex(index))
        return nullptr;
    return GetItems()[index];
}

//==============================================================================
// Size

template <class L>
int MMenuT<L>::GetArrowColumnWidth(MDrawer& drawer)
{
    MAlphaMask* arrow = drawer.GetIcon(MStdIcon::Right);
    return ArrowGap + (arrow != nullptr ? arrow->GetWidth() : 0);
}

// Besides returning a size, this sets HasSubMenus, ItemHeight, FixedItemHeight and ColumnCount. It
// first looks for a caption too wide for the screen, then measures heights at the width available
// for wrapping, and finally spreads the rows over as many columns as the screen height calls for
// and its width allows.
template <class L>
void MMenuT<L>::GetMinimalClientAreaSize(int& width, int& height)
{
    MListBox::GetMinimalClientAreaSize(width, height);
    if (this->Provider == nullptr)
        return;
    MWindowSystem* windowSystem = MWindows::Instance != nullptr ? MWindows::Instance->GetWindowSystem() : nullptr;
    // Fallback when there is no window system. Rectangles include their right and bottom edges, so
    // this one is 1920 by 1080 once 1 is added below.
    MRectT<int> screen(0, 0, 1919, 1079);
    if (windowSystem != nullptr)
        screen = this->Flags.HasSystemWindow ? windowSystem->GetControlScreenRect(*this)
                                             : windowSystem->GetScreenRect(nullptr);
    const int screenWidth = std::max(screen.Right - screen.Left + 1, 1);
    const int screenHeight = std::max(screen.Bottom - screen.Top + 1, 1);
    MControlMeasuringDrawer measuring(*this);
    MDrawer& drawer = measuring.Get();

    const int count = this->GetCount();
    HasSubMenus = 0;
    for (int i = 0; i < count; ++i)
        if (Item* item = GetMenuItem(i); item->SubMenu != nullptr)
        {
            HasSubMenus = 1;
            item->WatchSubMenu();
        }
    // The width each row needs beside its caption: the arrow column if at least one item has a
    // sub-menu, plus the check box with its margin on both sides.
    int extra = HasSubMenus != 0 ? GetArrowColumnWidth(drawer) : 0;
    if (this->ItemChecks)
        extra += this->CheckBoxSize + 2 * this->CheckBoxMargin;

    // The previous row height is the starting point. Two pixels are taken off for measuring
    // captions and added back in rowHeight: a height of 20 measures captions at 18, and an 18
    // pixel caption gives 20 again.
    const int measured = this->ItemHeight;
    int widest = extra + 1;
    int row = measured - 2;
    for (int i = 0; i < count; ++i)
    {
        const MContent content = GetMenuItem(i)->GetContent(*this, this->GetItemState(i));
        const int itemWidth = content.GetWidth(drawer, measured - 2) + extra;
        if (itemWidth > screenWidth)
        {
            // Too wide for the screen: every item is wrapped at the screen's width below.
            widest = 1;
            row = 1;
            break;
        }
        widest = std::max(widest, itemWidth);
    }
    // This pass runs in both cases. With wrapped captions it supplies the real width, since widest
    // was reset to 1; otherwise it can only raise the values found so far.
    for (int i = 0; i < count; ++i)
    {
        const MContent content = GetMenuItem(i)->GetContent(*this, this->GetItemState(i));
        int used = 0;
        const int itemHeight = content.GetHeight(drawer, screenWidth - extra, &used);
        widest = std::max(widest, used + extra);
        row = std::max(row, itemHeight);
    }
    int standard = 0;
    if (MStyle* style = this->GetStyle(); style != nullptr)
        standard = style->ConvertStandardY(style->GetMetrics(MStyleMetrics::DefaultListBoxItemHeight));
    // The largest of the caption height, the style's standard, the previous height and 1.
    // Including the previous height means that this step does not shrink the rows, and the 1 keeps
    // the divisions below valid.
    const int rowHeight = std::max({row + 2, standard, measured, 1});
    // Every row has this height from now on.
    this->FixedItemHeight = rowHeight;
    this->ItemHeightInPixels = true;
    this->ItemHeight = rowHeight;

    // A row taller than the screen still fills one row per column.
    const int rowsPerScreen = std::max(screenHeight / rowHeight, 1);
    // Rounds up. With 50 items and 49 rows per screen, (50 - 1 + 49) / 49 gives 2 columns; an
    // empty menu gives 0, which becomes 1 below.
    const int needed = (count - 1 + rowsPerScreen) / rowsPerScreen;
    int columns = std::max(this->ColumnCount, needed);
    // The screen width limits the columns, each taking widest + 4 pixels: at 1920 pixels and a
    // widest row of 300, at most 6 fit. If not even one fits, a single column is used.
    columns = std::min(columns, screenWidth / (widest + 4));
    if (columns < 2)
        columns = 1;
    this->ColumnCount = columns;
    // Rows are rounded up as well, so 50 items in 2 columns take 25 rows. The 64-bit arithmetic
    // and the cap at INT_MAX / 2 keep a very long list from overflowing the height.
    const std::int64_t rows = (static_cast<std::int64_t>(count) + columns - 1) / columns;
    width = std::max(width, (widest + 4) * columns);
    height = std::max<int>(height, static_cast<int>(std::min<std::int64_t>(rows * rowHeight, INT_MAX / 2)));
}

//==============================================================================
// Events

template <class L>
int MMenuT<L>::Event(const MSystemEventParams& event)
{
    // Hands a key this menu has no use for to the owner, so that a menu bar, for example, can
    // react to Left and Right. It counts as handled even without an owner.
    const auto passOn = [this, &event] {
        if (OwnerControl != nullptr)
            this->ResendEvent(*OwnerControl, event);
        return 1;
    };
    switch (event.Type)
    {
        case MSystemEventType::Activate:
            // Acts only while no modal result is set, so a menu whose end is already decided does
            // not start a second close.
            if (event.Active == 0 && this->ModalResult == MModalValue::None &&
                this->WindowFlags.CloseModalWindowsOnDeactivation)
            {
                OnDeactivate(event.Activated);
                return 1;
            }
            break;
        case MSystemEventType::KeyDown:
            switch (event.KeyCode)
            {
                case MKeyCode::Return:
                case MKeyCode::Space: ExecuteSelected(); return 1;
                case MKeyCode::Escape:
                    ChosenID = -1;
                    GetRoot().ChosenID = -1;
                    GetRoot().CloseMenuWindows(MModalValue::Cancel);
                    return 1;
                case MKeyCode::Left:
                {
                    // Left closes just this sub-menu. The parent is activated while the links are
                    // still in place, so the resulting loss of activation can be recognized as a
                    // move within the chain; only then are the links cut and the windows hidden.
                    MPopupMenuLinks* parent = Of(ParentMenu);
                    if (parent == nullptr)
                        return passOn();
                    ParentMenu->Activate();
                    parent->OpenSubMenu = nullptr;
                    ParentMenu = nullptr;
                    HideOpenChain();
                    this->Hide();
                    return 1;
                }
                case MKeyCode::Right:
                {
                    // ShowSubMenu leaves the activation with this menu, so Right has to move it to
                    // the sub-menu explicitly. If hovering already opened it, only that last step
                    // has an effect; for a disabled item OpenSubMenu ends up null and nothing is
                    // activated.
                    Item* item = GetMenuItem(this->GetCurrent());
                    if (item == nullptr || item->SubMenu == nullptr)
                        return passOn();
                    ShowSubMenuByIndex(this->GetCurrent());
                    if (OpenSubMenu != nullptr)
                        OpenSubMenu->Activate();
                    return 1;
                }
                default: break;
            }
            break;
        // Releases of the keys handled above are swallowed, so they do not reach the base handling
        // as input of their own.
        case MSystemEventType::KeyUp:
            switch (event.KeyCode)
            {
                case MKeyCode::Return:
                case MKeyCode::Escape:
                case MKeyCode::Left:
                case MKeyCode::Right:
                case MKeyCode::Space: return 1;
                default: break;
            }
            break;
        case MSystemEventType::MouseMove:
            // A press that began elsewhere (on the menu bar, on the item that opened this
            // sub-menu) and was dragged here is this menu's: the release chooses the item under it.
            if ((event.Flags & MSystemEventFlags::LeftButton) != 0)
                this->Flags.LeftButtonDown = true;
            break;
        case MSystemEventType::LeftButtonUp:
        {
            // The base handles the release first and its result is kept, because the item click
            // below may close the whole chain.
            const int result = Base::Event(event);
            const MVector2DT<int> point = this->ToLocal(event.Position);
            if (this->InsideClient(point))
                if (const int index = this->GetItemAtPos(point); index >= 0)
                    OnItemClick(event, index);
            return result;
        }
        default: break;
    }
    return Base::Event(event);
}

template <class L>
MStdCursor::Enum MMenuT<L>::GetCursor(MVector2DT<int> position, MCursor**)
{
    return this->GetItemAtPos(position) >= 0 ? MStdCursor::Link : MStdCursor::No;
}

template <class L>
void MMenuT<L>::OnItemClick(const MSystemEventParams& event, int index)
{
    MListBox::OnItemClick(event, index);
    // The press or hover made the item under the pointer current; a release elsewhere (over a
    // disabled item) chooses nothing.
    if (event.Type == MSystemEventType::LeftButtonUp && index == this->GetCurrent())
        ExecuteSelected();
}

//==============================================================================
// Painting

template <class L>
void MMenuT<L>::PaintItemContent(MDrawer& drawer, MContent& content, MRectT<int> rect, MControlState::Set state,
                                 int index)
{
    // The arrow column is taken from every row once one item has a sub-menu, so captions share the
    // same right limit. With rect.Right at 199 and a column of 20, the arrow gets 180 to 199 and
    // the caption ends at 179.
    if (HasSubMenus != 0)
    {
        const int arrowWidth = GetArrowColumnWidth(drawer);
        const MRectT<int> column(rect.Right - arrowWidth + 1, rect.Top, rect.Right, rect.Bottom);
        rect.Right -= arrowWidth;
        Item* item = GetMenuItem(index);
        if (MAlphaMask* arrow = drawer.GetIcon(MStdIcon::Right); item != nullptr && item->SubMenu != nullptr && arrow != nullptr)
            drawer.AlignedBlt(column, *arrow, MRectT<int>(0, 0, arrow->GetWidth() - 1, arrow->GetHeight() - 1),
                              MSet<unsigned char>(0), drawer.GetColor(MStdColor::Shape), MColorOp::AlphaBlend,
                              MVector2DT<int>(-1, -1));
    }
    MListBox::PaintItemContent(drawer, content, rect, state, index);
}

//==============================================================================
// Showing, sub-menus, choosing and closing

template <class L>
void MMenuT<L>::PrepareForDisplay(MControl* styleSource)
{
    // Null and the pointer value -1 both leave the current style unchanged.
    if (styleSource != reinterpret_cast<MControl*>(-1) && styleSource != nullptr)
        this->SetStyle(styleSource);
    MWindowSystem* windowSystem = MControlDetail::GetNativeWindowSystem(*this);
    const MVector2DT<int> pointer = windowSystem != nullptr ? windowSystem->GetMouseCursorPos() : MVector2DT<int>(0, 0);
    // Positioned twice: measuring asks for the screen the window is on, so the menu is moved to
    // the pointer first, and the new size then calls for placing it again.
    this->SetMenuPosition(pointer);
    this->DetectMinimalSize();
    this->SetMenuPosition(pointer);
    ChosenItem = nullptr;
    ChosenID = -1;
    OpenSubMenu = nullptr;
    ParentMenu = nullptr;
    OwnerControl = nullptr;
}

// Shows the menu for an owner, which receives the PopupClosed event. OwnerControl is set before
// Show because closing and deactivation both choose their route by it.
template <class L>
void MMenuT<L>::ShowMenu(int x, int y, MControl* owner)
{
    this->DetectMinimalSize();
    this->SetMenuPosition(MVector2DT<int>(x, y));
    ChosenItem = nullptr;
    ChosenID = -1;
    ParentMenu = nullptr;
    OwnerControl = owner;
    this->Show();
    if (this->IsWindowVisible())
    {
        this->PerformInvalidate();
        if (MWindowSystem* windowSystem = MControlDetail::GetNativeWindowSystem(*this))
            windowSystem->Update(*this);
    }
}

template <class L>
void MMenuT<L>::Hide()
{
    Base::Hide();
    this->WindowFlags.Shown = false;
}

template <class L>
void MMenuT<L>::ShowSubMenuByIndex(int index)
{
    if (Item* item = GetMenuItem(index); item != nullptr)
        ShowSubMenu(item->IsEnabled() ? item->SubMenu : nullptr, index);
}

// Replaces the open sub-menu by subMenu; null just closes the open one. Asking for the one already
// open returns at once, so moving within its item does not hide and reopen it.
template <class L>
void MMenuT<L>::ShowSubMenu(MControl* subMenu, int index)
{
    if (subMenu == OpenSubMenu)
        return;
    HideOpenChain();
    OpenSubMenu = subMenu;
    if (subMenu == nullptr)
        return;
    // The sub-menu's window belongs to this menu while it is open, whichever control made it: it
    // takes the pointer and the keys beside this (modal) menu, hides with it and stays above it.
    subMenu->SetParentWindow(this);
    subMenu->SetStyle(this);
    subMenu->DetectMinimalSize();
    // Starts at this menu's right edge, level with the top of the item's row.
    MVector2DT<int> place(this->Position.X + this->GetCurrentSize().X, this->Position.Y + this->GetItemRect(index).Top);
    if (MWindowSystem* windowSystem = MControlDetail::GetNativeWindowSystem(*this))
    {
        const MRectT<int> screen = windowSystem->GetScreenRect(&place);
        const MVector2DT<int> size = subMenu->GetCurrentSize();
        // Shifts the sub-menu back by what sticks out: at x = 1800 with a width of 200 and a right
        // edge of 1919, it moves 80 pixels left to 1720. The left and top limits come last, so
        // they win for a menu larger than the screen.
        place.X -= std::max(place.X + size.X - 1 - screen.Right, 0);
        place.Y -= std::max(place.Y + size.Y - 1 - screen.Bottom, 0);
        place.X = std::max(place.X, screen.Left);
        place.Y = std::max(place.Y, screen.Top);
        if (subMenu->Flags.HasSystemWindow)
            windowSystem->SetPosition(*subMenu, place);
    }
    if (MPopupMenuLinks* links = Of(subMenu); links != nullptr)
    {
        links->ClearChosenItem();
        links->OpenSubMenu = nullptr;
        links->ParentMenu = this;
    }
    // A sub-menu that lost the activation while its chain hid it closed as a menu of its own;
    // opened again, it closes with the chain when the activation leaves it.
    subMenu->ModalResult = MModalValue::None;
    subMenu->Show();
    // The activation returns to this menu so that the arrow keys keep moving through its items
    // while the sub-menu is merely displayed.
    this->Activate();
}

// Chooses the current item. An item with a sub-menu opens it instead, and a disabled item without
// one does nothing. Otherwise the order is the item's own event, the closing of the chain, then
// the root's OnMenu with the ID.
template <class L>
void MMenuT<L>::ExecuteSelected()
{
    const int current = this->GetCurrent();
    Item* item = GetMenuItem(current);
    if (item == nullptr)
        return;
    if (item->SubMenu != nullptr)
    {
        ShowSubMenu(item->IsEnabled() ? item->SubMenu : nullptr, current);
        return;
    }
    if (!item->IsEnabled())
        return;
    MPopupMenuLinks& root = GetRoot();
    // The root may be a menu over another item type, in which case the cast fails and the choice
    // is passed on by ID alone.
    if (auto* typed = dynamic_cast<MMenuT*>(&root.GetMenuControl()); typed != nullptr)
        typed->ChosenItem = item;
    MOnNotifyParams itemParams;
    itemParams.Sender = item;
    item->OnItem.Execute(MEventProcessor::Global, itemParams);
    // Copied before closing, so the final notification does not need the item after the owner has
    // reacted to the close.
    const long long id = item->ID;
    root.ChosenID = id;
    root.CloseMenuWindows(MModalValue::Ok);
    MOnNotifyParams menuParams;
    menuParams.Value = static_cast<std::intptr_t>(id);
    root.OnMenu.Execute(MEventProcessor::Global, menuParams);
}

// Hides the open sub-menus, then ends this menu by one of two routes. With an owner it only sends
// PopupClosed carrying value and leaves its own window to the owner; without one it ends the modal
// run.
template <class L>
void MMenuT<L>::CloseMenuWindows(MModalValue::Enum value)
{
    HideOpenChain();
    if (OwnerControl != nullptr)
    {
        MSystemEventParams closed;
        closed.Control = this;
        closed.Type = MSystemEventType::PopupClosed;
        closed.Parameter = value;
        OwnerControl->EventDispatcher(closed);
        return;
    }
    if (this->Flags.HasSystemWindow)
        this->EndModal(value);
}

// An activation that moves to another menu of the chain closes nothing. Otherwise an owned chain
// reports the loss on behalf of the root, and a chain without owner is cancelled with -1 as the
// chosen ID.
template <class L>
void MMenuT<L>::OnDeactivate(MControl* activated)
{
    MPopupMenuLinks& root = GetRoot();
    if (IsInChain(activated))
        return;
    if (root.OwnerControl != nullptr)
    {
        // The owner decides; it learns where the activation went. A menu its owner is hiding
        // (switching to another menu) has nothing to report.
        if (this->IsWindowVisible())
        {
            MSystemEventParams lost;
            lost.Control = &root.GetMenuControl();
            lost.Type = MSystemEventType::Activate;
            lost.Active = 0;
            lost.Activated = activated;
            root.OwnerControl->Event(lost);
        }
        return;
    }
    ChosenID = -1;
    root.ChosenID = -1;
    root.CloseMenuWindows(MModalValue::Cancel);
}

// Keeps the open sub-menu in step with the selection: an item that is disabled or has no sub-menu
// passes null, which closes the one opened by the previous item.
template <class L>
void MMenuT<L>::OnSelectMenuItem(MOnNotifyParams&)
{
    if (Item* item = GetMenuItem(this->GetCurrent()); item != nullptr)
        ShowSubMenu(item->IsEnabled() ? item->SubMenu : nullptr, this->GetCurrent());
}
