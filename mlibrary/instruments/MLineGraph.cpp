/*
 * Draws vertical marker lines over a graph editor and lets the user drag one to change a double
 * that belongs to the owner. Painting maps the value to a pixel x, draws the line and then its
 * name tag, and keeps the tag's rectangle for the hit tests of later mouse events and cursor
 * queries. A drag runs from button down through moves to button up, matched by contact number;
 * each move turns pixels back into a value, writes it and notifies. The indicator layer only
 * paints, placing its positions by the editor's current zoom.
 */
#include "instruments/MLineGraph.h"

#include "graphics/MDrawer.h"
#include "graphics/MFont.h"
#include "instruments/MGraphEditor.h"
#include "mwindows/core/MContent.h"
#include "mwindows/styles/MStyle.h"
#include "platform/MWindowSystem.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
// All four edges count as inside, so the empty tag (0, 0, -1, -1) contains no point and cannot be
// hit.
bool Inside(const MRectT<int>& rect, MVector2DT<int> point)
{
    return point.X >= rect.Left && point.X <= rect.Right && point.Y >= rect.Top && point.Y <= rect.Bottom;
}

bool KnownContact(int contact)
{
    // Refusing negative numbers also keeps a contact of -1 from matching the idle value of
    // DragPointer in the move and release cases.
    return contact >= 0 && contact <= MSystemEventParams::MaxContact;
}
} // namespace

//==============================================================================
// MLineGraphBase

MLineGraphBase::MLineGraphBase()
{
    Opacity = 0.9f;
}

void MLineGraphBase::PaintName(MGraphEditor& editor, MDrawer& drawer, MRectT<int> line, char vertical)
{
    // Reset before the early returns, so that a tag no longer painted cannot be grabbed.
    NameRect = MRectT<int>(0, 0, -1, -1);
    if (!LayerFlags.ShowName || Name.IsEmpty() || !vertical)
        return;
    MFont* font = drawer.GetFont(MStdFont::Default);
    if (font == nullptr)
        return;
    const MColor color = GetColorValue(editor, drawer);
    const MVector2DT<int> size = font->GetTextSize(Name);
    const int x = line.Left, top = line.Top, bottom = line.Bottom;
    MRectT<int> tag;
    if (NameSide == 0)
    {
        // The edges are inclusive: for a text 20 wide the tag runs from x - 11 to x + 10, which is
        // 22 pixels.
        tag.Left = x - (size.X + 2) / 2;
        tag.Right = tag.Left + size.X + 1;
    }
    else if (NameSide == 255)
    {
        tag.Left = x - size.X - 2;
        tag.Right = x;
    }
    else
    {
        tag.Left = x;
        tag.Right = x + size.X + 2;
    }
    if (NamePosition == 0.0)
    {
        tag.Top = top;
        tag.Bottom = top + size.Y + 7;
    }
    else if (NamePosition == 1.0)
    {
        tag.Bottom = bottom;
        tag.Top = bottom - size.Y - 7;
    }
    else
    {
        // Centres the tag on the chosen point. With top 0, bottom 199, position 0.5 and text
        // height 12, the tag covers rows 90 to 109.
        tag.Top = top + int(std::lround(NamePosition * (bottom - top + 1))) - (size.Y + 8) / 2;
        tag.Bottom = tag.Top + size.Y + 7;
    }
    // The filled area is slightly larger than the tag; NameRect keeps the size without this
    // margin.
    drawer.FillRectangle(MRectT<int>(tag.Left - 2, tag.Top - 1, tag.Right + 2, tag.Bottom + 1), color,
                         MColorOp::AlphaBlend);
    NameRect = tag;
    // Fixed-point brightness of the fill, 0 to 254, picks a contrasting text: pure red gives 76
    // and white text, pure green 149 and black text.
    const int luma = (19595 * color.R + 38469 * color.G + 7471 * color.B) / 65536;
    const unsigned char level = luma < 128 ? 255 : 0;
    MAlignedTextOut(drawer, *font, tag, Name, MSet<char>(0x19), MColor(level, level, level, color.A),
                    MColorOp::AlphaBlend);
}

//==============================================================================
// MLineGraphVertical

double MLineGraphVertical::PutValueInto01(double value)
{
    return value;
}

// Must stay the inverse of PutValueInto01. A subclass that overrides only one of them would make
// the line jump away from the pointer during a drag.
double MLineGraphVertical::GetValueFrom01(double value)
{
    return value;
}

MStringT<60> MLineGraphVertical::GetValueText(MGraphEditor& editor, double value)
{
    return editor.XUnitNameCallback(&editor, value);
}

double MLineGraphVertical::LineX()
{
    // BoundValue must not be null here; the callers test it first. Value 0.25 with OffsetX 0,
    // ScaleX 400 and OriginX 10 gives pixel 110.
    return (PutValueInto01(*BoundValue) + OffsetX) * ScaleX + OriginX;
}

void MLineGraphVertical::Paint(MGraphEditor& editor, MDrawer& drawer)
{
    if (BoundValue == nullptr)
        return;
    const MRectT<int>& graph = editor.GraphRect;
    MClipRect clip(drawer, graph, 1);
    if (clip.IsEmpty())
        return;
    MLineParams line;
    line.Color = GetColorValue(editor, drawer);
    line.Width = Thick ? drawer.ConvertStandardX(3) : 1;
    const double x = LineX();
    drawer.LineF(MVector2DT<double>(x, graph.Top), MVector2DT<double>(x, graph.Bottom), line);
    // Each move of a drag invalidates the editor, so the repaint brings this text up to date.
    if (DragPointer >= 0 && ShowValueWhileDragging)
    {
        editor.CursorText = GetValueText(editor, *BoundValue);
        editor.CursorTextColor = MColor(0, 0, 0, 0);
        editor.CursorTextPos = MVector2DT<int>(MGraphEditor::AtPointer, MGraphEditor::AtPointer);
    }
    const int rounded = int(std::lround(x));
    PaintName(editor, drawer, MRectT<int>(rounded, graph.Top, rounded, graph.Bottom), 1);
}

int MLineGraphVertical::Event(MGraphEditor& editor, const MSystemEventParams& event)
{
    // A contact the pointer records have no slot for is not ours to follow.
    if (BoundValue == nullptr || !KnownContact(event.Contact))
        return 0;
    const MVector2DT<int> mouse(event.Position.X - editor.WindowPosition.X, event.Position.Y - editor.WindowPosition.Y);
    switch (event.Type)
    {
    case MSystemEventType::LeftButtonDown:
    {
        const double x = LineX();
        // The tag is tested separately because it can reach further from the line than the grab
        // distance.
        if (!Inside(NameRect, mouse) && std::abs(int(x) - mouse.X) >= editor.RequireStyle().ConvertStandardX(8))
            return 0;
        LastMousePos = mouse;
        // Keeps the line from jumping to the pointer: with the line at 110 and a press at 105 the
        // offset is 5, so a move to 125 puts the line at 130.
        GrabOffset = int(std::lround(x)) - mouse.X;
        DragPointer = event.Contact;
        return 1;
    }
    case MSystemEventType::LeftButtonUp:
        // A second finger's release does not end a drag that another contact started.
        if (DragPointer != event.Contact)
            return 0;
        DragPointer = -1;
        return 1;
    case MSystemEventType::MouseMove:
    {
        if (DragPointer != event.Contact)
            return 0;
        if ((event.Flags & MSystemEventFlags::Command) != 0)
        {
            // The fine drag adds to the current value instead of following the pointer: 50 pixels
            // change it by 0.01.
            const double value =
                std::clamp(PutValueInto01(*BoundValue) + (mouse.X - LastMousePos.X) * 0.0002, 0.0, 1.0);
            *BoundValue = GetValueFrom01(value);
            // The next step is measured from the position SetCursorPos returns, so moving the
            // pointer back does not count as a drag.
            if (mouse.X != LastMousePos.X || mouse.Y != LastMousePos.Y)
                LastMousePos = editor.SetCursorPos(LastMousePos, mouse, event.Contact > 0);
        }
        else
        {
            // The range may run in either direction, while std::clamp needs its lower bound first.
            const double low = std::min(ActualRangeX.first, ActualRangeX.second);
            const double high = std::max(ActualRangeX.first, ActualRangeX.second);
            // The inverse of LineX: pointer 125, offset 5, OriginX 10, InvScaleX 1/400 and OffsetX
            // 0 give 0.3.
            const double value = std::clamp((mouse.X + GrabOffset - OriginX) * InvScaleX - OffsetX, low, high);
            *BoundValue = GetValueFrom01(value);
            LastMousePos = mouse;
        }
        editor.Invalidate();
        MOnNotifyParams params;
        params.Sender = this;
        OnValueChange.ExecuteImmediately(params);
        return 1;
    }
    default:
        return 0;
    }
}

int MLineGraphVertical::GetCursor(MGraphEditor& editor, MVector2DT<int> position, MCursor**)
{
    // Tested before the position, so the cursor keeps its drag shape when the pointer leaves the
    // line.
    if (DragPointer >= 0)
        return (editor.GetButtons() & MSystemEventFlags::Command) != 0 ? MStdCursor::Hollow : MStdCursor::ArrowLR;
    if (BoundValue == nullptr)
        return -1;
    // The same area as in the LeftButtonDown case; change both together, or the cursor will
    // promise a grab that fails.
    if (Inside(NameRect, position) ||
        std::abs(int(LineX()) - position.X) < editor.RequireStyle().ConvertStandardX(8))
        return MStdCursor::ArrowLR;
    return -1;
}

//==============================================================================
// MLineGraphIndicatorVertical

template <int N>
void MLineGraphIndicatorVertical<N>::Paint(MGraphEditor& editor, MDrawer& drawer)
{
    MOnNotifyParams params;
    params.Sender = this;
    // Colour, zoom and SlotCount are read after this call, so changes a handler makes to them show
    // in the same paint.
    OnBeforePaint.ExecuteImmediately(params);
    const MColor color = GetColorValue(editor, drawer);
    MLineParams main;
    main.Color = color;
    main.Width = Thick ? drawer.ConvertStandardX(3) : 1;
    const MRectT<int>& graph = editor.GraphRect;
    const double zoomMin = editor.GetZoomMinX(), zoomMax = editor.GetZoomMaxX();
    // Keeps a SlotCount outside 0 to N from indexing past the arrays.
    const int slots = std::clamp(SlotCount, 0, N);
    for (int slot = 0; slot < slots; ++slot)
    {
        const double value = LinkedPositions[slot] != nullptr ? *LinkedPositions[slot] : Positions[slot];
        if (value < zoomMin || value > zoomMax)
            continue;
        // With a zoom of 0.25 to 0.75 and a graph from 100 to 500, value 0.5 lands on pixel 300.
        const double x = graph.Left + (value - zoomMin) * (graph.Right - graph.Left) / (zoomMax - zoomMin);
        const auto line = [&](double at, const MLineParams& params)
        {
            if (PixelAligned)
                drawer.Line(MVector2DT<int>(int(at), graph.Top), MVector2DT<int>(int(at), graph.Bottom), params);
            else
                drawer.LineF(MVector2DT<double>(at, graph.Top), MVector2DT<double>(at, graph.Bottom), params);
        };
        // Rounded before the side lines are offset, so the truncation in the lambda has no
        // fraction left to cut.
        const double centre = PixelAligned ? double(std::lround(x)) : x;
        line(centre, main);
        MLineParams fade;
        for (int side = 0; side < 2; ++side)
        {
            const int count = side == 0 ? FadeLeft[slot] : FadeRight[slot];
            // Starts at 2 because the count includes the main line: count 3 with alpha 120 adds
            // alpha 60 one pixel away and 40 two pixels away.
            for (int k = 2; k <= count; ++k)
            {
                fade.Color = color;
                fade.Color.A = static_cast<unsigned char>(color.A / k);
                line(side == 0 ? centre - (k - 1) : centre + (k - 1), fade);
            }
        }
    }
}

// The template's Paint is defined in this source file, so another N needs its own instantiation
// here to link.
template class MLineGraphIndicatorVertical<1>;
