// Editing of the envelope layer: the drag state machine of each pointer, inserting, deleting and
// drawing points, and the change reports that follow every edit.

#include "instruments/MEnvelopeGraph.h"

#include "instruments/MGraphEditor.h"
#include "kernel/MEvent.h"
#include "mwindows/styles/MStyle.h"
#include "platform/MWindowSystem.h"

#include <algorithm>
#include <cmath>

namespace
{
bool Inside(const MRectT<int>& rect, MVector2DT<int> point)
{
    // All four edges count as inside: with Right at 200, a pointer at X 200 is still accepted and
    // one at 201 is not.
    return point.X >= rect.Left && point.X <= rect.Right && point.Y >= rect.Top && point.Y <= rect.Bottom;
}

// A point fixed on one axis only can still be dragged along the other, so FixedX alone leaves it
// movable. It takes Locked, or FixedX and FixedY together, to refuse the drag.
bool IsMovable(const MEnvelopeItem& point)
{
    constexpr uint8_t both = MEnvelopeGraph::FixedX | MEnvelopeGraph::FixedY;
    return !(point.Flags & MEnvelopeGraph::Locked) && (point.Flags & both) != both;
}

// Stricter than IsMovable: any one of the three flags keeps a point from being deleted. A point
// with just FixedX can therefore be dragged up and down but not removed.
bool IsProtected(const MEnvelopeItem& point)
{
    return (point.Flags & (MEnvelopeGraph::Locked | MEnvelopeGraph::FixedX | MEnvelopeGraph::FixedY)) != 0;
}

bool IsSelected(const MEnvelopeItem& point)
{
    return (point.Flags & MEnvelopeGraph::Selected) != 0;
}

// Compares addresses, not values, so a point is found again after a repair has reordered the list,
// even when another point has the same coordinates. Gives -1 when the point is not in the list.
int IndexOf(const MEnvelope& envelope, const MEnvelopeItem* point)
{
    for (int i = 0; i < envelope.GetCount(); ++i)
        if (&envelope.GetPoint(i) == point)
            return i;
    return -1;
}

/** Inserts an owned point at index (the list keeps its order otherwise). */
void InsertPoint(MEnvelope& envelope, MEnvelopeItem* point, int index)
{
    envelope.Points.Add(point);
    // Read after Add, because a list that grows may move its array.
    MEnvelopeItem** items = envelope.Points.Items;
    // The new point sits at the end and is rotated into place. With A B C D, index 1 and a new P,
    // the list A B C D P becomes A P B C D. An index equal to the old count leaves P at the end.
    std::rotate(items + index, items + envelope.Points.Count - 1, items + envelope.Points.Count);
}

/** (value - from) / (to - from), or nothing when the span is empty (the value then stays). */
bool Fraction(double value, double from, double to, double& result)
{
    // The span may be negative: value 3 between 6 and 2 gives -3 / -4 = 0.75. Values outside the
    // span give results below 0 or above 1, which callers have to clamp themselves.
    const double span = to - from;
    if (span == 0.0 || !std::isfinite(span))
        return false;
    result = (value - from) / span;
    // The result has already been written when this returns false, so a caller may use it only
    // after checking the return value.
    return std::isfinite(result);
}
} // namespace

//==============================================================================
// Change reports

void MEnvelopeGraph::ExecuteOnChangeEvents()
{
    ExecuteOnChangeEvents(-1);
}

void MEnvelopeGraph::ExecuteOnChangeEvents(int index)
{
    if (Envelope == nullptr)
        return;
    // Counted before the first listener runs, so whoever is told already sees the new count.
    Envelope->CountChange();
    MOnItemParams<int> item;
    item.Sender = this;
    item.Item = index;
    Envelope->OnItemChange.ExecuteImmediately(item);
    MOnNotifyParams queued;
    queued.Sender = this;
    Envelope->OnChange.Execute(MEventProcessor::Global, queued);
    MOnNotifyParams immediate;
    Envelope->OnChangeImmediate.ExecuteImmediately(immediate);
}

// Picks which indexes to report from the drag kind and the selection. Callers leave their envelope
// lock block first, because listeners run inside this call. An Index of -1, as left by drawing,
// reports the whole envelope unless two or more points are selected.
void MEnvelopeGraph::SetChanged(Contact& rec, char)
{
    // A line drag moves the two ends of its segment whatever is selected, so reporting the
    // selected points could name the wrong ones.
    if (rec.Kind != DragLine && Envelope->GetSelectedCount() >= 2)
    {
        // Indices first: a listener may change the envelope while it is told.
        std::vector<int> selected;
        for (int i = 0; i < Envelope->GetCount(); ++i)
            if (IsSelected(Envelope->GetPoint(i)))
                selected.push_back(i);
        for (int index : selected)
            ExecuteOnChangeEvents(index);
        return;
    }
    // Copied before any listener runs, so both reports of a line drag name the same segment even
    // if the record changes meanwhile.
    const int index = rec.Index;
    ExecuteOnChangeEvents(index);
    // The segment is named by its left point: Index 2 reports points 2 and 3.
    if (rec.Kind == DragLine && index >= 0)
        ExecuteOnChangeEvents(index + 1);
}

//==============================================================================
// Targets and the menu

void MEnvelopeGraph::GetSelectedItems(MPointerList<MEnvelopeItem, 0>& list)
{
    list.Clear();
    MLockerT<0> reading(Envelope->Lock);
    const bool any = Envelope->GetSelectedCount() > 0;
    // The list receives the addresses of the envelope's own points, not copies. Edits through it
    // change the envelope directly, and an entry must not be used after its point is deleted.
    for (int i = 0; i < Envelope->GetCount(); ++i)
        if (!any || IsSelected(Envelope->GetPoint(i)))
            list.Add(&Envelope->GetPoint(i));
}

void MEnvelopeGraph::ExecuteMenu(MGraphEditor& editor, const MVector2DT<int>& position,
                                 MPointerList<MEnvelopeItem, 0>& targets, char insertAllowed)
{
    if (ShowMenu != nullptr)
        ShowMenu(editor, *this, position, targets, insertAllowed);
}

//==============================================================================
// Point operations

bool MEnvelopeGraph::DeleteSelection()
{
    bool deleted = false;
    // Runs backwards so a deletion does not shift the indexes still to be visited, and checks the
    // count at every step. With MinPoints 2 and four selected, unprotected points, 3 and 2 go
    // while 1 and 0 stay. The points are not repaired here; the key handler does that under the
    // same lock.
    for (int i = Envelope->GetCount() - 1; i >= 0 && Envelope->GetCount() > MinPoints; --i)
    {
        const MEnvelopeItem& point = Envelope->GetPoint(i);
        if (IsSelected(point) && !IsProtected(point))
        {
            Envelope->Points.DeleteIndex(i);
            deleted = true;
        }
    }
    return deleted;
}

// Finds the value for the pixel, inserts a point there with its neighbour's settings, and leaves
// the contact's record as a MovePoint drag on it, so the next moves drag the new point.
// ReplacePoints undoes that last part because it goes on drawing. A full envelope is left
// unchanged, with no report.
void MEnvelopeGraph::PutPoint(MGraphEditor& editor, int contact, int x, int y, int direction, char onLine)
{
    if (Envelope->GetCount() >= MaxPoints)
        return;
    Contact& rec = Contacts[contact];
    {
        MLockerT<1> writing(Envelope->Lock);
        MEnvelope& envelope = *Envelope;
        double valueX = FromPixelX(x);
        // The grid works on the position as a fraction of the range, so the value is normalised,
        // snapped and scaled back. In a range of 0 to 8, value 3 goes in as 0.375; if the grid
        // answers 0.5, the point lands at 4.
        if (envelope.SnapToGridX)
            valueX = envelope.MinX + (envelope.MaxX - envelope.MinX) *
                                         editor.SnapToGridX((valueX - envelope.MinX) * InvRangeX);
        // The new point goes before the first one with a strictly greater x, so it lands behind
        // points at the same x. With points at 0, 1, 1, 2 and value 1 the index is 3. When no
        // point is greater it is appended.
        int insertAt = envelope.GetCount();
        for (int i = 0; i < envelope.GetCount(); ++i)
            if (envelope.GetPoint(i).x > valueX)
            {
                insertAt = i;
                break;
            }
        double valueY = 0.0;
        // The curve is evaluated at the snapped valueX, so the point lies on the curve even when
        // the X grid moved it away from the pointer. A Y grid takes precedence over the curve, and
        // a pointer off the line falls back to its own row.
        if (onLine && !envelope.SnapToGridY && LineAtPos(editor, 0, x, y) >= 0)
            valueY = GetCurveValue(valueX);
        else
        {
            valueY = FromPixelY(y);
            if (envelope.SnapToGridY)
                valueY = envelope.MinY + (envelope.MaxY - envelope.MinY) *
                                             editor.SnapToGridY((valueY - envelope.MinY) * InvRangeY);
        }
        auto* point = new MEnvelopeItem(valueX, valueY, 0.0);
        if (envelope.Mode == MEnvelopeMode::Bells)
            point->SmoothX1 = 0.5;
        // Settings come from the left neighbour, or from the first point when the new one goes in
        // front. This has to happen before the insertion, while insertAt - 1 and 0 still name the
        // old points.
        if (insertAt > 0)
            point->CopySettings(envelope.GetPoint(insertAt - 1));
        else if (envelope.GetCount() > 0)
            point->CopySettings(envelope.GetPoint(0));
        InsertPoint(envelope, point, insertAt);
        envelope.RepairFull();

        rec.Kind = MovePoint;
        // Looked up by address because RepairFull may have moved the point away from insertAt. If
        // it is not found, Index stays -1 and no drag starts.
        rec.Index = IndexOf(envelope, point);
        if (rec.Index < 0)
            return;

        // Thinning while drawing: a neighbour that lies on the straight line through its own
        // neighbour and the new point adds nothing.
        auto onStraight = [this, x, y](const MEnvelopeItem& from, const MEnvelopeItem& middle) {
            const double fromX = ToPixelX(from.x), fromY = ToPixelY(from.y);
            const double middleX = ToPixelX(middle.x);
            // A neighbour in the pointer's own column would make the division below divide by
            // zero.
            if (x == fromX)
                return false;
            // Height of the line at the middle point's column, in pixels. From (100, 50) to a
            // pointer at (120, 70), column 110 gives 60; a middle point at 60.3 is dropped as
            // redundant, one at 60.5 stays.
            const double lineY = fromY + (y - fromY) * (middleX - fromX) / (x - fromX);
            return std::fabs(ToPixelY(middle.y) - lineY) < 0.5;
        };
        // The direction is lastX - x, so it is negative when the pen moves right and the points
        // just drawn lie to the left. Two points are needed on that side, hence Index above 1.
        if (direction < 0 && rec.Index > 1)
        {
            if (onStraight(envelope.GetPoint(rec.Index - 2), envelope.GetPoint(rec.Index - 1)))
            {
                envelope.Points.DeleteIndex(rec.Index - 1);
                // Removing a point in front of the new one shifts it down by one. The mirrored
                // case below deletes behind it and needs no correction.
                rec.Index -= 1;
            }
        }
        else if (direction > 0 && rec.Index < envelope.GetCount() - 2)
        {
            if (onStraight(envelope.GetPoint(rec.Index + 2), envelope.GetPoint(rec.Index + 1)))
                envelope.Points.DeleteIndex(rec.Index + 1);
        }
    }
    // Outside the lock block, so that listeners of the report do not run while the envelope is
    // held for writing.
    editor.Invalidate();
    SetChanged(rec, 0);
}

int MEnvelopeGraph::DeletePoint(MGraphEditor& editor, int contact, int x, int y)
{
    if (Envelope->GetCount() <= MinPoints)
        return 0;
    Contact& rec = Contacts[contact];
    {
        MLockerT<1> writing(Envelope->Lock);
        // Contacts above 0 are touches and get the wider tolerance. The search and the deletion
        // share one write lock, so the index cannot go stale between them.
        const int index = PointAtPos(editor, contact > 0 ? 1 : 0, x, y);
        if (index < 0 || IsProtected(Envelope->GetPoint(index)))
            return 0;
        Envelope->Points.DeleteIndex(index);
        Envelope->RepairFull();
    }
    SetChanged(rec, 0);
    editor.Invalidate();
    return 1;
}

namespace
{
/** The pixel columns a horizontal pointer step from lastX to x covers. */
void StepSpan(int x, int lastX, int margin, bool forDeleting, int& from, int& to)
{
    // Column lastX is left out because the previous step covered it, and the margin reaches ahead
    // of the pointer. Moving from 10 to 14 with margin 3 covers 11 to 17.
    if (lastX < x)
    {
        from = lastX + 1;
        to = x + margin;
    }
    else if (lastX > x)
    {
        // The mirror image: moving from 14 to 10 with margin 3 covers 7 to 13.
        from = x - margin;
        to = lastX - 1;
    }
    else
    {
        // A press without movement: at column 10 with margin 3, deleting covers 10 to 13 and
        // drawing covers 7 to 13.
        from = forDeleting ? x : x - margin;
        to = x + margin;
    }
}
} // namespace

// Sweeps the columns between two pointer events, so a fast move leaves no gap. Within those
// columns only the protection flags spare a point. The row plays no part, which is why y is
// unnamed.
void MEnvelopeGraph::DeletePoints(MGraphEditor& editor, int contact, int x, int, int lastX)
{
    Contact& rec = Contacts[contact];
    int from = 0, to = 0;
    StepSpan(x, lastX, editor.RequireStyle().ConvertStandardX(3), true, from, to);
    bool deleted = false;
    {
        MLockerT<1> writing(Envelope->Lock);
        // Backwards, so that deleting a point leaves the indexes still to come unchanged.
        for (int i = Envelope->GetCount() - 1; i >= 0; --i)
        {
            const MEnvelopeItem& point = Envelope->GetPoint(i);
            const int column = PixelX(point.x);
            if (column >= from && column <= to && !IsProtected(point))
            {
                Envelope->Points.DeleteIndex(i);
                deleted = true;
            }
        }
        Envelope->RepairFull();
    }
    // A sweep over empty columns sends no report, although it still repaints.
    if (deleted)
        SetChanged(rec, 0);
    editor.Invalidate();
}

// Clears the columns the pen has crossed and then puts one point under it. If a point in those
// columns had to stay, it takes the pen's height instead and no new one is added. The pointer
// record must not be left as a drag, since the next move has to arrive here again.
void MEnvelopeGraph::ReplacePoints(MGraphEditor& editor, int contact, int x, int y, int lastX)
{
    Contact& rec = Contacts[contact];
    int from = 0, to = 0;
    StepSpan(x, lastX, editor.RequireStyle().ConvertStandardX(3), false, from, to);
    bool kept = false;
    {
        MLockerT<1> writing(Envelope->Lock);
        MEnvelope& envelope = *Envelope;
        if (envelope.SnapToGridX)
        {
            // Both ends move to their grid lines and then one pixel outwards, because PixelX
            // truncates. A grid line at 99.7 gives column 99, and the extra pixel makes the span
            // start at 98, so a point on that line is not missed.
            from = PixelX(PosToX(editor, from, 1)) - 1;
            to = PixelX(PosToX(editor, to, 1)) + 1;
        }
        const int low = static_cast<int>(std::lround(ToPixelX(envelope.MinX)));
        const int high = static_cast<int>(std::lround(ToPixelX(envelope.MaxX)));
        // std::clamp needs its lower bound first, so the two range ends are ordered here in case
        // the mapping puts MinX to the right of MaxX.
        from = std::clamp(from, std::min(low, high), std::max(low, high));
        to = std::clamp(to, std::min(low, high), std::max(low, high));
        const double penY = PosToY(editor, y, envelope.SnapToGridY ? 1 : 0);
        for (int i = envelope.GetCount() - 1; i >= 0; --i)
        {
            MEnvelopeItem& point = envelope.GetPoint(i);
            const int column = PixelX(point.x);
            if (column < from || column > to)
                continue;
            // With an X grid the existing points act as the steps being drawn: they stay at their
            // x and only take the pen's height. Without a grid only protected points stay, and
            // FixedY keeps a point's height as well.
            if (IsProtected(point) || envelope.SnapToGridX)
            {
                kept = true;
                if (!(point.Flags & FixedY))
                    point.y = penY;
            }
            else
                envelope.Points.DeleteIndex(i);
        }
        // Repaired and freed of duplicates under the same lock as the deletions, so another thread
        // never reads the half-edited list.
        envelope.RepairFull();
        envelope.DeleteDuplicities();
    }
    // A kept point already carries the pen's height for this step. PutPoint takes the lock itself,
    // so it is called after the block.
    if (!kept && Envelope->GetCount() < MaxPoints)
    {
        PutPoint(editor, contact, x, y, lastX - x, 0);
        // PutPoint has just made the new point a drag. Without this reset the next move would go
        // to Drag and pull that point along instead of drawing on.
        rec.Index = -1;
    }
    SetChanged(rec, 0);
    editor.Invalidate();
}

//==============================================================================
// Events

int MEnvelopeGraph::Event(MGraphEditor& editor, const MSystemEventParams& event)
{
    // One record per pointer: contacts beyond them are not followed at all.
    if (event.Contact >= ContactCount)
        return 0;
    const int contact = event.Contact;
    const char touch = contact > 0 ? 1 : 0;
    Contact& rec = Contacts[contact];
    // Events carry window coordinates; everything below, hit tests included, works relative to the
    // editor's own origin.
    const MVector2DT<int> pos(event.Position.X - editor.WindowPosition.X, event.Position.Y - editor.WindowPosition.Y);
    const bool command = (event.Flags & MSystemEventFlags::Command) != 0;
    const bool option = (event.Flags & MSystemEventFlags::Option) != 0;
    const bool shift = (event.Flags & MSystemEventFlags::Shift) != 0;
    MEnvelope& envelope = *Envelope;

    switch (event.Type)
    {
    case MSystemEventType::LeftButtonDown:
    {
        // Drops whatever drag this contact still had. Index is now -1, which the drawing branch
        // below relies on.
        rec = Contact();
        rec.LastPos = pos;
        if (!Inside(editor.ClientRect, pos))
            return 0;
        // Drawing starts no drag: Index stays -1, and MouseMove continues the stroke from LastPos.
        if (command || envelope.Mode == MEnvelopeMode::Drawing)
        {
            ReplacePoints(editor, contact, pos.X, pos.Y, pos.X);
            return 1;
        }
        {
            MLockerT<0> reading(envelope.Lock);
            // Points, curvature handles, rods and the line are tried in this order and the first
            // usable hit wins, so a point lying on the curve is grabbed rather than the line. A
            // point that cannot be moved falls through to the next test.
            const int point = PointAtPos(editor, touch, pos.X, pos.Y);
            if (point >= 0 && IsMovable(envelope.GetPoint(point)))
            {
                rec.Index = point;
                // The group moves only when the grabbed point belongs to a selection of at least
                // two; grabbing any other point drags it alone.
                if (IsSelected(envelope.GetPoint(point)) && envelope.GetSelectedCount() > 1)
                    rec.Kind = MoveSelection;
                else
                {
                    rec.Kind = MovePoint;
                    envelope.ClearSelection();
                }
                return 1;
            }
            const int segment = PointCurvatureAtPos(editor, touch, pos.X, pos.Y);
            if (segment >= 0 && !(envelope.GetPoint(segment).Flags & Locked))
            {
                rec.Index = segment;
                rec.Kind = DragCurvature;
                return 1;
            }
            char leftSide = 0;
            const int rod = PointWidthAtPos(editor, touch, pos.X, pos.Y, leftSide);
            if (rod >= 0 && !(envelope.GetPoint(rod).Flags & Locked))
            {
                rec.Index = rod;
                rec.Kind = leftSide ? DragSmoothLeft : DragSmoothRight;
                return 1;
            }
            const int line = LineAtPos(editor, touch, pos.X, pos.Y);
            // Dragging the line shifts both ends, so a lock on either one refuses it.
            if (line >= 0 && !(envelope.GetPoint(line).Flags & Locked) && !(envelope.GetPoint(line + 1).Flags & Locked))
            {
                rec.Index = line;
                rec.Kind = DragLine;
                return 1;
            }
        }
        // Index 0 names no point here. It only marks the drag as active, since a negative Index
        // means none.
        rec.Index = 0;
        rec.Kind = SelectRect;
        // Both corners start at the pointer. They are kept as envelope values, not pixels, so that
        // they can be compared with the points on release.
        SelectionRect[0] = SelectionRect[2] = FromPixelX(pos.X);
        SelectionRect[1] = SelectionRect[3] = FromPixelY(pos.Y);
        // Shift keeps the old selection, and the release checks it again, so a rubber band can add
        // to what was selected.
        if (!shift)
        {
            MLockerT<1> writing(envelope.Lock);
            envelope.ClearSelection();
        }
        editor.Invalidate();
        return 1;
    }
    case MSystemEventType::RightButtonDown:
        rec = Contact();
        // Without Command nothing is deleted; the menu opens on the release of the button.
        if (!command)
            return 0;
        rec.LastPos = pos;
        DeletePoints(editor, contact, pos.X, pos.Y, pos.X);
        return 1;
    case MSystemEventType::OtherButtonDown:
        rec.LastPos = pos;
        ReplacePoints(editor, contact, pos.X, pos.Y, pos.X);
        return 1;
    case MSystemEventType::LeftButtonUp:
    {
        if (rec.Index < 0)
            return 0;
        // Only Index is cleared, because the check of Kind just below still needs to know what was
        // dragged.
        rec.Index = -1;
        if (rec.Kind == SelectRect)
        {
            MLockerT<1> writing(envelope.Lock);
            if (!shift)
                envelope.ClearSelection();
            double* r = SelectionRect;
            // A band dragged leftwards or down has its corners in reverse: from x 0.8 to 0.2 they
            // are swapped, so the test below can rely on r[0] <= r[2] and r[1] <= r[3].
            if (r[0] > r[2])
                std::swap(r[0], r[2]);
            if (r[1] > r[3])
                std::swap(r[1], r[3]);
            for (int i = 0; i < envelope.GetCount(); ++i)
            {
                MEnvelopeItem& point = envelope.GetPoint(i);
                // The small tolerance widens the rectangle on every side, so rounding does not
                // exclude a point lying exactly on its border.
                if (r[0] <= point.x + 1e-10 && point.x <= r[2] + 1e-10 && r[1] <= point.y + 1e-10 &&
                    point.y <= r[3] + 1e-10)
                    point.Flags |= Selected;
            }
        }
        editor.Invalidate();
        return 1;
    }
    case MSystemEventType::RightButtonUp:
    {
        // Command with the right button is the deleting sweep, so its release must not open the
        // menu.
        if (command || shift)
            return 0;
        MPointerList<MEnvelopeItem, 0> targets;
        char insertAllowed = 1;
        bool found = false;
        // Drawing mode does no hit test: the menu acts on the selection, or on every point when
        // nothing is selected.
        if (envelope.Mode == MEnvelopeMode::Drawing)
        {
            GetSelectedItems(targets);
            found = true;
        }
        if (!found)
        {
            MLockerT<0> reading(envelope.Lock);
            const int point = PointAtPos(editor, touch, pos.X, pos.Y);
            char leftSide = 0;
            if (point >= 0)
            {
                // Only a hit on a point withdraws the offer to insert; over a handle, a rod, the
                // line or empty space it stays.
                insertAllowed = 0;
                if (IsSelected(envelope.GetPoint(point)) && envelope.GetSelectedCount() > 1)
                    GetSelectedItems(targets);
                else
                    targets.Add(&envelope.GetPoint(point));
                found = true;
            }
            else if (const int segment = PointCurvatureAtPos(editor, touch, pos.X, pos.Y); segment >= 0)
            {
                targets.Add(&envelope.GetPoint(segment));
                found = true;
            }
            else if (const int rod = PointWidthAtPos(editor, touch, pos.X, pos.Y, leftSide); rod >= 0)
            {
                targets.Add(&envelope.GetPoint(rod));
                found = true;
            }
            else if (const int line = LineAtPos(editor, touch, pos.X, pos.Y); line >= 0)
            {
                // A segment has no object of its own, so its two end points stand for it.
                targets.Add(&envelope.GetPoint(line));
                targets.Add(&envelope.GetPoint(line + 1));
                found = true;
            }
        }
        if (!found)
            GetSelectedItems(targets);
        // Called after the read lock is released: the menu runs modally and edits the targets,
        // which needs the lock for writing.
        ExecuteMenu(editor, pos, targets, insertAllowed);
        return 1;
    }
    case MSystemEventType::OtherButtonUp:
        return 0;
    case MSystemEventType::LeftDoubleClick:
    {
        if (!Inside(editor.ClientRect, pos))
            return 0;
        // A point under the pointer is deleted first; only when none could be deleted are the
        // handle, the rod and finally the insertion tried.
        if (DeletePoint(editor, contact, pos.X, pos.Y))
        {
            // Deleting shifts the indexes of all later points, so the envelope is also reported as
            // a whole.
            ExecuteOnChangeEvents(-1);
            return 1;
        }
        // Carries the reset segment or point out of the lock block, so the report can follow after
        // it. It stays -1 when nothing was reset, and then a point is inserted.
        int changed = -1;
        {
            MLockerT<1> writing(envelope.Lock);
            const int segment = PointCurvatureAtPos(editor, touch, pos.X, pos.Y);
            char leftSide = 0;
            if (segment >= 0 && !(envelope.GetPoint(segment).Flags & Locked))
            {
                // 0 is the middle of the -1 to 1 range that dragging allows for both values.
                envelope.GetPoint(segment).cx = envelope.GetPoint(segment).c = 0.0;
                changed = segment;
            }
            else if (const int rod = PointWidthAtPos(editor, touch, pos.X, pos.Y, leftSide);
                     rod >= 0 && !(envelope.GetPoint(rod).Flags & Locked))
            {
                envelope.GetPoint(rod).SmoothX1 = envelope.GetPoint(rod).SmoothX2 = 0.0;
                changed = rod;
            }
            else
                envelope.ClearSelection();
        }
        editor.Invalidate();
        // A reset is reported here, while PutPoint locks, repaints and reports for itself.
        if (changed >= 0)
            ExecuteOnChangeEvents(changed);
        else
            PutPoint(editor, contact, pos.X, pos.Y, 0, 1);
        return 1;
    }
    case MSystemEventType::MouseMove:
        // Even an idle move repaints, because the layer paints texts at the pointer.
        editor.Invalidate();
        if (rec.Index < 0)
        {
            if (event.Flags & MSystemEventFlags::MiddleButton)
            {
                // Passing the previous column lets the step cover everything the pointer skipped
                // between two events.
                ReplacePoints(editor, contact, pos.X, pos.Y, rec.LastPos.X);
                rec.LastPos = pos;
                return 1;
            }
            if (event.Flags & MSystemEventFlags::LeftButton)
            {
                // The left button can be down without a drag, for example after a press outside
                // the editor's rectangle. Outside drawing such moves are not handled.
                if (envelope.Mode != MEnvelopeMode::Drawing && !command)
                    return 0;
                ReplacePoints(editor, contact, pos.X, pos.Y, rec.LastPos.X);
                rec.LastPos = pos;
                return 1;
            }
            if ((event.Flags & MSystemEventFlags::RightButton) && command)
            {
                DeletePoints(editor, contact, pos.X, pos.Y, rec.LastPos.X);
                rec.LastPos = pos;
                return 1;
            }
            return 0;
        }
        return Drag(editor, rec, pos, event.Flags);
    case MSystemEventType::Wheel:
    {
        if (command || option || shift || envelope.Mode == MEnvelopeMode::Drawing)
            return 0;
        char leftSide = 0;
        // The wheel acts only over a smoothing rod; anywhere else it returns 0.
        const int rod = PointWidthAtPos(editor, touch, pos.X, pos.Y, leftSide);
        if (rod < 0)
            return 0;
        int report = rod;
        {
            MLockerT<1> writing(envelope.Lock);
            const int delta = event.WheelDelta;
            // Deltas of 120 or more are divided with truncation, smaller ones count as one step in
            // their direction. 240 gives 2 steps and a change of 0.1, 180 gives 1 step, and -30
            // gives -1 step and -0.05.
            const int steps = std::abs(delta) >= 120 ? delta / 120 : (delta > 0) - (delta < 0);
            const double change = steps * 0.05;
            const bool all = IsSelected(envelope.GetPoint(rod));
            for (int i = 0; i < envelope.GetCount(); ++i)
            {
                MEnvelopeItem& point = envelope.GetPoint(i);
                // When the rod's own point is selected, the change goes to every selected point,
                // otherwise to that point alone.
                if (all ? !IsSelected(point) : i != rod)
                    continue;
                point.SmoothX1 = std::clamp(point.SmoothX1 + change, 0.0, 1.0);
                // With LockSides the right side takes the left side's clamped value, so the two
                // stay equal.
                point.SmoothX2 =
                    (point.Flags & LockSides) ? point.SmoothX1 : std::clamp(point.SmoothX2 + change, 0.0, 1.0);
            }
            // With two or more points selected, one report for the whole envelope replaces the
            // single index.
            if (envelope.GetSelectedCount() >= 2)
                report = -1;
        }
        ExecuteOnChangeEvents(report);
        editor.Invalidate();
        return 1;
    }
    case MSystemEventType::KeyUp:
        if (event.KeyCode == 'A' && command)
        {
            {
                MLockerT<1> writing(envelope.Lock);
                envelope.SelectAll();
            }
            editor.Invalidate();
            return 1;
        }
        if (event.KeyCode == 127 && envelope.GetSelectedCount() > 0)
        {
            {
                // DeleteSelection expects the lock to be held and does not repair, so both calls
                // share one block. The report follows once it is left.
                MLockerT<1> writing(envelope.Lock);
                DeleteSelection();
                envelope.RepairFull();
            }
            ExecuteOnChangeEvents();
            editor.Invalidate();
            return 1;
        }
        return 0;
    case MSystemEventType::FocusLost:
        // The releases of held buttons may not arrive once the focus is gone, so the drags of all
        // contacts end here.
        for (Contact& each : Contacts)
            each = Contact();
        editor.Invalidate();
        return 0;
    default:
        return 0;
    }
}

// Applies one pointer move according to the record's Kind. Each envelope edit runs under the write
// lock and the report comes after it. Coarse drags mostly follow the pointer's absolute position;
// fine ones add small steps measured from LastPos and then hand the pointer position to the
// editor.
int MEnvelopeGraph::Drag(MGraphEditor& editor, Contact& rec, MVector2DT<int> pos, std::uint8_t flags)
{
    const bool command = (flags & MSystemEventFlags::Command) != 0;
    const bool option = (flags & MSystemEventFlags::Option) != 0;
    const bool fine = command || (flags & MSystemEventFlags::Shift) != 0;
    MEnvelope& envelope = *Envelope;
    // Decided anew at every move, so pressing or releasing the modifier switches between fine and
    // coarse in the middle of a drag.
    rec.Fine = 0;
    const int kind = rec.Kind;
    if (kind == SelectRect)
    {
        SelectionRect[2] = FromPixelX(pos.X);
        SelectionRect[3] = FromPixelY(pos.Y);
    }
    else if (kind == MovePoint || kind == MoveSelection)
    {
        MLockerT<1> writing(envelope.Lock);
        // The envelope may have lost points since the last event, through a listener or another
        // contact. Index -1 then ends the drag.
        if (rec.Index >= envelope.GetCount())
            rec.Index = -1;
        else if (IsMovable(envelope.GetPoint(rec.Index)))
        {
            MEnvelopeItem& grabbed = envelope.GetPoint(rec.Index);
            const bool selection = kind == MoveSelection;
            // Calls apply for every selected point in a group drag, otherwise for the grabbed
            // point alone. Each apply checks the flags itself, because selected points may be
            // locked or fixed individually.
            auto targets = [&](auto&& apply) {
                for (int i = 0; i < envelope.GetCount(); ++i)
                {
                    MEnvelopeItem& point = envelope.GetPoint(i);
                    if (selection ? IsSelected(point) : &point == &grabbed)
                        apply(point);
                }
            };
            if (fine)
            {
                rec.Fine = 1;
                double zx1 = 0.0, zy1 = 0.0, zx2 = 0.0, zy2 = 0.0;
                GetZoomRect(editor, zx1, zy1, zx2, zy2);
                if (!(grabbed.Flags & FixedX))
                {
                    // One pixel is a ten-thousandth of the visible range: 5 pixels over a visible
                    // width of 2 move the point by 0.001. Zooming in therefore makes the drag
                    // finer still.
                    double dx = (zx2 - zx1) * (pos.X - rec.LastPos.X) * 0.0001;
                    // The grabbed point alone limits the step, and all targets get the same dx,
                    // which keeps their spacing until Repair. At 0.95 with MaxX 1, a step of 0.1
                    // shrinks to 0.05.
                    if (grabbed.x + dx < envelope.MinX)
                        dx = envelope.MinX - grabbed.x;
                    else if (grabbed.x + dx > envelope.MaxX)
                        dx = envelope.MaxX - grabbed.x;
                    targets([&](MEnvelopeItem& point) {
                        if (!(point.Flags & (Locked | FixedX)))
                            point.x += dx;
                    });
                }
                if (!(grabbed.Flags & FixedY))
                {
                    // Pixel rows grow downwards and values upwards, hence the reversed difference
                    // compared with X.
                    double dy = (zy2 - zy1) * (rec.LastPos.Y - pos.Y) * 0.0001;
                    if (grabbed.y + dy < envelope.MinY)
                        dy = envelope.MinY - grabbed.y;
                    else if (grabbed.y + dy > envelope.MaxY)
                        dy = envelope.MaxY - grabbed.y;
                    targets([&](MEnvelopeItem& point) {
                        if (!(point.Flags & (Locked | FixedY)))
                            point.y += dy;
                    });
                }
            }
            else
            {
                // Option forces snapping for this move even when the envelope's own grid setting
                // is off.
                const char snapX = option || envelope.SnapToGridX ? 1 : 0;
                const char snapY = option || envelope.SnapToGridY ? 1 : 0;
                if (!(grabbed.Flags & FixedX))
                {
                    double x = PosToX(editor, pos.X, snapX);
                    if (selection)
                    {
                        x = std::clamp(x, envelope.MinX, std::max(envelope.MinX, envelope.MaxX));
                        // Taken before the loop, because the grabbed point is itself one of the
                        // targets and changes while the loop runs.
                        const double dx = x - grabbed.x;
                        targets([&](MEnvelopeItem& point) {
                            if (!(point.Flags & (Locked | FixedX)))
                                point.x += dx;
                        });
                    }
                    else
                        grabbed.x = x;
                }
                if (!(grabbed.Flags & FixedY))
                {
                    double y = PosToY(editor, pos.Y, snapY);
                    if (selection)
                    {
                        y = std::clamp(y, envelope.MinY, std::max(envelope.MinY, envelope.MaxY));
                        const double dy = y - grabbed.y;
                        targets([&](MEnvelopeItem& point) {
                            if (!(point.Flags & (Locked | FixedY)))
                                point.y += dy;
                        });
                    }
                    else
                        grabbed.y = y;
                }
            }
            envelope.Repair();
            // Repair may reorder the points when one is dragged past its neighbour. Finding the
            // grabbed one by address keeps the drag on the same point.
            rec.Index = IndexOf(envelope, &grabbed);
        }
    }
    else if (kind == DragCurvature)
    {
        MLockerT<1> writing(envelope.Lock);
        // Curvature belongs to the segment from this point to the next, so the last point has none
        // to edit.
        if (rec.Index + 1 < envelope.GetCount())
        {
            MEnvelopeItem& p = envelope.GetPoint(rec.Index);
            const MEnvelopeItem& q = envelope.GetPoint(rec.Index + 1);
            // A Type outside the table yields no bits, so neither cx nor c reacts to the pointer.
            const unsigned bits = p.Type >= 0 && p.Type < MEnvelopeItemType::Count
                                      ? MEnvelopeItemType::Infos[p.Type].Bits
                                      : 0u;
            const bool onCurve = (bits & MEnvelopeItemType::InfoHandleAtMiddle) != 0;
            // Fine drags, and types whose handle sits at the middle, change the curvature by
            // pointer distance. The other types aim the handle at the pointer itself.
            if (fine || onCurve)
            {
                // 100 pixels change the curvature by 0.5, or by 0.05 in a fine drag.
                const double perPixel = fine ? 0.0005 : 0.005;
                rec.Fine = fine ? 1 : 0;
                if (bits & MEnvelopeItemType::InfoUsesCx)
                    p.cx += (rec.LastPos.X - pos.X) * perPixel;
                if (bits & MEnvelopeItemType::InfoUsesC)
                {
                    const int d = p.y >= q.y ? rec.LastPos.Y - pos.Y : pos.Y - rec.LastPos.Y;
                    p.c += d * perPixel;
                }
            }
            else
            {
                // A segment without width or height gives no position to aim the handle at:
                // the curvature stays as it is.
                double fraction = 0.0;
                // Maps the pointer's place within the segment from 0..1 to -1..1. With ends at x 2
                // and 6 and the pointer at 5, the fraction is 0.75 and cx becomes 0.5.
                if ((bits & MEnvelopeItemType::InfoUsesCx) && Fraction(FromPixelX(pos.X), p.x, q.x, fraction))
                    p.cx = 2 * fraction - 1;
                if ((bits & MEnvelopeItemType::InfoUsesC) && Fraction(FromPixelY(pos.Y), p.y, q.y, fraction))
                    p.c = 2 * fraction - 1;
            }
            // A pointer beyond the segment gives fractions outside 0..1, and relative steps can
            // add up past the limits, so both values are brought back to -1..1.
            p.cx = std::clamp(p.cx, -1.0, 1.0);
            p.c = std::clamp(p.c, -1.0, 1.0);
            // When the dragged point is part of a selection, the other selected, unlocked points
            // take over its values outright rather than the change.
            if (IsSelected(p) && envelope.GetSelectedCount() >= 2)
                for (int i = 0; i < envelope.GetCount(); ++i)
                {
                    MEnvelopeItem& other = envelope.GetPoint(i);
                    if (&other != &p && IsSelected(other) && !(other.Flags & Locked))
                    {
                        other.cx = p.cx;
                        other.c = p.c;
                    }
                }
        }
    }
    else if (kind == DragLine)
    {
        MLockerT<1> writing(envelope.Lock);
        if (rec.Index + 1 < envelope.GetCount())
        {
            double dy = 0.0;
            // Only Command makes a line drag fine; Shift, which does so for points and curvature,
            // has no effect on it.
            if (command)
            {
                rec.Fine = 1;
                // The visible part of the Y range. With a range of 10 and a followed zoom from 0.2
                // to 0.7 it is 5, so 4 pixels move the line by 0.002.
                const double span = LayerFlags.FollowZoomY ? (editor.GetZoomMaxY() - editor.GetZoomMinY()) *
                                                                 (envelope.MaxY - envelope.MinY)
                                                           : envelope.MaxY - envelope.MinY;
                dy = (rec.LastPos.Y - pos.Y) * 0.0001 * span;
            }
            else
            {
                // GetCurveValue reads the last build, so the computer has to be rebuilt from the
                // points as they are now. With a stale build the shift of the previous move would
                // be counted again.
                Computer.Initialize(envelope, 1, 0);
                const double x = PosToX(editor, pos.X, envelope.SnapToGridX ? 1 : 0);
                // The distance from the curve to the pointer at the pointer's column: with the
                // pointer at 0.7 and the curve at 0.4, both ends rise by 0.3.
                dy = PosToY(editor, pos.Y, envelope.SnapToGridY ? 1 : 0) - GetCurveValue(x);
            }
            for (int i : {rec.Index, rec.Index + 1})
            {
                MEnvelopeItem& point = envelope.GetPoint(i);
                // An end with a fixed height stays where it is while the other still moves, so the
                // segment tilts.
                if (!(point.Flags & (Locked | FixedY)))
                    point.y += dy;
            }
            envelope.Repair();
        }
    }
    else if (kind == DragSmoothLeft || kind == DragSmoothRight)
    {
        MLockerT<1> writing(envelope.Lock);
        if (rec.Index < envelope.GetCount())
        {
            MEnvelopeItem& p = envelope.GetPoint(rec.Index);
            double left = 0.0, right = 0.0;
            envelope.GetSmoothWidthExtremes(rec.Index, left, right);
            const double x = FromPixelX(pos.X);
            double width = 0.0;
            // A point without room to smooth in (its neighbour at the same x) keeps its smoothing.
            if (Fraction(x, p.x, kind == DragSmoothLeft ? left : right, width))
            {
                // A pointer on the far side of the point gives a negative fraction and so width 0;
                // one beyond the limit gives 1.
                width = std::clamp(width, 0.0, 1.0);
                double& side = kind == DragSmoothLeft ? p.SmoothX1 : p.SmoothX2;
                side = width;
                if (p.Flags & LockSides)
                    p.SmoothX1 = p.SmoothX2 = width;
            }
            if (IsSelected(p) && envelope.GetSelectedCount() >= 2)
                for (int i = 0; i < envelope.GetCount(); ++i)
                {
                    MEnvelopeItem& other = envelope.GetPoint(i);
                    if (&other != &p && IsSelected(other) && !(other.Flags & Locked))
                    {
                        // Both sides are copied, not just the dragged one, so the other selected
                        // points end with the same smoothing as this one.
                        other.SmoothX1 = p.SmoothX1;
                        other.SmoothX2 = p.SmoothX2;
                    }
                }
        }
    }
    else
    {
        // An unknown kind edits nothing and reports nothing; it only keeps up with the pointer.
        rec.LastPos = pos;
        return 1;
    }

    // The rubber band changes no point until it is released, so moving it is not a change of the
    // envelope.
    if (kind != SelectRect)
        SetChanged(rec, 0);
    if (rec.Fine)
    {
        // A move event without movement, which putting the pointer back may itself cause, ends
        // here and does not set the cursor again.
        if (pos.X == rec.LastPos.X && pos.Y == rec.LastPos.Y)
            return 1;
        // The position the editor returns becomes the base for the next difference, so fine steps
        // are measured from there. The last argument is true for touch contacts and false for the
        // mouse.
        rec.LastPos = editor.SetCursorPos(rec.LastPos, pos, &rec != &Contacts[0]);
    }
    else
        rec.LastPos = pos;
    return 1;
}
