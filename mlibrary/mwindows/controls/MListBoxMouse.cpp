/*
 * Turns mouse events into selection, check toggles and item moves, and saves and restores the
 * list's state by item ID. A press records where the item was grabbed and passes the click to
 * OnItemClick; pointer moves with the button held then reorder the items step by step, and the
 * release, an activation event or the end of a drag-and-drop closes the move through FinishMove.
 * MoveStart carries the move between these events: 0 or more means one is under way. Saving writes
 * only items that differ from unchecked and unselected, so loading clears all items first.
 */
#include "mwindows/controls/MListBox.h"

#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "platform/MWindowSystem.h"

#include <algorithm>

//==============================================================================
// MListBox: the mouse, moving items by dragging, help and saved state.
//==============================================================================

int MListBox::MouseEvent(const MSystemEventParams& event)
{
    const MVector2DT<int> point = ToLocal(event.Position);
    const bool selectOnMove = HasSwitch(SelectOnMove);
    switch (event.Type)
    {
        case MSystemEventType::MouseMove:
            // Only this break reaches the dragging code after the switch. With SelectOnMove a
            // pointer move is handled as a press and returns inside the switch, so such a list
            // never reorders items.
            if (!selectOnMove)
                break;
            [[fallthrough]];
        case MSystemEventType::LeftButtonDown:
        case MSystemEventType::LeftDoubleClick:
        {
            DoubleClickPress = event.Type == MSystemEventType::LeftDoubleClick;
            MoveStart = -1;
            MoveEnd = -1;
            GrabOffset = MVector2DT<int>(-1, -1);
            if (!InsideClient(point))
                return 1;
            // A press sets the flag; a pointer move that came through the fallthrough leaves it as
            // it was.
            Pressed = event.Type != MSystemEventType::MouseMove || Pressed;
            const int index = GetItemAtPos(point);
            if (index < 0)
                return 1;
            if (event.Type == MSystemEventType::LeftButtonDown)
            {
                const MRectT<int> check = GetCheckRect(index);
                // Right and Bottom belong to the square, hence <= on both sides: with Left 4 and
                // Right 16, X = 16 still hits. A hit toggles the check and returns, so it neither
                // selects the item nor records a grab offset.
                if (!check.IsEmpty() && point.X >= check.Left && point.X <= check.Right && point.Y >= check.Top &&
                    point.Y <= check.Bottom)
                {
                    ToggleCheck(index, 1);
                    return 1;
                }
            }
            if (Provider->IsMovable(index))
            {
                const MRectT<int> rect = GetItemRect(index);
                // With the item's top at 40 and the pointer at 47, the offset's Y is 7. An X of 0
                // or more is also what IsDraggingItem takes as the sign that an item is held.
                GrabOffset = MVector2DT<int>(point.X - rect.Left, point.Y - rect.Top);
            }
            if (HasSwitch(SkipDisabledItems) && !Provider->GetItem(index)->IsEnabled())
                return 1;
            OnItemClick(event, index);
            return 1;
        }
        case MSystemEventType::RightButtonDown:
        case MSystemEventType::RightButtonUp:
        {
            GrabOffset = MVector2DT<int>(-1, -1);
            const int index = GetItemAtPos(point);
            if (index >= 0)
                OnItemClick(event, index);
            return 1;
        }
        case MSystemEventType::LeftButtonUp:
            GrabOffset = MVector2DT<int>(-1, -1);
            Pressed = false;
            DoubleClickPress = false;
            // The items already stand in their new order; ending the move only reports it.
            if (MoveStart >= 0)
                FinishMove();
            return InsideClient(point) ? 1 : MControl::Event(event);
        case MSystemEventType::Activate:
            // Activation events end the press as well. The order reached so far is kept, not
            // rolled back.
            Pressed = false;
            if (MoveStart >= 0)
                FinishMove();
            return MControl::Event(event);
        default: return MControl::Event(event);
    }

    // A pointer move with selectonmove off.
    if (!Pressed)
        return 1;
    const int index = GetItemAtPos(point);
    if (HasSwitch(DragItemsOut) && index >= 0 && Provider->IsDraggable(index))
        StartDragDrop(DragFormat);
    const int current = Current.Get();
    if (!DoubleClickPress && HasSwitch(ItemMovable) && index >= 0 && index != current)
    {
        // Set at the first step only, while current advances with each step: dragging from 2 over
        // 3 to 5 moves 2 to 3, then 3 to 5, and reports (2, 5) at the end.
        if (MoveStart < 0)
            MoveStart = current;
        int moved = index;
        if (!HasSwitch(MultiSelect))
        {
            if (GrabOffset.X < 0)
                return 1;
            moved = Provider->Move(current, index);
            if (moved < 0)
                return 1;
        }
        else
            MoveSelectedItems(index - current);
        // Written directly instead of through SetSelected, so no OnSelect is fired for each step;
        // FinishMove queues one for the whole move.
        Current.Write(moved);
        Current.MarkSet();
        Anchor = moved;
        MoveEnd = moved;
        EnsureVisible(moved);
        Invalidate();
        MOnItemParams<MVector2DT<int>> params;
        params.Sender = this;
        params.Item = MVector2DT<int>(MoveStart, MoveEnd);
        OnItemMoving.ExecuteImmediately(params);
    }
    // The held item follows the pointer, so a repaint is needed even when the pointer stays over
    // the same row.
    if (IsDraggingItem())
        Invalidate();
    return 1;
}

// Works from the end the items move toward, so a moved item never disturbs slots still to be
// visited. The limit keeps each item behind the one moved before it, which preserves their order
// when they pile up at the edge. With five items a b c d e, b and d selected and delta 2, d goes
// from 3 to 4 and b from 1 to 3, giving a c e b d.
void MListBox::MoveSelectedItems(int delta)
{
    const int count = GetCount();
    if (delta >= 0)
    {
        int limit = count - 1;
        for (int k = count - 1; k >= 0; --k)
        {
            if (!Provider->GetItem(k)->IsSelected())
                continue;
            const int target = std::min(k + delta, limit);
            Provider->Move(k, std::clamp(target, 0, count - 1));
            limit = target - 1;
        }
    }
    else
    {
        // The mirror case, from the front: with b and d selected and delta -2, b goes to 0 and d
        // to 1, giving b d a c e.
        int limit = 0;
        for (int k = 0; k < count; ++k)
        {
            if (!Provider->GetItem(k)->IsSelected())
                continue;
            const int target = std::max(k + delta, limit);
            Provider->Move(k, std::clamp(target, 0, count - 1));
            limit = target + 1;
        }
    }
}

void MListBox::FinishMove()
{
    MOnItemParams<MVector2DT<int>> params;
    params.Sender = this;
    // The indexes are copied before MoveStart is reset. The reset keeps a later release or
    // activation event from reporting the same move again.
    params.Item = MVector2DT<int>(MoveStart, MoveEnd);
    OnItemMoved.Execute(MEventProcessor::Global, params);
    MoveStart = -1;
    FireSelect();
    Invalidate();
}

void MListBox::AfterDragDrop(MControl*, const MStringT<60>&, MVector2DT<int>, bool dropped)
{
    // The press ends with the drag operation, so later pointer moves do not go on reordering. A
    // successful drop discards a move in progress without events; otherwise the move is reported
    // as usual.
    Pressed = false;
    if (dropped)
        MoveStart = -1;
    else if (MoveStart >= 0)
        FinishMove();
}

MStdCursor::Enum MListBox::GetCursor(MVector2DT<int> position, MCursor** cursor)
{
    if (IsDraggingItem())
        return MStdCursor::Move;
    if (ItemChecks)
    {
        const int index = GetItemAtPos(position);
        const MRectT<int> check = GetCheckRect(index);
        // The index may be -1 here; the emptiness test comes first so that the provider is only
        // asked about an item that shows a check box.
        if (!check.IsEmpty() && position.X >= check.Left && position.X <= check.Right && position.Y >= check.Top &&
            position.Y <= check.Bottom)
            return Provider->GetItem(index)->IsEnabled() ? MStdCursor::Link : MStdCursor::No;
    }
    return MControl::GetCursor(position, cursor);
}

//==============================================================================
// Help

void MListBox::GetHelpInfo(MXmlItem& help)
{
    MControl::GetHelpInfo(help);
    const bool multi = HasSwitch(MultiSelect);
    help.SetAttribute("controlname", MVariant(MStringT<60>(multi ? "Multi-selection listbox" : "Listbox")));
    // Each call adds one help entry. Entries for dragging, Ctrl and Shift depend on the switches,
    // so a change to the mouse or key handling has to be matched here.
    const auto line = [&help](const char* text) {
        help.AddSubItem("controlitem")->SetValue(MVariant(MStringT<60>(text)));
    };
    line("<control>Left mouse button</control> selects an item. If you click on a check-box, the item will be "
         "checked/unchecked.");
    if (HasSwitch(ItemMovable))
        line("<control>Left mouse button drag</control> changes the order of items by moving the selected item(s).");
    line("<control>Mouse-wheel</control> scrolls the view.");
    line("<control>Arrow keys</control>, <control>Page Up</control> and <control> Page Down</control> move the "
         "selection.");
    line("<control>Space</control> checks or unchecks the selected item(s).");
    line("<control>Home</control> key selects the first item, <control>End</control> selects the last one.");
    if (multi)
    {
        line("<control>Click with Ctrl</control> inverts the items selection state.");
        line("<control>Click with Shift</control> selects all items from the clicked one to the selected one.");
    }
}

//==============================================================================
// Saved state: items by their IDs

bool MListBox::SaveState(MXmlItem& item)
{
    bool wrote = MControl::SaveState(item);
    const int count = GetCount();
    // The count is tested first, since item 0 exists only in a list that is not empty.
    if (count == 0 || !Provider->GetItem(0)->CanGenerateID())
        return wrote;
    // The current index may lie outside the list; GetItem then gives null and nothing is written
    // for it.
    if (MListBoxItem* current = GetItem(Current.Get()); current != nullptr)
        if (const MStringT<60> id = current->GetItemID(); !id.IsEmpty())
        {
            item.SetAttribute("selected", MVariant(id));
            wrote = true;
        }
    const bool multi = HasSwitch(MultiSelect);
    // In a single-selection list without check boxes the current item is the whole state.
    if (!ItemChecks && !multi)
        return wrote;
    for (int i = 0; i < count; ++i)
    {
        MListBoxItem* listItem = Provider->GetItem(i);
        const MStringT<60> id = listItem->GetItemID();
        const bool checked = ItemChecks && listItem->GetCheck() != 0;
        const bool selected = multi && listItem->IsSelected();
        // An item without an ID could not be found again, and one neither checked nor selected
        // needs no entry because LoadState starts from that state.
        if (id.IsEmpty() || (!checked && !selected))
            continue;
        MXmlItem* saved = item.AddSubItem("item");
        saved->SetAttribute("id", MVariant(id));
        if (checked)
            saved->SetAttribute("check", MVariant(static_cast<std::int32_t>(listItem->GetCheck())));
        if (selected)
            saved->SetAttribute("selected", MVariant(static_cast<std::int32_t>(1)));
        wrote = true;
    }
    return wrote;
}

void MListBox::LoadState(MXmlItem& item)
{
    MControl::LoadState(item);
    if (Provider == nullptr)
        return;
    const int count = GetCount();
    for (int i = 0; i < count; ++i)
    {
        // Cleared without OnItemCheck or OnSelect. An item with a bound CheckStorage also resets
        // its owner's char here.
        Provider->GetItem(i)->SetCheck(0);
        Provider->GetItem(i)->SetSelected(0);
    }
    if (count == 0 || !Provider->GetItem(0)->CanGenerateID())
        return;
    if (item.HasAttribute("selected"))
        SetSelected(MTypeStorage<int, int>(GetItemByID(item.GetAttribute().GetString())), 1);
    const bool multi = HasSwitch(MultiSelect);
    if (!ItemChecks && !multi)
        return;
    for (MXmlItem* child = item.GetFirstChild(); child != nullptr; child = child->GetNext())
    {
        if (child->GetName() != "item")
            continue;
        // The first matching item is taken, ignoring case and diacritics, so IDs have to differ by
        // more than these to be restored separately.
        const int index = GetItemByID(child->GetAttribute("id", MStringT<60>()));
        if (index < 0)
            continue;
        if (ItemChecks && Provider->GetItem(index)->HasCheckBox())
        {
            // A damaged file's check value is held to the three states an item knows.
            const int check = child->HasAttribute("check") ? std::clamp(child->GetAttribute().GetInt32(), 0, 2) : 0;
            SetItemCheck(index, check, 1);
        }
        // An entry saved only for its check has no "selected" attribute and leaves the item
        // unselected.
        if (multi)
            SetSelected(index, static_cast<char>(child->HasAttribute("selected") && child->GetAttribute().GetInt32() != 0), 1);
    }
}
