/*
 * Lays out, paints and runs a horizontal bar of items, each with an optional drop-down menu. Two
 * values steer it: Selected is the highlighted item, or −1, and MenusOpen says whether selecting
 * an item also opens its menu. Mouse, keyboard and focus events end in SetSelected, which hides
 * the old menu, reports the change and lets ShowSubMenu open the new one. An open menu reports
 * back through the PopupClosed and Activate events. Item widths must have been computed before
 * positions are asked for, since painting, hit testing and menu placement all add them up.
 */
#include "mwindows/controls/MMenuBar.h"

#include "kernel/MXmlItem.h"
#include "graphics/MDrawer.h"
#include "platform/MWindowSystem.h"
#include "mwindows/core/MControlContent.h"
#include "mwindows/core/MControl_p.h"
#include "mwindows/styles/MStyle.h"

#include <algorithm>
#include <memory>

using namespace MControlDetail;

//==============================================================================
// Items

template <class Menu>
MMenuBarT<Menu>::Item::Item(MContent caption, Menu* menu, char ownsMenu, char enabled)
    : Content(std::move(caption)), ItemMenu(menu),
      ItemFlags(static_cast<std::uint8_t>((ownsMenu != 0 ? OwnsMenuBit : 0) | (enabled != 0 ? EnabledBit : 0)))
{
    // The menu holds the corrector in its tag slot, and the corrector is built from this item, so
    // the item must stay at its address as long as the tag is set.
    if (menu != nullptr)
        menu->Tags.SetObject(CorrectorTag, std::make_unique<ItemCorrector>(*this));
}

template <class Menu>
MMenuBarT<Menu>::Item::~Item()
{
    Menu* menu = ItemMenu;
    if (menu == nullptr)
        return;
    // The corrector goes first: it must not reach back into this item once the item is gone.
    menu->Tags.Remove(CorrectorTag);
    // A menu that is not owned lives on, now without the tag that tied it to this item.
    if ((ItemFlags & OwnsMenuBit) != 0)
        delete menu;
}

//==============================================================================
// Construction and metrics

template <class Menu>
MMenuBarT<Menu>::MMenuBarT(MControl& parent, const MStringT<60>& id) : MControl(parent, id)
{
    ControlType = MControlType::MenuBar;
    LayoutRatio.Y = 0;
    Flags.TrackHover = true;
}

template <class Menu>
MMenuBarT<Menu>::~MMenuBarT() = default;

// The three metrics are asked from the style at each call, so the geometry follows a changed
// style; a bar without a style gets 0 for each.
template <class Menu>
int MMenuBarT<Menu>::LeftSize()
{
    MStyle* style = GetStyle();
    return style != nullptr ? style->GetMetrics(MStyleMetrics::MenuBarLeftSize) : 0;
}

template <class Menu>
int MMenuBarT<Menu>::RightSize()
{
    MStyle* style = GetStyle();
    return style != nullptr ? style->GetMetrics(MStyleMetrics::MenuBarRightSize) : 0;
}

// Number of pixels that neighbouring items share; item starts and the total width are reduced by
// it.
template <class Menu>
int MMenuBarT<Menu>::Overlap()
{
    MStyle* style = GetStyle();
    return style != nullptr ? style->GetMetrics(MStyleMetrics::MenuBarOverlapSize) : 0;
}

template <class Menu>
typename MMenuBarT<Menu>::Item& MMenuBarT<Menu>::AddItem(Item* item)
{
    Items.Add(item);
    return *item;
}

// The common test before a menu is shown or hidden: an index outside the list (such as −1), a
// disabled item and an item without a menu all give null, so callers need only one check.
template <class Menu>
Menu* MMenuBarT<Menu>::GetOpenableMenu(int index)
{
    if (!IsValidItem(index) || !Items[index]->IsEnabled())
        return nullptr;
    return Items[index]->ItemMenu;
}

//==============================================================================
// Geometry

template <class Menu>
void MMenuBarT<Menu>::ComputeItemSizes(int height)
{
    MControlMeasuringDrawer measuring(*this);
    MDrawer& drawer = measuring.Get();
    for (Item* item : Items)
    {
        // The alignment is part of the content and is set before it is measured.
        item->Content.Change().Alignment = MAlignment::CenterCenter;
        int width = 0;
        int itemHeight = 0;
        item->Content.GetSize(drawer, width, itemHeight);
        // With height 0 this branch is not taken and items keep their natural size. With a real
        // height, a content that can wrap is measured again for that height, but its width never
        // drops below the natural one: natural 40 and 35 at the bar's height gives 40.
        if (itemHeight < height && item->Content.Data().CanWrap())
        {
            width = std::max(width, item->Content.GetWidth(drawer, height));
            itemHeight = height;
        }
        item->Width = width;
        item->Height = itemHeight;
    }
}

template <class Menu>
int MMenuBarT<Menu>::GetItemStart(int index)
{
    // Each item takes its width plus both sides, and the next one starts Overlap pixels earlier.
    // With sides of 6, an overlap of 2 and widths 40 and 30, the starts from a client left of 0
    // are 0, 50 and, for index 2, 90. An index of −1 gives the client's left edge.
    const int left = LeftSize();
    const int right = RightSize();
    const int overlap = Overlap();
    int x = ClientRect.Left;
    for (int i = 0; i < index && i < Items.Count; ++i)
        x += Items[i]->Width + left + right - overlap;
    return x;
}

template <class Menu>
int MMenuBarT<Menu>::GetItemAtPos(int x, int y)
{
    // Client edges are inclusive, so a y equal to Bottom still counts as inside.
    if (y < ClientRect.Top || y > ClientRect.Bottom)
        return -1;
    const int sides = LeftSize() + RightSize();
    for (int i = 0; i < Items.Count; ++i)
    {
        const int start = GetItemStart(i);
        // Where two items overlap the left one wins, as the first match ends the search: with the
        // widths 40 and 30, sides of 6 and overlap of 2, item 0 covers 0 to 51 and item 1 starts
        // at 50, so x = 51 gives item 0.
        if (x >= start && x <= start + Items[i]->Width + sides - 1)
            return i;
    }
    return -1;
}

template <class Menu>
void MMenuBarT<Menu>::GetMinimalClientAreaSize(int& width, int& height)
{
    width = 0;
    height = 0;
    // Without this exit the last line would subtract −1 times the overlap and give an empty bar a
    // width.
    if (Items.Count == 0)
        return;
    ComputeItemSizes(0);
    const int sides = LeftSize() + RightSize();
    for (Item* item : Items)
    {
        width += sides + item->Width;
        height = std::max(height, item->Height);
    }
    // There is one overlap fewer than there are items: widths 40 and 30 with sides of 12 in total
    // make 94, less one overlap of 2 is 92.
    width -= (Items.Count - 1) * Overlap();
}

template <class Menu>
void MMenuBarT<Menu>::InitializeControl()
{
    MControl::InitializeControl();
    // Measures again now that the bar has a height, replacing the natural widths. The 1 is added
    // because both edges belong to the client area: 0 to 23 is 24 pixels.
    ComputeItemSizes(ClientRect.Bottom - ClientRect.Top + 1);
}

//==============================================================================
// Painting

template <class Menu>
void MMenuBarT<Menu>::Paint(MDrawer& drawer)
{
    if (Items.Count == 0)
        return;
    MStyle* style = GetStyle();
    const int left = LeftSize();
    const int right = RightSize();
    const MControlState::Set state = GetControlState();
    const auto paintOne = [&](int index) {
        Item& item = *Items[index];
        const int start = GetItemStart(index);
        const MRectT<int> slot(start, 0, start + left + item.Width + right - 1, Size.Y - 1);
        // The style paints the slot over the control's full height, but sideways the item is cut
        // at the client area, so a bar that is too narrow does not paint over its borders.
        const MRectT<int> allowed(std::max(slot.Left, ClientRect.Left), slot.Top, std::min(slot.Right, ClientRect.Right),
                                  slot.Bottom);
        MClipRect clip(drawer, allowed, 1);
        if (clip.IsEmpty())
            return;
        if (style != nullptr)
            style->PaintMenuBarItem(*this, drawer, slot, index == Selected, item.IsEnabled());
        PaintItemContent(drawer, index,
                         MRectT<int>(slot.Left + left, ClientRect.Top, slot.Right - right, ClientRect.Bottom), state);
    };
    // The selected item is painted last, so that its edges lie on top of the pixels it shares with
    // its neighbours.
    for (int index = 0; index < Items.Count; ++index)
        if (index != Selected)
            paintOne(index);
    if (IsValidItem(Selected))
        paintOne(Selected);
}

template <class Menu>
void MMenuBarT<Menu>::PaintItemContent(MDrawer& drawer, int index, MRectT<int> rect, MControlState::Set state)
{
    // The drawer is shared with the other items and later painting, so its state is put back
    // afterwards. The index is not checked here; Paint passes valid ones only.
    const MControlState::Set saved = drawer.GetControlState();
    drawer.SetControlState(state);
    Items[index]->Content.Paint(drawer, rect, nullptr, 255);
    drawer.SetControlState(saved);
}

template <class Menu>
MStdCursor::Enum MMenuBarT<Menu>::GetCursor(MVector2DT<int> position, MCursor** cursor)
{
    const int index = GetItemAtPos(position.X, position.Y);
    if (IsValidItem(index) && Items[index]->IsEnabled())
        return MStdCursor::Link;
    return MControl::GetCursor(position, cursor);
}

//==============================================================================
// Selection and menus

template <class Menu>
void MMenuBarT<Menu>::SetSelected(int index)
{
    if (index == Selected && MenusOpen != 0)
    {
        // The pointer resting on the item of the open menu (every change of the activation
        // reports it again) leaves the menu, its open sub-menu and the activation alone.
        if (!IsMenuShown())
            ShowSubMenu(index);
        return;
    }
    // This must run while Selected still names the old item. The sub-menus below go first, then
    // the menu itself.
    if (Menu* open = GetOpenableMenu(Selected); open != nullptr)
    {
        open->HideOpenChain();
        open->Hide();
        SubMenuShown = 0;
    }
    // OnChange reports real changes only. The call after this block runs in either case, and does
    // nothing while MenusOpen is 0; that is how a second press on an item closes its menu and
    // keeps it highlighted.
    if (index != Selected)
    {
        Selected = index;
        Invalidate();
        MOnNotifyParams params;
        params.Sender = this;
        OnChange.Execute(MEventProcessor::Global, params);
    }
    ShowSubMenu(index);
}

template <class Menu>
void MMenuBarT<Menu>::ShowSubMenu(int index)
{
    Menu* menu = GetOpenableMenu(index);
    if (MenusOpen == 0 || menu == nullptr)
        return;
    // The menu wants screen coordinates: window position, plus the bar's place in the window, plus
    // the item's start. A window at (100, 80) with a bar at (0, 20), 24 high, and an item starting
    // at 50 puts the menu at (150, 124), right below the bar.
    const MVector2DT<int> window = Window != nullptr ? Window->Position : MVector2DT<int>(0, 0);
    // The style has to be set before ShowMenu, which measures the menu. Passing the bar as owner
    // makes the menu send its closing and its loss of activation back here.
    menu->SetStyle(this);
    menu->ShowMenu(WindowPosition.X + GetItemStart(index) + window.X, WindowPosition.Y + Size.Y + window.Y, this);
    SubMenuShown = 1;
}

//==============================================================================
// Events

template <class Menu>
Menu* MMenuBarT<Menu>::FindItemMenu(const MControl* control)
{
    // The control is only compared, not used, and null matches nothing because items without a
    // menu are passed over.
    for (Item* item : Items)
        if (item->ItemMenu != nullptr && static_cast<MControl*>(item->ItemMenu) == control)
            return item->ItemMenu;
    return nullptr;
}

template <class Menu>
bool MMenuBarT<Menu>::IsMenuShown()
{
    Menu* open = GetOpenableMenu(Selected);
    return MenusOpen != 0 && open != nullptr && open->IsWindowVisible();
}

template <class Menu>
void MMenuBarT<Menu>::OnMenuClosed(const MSystemEventParams& event)
{
    // Cleared first, so that the SetSelected calls below hide the menu and cannot open it again.
    MenusOpen = 0;
    // The control core also sends this event on every activation, naming no menu: only a menu
    // of this bar carries a choice.
    Menu* closed = FindItemMenu(event.Control);
    if (closed == nullptr)
        return;
    // After a cancel the item stays highlighted and the arrow keys can go on from it; after a
    // choice the highlight goes too, once the handlers have run.
    if (event.Parameter == MModalValue::Cancel)
        SetSelected(Selected);
    else
    {
        {
            MEventSynchronizer synchronizer;
            if (OnMenu.GetHandlerCount() > 0)
            {
                MOnMenuParams params;
                params.Sender = this;
                params.Bar = this;
                params.Menu = closed;
                params.ChosenItem = closed->ChosenItem;
                OnMenu.Execute(MEventProcessor::Global, params);
            }
        }
        SetSelected(-1);
    }
    Activate();
}

template <class Menu>
void MMenuBarT<Menu>::OnMenuDeactivated(MControl* activated)
{
    if (MenusOpen == 0)
        return;
    // A press on the bar itself decides with the bar's own rules (closing the menu, or opening
    // another); a click anywhere else leaves the menus.
    const MVector2DT<int> pointer = GetLocalCursorPos();
    // Returning here keeps MenusOpen at 1, so the button press that follows turns it to 0 and
    // closes the menu instead of opening it afresh.
    if (activated != nullptr && activated == Window && pointer.X >= 0 && pointer.Y >= 0 && pointer.X < Size.X &&
        pointer.Y < Size.Y)
        return;
    MenusOpen = 0;
    SetSelected(-1);
}

template <class Menu>
int MMenuBarT<Menu>::Event(const MSystemEventParams& event)
{
    const int x = event.Position.X - WindowPosition.X;
    // Hit tests use the middle of the client area instead of the pointer's y, so a press on the
    // bar's upper or lower border still reaches the item there. Top 2 and Bottom 21 give 11.
    const int middle = (ClientRect.Top + ClientRect.Bottom) / 2;
    const auto selectFirstWhenNone = [this] {
        if (Selected < 0 && Items.Count > 0)
            SetSelected(0);
    };
    switch (event.Type)
    {
        case MSystemEventType::LeftButtonDown:
        {
            // A press switches between open and closed menus; SetSelected then acts on the new
            // value.
            MenusOpen = MenusOpen != 0 ? 0 : 1;
            const int index = GetItemAtPos(x, middle);
            // An item without a menu works as a button: its own event comes first, then the bar's
            // with the item as the chosen one, and the bar returns to rest with no selection and
            // menus closed.
            if (IsValidItem(index) && Items[index]->ItemMenu == nullptr)
            {
                Item& item = *Items[index];
                MOnNotifyParams itemParams;
                itemParams.Sender = &item;
                item.OnItem.Execute(MEventProcessor::Global, itemParams);
                MOnMenuParams params;
                params.Sender = this;
                params.Bar = this;
                params.ChosenItem = &item;
                OnMenu.Execute(MEventProcessor::Global, params);
                SetSelected(-1);
                MenusOpen = 0;
            }
            else
                SetSelected(index);
            return 1;
        }
        // While menus are open this moves the open menu along with the pointer. Past the last item
        // the selection becomes −1 and the menu closes, but MenusOpen stays set, so coming back to
        // an item opens its menu at once.
        case MSystemEventType::MouseMove: SetSelected(GetItemAtPos(x, middle)); return 1;
        case MSystemEventType::MouseLeave:
            // The highlight stays while the bar has the focus, where the keys need it, or while
            // menus are open.
            if (Window->FocusedControl != this && MenusOpen == 0)
                SetSelected(-1);
            break;
        case MSystemEventType::KeyDown:
            switch (event.KeyCode)
            {
                case MKeyCode::Return:
                    // Must come before ShowSubMenu, which does nothing while MenusOpen is 0.
                    MenusOpen = 1;
                    ShowSubMenu(Selected);
                    return 1;
                case MKeyCode::Right:
                    // Moving stops at the ends and does not wrap: with 3 items, Right on index 2
                    // stays at 2. With nothing selected, −1 becomes 0 for Right, and Left also
                    // gives 0.
                    if (Items.Count > 0)
                        SetSelected(std::min(Selected + 1, Items.Count - 1));
                    return 1;
                case MKeyCode::Left:
                    if (Items.Count > 0)
                        SetSelected(std::max(Selected - 1, 0));
                    return 1;
                default: selectFirstWhenNone(); break;
            }
            break;
        // The releases of the keys handled on KeyDown are taken here as well, so the base class
        // does not see half of a key stroke.
        case MSystemEventType::KeyUp:
            if (event.KeyCode == MKeyCode::Return || event.KeyCode == MKeyCode::Left || event.KeyCode == MKeyCode::Right)
                return 1;
            selectFirstWhenNone();
            break;
        case MSystemEventType::FocusGained: selectFirstWhenNone(); break;
        case MSystemEventType::FocusLost:
            // An opening menu takes the activation, and with it the focus, from the bar's window:
            // while the menu is open the bar keeps it, and learns from the menu when the
            // activation leaves it (OnMenuDeactivated).
            if (!IsMenuShown())
            {
                MenusOpen = 0;
                SetSelected(-1);
            }
            break;
        case MSystemEventType::Activate:
            // Passed on by a menu of this bar whose chain lost the activation.
            if (event.Active == 0 && FindItemMenu(event.Control) != nullptr)
            {
                OnMenuDeactivated(event.Activated);
                return 1;
            }
            break;
        case MSystemEventType::PopupClosed: OnMenuClosed(event); return 1;
        default: break;
    }
    // Events that left the switch by break, even after changing the selection, still get the base
    // class's handling.
    return MControl::Event(event);
}

template class MMenuBarT<MMenu>;

//==============================================================================
// MMenuBar

MMenuBar::MMenuBar(MControl& parent, const MStringT<60>& id) : MMenuBarT<MMenu>(parent, id) {}

MMenuBar::~MMenuBar() = default;

void MMenuBar::LoadDefinition(MXmlItem& element)
{
    MControl::LoadDefinition(element);
    for (MXmlItem* child = element.GetFirstChild(); child != nullptr; child = child->GetNext())
    {
        if (child->GetName() != "item")
            continue;
        // Holds the menu until the item takes it, so an exception while loading the menu or the
        // caption does not leak it.
        std::unique_ptr<MMenu> menu;
        if (child->GetExistingSubItem("item") != nullptr)
        {
            menu = std::make_unique<MMenu>(*this, MStringT<60>());
            menu->LoadDefinition(*child);
        }
        MContent caption;
        caption.LoadDefinition(*child);
        // The ownership flag is set even for an item without a menu; the item's destructor returns
        // on a null menu before looking at it.
        AddItem(new Item(caption, menu.release(), 1, 1));
    }
}
