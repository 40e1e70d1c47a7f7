#include "mwindows/styles/MTexturedStyle.h"

#include "mwindows/core/MControl.h"
#include "mwindows/styles/MTexturedStyle_p.h"

#include <algorithm>

//==============================================================================
// Tracker geometry: where the track, the value button and the value range of a horizontal or
// vertical tracker lie. Positions run left to right, or bottom (ratio 0) to top (ratio 1).
//==============================================================================

using namespace MTexturedDetail;

void MTexturedDescriptors::TrackerDescriptor::Clear() noexcept
{
    for (ControlPainter* painter : {&Image, &Selector, &ValueButton, &Pointer})
        painter->Clear();
}

void MTexturedDescriptors::TrackerDescriptor::Load(MXmlItem& element, MTexturedStyle& style)
{
    Image.Load(Child(element, "image"), style, 0);
    Selector.Load(Child(element, "selector"), style, 0);
    SelectorOverlay = ReadInt(element, "selectoroverlay", 0);
    BorderSize = ReadInt(element, "bordersize", 0);
    ValueBorderSize = ReadInt(element, "valuebordersize", 0);
    EnableValueButton = ReadFlag(element, "enablevaluebutton", false);
    if (EnableValueButton)
    {
        ValueButton.Load(Child(element, "valuebutton"), style, 0);
        WidenValueButton(ValueButton, style);
    }
    EnablePointer = ReadFlag(element, "enablepointer", false);
    if (EnablePointer)
    {
        ResizePointerX = ReadInt(element, "resizepointerx", 1);
        ResizePointerY = ReadInt(element, "resizepointery", 1);
        Pointer.Load(Child(element, "pointer"), style, 0);
    }
}

void MTexturedDescriptors::TrackerDescriptor::GetValuePositionRange(MControl& control, MTexturedStyle& style,
                                                                   MRectT<int>& track, MVector2DT<int>& pointerSize,
                                                                   MRectT<int>& valueButton, int& from, int& to,
                                                                   bool withValueButton)
{
    valueButton = MRectT<int>(0, 0, -1, -1);
    const Painter& button = ValueButton.GetNormal();
    if (withValueButton && EnableValueButton)
    {
        if (Vertical)
        {
            MStyle* serving = control.GetStyle();
            const int minimal = serving != nullptr ? serving->ConvertStandardY(16) : style.ConvertStandardY(16);
            const int height = std::max(minimal, button.Height);
            valueButton = MRectT<int>(track.Left, track.Bottom - height, track.Right, track.Bottom);
            track.Bottom -= height + 1;
        }
        else if (button.Width * 1.3 <= track.Right - track.Left + 1)
        {
            valueButton = MRectT<int>(track.Right - button.Width, track.Top, track.Right, track.Bottom);
            track.Right -= button.Width + 1;
        }
    }
    if (Vertical)
    {
        track.Top += BorderSize;
        track.Bottom -= BorderSize;
        from = track.Bottom;
        to = track.Top;
    }
    else
    {
        track.Left += BorderSize;
        track.Right -= BorderSize;
        from = track.Left;
        to = track.Right;
    }
    if (!EnablePointer)
    {
        pointerSize = MVector2DT<int>(0, 0);
        from += Vertical ? -ValueBorderSize : ValueBorderSize;
        to += Vertical ? ValueBorderSize : -ValueBorderSize;
        return;
    }
    const Painter& pointer = Pointer.GetNormal();
    int width = pointer.Width, height = pointer.Height;
    if (Vertical)
    {
        // A pointer of width 0 cannot be scaled to the track: it keeps its size.
        if (ResizePointerX != 0 && width > 0 && width <= track.Right - track.Left)
        {
            const int trackWidth = track.Right - track.Left + 1;
            if (ResizePointerY != 0)
                height = ((height + 1) * trackWidth - 1) / width;
            width = trackWidth;
        }
        from -= height / 2 + ValueBorderSize;
        to += height / 2 + ValueBorderSize;
    }
    else
    {
        if (ResizePointerY != 0 && height > 0 && height <= track.Bottom - track.Top)
        {
            const int trackHeight = track.Bottom - track.Top + 1;
            if (ResizePointerX != 0)
                width = ((width + 1) * trackHeight - 1) / height;
            height = trackHeight;
        }
        from += width / 2 + ValueBorderSize;
        to -= width / 2 + ValueBorderSize;
    }
    pointerSize = MVector2DT<int>(width, height);
}

double MTexturedStyle::GetTrackerRatioAt(MControl& tracker, bool withValueButton, int position)
{
    const MVector2DT<int> size = tracker.GetCurrentSize();
    MRectT<int> track(0, 0, size.X - 1, size.Y - 1), button;
    MVector2DT<int> pointer;
    int from = 0, to = 0;
    Tracker.GetValuePositionRange(tracker, *this, track, pointer, button, from, to, withValueButton);
    return to == from ? 0.0 : static_cast<double>(position - from) / (to - from);
}

MRectT<int> MTexturedStyle::GetTrackerButtonAreaOf(MControl& tracker, bool vertical, bool withValueButton)
{
    const MVector2DT<int> size = tracker.GetCurrentSize();
    MRectT<int> track(0, 0, size.X - 1, size.Y - 1), button;
    MVector2DT<int> pointer;
    int from = 0, to = 0;
    (vertical ? VTracker : Tracker).GetValuePositionRange(tracker, *this, track, pointer, button, from, to, withValueButton);
    return button;
}
