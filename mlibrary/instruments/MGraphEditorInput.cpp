/*
 * Turns mouse, wheel and key input into changes of the visible window of a graph and picks the
 * matching cursor. Input moves the two zoomers first; OnZoom is then fired, and OnZoomHandler
 * copies their state into the ZoomMin and ZoomMax values, from which FractionX and FractionY map
 * pixels back to positions. Fractions run from 0 to 1 over the whole range, with Y growing
 * upwards, while the Y zoomer counts from the top, hence the many "1.0 -" terms. Event offers
 * input to the zoom gestures first, then to the layers, then to wheel and arrow keys.
 */
#include "instruments/MGraphEditor.h"

#include "instruments/MGraph.h"
#include "mwindows/controls/MScrollBar.h"
#include "mwindows/controls/MZoomer.h"
#include "platform/MWindowSystem.h"

#include <algorithm>
#include <cstdlib>

namespace
{
constexpr std::uint8_t Modifiers =
    MSystemEventFlags::Command | MSystemEventFlags::Option | MSystemEventFlags::Shift;

// All four edges count as inside, so a point on Right or Bottom still hits.
bool Inside(const MRectT<int>& rect, MVector2DT<int> point)
{
    return point.X >= rect.Left && point.X <= rect.Right && point.Y >= rect.Top && point.Y <= rect.Bottom;
}

/** Moves a zoomer's scroll bar by a sixteenth of its page (at least one unit), with the change event. */
void StepBar(MZoomer& zoomer, bool forwards)
{
    if (zoomer.ScrollBar == nullptr)
        return;
    // A page of 320 steps by 20; a page of 10 would give 0 and is raised to 1. The sum is formed
    // in 64 bits and clamped, so a position near the int limits cannot overflow.
    const int step = std::max(1, zoomer.ScrollBar->PageSize / 16);
    const long long target = static_cast<long long>(zoomer.ScrollBar->ScrollPosition) + (forwards ? step : -step);
    zoomer.ScrollBar->SetPosition(static_cast<int>(std::clamp<long long>(target, INT32_MIN, INT32_MAX)), 1);
}
} // namespace

// Interpolates within the zoom window: with Left 100, Right 300 and a window of 0.2 to 0.6, X 200
// gives 0.4. Points outside the graph are not clamped and yield fractions beyond the window; a
// zero width yields the window's start.
double MGraphEditor::FractionX(MVector2DT<int> point) const
{
    const int width = GraphRect.Right - GraphRect.Left;
    const double window = ZoomMaxX.Get() - ZoomMinX.Get();
    return ZoomMinX.Get() + (width != 0 ? window * (point.X - GraphRect.Left) / width : 0.0);
}

// Same as FractionX but measured from the bottom edge, so a higher point gives a larger fraction.
double MGraphEditor::FractionY(MVector2DT<int> point) const
{
    const int height = GraphRect.Bottom - GraphRect.Top;
    const double window = ZoomMaxY.Get() - ZoomMinY.Get();
    return ZoomMinY.Get() + (height != 0 ? window * (GraphRect.Bottom - point.Y) / height : 0.0);
}

void MGraphEditor::OnZoomHandler(MOnNotifyParams&)
{
    const double positionX = ZoomerX->GetPosition(), pageX = ZoomerX->GetPageSize();
    const double positionY = ZoomerY->GetPosition(), pageY = ZoomerY->GetPageSize();
    ZoomMinX.Set(positionX);
    ZoomMaxX.Set(positionX + pageX);
    // Flips the zoomer's top-based range: position 0.1 with page 0.3 becomes a window of 0.6 to
    // 0.9.
    ZoomMinY.Set(1.0 - (positionY + pageY));
    ZoomMaxY.Set(1.0 - positionY);
    Actualise();
    // Runs over a copy, so a layer that changes Graphs in Zoomed does not invalidate the loop.
    for (MGraph* graph : std::vector<MGraph*>(Graphs))
        graph->Zoomed(*this);
    Invalidate();
}

// In axes, bit 1 stands for X and bit 2 for Y; over a label zone it is ignored. The left zone is
// tested first, so the bottom left corner zooms Y. OnZoom fires at the end even if no axis was
// zoomable.
void MGraphEditor::ZoomStep(MVector2DT<int> point, int axes, bool zoomIn)
{
    const auto zoom = [zoomIn](MZoomer& zoomer, double at, bool force)
    {
        if (zoomIn)
            zoomer.ZoomInAtPos(at, false, force);
        else
            zoomer.ZoomOutAtPos(at, false, force);
    };
    // Over a label zone the wheel zooms that axis even past its lock, but never an axis the
    // owner made unzoomable.
    if (point.X < GraphRect.Left)
    {
        if (HasFlag(ZoomableY))
            zoom(*ZoomerY, 1.0 - FractionY(point), true);
    }
    else if (point.Y > GraphRect.Bottom)
    {
        if (HasFlag(ZoomableX))
            zoom(*ZoomerX, FractionX(point), true);
    }
    else
    {
        if ((axes & 1) != 0 && HasFlag(ZoomableX))
            zoom(*ZoomerX, FractionX(point), false);
        if ((axes & 2) != 0 && HasFlag(ZoomableY))
            zoom(*ZoomerY, 1.0 - FractionY(point), false);
    }
    MOnNotifyParams params;
    params.Sender = this;
    OnZoom.ExecuteImmediately(params);
}

void MGraphEditor::ZoomIn(MVector2DT<int> point, int axes)
{
    ZoomStep(point, axes, true);
}

void MGraphEditor::ZoomOut(MVector2DT<int> point, int axes)
{
    ZoomStep(point, axes, false);
}

int MGraphEditor::Event(const MSystemEventParams& event)
{
    // Kept for GetCursor, which is given no modifiers of its own.
    LastModifiers = event.Flags & Modifiers;
    const MVector2DT<int> point(event.Position.X - WindowPosition.X, event.Position.Y - WindowPosition.Y);
    const std::uint8_t modifiers = event.Flags & Modifiers;
    const auto fireZoom = [this]
    {
        MOnNotifyParams params;
        params.Sender = this;
        OnZoom.ExecuteImmediately(params);
    };

    if (HasFlag(ZoomableX) || HasFlag(ZoomableY))
    {
        switch (event.Type)
        {
        case MSystemEventType::LeftButtonDown:
            if ((modifiers & MSystemEventFlags::Option) != 0 && (modifiers & MSystemEventFlags::Shift) == 0 &&
                Inside(GraphRect, point))
            {
                // Start and end coincide at first, so a click without movement leaves an empty
                // rectangle, which the size test on release rejects.
                DragStartX = DragEndX = FractionX(point);
                DragStartY = DragEndY = FractionY(point);
                SetFlag((modifiers & MSystemEventFlags::Command) != 0 ? DragScrolling : RectZooming, true);
                Invalidate();
                return 1;
            }
            break;
        case MSystemEventType::LeftButtonUp:
            Invalidate();
            // Ending a scroll does not consume the event; the layers still get the button release.
            // Ending a rectangle does.
            SetFlag(DragScrolling, false);
            if (HasFlag(RectZooming))
            {
                SetFlag(RectZooming, false);
                // The drag may have gone in any direction, but position and page need the lower
                // bound first.
                if (DragStartX > DragEndX)
                    std::swap(DragStartX, DragEndX);
                if (DragStartY > DragEndY)
                    std::swap(DragStartY, DragEndY);
                if (DragEndX - DragStartX >= 1e-10 && DragEndY - DragStartY >= 1e-10)
                {
                    ZoomerX->SetAll(0, 1, DragStartX, DragEndX - DragStartX, false);
                    // The zoomer's position is the distance from the top: dragging Y from 0.5 to
                    // 0.8 sets position 0.2 and page 0.3.
                    ZoomerY->SetAll(0, 1, 1.0 - DragEndY, DragEndY - DragStartY, false);
                    fireZoom();
                }
                return 1;
            }
            break;
        case MSystemEventType::LeftDoubleClick:
        case MSystemEventType::RightDoubleClick:
            if (modifiers == MSystemEventFlags::Option && Inside(GraphRect, point))
            {
                if (event.Type == MSystemEventType::LeftDoubleClick)
                    ZoomOut(point, 3);
                else
                    ZoomIn(point, 3);
                return 1;
            }
            break;
        case MSystemEventType::MouseMove:
            if ((GraphFlags & (ShowPosition | CrossHairX | CrossHairY)) != 0)
                Invalidate();
            if (HasFlag(DragScrolling))
            {
                // The content follows the pointer: grabbed at 0.5 and moved to 0.6, position 0.2
                // becomes 0.1. Y has the opposite sign because its zoomer counts downwards.
                ZoomerX->SetAll(0, 1, ZoomerX->GetPosition() + DragStartX - FractionX(point), ZoomerX->GetPageSize(),
                                false);
                ZoomerY->SetAll(0, 1, ZoomerY->GetPosition() + FractionY(point) - DragStartY, ZoomerY->GetPageSize(),
                                false);
                // Must come before the new start is taken, as FractionX and FractionY read the
                // zoom window and not the zoomers.
                fireZoom();
                // The grabbed point is taken anew in the moved window.
                DragStartX = FractionX(point);
                DragStartY = FractionY(point);
                return 1;
            }
            if (HasFlag(RectZooming))
            {
                DragEndX = FractionX(point);
                DragEndY = FractionY(point);
                Invalidate();
                return 1;
            }
            break;
        default:
            break;
        }
    }

    // Paint draws the list backwards, so going forwards asks the layers painted later first. The
    // first nonzero result ends the search. Layers get the event with its original position, not
    // the local point.
    if (GraphRect.Right >= GraphRect.Left && GraphRect.Bottom >= GraphRect.Top)
        for (MGraph* graph : std::vector<MGraph*>(Graphs))
            if (graph->LayerFlags.Interactive && graph->LayerFlags.Visible)
                if (const int result = graph->Event(*this, event))
                    return result;

    if (event.Type == MSystemEventType::Wheel && (modifiers & MSystemEventFlags::Option) == 0)
    {
        const int delta = event.WheelDelta;
        // 250 gives 2 steps, while 30 or -30 would divide to 0 and count as 1 or -1. Zooming uses
        // just the sign of the delta, one step per event.
        const int steps = std::abs(delta) >= 120 ? delta / 120 : (delta > 0) - (delta < 0);
        if ((modifiers & MSystemEventFlags::Shift) != 0)
            ZoomerX->Scroll(steps, true);
        else if ((modifiers & MSystemEventFlags::Command) != 0)
            ZoomerY->Scroll(steps, true);
        else if (delta > 0)
            ZoomIn(point, 3);
        else if (delta < 0)
            ZoomOut(point, 3);
        return 1;
    }
    if (event.KeyCode >= MKeyCode::Left && event.KeyCode <= MKeyCode::Down)
    {
        // The release is consumed too, so the base class sees neither half of an arrow key press.
        if (event.Type == MSystemEventType::KeyUp)
            return 1;
        if (event.Type == MSystemEventType::KeyDown)
        {
            const bool horizontal = event.KeyCode == MKeyCode::Left || event.KeyCode == MKeyCode::Right;
            const bool forwards = event.KeyCode == MKeyCode::Right || event.KeyCode == MKeyCode::Down;
            StepBar(horizontal ? *ZoomerX : *ZoomerY, forwards);
            return 1;
        }
    }
    return MControlWithForwardGenerateDocCallback<MControl>::Event(event);
}

MStdCursor::Enum MGraphEditor::GetCursor(MVector2DT<int> position, MCursor** cursor)
{
    // A running drag wins over layers and label zones, so the cursor stays the same wherever the
    // pointer goes. The position is compared with GraphRect as it is and has to be local to the
    // control.
    if (HasFlag(DragScrolling))
        return MStdCursor::Move;
    if (HasFlag(RectZooming))
        return MStdCursor::Cross;
    for (MGraph* graph : std::vector<MGraph*>(Graphs))
        if (graph->LayerFlags.Interactive && graph->LayerFlags.Visible)
        {
            const int result = graph->GetCursor(*this, position, cursor);
            // -1 means the layer has no wish; any other value, 0 included, is taken as the cursor.
            if (result != -1)
                return MStdCursor::Enum(result);
        }
    if ((LastModifiers & MSystemEventFlags::Option) != 0 && (LastModifiers & MSystemEventFlags::Shift) == 0)
    {
        const bool command = (LastModifiers & MSystemEventFlags::Command) != 0;
        if (command && (HasFlag(ZoomableX) || HasFlag(ZoomableY)))
            return MStdCursor::Move;
        if (!command && HasFlag(ZoomableX) && HasFlag(ZoomableY))
            return MStdCursor::Cross;
    }
    // Same zones and same order as in ZoomStep, so the arrow shows which axis the wheel would
    // zoom.
    if (position.X < GraphRect.Left)
        return MStdCursor::ArrowUD;
    if (position.Y > GraphRect.Bottom)
        return MStdCursor::ArrowLR;
    return MControlWithForwardGenerateDocCallback<MControl>::GetCursor(position, cursor);
}
