/*
 * Splits a tracker's rectangle into the track, an optional value button and the pixel range its
 * values move over, then paints those parts or converts a pixel back to a ratio. Painting, hit
 * ratios and button areas all go through GetValuePositionRange, so they share one set of rules for
 * borders, button and pointer size. That method needs a descriptor filled by Load, because it
 * reads the painters' sizes and the enable flags. Rectangles include their right and bottom edges,
 * hence the many plus and minus ones.
 */
#include "mwindows/styles/MTexturedStyle.h"

#include "mwindows/controls/MTracker.h"
#include "mwindows/core/MControl.h"
#include "mwindows/styles/MTexturedStyle_p.h"

#include <algorithm>
#include <optional>

//==============================================================================
// Tracker geometry: where the track, the value button and the value range of a horizontal or
// vertical tracker lie. Positions run left to right, or bottom (ratio 0) to top (ratio 1).
//==============================================================================

using namespace MTexturedDetail;

// Empties the four painters only; the sizes and flags keep their values until Load writes them
// again.
void MTexturedDescriptors::TrackerDescriptor::Clear() noexcept
{
    for (ControlPainter* painter : {&Image, &Selector, &ValueButton, &Pointer})
        painter->Clear();
}

// The value button and the pointer are loaded only when their flag is set, so code using their
// painters or resize settings has to test the flag first.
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
        // Covers only a button with images, since WidenValueButton returns at once without them;
        // the branch below handles the other case, so the width is converted once either way.
        WidenValueButton(ValueButton, style);
        // A value button drawn as a plain shape has no image to widen; the field is as wide.
        if (Painter& normal = ValueButton.GetNormal(); !normal.HasImages())
            normal.Width = style.ConvertStandardX(std::max(60, normal.Width));
    }
    EnablePointer = ReadFlag(element, "enablepointer", false);
    if (EnablePointer)
    {
        ResizePointerX = ReadInt(element, "resizepointerx", 1);
        ResizePointerY = ReadInt(element, "resizepointery", 1);
        Pointer.Load(Child(element, "pointer"), style, 0);
    }
}

// Cuts the button and the borders off track in place, so the caller's rectangle is smaller
// afterwards. The outputs from and to are the pixels of ratio 0 and ratio 1; in a vertical tracker
// from is the larger one, because y grows downwards.
void MTexturedDescriptors::TrackerDescriptor::GetValuePositionRange(MControl& control, MTexturedStyle& style,
                                                                   MRectT<int>& track, MVector2DT<int>& pointerSize,
                                                                   MRectT<int>& valueButton, int& from, int& to,
                                                                   bool withValueButton)
{
    // An inverted rectangle means no button; Paint tests for it before drawing, and it stays when
    // the button is disabled or the horizontal track is too narrow.
    valueButton = MRectT<int>(0, 0, -1, -1);
    const Painter& button = ValueButton.GetNormal();
    if (withValueButton && EnableValueButton)
    {
        if (Vertical)
        {
            // The control's own style sets the scale of the 16 pixel minimum; the style passed in
            // serves only when the control has none.
            MStyle* serving = control.GetStyle();
            const int minimal = serving != nullptr ? serving->ConvertStandardY(16) : style.ConvertStandardY(16);
            const int height = std::max(minimal, button.Height);
            valueButton = MRectT<int>(track.Left, track.Bottom - height, track.Right, track.Bottom);
            track.Bottom -= height + 1;
        }
        else if (button.Width * 1.3 <= track.Right - track.Left + 1)
        {
            // Reached only if the track is at least 1.3 times the button's width, otherwise the
            // track keeps its full length. With a width of 60 and a track of 0 to 199, the button
            // takes 139 to 199 and the track ends at 138.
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
    // Without a pointer only the value border shortens the range: a horizontal track of 0 to 99
    // with BorderSize 2 and ValueBorderSize 3 gives from 5 and to 94.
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
            // Only a pointer narrower than the track is enlarged. One of 10 by 20 on a track 30
            // wide becomes 30 wide and (21 * 30 - 1) / 10 = 62 high. The height must be worked out
            // first, as it divides by the old width.
            const int trackWidth = track.Right - track.Left + 1;
            if (ResizePointerY != 0)
                height = ((height + 1) * trackWidth - 1) / width;
            width = trackWidth;
        }
        // Half a pointer is kept free at both ends, because pointers are centred on their value's
        // position and would otherwise stick out of the track.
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

// Measures in the control's own coordinates with the horizontal descriptor. The result is not
// clamped: a position before the range gives a negative ratio, one behind it more than 1.
double MTexturedStyle::GetTrackerRatioAt(MControl& tracker, bool withValueButton, int position)
{
    const MVector2DT<int> size = tracker.GetCurrentSize();
    MRectT<int> track(0, 0, size.X - 1, size.Y - 1), button;
    MVector2DT<int> pointer;
    int from = 0, to = 0;
    Tracker.GetValuePositionRange(tracker, *this, track, pointer, button, from, to, withValueButton);
    // An empty range would divide by zero, so it yields 0. With from 5 and to 94, position 49
    // gives 44 / 89, about 0.49.
    return to == from ? 0.0 : static_cast<double>(position - from) / (to - from);
}

MRectT<int> MTexturedStyle::GetTrackerButtonAreaOf(MControl& tracker, bool vertical, bool withValueButton)
{
    const MVector2DT<int> size = tracker.GetCurrentSize();
    MRectT<int> track(0, 0, size.X - 1, size.Y - 1), button;
    MVector2DT<int> pointer;
    int from = 0, to = 0;
    (vertical ? VTracker : Tracker).GetValuePositionRange(tracker, *this, track, pointer, button, from, to, withValueButton);
    // Inverted, with Right below Left, when the tracker has no room for a button or does not show
    // one.
    return button;
}

bool MTexturedDetail::ShowsValueButton(MControl& tracker)
{
    // The cast yields null for a control that is no MControlValue, which then counts as having no
    // value button.
    const auto* value = dynamic_cast<const MControlValue*>(&tracker);
    return value != nullptr && value->HasValueFlag(MValueFlags::StyleClientArea);
}

double MTexturedStyle::GetTrackerRatio(MTracker& tracker, int position)
{
    // The flag has to match the one used for painting, otherwise the range would include or omit
    // the button's strip and the ratio would shift.
    return GetTrackerRatioAt(tracker, ShowsValueButton(tracker), position);
}

MRectT<int> MTexturedStyle::GetTrackerButtonArea(MTracker& tracker)
{
    return GetTrackerButtonAreaOf(tracker, false, ShowsValueButton(tracker));
}

MRectT<int> MTexturedStyle::GetVTrackerButtonArea(MVTracker& tracker)
{
    return GetTrackerButtonAreaOf(tracker, true, ShowsValueButton(tracker));
}

//==============================================================================
// Painting

bool MTexturedDescriptors::TrackerDescriptor::Paint(MControl& control, MDrawer& drawer, MTexturedStyle& style,
                                                    double ratio1, double ratio2, MRectT<int> rect,
                                                    MControlState::Set state, bool withValueButton)
{
    // Draws the button, the track, the selection and then the pointers. Either ratio may be
    // NoRatio, in which case the selection reaches to that end of the track.
    MVector2DT<int> pointerSize;
    MRectT<int> button;
    int from = 0, to = 0;
    // From here on rect is the track alone, without button and borders.
    GetValuePositionRange(control, style, rect, pointerSize, button, from, to, withValueButton);
    if (button.Right >= button.Left && button.Bottom >= button.Top)
        ValueButton.Paint(control, drawer, button, state, true);

    // Horizontally ratio 1 lands one pixel before to: from 5 and to 94 give a span of 88, so 0.5
    // maps to 49 and 1 to 93.
    const int span = to - from - 1;
    const auto position = [from, span](double ratio) { return from + static_cast<int>(span * ratio); };
    const bool has1 = ratio1 != NoRatio, has2 = ratio2 != NoRatio;
    int a, b;
    if (Vertical)
    {
        // The first ratio is the lower edge b and the second the upper edge a, so a stays the
        // smaller coordinate as long as ratio1 does not exceed ratio2.
        b = has1 ? position(ratio1) : rect.Bottom;
        a = has2 ? position(ratio2) : rect.Top;
    }
    else
    {
        a = has1 ? position(ratio1) : rect.Left;
        b = has2 ? position(ratio2) : rect.Right;
    }

    // Without resizable pointers the track keeps its image's thickness, centred.
    if (EnablePointer && ResizePointerY == 0)
    {
        const Painter& image = Image.GetNormal();
        if (Vertical)
        {
            // A track of 0 to 29 with an image 10 wide becomes 10 to 19. The centre stays the
            // same, so pointers placed by this rect are still in the middle.
            rect.Left = (rect.Left + rect.Right - image.Width + 1) / 2;
            rect.Right = rect.Left + image.Width - 1;
        }
        else
        {
            rect.Top = (rect.Top + rect.Bottom - image.Height + 1) / 2;
            rect.Bottom = rect.Top + image.Height - 1;
        }
    }

    // Track and selection are both drawn over the whole track so that their images line up;
    // every clip is cut from the one in force on entry, which is restored afterwards.
    {
        const MRectT<int> saved = drawer.GetClipRect();
        std::optional<MClipRect> clip;
        const auto clipTo = [&](const MRectT<int>& part) {
            if (clip)
                clip->Set(part, 1);
            else
                clip.emplace(drawer, part, 1);
            // False when nothing of the part is visible, which spares the painter call.
            return !clip->IsEmpty();
        };
        // With an overlay the whole track is painted beneath the selection; otherwise it is
        // painted only on either side, so nothing of it shows through a translucent selector.
        if (SelectorOverlay != 0)
            Image.Paint(control, drawer, rect, state, true);
        else if (Vertical)
        {
            // The strips end one pixel short of a and b, which belong to the selection, so no
            // pixel is painted by both.
            if (b < saved.Bottom && clipTo(MRectT<int>(saved.Left, b + 1, saved.Right, saved.Bottom)))
                Image.Paint(control, drawer, rect, state, true);
            if (a > saved.Top && clipTo(MRectT<int>(saved.Left, saved.Top, saved.Right, a - 1)))
                Image.Paint(control, drawer, rect, state, true);
        }
        else
        {
            if (a > saved.Left && clipTo(MRectT<int>(saved.Left, saved.Top, a - 1, saved.Bottom)))
                Image.Paint(control, drawer, rect, state, true);
            if (b < saved.Right && clipTo(MRectT<int>(b + 1, saved.Top, saved.Right, saved.Bottom)))
                Image.Paint(control, drawer, rect, state, true);
        }
        if (clipTo(Vertical ? MRectT<int>(saved.Left, a, saved.Right, b) : MRectT<int>(a, saved.Top, b, saved.Bottom)))
            Selector.Paint(control, drawer, rect, state, true);
    }

    // The result tells whether control.Paint has already run here: true means it has not, false at
    // the end means it has.
    if (!EnablePointer || control.ControlType == MControlType::ProgressBar)
        return true;
    // The value text lies under the pointers.
    control.Paint(drawer);
    const auto paintPointer = [&](int at) {
        MRectT<int> pointer;
        if (Vertical)
        {
            const int left = (rect.Left + rect.Right - pointerSize.X + 1) / 2;
            // For a pointer 11 high at position 20 the top is 20 - 5 = 15 and the bottom 25.
            const int top = at - pointerSize.Y / 2;
            pointer = MRectT<int>(left, top, left + pointerSize.X - 1, top + pointerSize.Y - 1);
        }
        else
        {
            const int top = (rect.Top + rect.Bottom - pointerSize.Y + 1) / 2;
            const int left = at - pointerSize.X / 2;
            pointer = MRectT<int>(left, top, left + pointerSize.X - 1, top + pointerSize.Y - 1);
        }
        Pointer.Paint(control, drawer, pointer, state, true);
    };
    // One value comes as the second ratio: b horizontally, a vertically.
    if (has2)
        paintPointer(Vertical ? a : b);
    // Painted last, so the first value's pointer lies on top where the two overlap.
    if (has1)
        paintPointer(Vertical ? b : a);
    return false;
}
